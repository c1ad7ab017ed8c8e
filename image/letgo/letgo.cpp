// folioscale3-letgo: the helper that frees a run's removed work files.
//
// A file system may take seconds to free the blocks of a few gigabytes of
// removed files, and it does so in the close that lets go of the last
// handle. The engine (IERemoveFilesAside) starts this program holding
// those files as descriptors 3 and up, with a pipe only the engine writes
// to as its input; the engine then removes the names and closes its own
// handles, which costs it nothing, and closes the pipe. Here the end of
// the input lets go of the files: the disk's wait is this process's, never
// the run's nor its program's exit.
//
// It reads no file, looks up nothing and starts nothing. Its first process
// forks and ends at once, so that the engine waits only for the start and
// no process of the engine's is left for anybody to wait for.
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// The one argument the engine passes: the program is not run by hand.
constexpr char kHoldArgument[] = "--hold-from-3-until-input-ends";

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || std::strcmp(argv[1], kHoldArgument) != 0) {
        static constexpr char kUsage[] = "folioscale3-letgo: a helper the program starts for itself\n";
        (void)!::write(2, kUsage, sizeof kUsage - 1);
        return 2;
    }
    const pid_t held = ::fork();
    // Without a second process, the engine's own close frees the files.
    if (held < 0) return 1;
    if (held > 0) return 0;
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(0, buffer, sizeof buffer);
        if (n > 0 || (n < 0 && errno == EINTR)) continue;
        break;
    }
    // One close a file, in the order handed over; a descriptor past the
    // last one held is not open.
    for (int fd = 3; ::close(fd) == 0 || errno == EINTR; ++fd) {
    }
    return 0;
}
