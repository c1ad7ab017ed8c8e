/*
 * Splits paths, copies file times, and decides what kind of document a path holds and how a
 * failure to reach it is worded. The path helpers build on one another: FileExtOf works on
 * FileNameOf's result, and ChangeFileExt on FileExtOf's. DocumentKindOf starts from the kind the
 * name gives and lets the file's bytes overrule it. File-system errors come back as empty results,
 * false or text, and image-library exceptions are caught here. SourceMissingLine and
 * ListedFailureLine share the endings of their lines, so a change to one must be made in the
 * other.
 */
#include "job/jobfiles.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "image/buffer/iepartfile.h"
#include "image/buffer/iestream.h"
#include "image/io/iefileformats.h"
#include "image/io/ieioenums.h"
#include "image/io/ietiffifd.h"
#include "job/jobtext.h"

namespace folio::job {

// A path ending in "/" gives an empty name.
std::string FileNameOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Looking only at the name keeps a dot in a folder out of it: "/a.b/scan" has no extension, while
// "x.tar.gz" gives ".gz" and ".hidden" is all extension.
std::string FileExtOf(std::string_view path) {
    const std::string name = FileNameOf(path);
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

// "/a.b/scan.tif" with ".pdf" keeps 13 - 4 = 9 characters and becomes "/a.b/scan.pdf". A name
// without an extension just gains ext.
std::string ChangeFileExt(std::string_view path, std::string_view ext) {
    const std::string old = FileExtOf(path);
    std::string out(path.substr(0, path.size() - old.size()));
    out.append(ext);
    return out;
}

std::optional<TFileTimes> ReadFileTimes(const std::string& path) {
    struct stat st {};
    // stat follows links, so a link reports the times of its target.
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    TFileTimes t;
    t.Access = st.st_atim;
    t.Modification = st.st_mtim;
    return t;
}

bool ApplyFileTimes(const std::string& path, const TFileTimes& times) {
    // utimensat expects the access time first, then the modification time.
    const timespec both[2] = {times.Access, times.Modification};
    return ::utimensat(AT_FDCWD, path.c_str(), both, 0) == 0;
}

bool NameTaken(const std::string& path) {
    std::error_code ec;
    // symlink_status looks at the link itself, which is why a dangling link counts as a taken
    // name.
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

void CreateFolders(const std::string& path) {
    std::error_code ec;  // reported by the save into the folder
    std::filesystem::create_directories(path, ec);
}

std::string ResolvedFolder(const std::string& folder) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::absolute(folder, ec), ec);
    // When links cannot be resolved, the path is tidied as text alone: "/out/./a/../b" becomes
    // "/out/b".
    if (ec) {
        std::error_code again;
        p = std::filesystem::absolute(folder, again).lexically_normal();
    }
    std::string text = p.string();
    // The root already ends in "/" and stays as it is.
    if (text.empty() || text.back() != '/') text.push_back('/');
    return text;
}

TTIFFPageCount CountTIFFPages(const std::string& path) {
    TTIFFPageCount count;
    std::error_code ec;
    // A FIFO or a device named like a document would block or never end.
    if (!std::filesystem::is_regular_file(path, ec)) {
        count.Cause = "it is not a regular file";
        return count;
    }
    ie::TIETIFFChainCount chain;
    try {
        ie::TIEWideFileStream file(path, ie::fmOpenRead | ie::fmShareDenyWrite);
        chain = ie::IETIFFCheckChain(file);
    } catch (const ie::EIEException& e) {
        count.Cause = e.what();
        return count;
    }
    // A negative count is treated as no pages, so the test for 0 below covers it.
    count.Pages = std::max(chain.Pages, 0);
    if (count.Pages == 0) {
        count.Cause = chain.Break.Cause.empty() ? "no page of it can be read as TIFF" : chain.Break.Cause;
    } else if (chain.Break.Broken) {
        // The pages before the break still count. Three pages and a break at 9000 give Pages 3 and
        // a note ending "after page 3 (offset 9000)".
        count.Unsure = true;
        count.Note = FileNameOf(path) + ": the directory chain breaks after page " + std::to_string(count.Pages) +
                     " (offset " + std::to_string(chain.Break.Offset) + ")";
    }
    return count;
}

namespace {

// Lower case throughout, since IsDocumentExtension compares exactly; callers lower the extension
// first.
constexpr std::array<std::string_view, 9> kDocumentExtensions = {".jpg", ".jpe", ".jpeg", ".tiff", ".tif",
                                                                 ".bmp", ".jp2", ".png",  ".pdf"};

}  // namespace

std::span<const std::string_view> DocumentExtensions() { return kDocumentExtensions; }

bool IsDocumentExtension(std::string_view ext) {
    return std::find(kDocumentExtensions.begin(), kDocumentExtensions.end(), ext) != kDocumentExtensions.end();
}

constexpr std::string_view kPathTooLongTail = ": the path is longer than the system allows";

std::string SourceMissingLine(const std::string& path) {
    struct stat st {};
    // errno is read right after the failing stat, before another call can change it.
    if (::stat(path.c_str(), &st) != 0 && errno == ENAMETOOLONG) return path + std::string(kPathTooLongTail);
    return path + " Not Found";
}

std::string ListedFailureLine(const std::string& line) {
    for (const std::string_view tail : {std::string_view(" Not Found"), kPathTooLongTail}) {
        // The size test requires a path before the ending. A line already wrapped still has that
        // ending, so the "Error" test keeps it from being wrapped twice.
        if (line.size() > tail.size() && line.ends_with(tail) && !line.starts_with("Error")) {
            return "Error Loading " + FileNameOf(std::string_view(line).substr(0, line.size() - tail.size())) + ": " +
                   line;
        }
    }
    return line;
}

bool IsOwnFileName(std::string_view name) {
    constexpr std::size_t kPartLength = ie::kIEPartPrefix.size() + ie::kIEPartRandomChars + ie::kIEPartSuffix.size();
    // Only the leading part is compared, so a work file whose name continues after a part file's
    // name matches too. substr shortens itself for shorter names.
    if (ie::IEIsPartFileName(name.substr(0, kPartLength))) return true;
    // The prefix has 19 characters, so a probe's name has exactly 25.
    return name.size() == kWriteProbePrefix.size() + 6 && name.substr(0, kWriteProbePrefix.size()) == kWriteProbePrefix;
}

TDocumentKind DocumentKindOfName(std::string_view path) {
    const std::string ext = LowerAscii(FileExtOf(path));
    // TIFF and PDF come first because IsDocumentExtension accepts their extensions as well and
    // would make them images.
    if (ext == ".tif" || ext == ".tiff") return TDocumentKind::dkTIFF;
    if (ext == ".pdf") return TDocumentKind::dkPDF;
    // A JPEG 2000 codestream given by name is read too, though no search
    // takes it up.
    if (IsDocumentExtension(ext) || ext == ".j2k") return TDocumentKind::dkImage;
    return TDocumentKind::dkOther;
}

namespace {

// PDF readers accept a header anywhere in the first kilobyte.
constexpr std::size_t kPDFHeaderWithin = 1024;

}  // namespace

// The content wins over the name: a PDF called scan.tif is dkPDF. A file with no recognised
// content keeps the kind of its name.
TDocumentKind DocumentKindOf(const std::string& path) {
    const TDocumentKind named = DocumentKindOfName(path);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return named;
    try {
        ie::TIEWideFileStream file(path, ie::fmOpenRead | ie::fmShareDenyWrite);
        switch (ie::IEDetectStreamFormat(file)) {
            case ie::ftTIFF: return TDocumentKind::dkTIFF;
            case ie::ftJPEG:
            case ie::ftPNG:
            case ie::ftBMP:
            case ie::ftJP2:
            case ie::ftJ2K: return TDocumentKind::dkImage;
            default: break;
        }
        std::string head(kPDFHeaderWithin, '\0');
        // Cut to the bytes actually read, so a file shorter than 1024 bytes is searched without
        // padding.
        head.resize(static_cast<std::size_t>(file.Read(head.data(), static_cast<ie::IESize>(head.size()))));
        if (head.find("%PDF-") != std::string::npos) return TDocumentKind::dkPDF;
    } catch (const ie::EIEException&) {
        // A file that cannot be read now is judged by its name; reading it
        // fails later with the reason.
    }
    return named;
}

}  // namespace folio::job
