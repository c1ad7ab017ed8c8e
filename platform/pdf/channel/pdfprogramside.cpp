// The program's side of one worker (pdfprogramside.h). Workers are started
// with posix_spawn, never forked from this process: a fork of a threaded
// process keeps every lock another thread held, and each page it wrote
// would cost the parent copy-on-write faults.
#include "platform/pdf/channel/pdfprogramside.h"

#include "platform/pdf/vendorpdf.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace folio::pdf {

namespace {

constexpr int kStopCheckMs = 100;

// Ended workers not yet waited for. A killed process takes a while to give
// its memory back; nothing waits for that, they are collected later.
std::mutex gEndedLock;
std::vector<pid_t> gEnded;

void CollectEnded() {
    const std::lock_guard<std::mutex> hold(gEndedLock);
    gEnded.erase(std::remove_if(gEnded.begin(), gEnded.end(),
                                [](pid_t pid) {
                                    int status = 0;
                                    return ::waitpid(pid, &status, WNOHANG) != 0;
                                }),
                 gEnded.end());
}

// The program's requests go over a socket: a worker that has gone raises
// an error here instead of SIGPIPE, which would end the whole program.
bool SendAll(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// A descriptor moved above the numbers the worker is given, so that no
// file action of the start overwrites another's source.
int Above(int fd) {
    if (fd < 0) return -1;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, kPDFAreaFd + 1);
    ::close(fd);
    return moved;
}

// What a worker said of a page, as a line of the log may hold it; empty
// when it said nothing (a checked page's damage always comes, mostly empty).
std::string Said(std::string_view said) {
    std::string out(said);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return out;
}

// What a worker said of its failure: never nothing.
std::string Printable(std::string_view said) {
    std::string out = Said(said);
    if (out.empty()) out = "the PDF library failed on the page";
    return out;
}

// The program's file by the name the system gives it, "" when unknown.
std::string ProgramPath() {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
    if (n <= 0 || n == static_cast<ssize_t>(sizeof buf)) return {};
    std::string path(buf, static_cast<std::size_t>(n));
    constexpr std::string_view kDeleted = " (deleted)";
    if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
    return path;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The file under the program's name as the program started. A program run
// under a tool (a profiler, the dynamic loader run by hand) reads the
// tool's file through /proc/self/exe, though its name is the program's.
struct TStartedAs {
    bool known = false;
    struct stat file {};
};
const TStartedAs gStartedAs = [] {
    TStartedAs at;
    const std::string path = ProgramPath();
    at.known = !path.empty() && ::stat(path.c_str(), &at.file) == 0;
    return at;
}();

// Whether the file at path holds the running program's bytes: a copy of
// the same build put over it (an install run again) is the same program.
bool SameBytes(const std::string& path, const struct stat& named, const struct stat& running) {
    if (named.st_size != running.st_size) return false;
    const int a = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (a < 0) return false;
    const int b = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (b < 0) {
        ::close(a);
        return false;
    }
    std::vector<char> x(1 << 16), y(1 << 16);
    bool same = true;
    for (;;) {
        const ssize_t n = ::read(a, x.data(), x.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Both at their end together, or a read that failed: not known
            // to be the same.
            same = n == 0 && ::read(b, y.data(), 1) == 0;
            break;
        }
        std::size_t got = 0;
        while (got < static_cast<std::size_t>(n)) {
            const ssize_t m = ::read(b, y.data() + got, static_cast<std::size_t>(n) - got);
            if (m < 0 && errno == EINTR) continue;
            if (m <= 0) break;
            got += static_cast<std::size_t>(m);
        }
        if (got != static_cast<std::size_t>(n) || std::memcmp(x.data(), y.data(), got) != 0) {
            same = false;
            break;
        }
    }
    ::close(a);
    ::close(b);
    return same;
}

// The file last found to be a byte-identical copy: it is read once, not
// at every worker's start.
struct TCopySeen {
    std::mutex lock;
    bool known = false;
    struct stat file {};
};
TCopySeen gCopySeen;

bool SameStamp(const struct stat& a, const struct stat& b) {
    return SameFile(a, b) && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
           a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

bool KnownCopy(const std::string& path, const struct stat& named, const struct stat& running) {
    const std::lock_guard<std::mutex> hold(gCopySeen.lock);
    if (gCopySeen.known && SameStamp(gCopySeen.file, named)) return true;
    if (!SameBytes(path, named, running)) return false;
    gCopySeen.known = true;
    gCopySeen.file = named;
    return true;
}

}  // namespace

std::string PDFProgramReplaced() {
    const std::string path = ProgramPath();
    if (path.empty()) return {};
    struct stat running {};
    struct stat named {};
    if (::stat("/proc/self/exe", &running) != 0) return {};
    if (::stat(path.c_str(), &named) != 0)
        return "this program (" + path + ") was removed while it ran: install it again and start it again";
    if (SameFile(named, running) || (gStartedAs.known && SameFile(named, gStartedAs.file)) ||
        KnownCopy(path, named, running))
        return {};
    return "this program (" + path +
           ") was replaced by another version while it ran, which its workers and modules would be: start it "
           "again";
}

bool TPDFRequest::Same(const TPDFRequest& b) const {
    const TPDFRequestHead& x = head;
    const TPDFRequestHead& y = b.head;
    return x.kind == y.kind && x.page == y.page && x.order == y.order && x.check == y.check && x.dpi == y.dpi &&
           x.pixelLimit == y.pixelLimit && x.document == y.document && name == b.name;
}

std::vector<std::string> PDFWorkerEnvironment(const char* const* env) {
    // A page's text is thousands of small blocks, made and freed again for
    // every page: the allocator's per-thread cache of freed blocks, seven
    // of each size by default, sends nearly all of them through its shared
    // bins, which cost the worker a fifth of its time. Holding a page's
    // worth keeps them at hand; what it holds is memory the page had taken
    // already. Put before the user's own tuning, which wins.
    constexpr std::string_view kName = "GLIBC_TUNABLES=";
    constexpr std::string_view kOurs = "glibc.malloc.tcache_count=4096";
    std::vector<std::string> out;
    std::string tunables = std::string(kName) + std::string(kOurs);
    for (; env != nullptr && *env != nullptr; ++env) {
        const std::string_view entry(*env);
        if (entry.substr(0, kName.size()) != kName)
            out.emplace_back(entry);
        else if (entry.size() > kName.size())
            tunables.append(":").append(entry.substr(kName.size()));
    }
    out.push_back(std::move(tunables));
    return out;
}

TPDFWorker* TPDFWorker::Start(const std::string& program, std::string& why) {
    // A program replaced while it ran (an upgrade under an open window)
    // would start the new install's worker, which speaks another version of
    // the channel.
    why = PDFProgramReplaced();
    if (!why.empty()) return nullptr;
    // Made before any descriptor is opened, so that a want of memory in
    // making it leaves none of them behind.
    std::vector<std::string> environment = PDFWorkerEnvironment(environ);
    std::vector<char*> envp;
    envp.reserve(environment.size() + 1);
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    int requests[2] = {-1, -1}, replies[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, requests) != 0) {
        why = std::strerror(errno);
        return nullptr;
    }
    if (::pipe2(replies, O_CLOEXEC) != 0) {
        why = std::strerror(errno);
        ::close(requests[0]);
        ::close(requests[1]);
        return nullptr;
    }
    // Sealed against shrinking, so that no answer can point the program at
    // memory the area no longer has. Without one, rows go through the pipe.
    int area = ::memfd_create("folio-pdf-page", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (area >= 0 && ::fcntl(area, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_SEAL) != 0) {
        ::close(area);
        area = -1;
    }
    // A page's bands pass in fewer, larger reads (the system may refuse).
    (void)::fcntl(replies[0], F_SETPIPE_SZ, 1 << 20);
    CollectEnded();
    const int theirRequests = Above(requests[0]), theirReplies = Above(replies[1]);
    int theirArea = area >= 0 ? ::fcntl(area, F_DUPFD_CLOEXEC, kPDFAreaFd + 1) : -1;
    // Under a limit of a few descriptors there is no room above the
    // worker's numbers: the worker could not be given its descriptors.
    if (theirRequests < 0 || theirReplies < 0) {
        why = std::strerror(EMFILE);
        for (int fd : {theirRequests, theirReplies, theirArea, requests[1], replies[0], area})
            if (fd >= 0) ::close(fd);
        return nullptr;
    }

    // Given exactly its three descriptors; nothing to read, nothing to say
    // on the program's output or its errors (what the libraries print there
    // is the page's notes, heard in the worker); every signal as a new
    // program has it.
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, theirRequests, kPDFRequestFd);
    ::posix_spawn_file_actions_adddup2(&actions, theirReplies, kPDFReplyFd);
    if (theirArea >= 0) ::posix_spawn_file_actions_adddup2(&actions, theirArea, kPDFAreaFd);
    ::posix_spawn_file_actions_addclosefrom_np(&actions, theirArea >= 0 ? kPDFAreaFd + 1 : kPDFAreaFd);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setsigdefault(&attributes, &all);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(kPDFServeArgument), nullptr};
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    for (int fd : {theirRequests, theirReplies, theirArea})
        if (fd >= 0) ::close(fd);
    if (failed != 0) {
        why = program + ": " + std::strerror(failed);
        ::close(requests[1]);
        ::close(replies[0]);
        if (area >= 0) ::close(area);
        return nullptr;
    }
    auto* w = new TPDFWorker;
    w->fPid = pid;
    // Opened now, of the process spawned: a number read again later could
    // name another process once this one has ended.
    w->fStatm = PDFOpenStatm(("/proc/" + std::to_string(pid) + "/statm").c_str());
    w->fRequests = requests[1];
    w->fReplies = replies[0];
    w->fArea = area;
    return w;
}

TPDFWorker::~TPDFWorker() {
    if (fStatm >= 0) ::close(fStatm);
    if (fRequests >= 0) ::close(fRequests);
    if (fReplies >= 0) ::close(fReplies);
    if (fView != nullptr) ::munmap(const_cast<std::uint8_t*>(fView), fViewSize);
    if (fArea >= 0) ::close(fArea);
    if (fPid > 0) {
        ::kill(fPid, SIGKILL);
        // A killed process takes a while to give its memory back: a thread
        // of its own waits for it, so that no ended worker stays behind as a
        // defunct child while the program waits for its next run. Only
        // where no thread can be made is it left to be collected when the
        // next worker starts.
        try {
            std::thread([p = fPid] {
                int status = 0;
                while (::waitpid(p, &status, 0) < 0 && errno == EINTR) {
                }
            }).detach();
        } catch (const std::system_error&) {
            const std::lock_guard<std::mutex> hold(gEndedLock);
            gEnded.push_back(fPid);
        }
        CollectEnded();
    }
}

bool TPDFWorker::Alive() {
    int status = 0;
    if (fPid > 0 && ::waitpid(fPid, &status, WNOHANG) == 0) return true;
    fPid = -1;
    return false;
}

void TPDFWorker::LetGo() noexcept {
    if (fRequests >= 0) ::close(fRequests);
    fRequests = -1;
}

namespace {

// Whether pid has been reaped by until; false leaves it unreaped.
bool ReapedBy(pid_t pid, std::chrono::steady_clock::time_point until) noexcept {
    for (;;) {
        int status = 0;
        const pid_t p = ::waitpid(pid, &status, WNOHANG);
        if (p == pid || (p < 0 && errno != EINTR)) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        ::usleep(2'000);
    }
}

}  // namespace

void TPDFWorker::Leave(std::chrono::steady_clock::time_point by) noexcept {
    LetGo();
    if (fPid <= 0) return;
    // A killed process is gone at once, but for one stuck in the kernel:
    // that one is left to the system rather than waited for.
    constexpr std::chrono::milliseconds kReapAfterKill{500};
    if (!ReapedBy(fPid, by)) {
        ::kill(fPid, SIGKILL);
        (void)ReapedBy(fPid, std::chrono::steady_clock::now() + kReapAfterKill);
    }
    fPid = -1;
}

void TPDFWorker::Died() {
    broken = true;
    // Its replies end as it ends, or as it closes them and goes on: a
    // moment for it to end by itself, which tells why, then it is ended.
    int status = 0;
    pid_t p = 0;
    for (int tries = 0; tries < 20 && p == 0; ++tries) {
        while ((p = ::waitpid(fPid, &status, WNOHANG)) < 0 && errno == EINTR) {
        }
        if (p == 0) ::usleep(10'000);
    }
    if (p == 0) PDFFail("the PDF library ended its answer without finishing it");
    if (p == fPid) fPid = -1;
    if (p > 0 && WIFSIGNALED(status))
        PDFFail("the PDF library failed on the page (signal " + std::to_string(WTERMSIG(status)) + ")");
    PDFFail("the PDF library failed on the page");
}

bool TPDFWorker::Send(TPDFRequest& r, std::string_view file, std::string_view password, int fd) {
    r.head.serial = ++fSerial;
    fKind = r.head.kind;
    fPixelLimit = r.head.pixelLimit;
    fPage = r.head.page;
    fChecks = r.head.check != 0;
    // What it holds now, between requests, is what the budget is counted
    // from: a worker lent for a long run keeps what its caches hold.
    if (fReady) fRest = PDFResidentBytes(fStatm);
    std::string message(reinterpret_cast<const char*>(&r.head), sizeof r.head);
    message += r.name;
    if (r.head.fileLength >= 0) {
        message += file;
        message += password;
    }
    std::size_t sent = 0;
    if (fd >= 0) {
        iovec io{message.data(), message.size()};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        msghdr m{};
        m.msg_iov = &io;
        m.msg_iovlen = 1;
        m.msg_control = control;
        m.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&m);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
        ssize_t w = -1;
        while ((w = ::sendmsg(fRequests, &m, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
        }
        if (w <= 0) return false;
        sent = static_cast<std::size_t>(w);
    }
    return SendAll(fRequests, message.data() + sent, message.size() - sent);
}

bool TPDFWorker::SendAhead(const TPDFRequest& r) {
    ahead = r;
    if (!Send(ahead, {}, {}, -1)) return false;
    hasAhead = true;
    return true;
}

const std::uint8_t* TPDFWorker::View(std::uint64_t end) {
    if (end <= fViewSize) return fView;
    struct stat st {};
    PDFRequire(
        fArea >= 0 && ::fstat(fArea, &st) == 0 && st.st_size >= 0 && static_cast<std::uint64_t>(st.st_size) >= end,
        "the PDF library sent a malformed answer: a band outside the area");
    if (fView != nullptr) ::munmap(const_cast<std::uint8_t*>(fView), fViewSize);
    fView = nullptr;
    fViewSize = 0;
    void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_SHARED, fArea, 0);
    if (p == MAP_FAILED) PDFFail(std::string("cannot read from the PDF library: ") + std::strerror(errno));
    fView = static_cast<const std::uint8_t*>(p);
    fViewSize = static_cast<std::uint64_t>(st.st_size);
    return fView;
}

void TPDFWorker::Deliver(TPDFReply& m, const TPDFAnswer& answer) {
    switch (m.kind) {
        case TPDFReplyKind::Ready:
            fReady = true;
            if (fRest < 0) fRest = m.resident;
            break;
        case TPDFReplyKind::Begin:
            if (answer.begin) (*answer.begin)(m.width, m.height);
            break;
        case TPDFReplyKind::Rows:
            if (answer.rows) (*answer.rows)(m.y0, m.count, m.rows, m.rowBytes);
            break;
        case TPDFReplyKind::Shared: {
            const std::uint64_t bytes = static_cast<std::uint64_t>(m.count) * static_cast<std::uint64_t>(m.rowBytes);
            const std::uint8_t* at = View(m.offset + bytes) + m.offset;
            if (answer.rows) (*answer.rows)(m.y0, m.count, at, m.rowBytes);
            break;
        }
        case TPDFReplyKind::Text:
            if (fKind == TPDFRequestKind::Open) {
                if (answer.opened) *answer.opened = TPDFOpened{m.pages, m.locked, m.encrypted};
                if (answer.information) *answer.information = std::move(m.information);
            } else if (answer.text) {
                answer.text->assign(m.payload);
            }
            break;
        case TPDFReplyKind::Damage:
            if (answer.damage) *answer.damage = Said(m.payload);
            break;
        case TPDFReplyKind::Streams:
            if (answer.streams) *answer.streams = Said(m.payload);
            break;
        case TPDFReplyKind::Notes:
            if (answer.notes) *answer.notes = Said(m.payload);
            break;
        default: break;
    }
}

void TPDFWorker::Run(const TPDFBudget& budget, std::int64_t memoryBudget, const TPDFAnswer& answer) {
    hasAhead = false;
    fReader.Expect(fSerial, fKind, fPixelLimit);
    using Clock = std::chrono::steady_clock;
    const bool timed = budget.seconds > 0 && std::isfinite(budget.seconds);
    const auto start = Clock::now();
    const auto limit = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(budget.seconds));
    auto deadline = timed ? start + limit : Clock::time_point::max();
    auto nextTick = start + std::chrono::milliseconds(kStopCheckMs);
    // The page is drawn once the renderer's words of it come (a checked
    // page's always come): what goes on past them is its check, which has
    // the page's time limit and memory budget again, its own.
    bool drawn = false;
    for (;;) {
        const auto now = Clock::now();
        if (now >= deadline) {
            if (drawn && fChecks)
                PDFFail("the check of page " + std::to_string(fPage + 1) + " could not finish within " +
                        PDFSecondsText(budget.seconds) + " s");
            PDFFail("took longer than " + PDFSecondsText(budget.seconds) + " s to " + budget.what);
        }
        if (now >= nextTick) {
            if (budget.stop && (*budget.stop)()) PDFFail("stopped");
            // Watched while the page goes on: growth too quick for this
            // meets the worker's own limit on its data.
            if (memoryBudget > 0 && fRest >= 0) {
                const std::int64_t held = PDFResidentBytes(fStatm);
                if (held > fRest + memoryBudget) PDFFail(PDFBudgetText(memoryBudget, drawn && fChecks));
            }
            nextTick = Clock::now() + std::chrono::milliseconds(kStopCheckMs);
        }
        const auto wait = std::min(deadline, nextTick) - Clock::now();
        const int ms = static_cast<int>(
            std::clamp<std::int64_t>(std::chrono::ceil<std::chrono::milliseconds>(wait).count(), 0, kStopCheckMs));
        pollfd p{fReplies, POLLIN, 0};
        const int ready = ::poll(&p, 1, ms);
        if (ready < 0 && errno != EINTR)
            PDFFail(std::string("cannot wait for the PDF library: ") + std::strerror(errno));
        if (ready <= 0) continue;
        // Read as far as the message under way goes, never further: each
        // read is bounded, so the clock and the stop are heard between them.
        const std::span<char> room = fReader.Room();
        const ssize_t got = ::read(fReplies, room.data(), room.size());
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            PDFFail(std::string("cannot read from the PDF library: ") + std::strerror(errno));
        }
        if (got == 0) Died();
        if (!fReader.Took(static_cast<std::size_t>(got))) continue;
        TPDFReply& m = fReader.Reply();
        if (m.kind == TPDFReplyKind::Done) return;
        if (m.kind == TPDFReplyKind::Failed) PDFFail(Printable(m.payload));
        if (m.kind == TPDFReplyKind::Damage && !drawn) {
            drawn = true;
            if (fChecks) {
                if (timed) deadline = Clock::now() + limit;
                if (fRest >= 0) fRest = PDFResidentBytes(fStatm);
            }
        }
        Deliver(m, answer);
    }
}

}  // namespace folio::pdf
