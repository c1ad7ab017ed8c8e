#include "job/jobfiles.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <system_error>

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

}  // namespace folio::job
