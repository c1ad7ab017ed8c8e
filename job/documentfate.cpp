// The rule deleteoriginal follows: a document goes only when the run holds
// every one of its pages in outputs that read back, so nothing the operator
// did not see converted is lost with it.
#include "job/documentfate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>

namespace folio::job {
namespace {

// "page 2 failed" or "pages 2-3 failed": one page or several.
std::string Pages(const std::vector<std::int32_t>& pages, std::string_view one, std::string_view several) {
    return (pages.size() == 1 ? "page " : "pages ") + PageRuns(pages) + std::string(pages.size() == 1 ? one : several);
}

std::int64_t Nanoseconds(const timespec& t) { return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; }

TSourceIdentity IdentityOf(const struct stat& st) {
    return TSourceIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                           static_cast<std::int64_t>(st.st_size), Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim)};
}

}  // namespace

std::optional<TSourceIdentity> SourceIdentityOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return IdentityOf(st);
}

TSourceEntry::TSourceEntry(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    fName = slash == std::string::npos ? path : path.substr(slash + 1);
    fFolder = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

TSourceEntry::~TSourceEntry() {
    if (fFolder >= 0) ::close(fFolder);
}

std::string TSourceEntry::NotItself(const TSourceIdentity& id) const {
    struct stat st {};
    if (fFolder < 0 || fName.empty() || ::fstatat(fFolder, fName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return "it cannot be found under its name";
    if (S_ISLNK(st.st_mode)) return "it is named through a symbolic link";
    // Written since the run's own check, the file holds what no output has.
    if (!S_ISREG(st.st_mode) || IdentityOf(st) != id) return "it changed during the run";
    return {};
}

TSourceEntry::TRemoval TSourceEntry::Remove(const TSourceIdentity& id) const {
    TRemoval out;
    out.Kept = NotItself(id);
    if (out.Kept.empty() && ::unlinkat(fFolder, fName.c_str(), 0) != 0) out.Failed = std::strerror(errno);
    return out;
}

std::string PageRuns(const std::vector<std::int32_t>& pages) {
    std::string out;
    for (std::size_t i = 0; i < pages.size();) {
        std::size_t j = i;
        const std::int32_t step = i + 1 < pages.size() && pages[i + 1] < pages[i] ? -1 : 1;
        while (j + 1 < pages.size() && std::int64_t{pages[j + 1]} - pages[j] == step) ++j;
        if (!out.empty()) out += ", ";
        out += std::to_string(pages[i]);
        if (j > i) out += "-" + std::to_string(pages[j]);
        i = j + 1;
    }
    return out;
}

std::string KeepReason(const TDocumentFate& doc, bool stopped) {
    // What was converted may not be what the file holds now.
    if (doc.Changed) return "it changed during the run";
    if (doc.Unreadable) return "it could not be read";
    if (doc.Damaged) return "its data are damaged";
    std::vector<std::int32_t> missing;
    for (std::int32_t page : doc.Selected)
        if (doc.Written.count(page) == 0) missing.push_back(page);
    if (doc.Incomplete && !missing.empty())
        return stopped ? Pages(missing, " was not done before the stop", " were not done before the stop")
                       : Pages(missing, " failed", " failed");
    if (!doc.PastEnd.empty())
        return "it has no " + Pages({doc.PastEnd.begin(), doc.PastEnd.end()}, "", "");
    if (doc.CountUnsure) return "its page count is unsure";
    if (doc.Incomplete) return "not every page of it was saved";
    if (!doc.OutputFault.empty()) return doc.OutputFault;
    if (doc.RowsLeft > 0) return "the run stopped before its last row";
    if (!missing.empty()) return Pages(missing, " was not written", " were not written");
    if (doc.Has < 1) return "its page count is not known";
    // The gaps between the selected pages, walked by the selection: a page
    // count may be far larger than the pages anyone listed.
    std::string left;
    std::int64_t leftCount = 0;
    std::int64_t next = 1;
    auto gap = [&](std::int64_t upTo) {
        if (upTo < next) return;
        if (!left.empty()) left += ", ";
        left += std::to_string(next) + (upTo > next ? "-" + std::to_string(upTo) : "");
        leftCount += upTo - next + 1;
    };
    for (std::int32_t page : doc.Selected) {
        if (page > doc.Has) break;
        gap(std::int64_t{page} - 1);
        next = std::int64_t{page} + 1;
    }
    gap(doc.Has);
    if (leftCount == 0) return {};
    return (leftCount == 1 ? "page " : "pages ") + left + (leftCount == 1 ? " was not selected" : " were not selected");
}

}  // namespace folio::job
