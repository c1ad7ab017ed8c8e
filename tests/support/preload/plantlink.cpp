// Preloaded into a program (LD_PRELOAD), lets another program act at the
// exact moment the program reaches a file by name: the Nth call
// (PLANT_NTH, default 1; 0: every one) of open, openat, utimensat, mkdir
// or mkdirat (or of the calls PLANT_CALLS names, comma-separated, among
// them lstat and fstatat without following a link) whose name ends in
// the file name PLANT_NAME first runs PLANT_COMMAND with /bin/sh and waits
// for it, then makes the call as asked. The call then finds whatever the
// command put under the name (a link to a file elsewhere, another file). A
// folder made is swapped only after its mkdir made it, a name looked at
// only after the look (what the program does next with what it saw).
// It says "plantlink: ran" on stderr once it ran. Built by the tests that
// use it, never part of a program; kept out of the support library by its
// folder.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<int> gSeen{0};

// Whether call is one PLANT_CALLS names (when it is not set, every call
// but the looks, lstat and fstatat).
bool Named(const char* call) {
    static const char* const calls = std::getenv("PLANT_CALLS");
    if (calls == nullptr) return std::strcmp(call, "lstat") != 0 && std::strcmp(call, "fstatat") != 0;
    const std::size_t n = std::strlen(call);
    for (const char* p = calls; (p = std::strstr(p, call)) != nullptr; p += n)
        if ((p == calls || p[-1] == ',') && (p[n] == '\0' || p[n] == ',')) return true;
    return false;
}

bool Planting(const char* path, const char* call) {
    static const char* const name = std::getenv("PLANT_NAME");
    static const char* const command = std::getenv("PLANT_COMMAND");
    if (name == nullptr || command == nullptr || path == nullptr || !Named(call)) return false;
    const char* slash = std::strrchr(path, '/');
    if (std::strcmp(slash ? slash + 1 : path, name) != 0) return false;
    static const char* const nth = std::getenv("PLANT_NTH");
    const int wanted = nth ? std::atoi(nth) : 1;
    if (++gSeen != wanted && wanted != 0) return false;
    // The command's own programs run without this library.
    ::unsetenv("LD_PRELOAD");
    if (std::system(command) != 0) std::abort();
    static const char kSaid[] = "plantlink: ran\n";
    if (::write(2, kSaid, sizeof kSaid - 1) < 0) std::abort();
    return true;
}

mode_t ModeOf(int flags, va_list args) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    static const auto real = reinterpret_cast<int (*)(const char*, int, ...)>(dlsym(RTLD_NEXT, "open"));
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    Planting(path, "open");
    return real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    static const auto real = reinterpret_cast<int (*)(const char*, int, ...)>(dlsym(RTLD_NEXT, "open64"));
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    Planting(path, "open");
    return real(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
    static const auto real = reinterpret_cast<int (*)(int, const char*, int, ...)>(dlsym(RTLD_NEXT, "openat"));
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    Planting(path, "openat");
    return real(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
    static const auto real = reinterpret_cast<int (*)(int, const char*, int, ...)>(dlsym(RTLD_NEXT, "openat64"));
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    Planting(path, "openat");
    return real(dir, path, flags, mode);
}

int utimensat(int dir, const char* path, const struct timespec times[2], int flags) {
    static const auto real =
        reinterpret_cast<int (*)(int, const char*, const struct timespec*, int)>(dlsym(RTLD_NEXT, "utimensat"));
    Planting(path, "utimensat");
    return real(dir, path, times, flags);
}

int mkdir(const char* path, mode_t mode) {
    static const auto real = reinterpret_cast<int (*)(const char*, mode_t)>(dlsym(RTLD_NEXT, "mkdir"));
    const int r = real(path, mode);
    const int err = errno;
    Planting(path, "mkdir");
    errno = err;
    return r;
}

int mkdirat(int dir, const char* path, mode_t mode) {
    static const auto real = reinterpret_cast<int (*)(int, const char*, mode_t)>(dlsym(RTLD_NEXT, "mkdirat"));
    const int r = real(dir, path, mode);
    const int err = errno;
    Planting(path, "mkdirat");
    errno = err;
    return r;
}

int lstat(const char* path, struct stat* st) {
    static const auto real = reinterpret_cast<int (*)(const char*, struct stat*)>(dlsym(RTLD_NEXT, "lstat"));
    const int r = real(path, st);
    const int err = errno;
    Planting(path, "lstat");
    errno = err;
    return r;
}

int lstat64(const char* path, struct stat64* st) {
    static const auto real = reinterpret_cast<int (*)(const char*, struct stat64*)>(dlsym(RTLD_NEXT, "lstat64"));
    const int r = real(path, st);
    const int err = errno;
    Planting(path, "lstat");
    errno = err;
    return r;
}

int fstatat(int dir, const char* path, struct stat* st, int flags) {
    static const auto real =
        reinterpret_cast<int (*)(int, const char*, struct stat*, int)>(dlsym(RTLD_NEXT, "fstatat"));
    const int r = real(dir, path, st, flags);
    const int err = errno;
    if ((flags & AT_SYMLINK_NOFOLLOW) != 0) Planting(path, "fstatat");
    errno = err;
    return r;
}

int fstatat64(int dir, const char* path, struct stat64* st, int flags) {
    static const auto real =
        reinterpret_cast<int (*)(int, const char*, struct stat64*, int)>(dlsym(RTLD_NEXT, "fstatat64"));
    const int r = real(dir, path, st, flags);
    const int err = errno;
    if ((flags & AT_SYMLINK_NOFOLLOW) != 0) Planting(path, "fstatat");
    errno = err;
    return r;
}

}  // extern "C"
