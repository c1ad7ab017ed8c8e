/*
 * Makes the folder if needed and tests it by creating and removing a probe file, returning the
 * first problem as text.
 */
#include "app/core/saveinfolder.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "job/jobfiles.h"
#include "job/jobtext.h"

namespace folio::app {

std::string SaveInProblem(const std::string& savein) {
    namespace fs = std::filesystem;
    const std::string folder = job::Trim(savein);
    if (folder.empty()) return "The Save In Folder does not Exist";
    // Found anywhere in the text and in any letter case, the marker ends the check before a folder
    // is made.
    if (job::LowerAscii(folder).find("[source folder]") != std::string::npos) return {};
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder, ec)) {
        return "Save In folder " + folder + " cannot be created" + (ec ? ": " + ec.message() : std::string());
    }
    // The program's own probe name: a search never takes it for a document.
    std::string probe = job::WithTrailingSlash(folder) + std::string(job::kWriteProbePrefix) + "XXXXXX";
    // mkstemp replaces the six X in place, so probe then holds the name that unlink needs.
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) return "Save In folder " + folder + " cannot be written: " + std::strerror(errno);
    ::close(fd);
    ::unlink(probe.c_str());
    return {};
}

}  // namespace folio::app
