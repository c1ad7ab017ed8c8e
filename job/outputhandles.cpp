#include "job/outputhandles.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace folio::job {
namespace {

// The most folder handles a run keeps open at once, however deep a folder
// chain goes or however many folders a run writes into: far below any
// open-file limit.
constexpr std::size_t kHeldFolders = 32;

constexpr std::string_view kProcFd = "/proc/self/fd/";

// The folder as the log names it.
std::string FolderShown(const std::string& folder) {
    return folder.size() > 1 && folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder;
}

std::string Replaced(const std::string& folder) {
    return FolderShown(folder) + " was replaced during the run: nothing is written there";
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
        return "the output folder " + FolderShown(folder) +
               " is a link, which would lie outside the Save In folder: nothing is written through a link";
    return "the output folder " + FolderShown(folder) + " cannot be made or opened: " + ie::IEErrorText(err);
}

// A batch into many folders may run under a low soft limit.
void RaiseHandleLimit() {
    static std::once_flag once;
    std::call_once(once, [] {
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    });
}

// The folder of path (ending in "/") and the name in it.
std::pair<std::string, std::string> Split(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {std::string(), path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

std::string ProcName(int fd) { return std::string(kProcFd) + std::to_string(fd); }

}  // namespace

struct TOutputHandles::THandle {
    THandle(const TOutputHandles& owner, int fd, const std::string& folder) : Owner(owner), Fd(fd) {
        Owner.Register(fd, FolderShown(folder));
    }
    ~THandle() {
        Owner.Unregister(Fd);
        ::close(Fd);
    }
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;
    const TOutputHandles& Owner;
    const int Fd;
};

// --- the names of handles, as the user's paths

void TOutputHandles::Register(int fd, const std::string& shown) const {
    const std::lock_guard lock(fShownLock);
    fShown[fd] = shown;
}

void TOutputHandles::Unregister(int fd) const {
    const std::lock_guard lock(fShownLock);
    fShown.erase(fd);
}

std::string TOutputHandles::Shown(std::string text) const {
    const std::lock_guard lock(fShownLock);
    for (std::size_t at = text.find(kProcFd); at != std::string::npos; at = text.find(kProcFd, at)) {
        std::size_t end = at + kProcFd.size();
        int fd = 0;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9' && end - at < kProcFd.size() + 9)
            fd = fd * 10 + (text[end++] - '0');
        if (end == at + kProcFd.size() && text.compare(end, 2, "-1") == 0) {
            end += 2;
            fd = -1;
        }
        const auto it = end > at + kProcFd.size() ? fShown.find(fd) : fShown.end();
        if (it == fShown.end()) {
            at = end;
            continue;
        }
        text.replace(at, end - at, it->second);
        at += it->second.size();
    }
    return text;
}

// --- output files

TOutputFile::~TOutputFile() {
    if (fFd < 0) return;
    if (fOwner) fOwner->Unregister(fFd);
    ::close(fFd);
}

TOutputFile::TOutputFile(TOutputFile&& other) noexcept
    : fOwner(other.fOwner), fFd(other.fFd), fError(other.fError), fId(other.fId) {
    other.fFd = -1;
}

std::string TOutputFile::Path() const { return fFd >= 0 ? ProcName(fFd) : std::string(); }

TOutputFile TOutputHandles::OpenFile(const std::string& path, int flags) const {
    TOutputFile file;
    const auto [folder, name] = Split(path);
    const std::lock_guard lock(fLock);
    const std::shared_ptr<THandle> held = fKnown.count(folder) != 0 ? Reopen(folder) : nullptr;
    // A folder the run never held is not one of its outputs'.
    if (!held) {
        file.fError = fKnown.count(folder) != 0 ? ESTALE : ENOENT;
        return file;
    }
    const int fd = ::openat(held->Fd, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        file.fError = errno;
        return file;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        file.fId = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    file.fOwner = this;
    file.fFd = fd;
    file.fError = 0;
    Register(fd, path);
    return file;
}

ie::TIEFileId TOutputHandles::FileId(const std::string& path) const {
    const auto [folder, name] = Split(path);
    const std::lock_guard lock(fLock);
    const std::shared_ptr<THandle> held = fKnown.count(folder) != 0 ? Reopen(folder) : nullptr;
    struct stat st {};
    if (!held || ::fstatat(held->Fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return {};
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

bool TOutputHandles::SetFileTimes(const TOutputFile& file, const TFileTimes& times) const {
    if (!file) return false;
    // The handle's own name leads to the very file opened, whatever its
    // name in the folder leads to now; a handle opened only as a path
    // (any file the run owns, whatever its mode) takes times this way.
    const timespec both[2] = {times.Access, times.Modification};
    return ::utimensat(AT_FDCWD, file.Path().c_str(), both, 0) == 0;
}

bool TOutputHandles::SetFolderTimes(const std::string& folder, const TFileTimes& times) const {
    const std::lock_guard lock(fLock);
    const std::shared_ptr<THandle> held = fKnown.count(folder) != 0 ? Reopen(folder) : nullptr;
    if (!held) return false;
    // The held handle is a path handle: the folder is opened through it.
    const int fd = ::openat(held->Fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const timespec both[2] = {times.Access, times.Modification};
    const bool set = ::futimens(fd, both) == 0;
    ::close(fd);
    return set;
}

// --- folders

std::shared_ptr<TOutputHandles::THandle> TOutputHandles::Adopt(const std::string& folder, int fd) const {
    auto handle = std::make_shared<THandle>(*this, fd, folder);
    TKnown& known = fKnown.at(folder);
    if (!known.Open) ++fOpenCount;
    known.Open = handle;
    known.Used = ++fClock;
    return handle;
}

void TOutputHandles::Bound() const {
    while (fOpenCount > kHeldFolders) {
        // A handle an output pins (the merged file's folder) stays open in
        // any case: it stays held too.
        TKnown* oldest = nullptr;
        for (auto& [folder, known] : fKnown)
            if (known.Open && known.Open.use_count() == 1 && (!oldest || known.Used < oldest->Used)) oldest = &known;
        if (!oldest) return;
        oldest->Open.reset();
        --fOpenCount;
    }
}

std::shared_ptr<TOutputHandles::THandle> TOutputHandles::Reopen(const std::string& folder) const {
    TKnown& known = fKnown.at(folder);
    if (known.Open) {
        known.Used = ++fClock;
        return known.Open;
    }
    int fd = -1;
    if (known.Root.empty()) {
        // A root is the folder its name leads to, as the user named it.
        fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    } else {
        // Beneath its parent, itself opened again where it was let go: the
        // walk down is as deep as the folder, never more.
        std::string parent = folder.substr(0, folder.find_last_of('/', folder.size() - 2) + 1);
        const auto up = fKnown.find(parent);
        if (up == fKnown.end()) return nullptr;
        const std::shared_ptr<THandle> held = Reopen(parent);
        if (!held) return nullptr;
        fd = OpenBeneath(held->Fd, folder.substr(parent.size(), folder.size() - parent.size() - 1));
    }
    struct stat st {};
    if (fd < 0) return nullptr;
    if (::fstat(fd, &st) != 0 || st.st_dev != known.Device || st.st_ino != known.Inode) {
        ::close(fd);
        return nullptr;
    }
    auto handle = Adopt(folder, fd);
    Bound();
    return handle;
}

void TOutputHandles::Hold(const std::string& root, const std::string& folder, int fd, bool made) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        const int err = errno;
        ::close(fd);
        throw EOutputFolder("the output folder " + FolderShown(folder) + " cannot be opened: " + ie::IEErrorText(err));
    }
    const auto it = fKnown.find(folder);
    if (it != fKnown.end()) {
        if (it->second.Device == st.st_dev && it->second.Inode == st.st_ino) {
            if (it->second.Open) {
                ::close(fd);
                it->second.Used = ++fClock;
            } else {
                Adopt(folder, fd);
            }
            return;
        }
        // One this run made again after the old one went is its own; one
        // found in its place is another program's.
        if (!made) {
            ::close(fd);
            throw EOutputFolder(Replaced(folder));
        }
    }
    // A write handed the old handle keeps it (see Pin) until it ends, so
    // that its number names no other folder meanwhile.
    TKnown& known = fKnown[folder];
    if (known.Open) --fOpenCount;
    known.Open.reset();
    known.Root = folder == root ? std::string() : root;
    known.Device = st.st_dev;
    known.Inode = st.st_ino;
    Adopt(folder, fd);
}

void TOutputHandles::OpenRoot(const std::string& root) {
    // The root is the folder its name leads to, links and all, as the user
    // named it; from its first opening on it must stay that folder.
    if (fRefused.count(root) != 0) throw EOutputFolder(Replaced(root));
    const auto it = fKnown.find(root);
    struct stat now {};
    if (it != fKnown.end()) {
        if (::stat(root.c_str(), &now) == 0) {
            if (now.st_dev == it->second.Device && now.st_ino == it->second.Inode) {
                if (!Reopen(root)) throw EOutputFolder(Replaced(root));
                return;
            }
            throw EOutputFolder(Replaced(root));
        }
        // A link that leads nowhere in its place was put there; only a
        // folder that is gone is made again.
        if (errno != ENOENT || ::lstat(FolderShown(root).c_str(), &now) == 0) throw EOutputFolder(Replaced(root));
    }
    bool made = false;
    int fd = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        // The folder the run makes is the one its mkdir made: its last part
        // is opened beneath its parent, a link put there meanwhile refused.
        const auto [parent, last] = Split(FolderShown(root));
        CreateFolders(parent.empty() ? std::string(".") : parent);
        const int up = ::open(parent.empty() ? "." : parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (up < 0)
            throw EOutputFolder("the output folder " + FolderShown(root) +
                                " cannot be made or opened: " + ie::IEErrorText(errno));
        made = ::mkdirat(up, last.c_str(), 0777) == 0;
        if (made) {
            fd = OpenBeneath(up, last);
            const int err = errno;
            if (fd < 0 && (err == ELOOP || err == ENOTDIR || err == EXDEV)) {
                ::close(up);
                // What is there now is another program's, whenever asked.
                fRefused.insert(root);
                throw EOutputFolder(Replaced(root));
            }
            errno = err;
        } else if (errno == EEXIST) {
            // Made by another program meanwhile: found, as any Save In is.
            fd = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        }
        const int err = errno;
        ::close(up);
        errno = err;
    }
    if (fd < 0)
        throw EOutputFolder("the output folder " + FolderShown(root) +
                            " cannot be made or opened: " + ie::IEErrorText(errno));
    Hold(root, root, fd, made);
}

void TOutputHandles::Open(const std::string& root, const std::string& folder) {
    const std::lock_guard lock(fLock);
    if (folder.compare(0, root.size(), root) != 0)
        throw EOutputFolder("the output folder " + FolderShown(folder) + " would lie outside the Save In folder " +
                            FolderShown(root) + ": nothing is written there");
    RaiseHandleLimit();
    OpenRoot(root);
    std::string path = root;
    // Only the parent of the level being opened is held while the chain is
    // walked: each level is checked against its parent's handle by device
    // and inode (Hold), and a chain of any depth takes no more handles than
    // the bound allows.
    std::shared_ptr<THandle> parentHandle = fKnown.at(root).Open;
    for (std::size_t at = root.size(); at < folder.size();) {
        std::size_t slash = folder.find('/', at);
        if (slash == std::string::npos) slash = folder.size();
        const std::string name = folder.substr(at, slash - at);
        at = slash + 1;
        if (name.empty() || name == ".") continue;
        if (name == "..")
            throw EOutputFolder("the output folder " + FolderShown(folder) + " would lie outside the Save In folder " +
                                FolderShown(root) + ": nothing is written there");
        const int parent = parentHandle->Fd;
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
            if (fKnown.count(path) != 0 && (err == ELOOP || err == ENOTDIR || err == EXDEV))
                throw EOutputFolder(Replaced(path));
            throw EOutputFolder(NoFolderWhy(parent, name, path, err));
        }
        Hold(root, path, fd, made);
        parentHandle = fKnown.at(path).Open;
        Bound();
    }
    Bound();
}

bool TOutputHandles::Holds(const std::string& folder) const {
    const std::lock_guard lock(fLock);
    return fKnown.count(folder) != 0;
}

std::string TOutputHandles::Through(const std::string& path) const {
    const auto [folder, name] = Split(path);
    if (folder.empty()) return path;
    const std::lock_guard lock(fLock);
    if (fKnown.count(folder) == 0) return path;
    const std::shared_ptr<THandle> held = Reopen(folder);
    // No name by the folder's own, which leads elsewhere now: a name that
    // nothing can be made, opened or found under.
    if (!held) return std::string(kProcFd) + "-1/" + name;
    // The system's own name of an open handle: a lookup through it starts
    // in the very folder held, wherever its name now leads.
    return ProcName(held->Fd) + "/" + name;
}

std::shared_ptr<const void> TOutputHandles::Pin(const std::string& path) const {
    const std::string folder = Split(path).first;
    const std::lock_guard lock(fLock);
    if (fKnown.count(folder) == 0) return nullptr;
    return Reopen(folder);
}

void TOutputHandles::Close() {
    const std::lock_guard lock(fLock);
    fKnown.clear();
    fRefused.clear();
    fOpenCount = 0;
}

}  // namespace folio::job
