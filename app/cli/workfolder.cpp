#include "app/cli/workfolder.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "image/buffer/ieexception.h"
#include "image/buffer/iefiles.h"
#include "image/buffer/iepartfile.h"

namespace folio::app {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRunPrefix = "run-";

std::string Errno() { return std::strerror(errno); }

// The folder's descriptor when its lock could be taken (the caller then
// holds it), -1 when another instance holds it or it cannot be opened.
int TryLock(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::string WorkFolderBase() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && *data == '/') return std::string(data) + "/folioscale3";
    const char* home = std::getenv("HOME");
    if (!home || !*home) throw ie::EIEException("neither XDG_DATA_HOME nor HOME is set: no place for the work folder");
    return std::string(home) + "/.local/share/folioscale3";
}

int RemoveStaleWorkFolders(const std::string& base) {
    int removed = 0;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(base, ec)) {
        const std::string name = e.path().filename().string();
        if (!name.starts_with(kRunPrefix) || !e.is_directory(ec) || e.is_symlink(ec)) continue;
        const int fd = TryLock(e.path().string());
        if (fd < 0) continue;  // in use by a running instance
        std::error_code rm;
        fs::remove_all(e.path(), rm);
        ::close(fd);
        if (!rm) ++removed;
    }
    return removed;
}

TWorkFolder::TWorkFolder(const std::string& base) {
    const std::string root = base.empty() ? WorkFolderBase() : base;
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec) throw ie::EIEException("cannot create the work folder base " + root + ": " + ec.message());
    RemoveStaleWorkFolders(root);
    // The folder is made under a name no sweep looks at, locked, and only
    // then given its run- name: a sweep never sees it unlocked.
    std::string fresh = root + "/.new-XXXXXX";
    if (!::mkdtemp(fresh.data())) throw ie::EIEException("cannot create a work folder in " + root + ": " + Errno());
    fLock = TryLock(fresh);
    if (fLock < 0) {
        const std::string why = Errno();
        ::rmdir(fresh.c_str());
        throw ie::EIEException("cannot lock the work folder " + fresh + ": " + why);
    }
    const std::string runName = root + "/" + std::string(kRunPrefix) + fresh.substr(fresh.size() - 6);
    if (const int err = ie::IERenameFolderNoReplace(fresh, runName); err != 0) {
        const std::string why = ie::IEErrorText(err);
        ::close(fLock);
        ::rmdir(fresh.c_str());
        throw ie::EIEException("cannot name the work folder " + runName + ": " + why);
    }
    fPath = runName + "/";
}

TWorkFolder::~TWorkFolder() {
    std::error_code ec;
    fs::remove_all(fPath, ec);
    if (fLock >= 0) ::close(fLock);
    // The run's last work files go off the disk only now, behind the
    // folder's removal.
    ie::IELetGoHeldFiles();
}

}  // namespace folio::app
