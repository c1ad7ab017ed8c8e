// Part files: every output is written beside its target under a short name
// of its own and takes the target's name only once it is whole and closed,
// so no reader, and no later run, ever finds a cut file under a final name.
// A run that is killed leaves at most part files, all named
// ".folio-XXXXXX.part". The name has the same length whatever the target's
// name is, so it fits in any folder the target fits in.
//
// Header only, on system calls alone, and C++17: the PDF document module,
// which links no engine, writes through it too.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

namespace ie {

inline constexpr std::string_view kIEPartPrefix = ".folio-";
inline constexpr std::string_view kIEPartSuffix = ".part";
inline constexpr std::size_t kIEPartRandomChars = 6;

inline bool IEIsPartFileName(std::string_view name) {
    return name.size() == kIEPartPrefix.size() + kIEPartRandomChars + kIEPartSuffix.size() &&
           name.substr(0, kIEPartPrefix.size()) == kIEPartPrefix &&
           name.substr(name.size() - kIEPartSuffix.size()) == kIEPartSuffix;
}

// The system's own words for an errno value ("No space left on device").
inline std::string IEErrorText(int err) { return std::system_category().message(err); }

// Makes an open file empty: one that holds bytes is cut to none, an empty
// one (as mkstemp makes it) is left as it is. ext4 (XFS and Btrfs alike)
// takes any cut to nothing for a file about to be rewritten and writes out
// all its data in the close of its last handle, which for a run's gigabyte
// of page images is seconds in the run's end or its stop. 0, or errno.
inline int IEMakeEmpty(int fd) noexcept {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    if (S_ISREG(st.st_mode) && st.st_size > 0 && ::ftruncate(fd, 0) != 0) return errno;
    return 0;
}

// Opens a work file for reading and writing, empty (IEMakeEmpty). -1 with
// errno set when it cannot be opened or emptied.
inline int IEOpenWorkFileEmpty(const std::string& name) noexcept {
    int fd;
    do fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    if (const int err = IEMakeEmpty(fd)) {
        ::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

// A file as the system knows it: what a run compares to be sure that the
// file under a name is still the one it wrote there.
struct TIEFileId {
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    bool Known() const noexcept { return Inode != 0 || Device != 0; }
    friend bool operator==(const TIEFileId& a, const TIEFileId& b) noexcept {
        return a.Device == b.Device && a.Inode == b.Inode;
    }
    friend bool operator!=(const TIEFileId& a, const TIEFileId& b) noexcept { return !(a == b); }
};

inline TIEFileId IEFileIdOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

enum class TIECommit {
    Replace,    // the target, if any, is replaced in one step
    NoReplace,  // the name is taken only while nothing has it (EEXIST otherwise)
};

// What a file system without rename-without-replace, or without hard
// links, answers: tests set these to take the fallbacks where every file
// system at hand has both.
struct TIEFileSystemRefusals {
    bool RenameNoReplace = false;  // EINVAL
    bool Links = false;            // EPERM
};
inline TIEFileSystemRefusals& IEFileSystemRefusals() noexcept {
    static TIEFileSystemRefusals refusals;
    return refusals;
}

// from takes the name to while nothing has it: 0, EEXIST when something
// has it, or the errno; a file system without the call answers EINVAL,
// ENOSYS or ENOTSUP, which IEIsNoReplaceRefused tells.
inline int IERenameNoReplace(const std::string& from, const std::string& to) {
    if (IEFileSystemRefusals().RenameNoReplace) return EINVAL;
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
}
inline bool IEIsNoReplaceRefused(int err) noexcept { return err == EINVAL || err == ENOSYS || err == ENOTSUP; }

// Where rename-without-replace is refused: the name is claimed by what
// claim makes under it exclusively (0, or the errno: EEXIST when taken),
// then from is renamed over the claim, which is the caller's own. When that
// rename fails, the claim is removed, provided the name still holds it
// (fetched by stat before the rename), so that nothing is left under the
// final name.
template <typename Claim>
int IERenameOverClaim(const std::string& from, const std::string& to, Claim&& claim) {
    if (const int err = claim()) return err;
    struct stat claimed {};
    const bool known = ::lstat(to.c_str(), &claimed) == 0;
    if (::rename(from.c_str(), to.c_str()) == 0) return 0;
    const int err = errno;
    struct stat now {};
    if (known && ::lstat(to.c_str(), &now) == 0 && now.st_dev == claimed.st_dev && now.st_ino == claimed.st_ino)
        S_ISDIR(now.st_mode) ? ::rmdir(to.c_str()) : ::unlink(to.c_str());
    return err;
}

// Gives the whole file part the name target: 0, or the errno. With
// NoReplace a taken name gives EEXIST and leaves part as it was, for another
// name. Where the file system has no rename without replace, a hard link
// claims the name; where it has no links either, an exclusive create does.
inline int IECommitFile(const std::string& part, const std::string& target, TIECommit how) {
    if (how == TIECommit::Replace) return ::rename(part.c_str(), target.c_str()) == 0 ? 0 : errno;
    int err = IERenameNoReplace(part, target);
    if (!IEIsNoReplaceRefused(err)) return err;
    err = IEFileSystemRefusals().Links ? EPERM : ::link(part.c_str(), target.c_str()) == 0 ? 0 : errno;
    if (err == 0) {
        ::unlink(part.c_str());
        return 0;
    }
    if (err != EPERM && err != ENOTSUP && err != EMLINK) return err;
    return IERenameOverClaim(part, target, [&target] {
        const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return errno;
        ::close(fd);
        return 0;
    });
}

// The folder from takes the name to while nothing has it, as IECommitFile
// gives a file its name: 0, or the errno (EEXIST when taken). Where
// rename-without-replace is refused, an exclusive mkdir claims the name and
// from is renamed over that empty folder.
inline int IERenameFolderNoReplace(const std::string& from, const std::string& to) {
    const int err = IERenameNoReplace(from, to);
    if (!IEIsNoReplaceRefused(err)) return err;
    return IERenameOverClaim(from, to, [&to] { return ::mkdir(to.c_str(), 0700) == 0 ? 0 : errno; });
}

// One part file: made beside its target, written through Fd(), closed with
// its errors checked, then committed; removed when it goes uncommitted.
class TIEPartFile {
public:
    TIEPartFile() = default;
    ~TIEPartFile() { Discard(); }
    TIEPartFile(const TIEPartFile&) = delete;
    TIEPartFile& operator=(const TIEPartFile&) = delete;

    // Makes the part file in target's folder, exclusively under an
    // unguessable name (a folder may be shared: a planted link must not be
    // written through), with the mode of the file it may replace, else the
    // usual mode of a new file: 0, or the errno.
    int Create(const std::string& target) {
        Discard();
        const std::size_t slash = target.rfind('/');
        const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
        static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        std::random_device random;
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = folder + std::string(kIEPartPrefix);
            for (std::size_t i = 0; i < kIEPartRandomChars; ++i) name.push_back(kLetters[random() % 36]);
            name += kIEPartSuffix;
            const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
            if (fd < 0) {
                if (errno == EEXIST || errno == EINTR) continue;
                return errno;
            }
            fFd = fd;
            fName = std::move(name);
            struct stat old {};
            if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ::fchmod(fd, old.st_mode & 0777);
            return 0;
        }
        return EEXIST;
    }

    int Fd() const noexcept { return fFd; }
    const std::string& Name() const noexcept { return fName; }

    // Ends the writing: a failure the system reports only at close (a full
    // disk on a network folder) counts as the write's. 0, or the errno.
    int Close() noexcept {
        if (fFd < 0) return fName.empty() ? EBADF : 0;
        const int fd = fFd;
        fFd = -1;
        return ::close(fd) == 0 || errno == EINTR ? 0 : errno;
    }

    // Closes and gives the file the name target: 0, or the errno (EEXIST
    // when NoReplace finds the name taken: the part stays for another try).
    int Commit(const std::string& target, TIECommit how) {
        if (const int err = Close()) return err;
        // Asked of the part's own name, which no one else uses: the same
        // file the target then names.
        fId = IEFileIdOf(fName);
        if (const int err = IECommitFile(fName, target, how)) return err;
        fName.clear();
        return 0;
    }

    // The committed file.
    TIEFileId Id() const noexcept { return fId; }

    void Discard() noexcept {
        if (fFd >= 0) ::close(fFd);
        fFd = -1;
        if (!fName.empty()) ::unlink(fName.c_str());
        fName.clear();
    }

    // Hands the closed part file to the caller, who commits or removes it.
    std::string Release() noexcept {
        Close();
        std::string name = std::move(fName);
        fName.clear();
        return name;
    }

private:
    int fFd = -1;
    std::string fName;
    TIEFileId fId;
};

// While one lives, the saves by file name that its thread makes through the
// engine's I/O object leave their whole part file to it instead of naming
// it, so that the caller gives it the name it may take (a run's outputs
// take no name another run holds). A part file not taken goes with it.
class TIEPartHandover {
public:
    TIEPartHandover() noexcept : fOuter(Current()) { Current() = this; }
    ~TIEPartHandover() {
        Current() = fOuter;
        Drop();
    }
    TIEPartHandover(const TIEPartHandover&) = delete;
    TIEPartHandover& operator=(const TIEPartHandover&) = delete;

    // The whole part file of the last save, once; empty after a failure.
    std::string Take() noexcept {
        std::string part = std::move(fPart);
        fPart.clear();
        return part;
    }
    void Hand(std::string part) noexcept {
        Drop();
        fPart = std::move(part);
    }
    static TIEPartHandover*& Current() noexcept {
        static thread_local TIEPartHandover* current = nullptr;
        return current;
    }

private:
    void Drop() noexcept {
        if (!fPart.empty()) ::unlink(fPart.c_str());
        fPart.clear();
    }
    TIEPartHandover* fOuter;
    std::string fPart;
};

// Writes size bytes as the file target, replacing it once they are all
// written: 0, or the errno.
inline int IEWriteWholeFile(const std::string& target, const void* data, std::size_t size) {
    TIEPartFile part;
    if (const int err = part.Create(target)) return err;
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(part.Fd(), p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : ENOSPC;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return part.Commit(target, TIECommit::Replace);
}

}  // namespace ie
