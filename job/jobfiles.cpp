#include "job/jobfiles.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "image/buffer/iestream.h"
#include "image/io/ietiffifd.h"

namespace folio::job {

std::string FileNameOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string FileExtOf(std::string_view path) {
    const std::string name = FileNameOf(path);
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string ChangeFileExt(std::string_view path, std::string_view ext) {
    const std::string old = FileExtOf(path);
    std::string out(path.substr(0, path.size() - old.size()));
    out.append(ext);
    return out;
}

std::optional<TFileTimes> ReadFileTimes(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    TFileTimes t;
    t.Access = st.st_atim;
    t.Modification = st.st_mtim;
    return t;
}

bool ApplyFileTimes(const std::string& path, const TFileTimes& times) {
    const timespec both[2] = {times.Access, times.Modification};
    return ::utimensat(AT_FDCWD, path.c_str(), both, 0) == 0;
}

bool NameTaken(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

void CreateFolders(const std::string& path) {
    std::error_code ec;  // reported by the save into the folder
    std::filesystem::create_directories(path, ec);
}

std::string ResolvedFolder(const std::string& folder) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::absolute(folder, ec), ec);
    if (ec) {
        std::error_code again;
        p = std::filesystem::absolute(folder, again).lexically_normal();
    }
    std::string text = p.string();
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
    count.Pages = std::max(chain.Pages, 0);
    if (count.Pages == 0) {
        count.Cause = chain.Break.Cause.empty() ? "no page of it can be read as TIFF" : chain.Break.Cause;
    } else if (chain.Break.Broken) {
        count.Unsure = true;
        count.Note = FileNameOf(path) + ": the directory chain breaks after page " + std::to_string(count.Pages) +
                     " (offset " + std::to_string(chain.Break.Offset) + ")";
    }
    return count;
}

}  // namespace folio::job
