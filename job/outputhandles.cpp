#include "job/outputhandles.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "image/buffer/iepartfile.h"
#include "job/jobfiles.h"

namespace folio::job {
namespace {

// The folder as the log names it.
std::string Shown(const std::string& folder) {
    return folder.size() > 1 && folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder;
}

std::string Replaced(const std::string& folder) {
    return Shown(folder) + " was replaced during the run: nothing is written there";
}

// The folder name beneath parent, never through a link, on kernels without
// openat2 (or where a filter refuses it) by a plain no-follow open.
int OpenBeneath(int parent, const std::string& name) {
    static std::atomic<bool> refused{false};
    if (!refused.load(std::memory_order_relaxed)) {
        open_how how{};
        how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        const long fd = ::syscall(SYS_openat2, parent, name.c_str(), &how, sizeof how);
        if (fd >= 0) return static_cast<int>(fd);
        if (errno != ENOSYS && errno != EPERM && errno != E2BIG) return -1;
        refused.store(true, std::memory_order_relaxed);
    }
    return ::openat(parent, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Why name beneath parent is no folder the run may write into.
std::string NoFolderWhy(int parent, const std::string& name, const std::string& folder, int err) {
    struct stat st {};
    if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        return "the output folder " + Shown(folder) +
               " is a link, which would lie outside the Save In folder: nothing is written through a link";
    return "the output folder " + Shown(folder) + " cannot be made or opened: " + ie::IEErrorText(err);
}

// A batch into many folders holds one handle for each.
void RaiseHandleLimit() {
    static std::once_flag once;
    std::call_once(once, [] {
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    });
}

}  // namespace

void TOutputHandles::Hold(const std::string& folder, int fd, bool made) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        const int err = errno;
        ::close(fd);
        throw EOutputFolder("the output folder " + Shown(folder) + " cannot be opened: " + ie::IEErrorText(err));
    }
    const auto it = fHeld.find(folder);
    if (it != fHeld.end()) {
        if (it->second.Device == st.st_dev && it->second.Inode == st.st_ino) {
            ::close(fd);
            return;
        }
        // One this run made again after the old one went is its own; one
        // found in its place is another program's.
        if (!made) {
            ::close(fd);
            throw EOutputFolder(Replaced(folder));
        }
        fRetired.push_back(it->second.Fd);
    }
    fHeld[folder] = THeld{fd, st.st_dev, st.st_ino};
}

void TOutputHandles::OpenRoot(const std::string& root) {
    // The root is the folder its name leads to, links and all, as the user
    // named it; from its first opening on it must stay that folder.
    const auto it = fHeld.find(root);
    struct stat now {};
    if (it != fHeld.end()) {
        if (::stat(root.c_str(), &now) == 0) {
            if (now.st_dev == it->second.Device && now.st_ino == it->second.Inode) return;
            throw EOutputFolder(Replaced(root));
        }
        // A link that leads nowhere in its place was put there; only a
        // folder that is gone is made again.
        if (errno != ENOENT || ::lstat(Shown(root).c_str(), &now) == 0) throw EOutputFolder(Replaced(root));
    }
    bool made = false;
    int fd = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        CreateFolders(root);
        made = true;
        fd = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (fd < 0)
        throw EOutputFolder("the output folder " + Shown(root) +
                            " cannot be made or opened: " + ie::IEErrorText(errno));
    Hold(root, fd, made);
}

void TOutputHandles::Open(const std::string& root, const std::string& folder) {
    const std::lock_guard lock(fLock);
    if (folder.compare(0, root.size(), root) != 0)
        throw EOutputFolder("the output folder " + Shown(folder) + " would lie outside the Save In folder " +
                            Shown(root) + ": nothing is written there");
    RaiseHandleLimit();
    OpenRoot(root);
    std::string path = root;
    for (std::size_t at = root.size(); at < folder.size();) {
        std::size_t slash = folder.find('/', at);
        if (slash == std::string::npos) slash = folder.size();
        const std::string name = folder.substr(at, slash - at);
        at = slash + 1;
        if (name.empty() || name == ".") continue;
        if (name == "..")
            throw EOutputFolder("the output folder " + Shown(folder) + " would lie outside the Save In folder " +
                                Shown(root) + ": nothing is written there");
        const int parent = fHeld.at(path).Fd;
        path += name + "/";
        bool made = false;
        int fd = OpenBeneath(parent, name);
        if (fd < 0 && errno == ENOENT) {
            made = ::mkdirat(parent, name.c_str(), 0777) == 0;
            fd = OpenBeneath(parent, name);
        }
        if (fd < 0) {
            const int err = errno;
            // A folder the run wrote into that is now a link was swapped.
            if (fHeld.count(path) != 0 && (err == ELOOP || err == ENOTDIR || err == EXDEV))
                throw EOutputFolder(Replaced(path));
            throw EOutputFolder(NoFolderWhy(parent, name, path, err));
        }
        Hold(path, fd, made);
    }
}

bool TOutputHandles::Holds(const std::string& folder) const {
    const std::lock_guard lock(fLock);
    return fHeld.count(folder) != 0;
}

std::string TOutputHandles::Through(const std::string& path) const {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return path;
    const std::lock_guard lock(fLock);
    const auto it = fHeld.find(path.substr(0, slash + 1));
    if (it == fHeld.end()) return path;
    // The system's own name of an open handle: a lookup through it starts
    // in the very folder held, wherever its name now leads.
    static const bool proc = ::access("/proc/self/fd", X_OK) == 0;
    if (!proc) return path;
    return "/proc/self/fd/" + std::to_string(it->second.Fd) + "/" + path.substr(slash + 1);
}

void TOutputHandles::Close() {
    const std::lock_guard lock(fLock);
    for (const auto& [folder, held] : fHeld) ::close(held.Fd);
    for (int fd : fRetired) ::close(fd);
    fHeld.clear();
    fRetired.clear();
}

}  // namespace folio::job
