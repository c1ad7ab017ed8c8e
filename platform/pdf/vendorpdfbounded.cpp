// Work of the drawing module that hostile content can keep busy for hours
// (rendering a page, reading its text, checking the streams it draws) runs
// in a worker process under a time limit, the caller's stop and the memory
// budget. A thread could not be ended: poppler has no way to be interrupted
// inside a document's set-up, and an abandoned thread would go on holding
// the document and the CPU. A killed process leaves nothing behind.
//
// Workers are the program foliopdfworker beside the modules, started with
// posix_spawn, never forked from this process: a fork of a threaded process
// keeps every lock another thread held, and each page it wrote would cost
// the parent copy-on-write faults. A worker is kept for the process's life
// and lent to one document at a time, which it reads by its file (or, for
// a document changed in memory, by its bytes, passed as a memory file),
// keeping its fonts and caches warm from page to page; it is given back
// when the document closes, for the next. Each request's answer comes back
// over a pipe as messages the parent hands on as they come. A page's rows
// are not sent through the pipe, which would copy them twice, but written
// to an area of memory the two share, kept from page to page so that its
// memory is touched once; the pipe tells where each band lies. The area
// holds a whole page, so the worker can render the page the caller names as
// next while the caller saves this one. A page that runs out of time, is
// stopped, outgrows the memory budget or kills the worker ends the worker;
// the next page is lent another.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "image/buffer/iebufferalloc.h"
#include "platform/pdf/vendorpdfbackend.h"
#include "platform/pdf/vendorpdfcall.h"
#include "platform/pdf/vendorpdfdraw.h"
#include "platform/text/ieownfiles.h"

extern char** environ;

namespace folio::pdf {

namespace {

constexpr int kStopCheckMs = 100;
// Each message: its kind, then its length as 8 bytes, then the payload.
constexpr std::size_t kHeader = 9;
constexpr char kDone = '.', kFailed = '!', kBegin = 'B', kRows = 'R', kShared = 'S', kText = 'T', kDamage = 'D',
               kStreams = 'K', kReady = 'Y', kNotes = 'N';
// A payload the worker could never send (a band is at most a few MB, a
// page's text far less than this).
constexpr std::uint64_t kMaxPayload = std::uint64_t{1} << 32;
// The largest page that goes through the shared area (an A3 page at 300
// dpi, an A4 page at 400): it stays with the worker for its life and holds
// a page beside the caller's, so a larger one streams through the pipe
// instead, band by band.
constexpr std::uint64_t kAreaMostBytes = std::uint64_t{64} << 20;
// Where a worker finds what it was started with: the requests, the pipe of
// its replies, and the shared area (closed when there is none).
constexpr int kRequestFd = 3, kReplyFd = 4, kAreaFd = 5;
constexpr const char* kServe = "--serve";

enum TRequestKind : std::int32_t { rkBands, rkPNG, rkText, rkForget, rkOpen, rkInformation };

// A request, followed by its texts: the PNG file's name (an information
// request's key), then, when the
// worker is to open the document, its file's name and password. A document
// read from bytes comes as a descriptor with the head's first byte.
struct TRequestHead {
    std::int32_t kind = rkBands, page = 0, order = 0, check = 0;
    std::int32_t nameLength = 0;
    std::int32_t fileLength = -1;  // -1: the worker has the document open already
    // 1: the document's bytes come as a memory file; 2: its file comes as
    // the parent's descriptor of it.
    std::int32_t passwordLength = 0, hasBytes = 0;
    double dpi = 0;
    std::int64_t pixelLimit = 0;
    std::int64_t memoryBudget = 0;  // bytes the worker may grow by; 0 no bound
    std::uint64_t document = 0;     // TPDFWorkSource::id
};

struct TRequest {
    TRequestHead head;
    std::string fileName;
};

// What a worker says first, once its libraries are loaded: the memory it
// holds at rest.
struct TReady {
    std::int64_t resident = 0;
};

struct TBandHead {
    std::int32_t y0, count, rowBytes;
};

// A band in the shared area: its rows lie rowBytes apart from offset on.
struct TSharedBand {
    std::int64_t y0, count, rowBytes, offset;
};

bool SameWork(const TRequest& a, const TRequest& b) {
    return a.head.kind == b.head.kind && a.head.page == b.head.page && a.head.order == b.head.order &&
           a.head.check == b.head.check && a.head.dpi == b.head.dpi && a.head.pixelLimit == b.head.pixelLimit &&
           a.head.document == b.head.document && a.fileName == b.fileName;
}

bool WriteAll(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// The parent's requests go over a socket: a worker that has gone raises an
// error here instead of SIGPIPE, which would end the whole program.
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

// False at the end of the stream or on an error.
bool ReadAll(int fd, char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t r = ::read(fd, p, n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

// What a request answers: the page's size and bands, or its text, and
// what the library said of the page's damaged streams and pictures.
struct TAnswer {
    const TPDFBandStart* begin = nullptr;
    const TPDFBandRows* rows = nullptr;
    std::string* text = nullptr;
    std::string* damage = nullptr;
    std::string* streams = nullptr;
    std::string* notes = nullptr;
};

// The worker's side of the shared area: grown to the largest page it has
// held, never shrunk (the parent sealed it against shrinking).
class TWorkerArea {
public:
    explicit TWorkerArea(int fd) : fFd(fd) {}
    // Room for bytes from the start, or null when the page goes through the
    // pipe instead.
    std::uint8_t* Room(std::uint64_t bytes) {
        if (fFd < 0 || bytes == 0 || bytes > kAreaMostBytes) return nullptr;
        if (bytes <= fSize) return fView;
        if (fView != nullptr) ::munmap(fView, fSize);
        fView = nullptr;
        fSize = 0;
        // Reserved whole, so that memory running short refuses the area here
        // instead of killing the worker on a row's write.
        if (::fallocate(fFd, 0, 0, static_cast<off_t>(bytes)) != 0) return nullptr;
        void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fFd, 0);
        if (p == MAP_FAILED) return nullptr;
        fView = static_cast<std::uint8_t*>(p);
        fSize = bytes;
        return fView;
    }

private:
    int fFd;
    std::uint8_t* fView = nullptr;
    std::uint64_t fSize = 0;
};

class TPipeSink final {
public:
    TPipeSink(int fd, TWorkerArea& area) : fFd(fd), fArea(area) {}
    void Begin(int width, int height) {
        fRowBytes = static_cast<std::uint64_t>(std::max(width, 0)) * 3;
        fHeight = std::max(height, 0);
        fPage = fArea.Room(fRowBytes * static_cast<std::uint64_t>(fHeight));
        const std::int32_t size[2] = {width, height};
        Send(kBegin, {reinterpret_cast<const char*>(size), sizeof size});
    }
    void Rows(int y0, int count, const std::uint8_t* px, int stride) {
        if (fPage != nullptr && y0 >= 0 && count >= 0 && count <= fHeight - y0 &&
            static_cast<std::uint64_t>(std::max(stride, 0)) >= fRowBytes) {
            const TSharedBand s{y0, count, static_cast<std::int64_t>(fRowBytes),
                                static_cast<std::int64_t>(static_cast<std::uint64_t>(y0) * fRowBytes)};
            std::uint8_t* to = fPage + s.offset;
            const auto step = static_cast<std::ptrdiff_t>(fRowBytes);
            for (int r = 0; r < count; ++r)
                std::memcpy(to + step * r, px + static_cast<std::ptrdiff_t>(stride) * r, fRowBytes);
            Send(kShared, {reinterpret_cast<const char*>(&s), sizeof s});
            return;
        }
        const TBandHead b{y0, std::max(count, 0), std::max(stride, 0)};
        Send(kRows, {reinterpret_cast<const char*>(&b), sizeof b},
             {reinterpret_cast<const char*>(px),
              static_cast<std::size_t>(b.count) * static_cast<std::size_t>(b.rowBytes)});
    }
    void Text(std::string text) { Send(kText, text); }
    void Damage(std::string words) {
        if (!words.empty()) Send(kDamage, words);
    }
    void Streams(std::string words) {
        if (!words.empty()) Send(kStreams, words);
    }
    void Notes(std::string words) {
        if (!words.empty()) Send(kNotes, words);
    }
    void Send(char kind, std::string_view a, std::string_view b = {}) {
        char header[kHeader];
        header[0] = kind;
        const std::uint64_t n = a.size() + b.size();
        std::memcpy(header + 1, &n, sizeof n);
        // The parent has gone or given up: nothing is waiting for more.
        if (!WriteAll(fFd, header, kHeader) || !WriteAll(fFd, a.data(), a.size()) || !WriteAll(fFd, b.data(), b.size()))
            ::_exit(1);
    }

private:
    int fFd;
    TWorkerArea& fArea;
    std::uint8_t* fPage = nullptr;  // this page's rows in the area, or null
    std::uint64_t fRowBytes = 0;
    int fHeight = 0;
};

// One message from the worker handed to the caller.
void Deliver(char kind, std::string_view payload, const TAnswer& answer) {
    if (kind == kBegin) {
        PDFRequire(payload.size() == 2 * sizeof(std::int32_t), "the PDF library sent a malformed answer");
        std::int32_t size[2];
        std::memcpy(size, payload.data(), sizeof size);
        if (answer.begin) (*answer.begin)(size[0], size[1]);
    } else if (kind == kRows) {
        TBandHead b{};
        PDFRequire(payload.size() >= sizeof b, "the PDF library sent a malformed answer");
        std::memcpy(&b, payload.data(), sizeof b);
        PDFRequire(
            b.count >= 0 && b.rowBytes >= 0 &&
                payload.size() - sizeof b == static_cast<std::size_t>(b.count) * static_cast<std::size_t>(b.rowBytes),
            "the PDF library sent a malformed answer");
        if (answer.rows)
            (*answer.rows)(b.y0, b.count, reinterpret_cast<const std::uint8_t*>(payload.data() + sizeof b), b.rowBytes);
    } else if (kind == kText) {
        if (answer.text) answer.text->assign(payload);
    } else if (kind == kDamage) {
        if (answer.damage) answer.damage->assign(payload);
    } else if (kind == kStreams) {
        if (answer.streams) answer.streams->assign(payload);
    } else if (kind == kNotes) {
        if (answer.notes) answer.notes->assign(payload);
    }
}

// Bytes a process holds in memory (statm's resident pages); -1 when unknown.
std::int64_t ResidentBytes(const char* statm) {
    const int fd = ::open(statm, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char buf[128];
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) return -1;
    std::int64_t size = 0, resident = -1;
    const char* end = buf + n;
    auto r = std::from_chars(buf, end, size);
    if (r.ec != std::errc() || r.ptr == end) return -1;
    if (std::from_chars(r.ptr + 1, end, resident).ec != std::errc()) return -1;
    return resident * ::sysconf(_SC_PAGESIZE);
}

std::string BudgetText(std::int64_t bytes) {
    return "too large to render: the page needs more memory than the budget of " +
           std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB";
}

// ---------------------------------------------------------------- the worker

// The document a worker has open, read as the parent names it.
struct TWorkerDoc {
    std::uint64_t id = 0;
    void* doc = nullptr;
    std::string file, password, bytes;
    void* check = nullptr;  // the check's own reading, made with its first page
    int fd = -1;            // the parent's descriptor of the file, when it named one

    TWorkerDoc() = default;
    TWorkerDoc(const TWorkerDoc&) = delete;
    TWorkerDoc& operator=(const TWorkerDoc&) = delete;
    ~TWorkerDoc() { Close(); }
    void Close() noexcept {
        if (check != nullptr) PDFDocModule().closeCheck(check);
        check = nullptr;
        if (doc != nullptr) PDFDraw().closeDocument(doc);
        doc = nullptr;
        id = 0;
        file.clear();
        password.clear();
        bytes = std::string();
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// The whole of a memory file the parent passed.
std::string ReadDescriptor(int fd) {
    struct stat st {};
    PDFRequire(::fstat(fd, &st) == 0 && st.st_size >= 0, "the document's bytes cannot be read");
    PDFRequire(static_cast<std::uint64_t>(st.st_size) < static_cast<std::uint64_t>(INT32_MAX),
               "the document is too large to render");
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t have = 0;
    while (have < bytes.size()) {
        const ssize_t r = ::pread(fd, bytes.data() + have, bytes.size() - have, static_cast<off_t>(have));
        if (r < 0 && errno == EINTR) continue;
        PDFRequire(r > 0, "the document's bytes cannot be read");
        have += static_cast<std::size_t>(r);
    }
    return bytes;
}

void Execute(TWorkerDoc& wd, const TRequest& r, TPipeSink& out) {
    const TPDFDrawCalls& draw = PDFDraw();
    const TRequestHead& h = r.head;
    if (h.kind == rkOpen) {
        PDFRequire(wd.doc != nullptr && wd.id == h.document, "damaged: the file is not a readable PDF document");
        TPDFOpened opened;
        opened.locked = draw.locked(wd.doc);
        opened.encrypted = opened.locked || draw.encrypted(wd.doc);
        if (!opened.locked) opened.pages = draw.pageCount(wd.doc);
        out.Text(std::string(reinterpret_cast<const char*>(&opened), sizeof opened));
        return;
    }
    PDFRequire(wd.doc != nullptr && wd.id == h.document, "the document cannot be rendered");
    // Before the page is drawn: a page whose drawing fails has no need of it.
    if (h.check != 0) {
        const TPDFModuleCalls& module = PDFDocModule();
        if (wd.check == nullptr) wd.check = module.openCheck(PDFProgramCalls(), wd.file, wd.password, wd.bytes);
        out.Streams(module.checkPage(wd.check, h.page));
    }
    if (h.kind == rkInformation) {
        out.Text(draw.information(wd.doc, r.fileName));
    } else if (h.kind == rkText) {
        out.Text(draw.pageText(wd.doc, h.page));
    } else if (h.kind == rkPNG) {
        draw.renderPNG(wd.doc, h.page, h.dpi, h.pixelLimit, r.fileName);
    } else {
        draw.renderBands(
            wd.doc, h.page, h.dpi, h.pixelLimit, h.order == 1 ? TPDFRowOrder::RGB : TPDFRowOrder::BGR,
            [&](int w, int hgt) { out.Begin(w, hgt); },
            [&](int y0, int n, const std::uint8_t* px, int stride) { out.Rows(y0, n, px, stride); });
    }
    // Said once the page is whole: the words of a page that failed are no
    // one's concern.
    out.Damage(draw.pageDamage());
    out.Notes(draw.pageNotes());
}

// Reads the head of a request and the descriptor that may come with it;
// false at the end of the stream.
bool ReadHead(int fd, TRequestHead& head, int& passed) {
    passed = -1;
    auto* p = reinterpret_cast<char*>(&head);
    std::size_t left = sizeof head;
    while (left > 0) {
        iovec io{p, left};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
        msghdr m{};
        m.msg_iov = &io;
        m.msg_iovlen = 1;
        m.msg_control = control;
        m.msg_controllen = sizeof control;
        const ssize_t r = ::recvmsg(fd, &m, MSG_CMSG_CLOEXEC);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        for (cmsghdr* c = CMSG_FIRSTHDR(&m); c != nullptr; c = CMSG_NXTHDR(&m, c))
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS && passed < 0)
                std::memcpy(&passed, CMSG_DATA(c), sizeof passed);
        p += r;
        left -= static_cast<std::size_t>(r);
    }
    return true;
}

// The memory budget the worker keeps to: its data may grow by the budget
// beyond what it held at rest. Allocations past it fail where they are
// made; one the libraries do not survive is told by the handler below.
std::int64_t gRestData = 0;
std::int64_t gAppliedBudget = -1;
// Written by the handler of a fatal signal raised while memory ran out
// (errno ENOMEM): the page is too large, not the library broken.
char gTooLarge[160];
std::size_t gTooLargeSize = 0;

void ApplyBudget(std::int64_t budget) {
    if (budget == gAppliedBudget) return;
    gAppliedBudget = budget;
    rlimit limit{RLIM_INFINITY, RLIM_INFINITY};
    if (budget > 0) limit.rlim_cur = static_cast<rlim_t>(gRestData + budget);
    (void)::setrlimit(RLIMIT_DATA, &limit);
    gTooLargeSize = 0;
    if (budget > 0) {
        const std::string words = BudgetText(budget);
        const std::uint64_t n = words.size();
        if (kHeader + n <= sizeof gTooLarge) {
            gTooLarge[0] = kFailed;
            std::memcpy(gTooLarge + 1, &n, sizeof n);
            std::memcpy(gTooLarge + kHeader, words.data(), words.size());
            gTooLargeSize = kHeader + n;
        }
    }
}

void OnFatalSignal(int signal) {
    if (errno == ENOMEM && gTooLargeSize > 0) (void)!::write(kReplyFd, gTooLarge, gTooLargeSize);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

std::int64_t OwnDataBytes() {
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char buf[128];
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) return 0;
    // size resident shared text lib data dt: data is the sixth.
    const char* p = buf;
    const char* end = buf + n;
    std::int64_t v = 0;
    for (int field = 0; field < 6 && p < end; ++field) {
        auto r = std::from_chars(p, end, v);
        if (r.ec != std::errc()) return 0;
        p = r.ptr + 1;
    }
    return v * ::sysconf(_SC_PAGESIZE);
}

[[noreturn]] void WorkerLoop(int area) {
    // Loaded before the first request, while the parent goes on with its
    // own work; a module that cannot be loaded fails each page with why.
    std::string unloadable;
    try {
        (void)PDFDraw();
        (void)PDFDocModule();
    } catch (const std::exception& e) {
        unloadable = e.what();
    }
    gRestData = OwnDataBytes();
    TWorkerArea shared(area);
    TPipeSink sink(kReplyFd, shared);
    const TReady ready{ResidentBytes("/proc/self/statm")};
    sink.Send(kReady, {reinterpret_cast<const char*>(&ready), sizeof ready});
    TWorkerDoc wd;
    for (;;) {
        TRequest r;
        int passed = -1;
        if (!ReadHead(kRequestFd, r.head, passed)) ::_exit(0);
        const TRequestHead& h = r.head;
        if (h.nameLength < 0 || h.nameLength > (1 << 20) || h.fileLength > (1 << 20) || h.passwordLength < 0 ||
            h.passwordLength > (1 << 20))
            ::_exit(1);
        std::string file, password;
        r.fileName.resize(static_cast<std::size_t>(h.nameLength));
        file.resize(static_cast<std::size_t>(std::max(h.fileLength, 0)));
        password.resize(static_cast<std::size_t>(h.passwordLength));
        if (!ReadAll(kRequestFd, r.fileName.data(), r.fileName.size()) ||
            !ReadAll(kRequestFd, file.data(), file.size()) || !ReadAll(kRequestFd, password.data(), password.size()))
            ::_exit(0);
        if (h.kind == rkForget) {
            if (passed >= 0) ::close(passed);
            wd.Close();
            continue;
        }
        try {
            if (!unloadable.empty()) PDFFail(unloadable);
            ApplyBudget(h.memoryBudget);
            if (h.fileLength >= 0) {
                wd.Close();
                std::string bytes;
                if (passed >= 0 && h.hasBytes == 2) {
                    // Read through its own name for the descriptor, which
                    // lives as long as the document.
                    wd.fd = passed;
                    passed = -1;
                    file = "/proc/self/fd/" + std::to_string(wd.fd);
                } else if (passed >= 0) {
                    const int fd = passed;
                    passed = -1;
                    try {
                        bytes = ReadDescriptor(fd);
                    } catch (...) {
                        ::close(fd);
                        throw;
                    }
                    ::close(fd);
                }
                const TPDFDrawCalls& draw = PDFDraw();
                wd.bytes = std::move(bytes);
                wd.file = std::move(file);
                wd.password = std::move(password);
                wd.doc = !wd.bytes.empty() ? draw.openBytes(wd.bytes) : draw.openFile(wd.file, wd.password);
                // An opening tells what it found; every other request needs
                // a document it can read.
                if (h.kind != rkOpen)
                    PDFRequire(wd.doc != nullptr && !draw.locked(wd.doc), "the document cannot be rendered");
                wd.id = h.document;
            }
            Execute(wd, r, sink);
            sink.Send(kDone, {});
        } catch (const std::bad_alloc&) {
            sink.Send(kFailed, BudgetText(h.memoryBudget));
        } catch (const std::exception& e) {
            sink.Send(kFailed, e.what());
        } catch (...) {
            sink.Send(kFailed, "unexpected failure");
        }
        if (passed >= 0) ::close(passed);
    }
}

}  // namespace

int PDFWorkerMain(int argc, char** argv) {
    if (argc != 2 || std::string_view(argv[1]) != kServe || ::fcntl(kRequestFd, F_GETFD) < 0 ||
        ::fcntl(kReplyFd, F_GETFD) < 0) {
        std::fputs("foliopdfworker: started by the Folioscale programs only\n", stderr);
        return 2;
    }
    for (int s : {SIGABRT, SIGSEGV, SIGBUS}) ::signal(s, &OnFatalSignal);
    // Gone with the parent, whatever it dies of and whatever the worker is
    // doing: its end of the requests closes with it.
    try {
        std::thread([] {
            pollfd p{kRequestFd, POLLRDHUP, 0};
            for (;;) {
                const int ready = ::poll(&p, 1, -1);
                if (ready > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) ::_exit(0);
                if (ready < 0 && errno != EINTR) ::_exit(1);
            }
        }).detach();
    } catch (const std::system_error&) {
        return 1;
    }
    WorkerLoop(::fcntl(kAreaFd, F_GETFD) >= 0 ? kAreaFd : -1);
}

// ---------------------------------------------------------------- the parent

namespace {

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

}  // namespace

struct TPDFWorker {
    pid_t pid = -1;
    int requests = -1, replies = -1;
    int area = -1;                       // the shared area, or -1 when rows come through the pipe
    const std::uint8_t* view = nullptr;  // the area as mapped here
    std::uint64_t viewSize = 0;
    std::string statm;           // /proc/<pid>/statm
    std::int64_t rest = -1;      // the memory it holds at rest, once it has said
    std::uint64_t document = 0;  // the document it has open (asked to open)
    std::vector<char> buf;
    // The last request failed by the library's own answer: the worker is
    // still sound.
    bool answered = false;
    // Known to be unfit for another page (ended, or its answer broken off).
    bool broken = false;
    // The page asked for ahead of the caller, whose answer waits in the pipe.
    bool hasAhead = false;
    TRequest ahead;

    ~TPDFWorker() {
        if (requests >= 0) ::close(requests);
        if (replies >= 0) ::close(replies);
        if (view != nullptr) ::munmap(const_cast<std::uint8_t*>(view), viewSize);
        if (area >= 0) ::close(area);
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            // A killed process takes a while to give its memory back: a
            // thread of its own waits for it, so that no ended worker stays
            // behind as a defunct child while the program waits for its next
            // run. Only where no thread can be made is it left to be
            // collected when the next worker starts.
            try {
                std::thread([p = pid] {
                    int status = 0;
                    while (::waitpid(p, &status, 0) < 0 && errno == EINTR) {
                    }
                }).detach();
            } catch (const std::system_error&) {
                const std::lock_guard<std::mutex> hold(gEndedLock);
                gEnded.push_back(pid);
            }
            CollectEnded();
        }
    }

    // Why the worker ended, once its replies have run dry.
    [[noreturn]] void Died() {
        broken = true;
        int status = 0;
        pid_t p = -1;
        while ((p = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        const bool reaped = p == pid;
        if (reaped) pid = -1;
        if (reaped && WIFSIGNALED(status))
            PDFFail("the PDF library failed on the page (signal " + std::to_string(WTERMSIG(status)) + ")");
        PDFFail("the PDF library failed on the page");
    }

    // The request, and the document's bytes as a memory file when given.
    bool Send(const TRequest& r, const std::string& file, const std::string& password, int bytes) {
        std::string message(reinterpret_cast<const char*>(&r.head), sizeof r.head);
        message += r.fileName;
        if (r.head.fileLength >= 0) message += file;
        if (r.head.fileLength >= 0) message += password;
        std::size_t sent = 0;
        if (bytes >= 0) {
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
            std::memcpy(CMSG_DATA(c), &bytes, sizeof bytes);
            ssize_t w = -1;
            while ((w = ::sendmsg(requests, &m, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
            }
            if (w <= 0) return false;
            sent = static_cast<std::size_t>(w);
        }
        return SendAll(requests, message.data() + sent, message.size() - sent);
    }

    // Asks for r ahead of the caller; false when the worker has gone.
    bool SendAhead(const TRequest& r) {
        if (!Send(r, {}, {}, -1)) return false;
        ahead = r;
        hasAhead = true;
        return true;
    }

    // The area mapped here over at least end bytes.
    const std::uint8_t* View(std::uint64_t end) {
        if (end <= viewSize) return view;
        struct stat st {};
        PDFRequire(
            area >= 0 && ::fstat(area, &st) == 0 && st.st_size >= 0 && static_cast<std::uint64_t>(st.st_size) >= end,
            "the PDF library sent a malformed answer");
        if (view != nullptr) ::munmap(const_cast<std::uint8_t*>(view), viewSize);
        view = nullptr;
        viewSize = 0;
        void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_SHARED, area, 0);
        if (p == MAP_FAILED) PDFFail(std::string("cannot read from the PDF library: ") + std::strerror(errno));
        view = static_cast<const std::uint8_t*>(p);
        viewSize = static_cast<std::uint64_t>(st.st_size);
        return view;
    }

    void DeliverShared(std::string_view payload, const TAnswer& answer) {
        TSharedBand b{};
        PDFRequire(payload.size() == sizeof b, "the PDF library sent a malformed answer");
        std::memcpy(&b, payload.data(), sizeof b);
        PDFRequire(b.y0 >= 0 && b.y0 <= INT32_MAX && b.count >= 0 && b.count <= INT32_MAX && b.rowBytes >= 0 &&
                       b.rowBytes <= INT32_MAX && b.offset >= 0 &&
                       static_cast<std::uint64_t>(b.offset) <= kAreaMostBytes &&
                       static_cast<std::uint64_t>(b.count) * static_cast<std::uint64_t>(b.rowBytes) <=
                           kAreaMostBytes - static_cast<std::uint64_t>(b.offset),
                   "the PDF library sent a malformed answer");
        const std::uint64_t bytes = static_cast<std::uint64_t>(b.count) * static_cast<std::uint64_t>(b.rowBytes);
        const std::uint64_t end = static_cast<std::uint64_t>(b.offset) + bytes;
        const std::uint8_t* at = View(end) + b.offset;
        if (answer.rows)
            (*answer.rows)(static_cast<int>(b.y0), static_cast<int>(b.count), at, static_cast<int>(b.rowBytes));
    }

    // Sent: the request went before (asked ahead, or by the caller).
    void Run(const TPDFBudget& budget, std::int64_t memoryBudget, const TAnswer& answer) {
        answered = false;
        hasAhead = false;
        using Clock = std::chrono::steady_clock;
        const bool timed = budget.seconds > 0 && std::isfinite(budget.seconds);
        const auto start = Clock::now();
        const auto deadline =
            timed ? start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(budget.seconds))
                  : Clock::time_point::max();
        auto nextTick = start + std::chrono::milliseconds(kStopCheckMs);
        // Each message is read whole into buf: its header, then exactly its
        // payload, so nothing is moved or read twice. buf grows to the
        // largest message yet; most pages' rows come through the shared
        // area, so it stays small.
        if (buf.size() < kHeader) buf.resize(kHeader);
        std::size_t have = 0, need = kHeader;
        for (;;) {
            const auto now = Clock::now();
            if (now >= deadline) PDFFail("took longer than " + PDFSecondsText(budget.seconds) + " s to " + budget.what);
            if (now >= nextTick) {
                if (budget.stop && (*budget.stop)()) PDFFail("stopped");
                // Watched while the page goes on: growth too quick for this
                // meets the worker's own limit on its data.
                if (memoryBudget > 0 && rest >= 0) {
                    const std::int64_t held = ResidentBytes(statm.c_str());
                    if (held > rest + memoryBudget) PDFFail(BudgetText(memoryBudget));
                }
                nextTick = Clock::now() + std::chrono::milliseconds(kStopCheckMs);
            }
            const auto wait = std::min(deadline, nextTick) - Clock::now();
            const int ms = static_cast<int>(
                std::clamp<std::int64_t>(std::chrono::ceil<std::chrono::milliseconds>(wait).count(), 0, kStopCheckMs));
            pollfd p{replies, POLLIN, 0};
            const int ready = ::poll(&p, 1, ms);
            if (ready < 0 && errno != EINTR)
                PDFFail(std::string("cannot wait for the PDF library: ") + std::strerror(errno));
            if (ready <= 0) continue;

            const ssize_t got = ::read(replies, buf.data() + have, need - have);
            if (got < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                PDFFail(std::string("cannot read from the PDF library: ") + std::strerror(errno));
            }
            if (got == 0) Died();
            have += static_cast<std::size_t>(got);
            if (have < need) continue;
            std::uint64_t n = 0;
            std::memcpy(&n, buf.data() + 1, sizeof n);
            PDFRequire(n < kMaxPayload, "the PDF library sent a malformed answer");
            if (need == kHeader && n > 0) {
                need = kHeader + static_cast<std::size_t>(n);
                if (buf.size() < need) buf.resize(need);
                continue;
            }
            const char kind = buf[0];
            const std::string_view payload(buf.data() + kHeader, static_cast<std::size_t>(n));
            have = 0;
            need = kHeader;
            if (kind == kDone) return;
            if (kind == kFailed) {
                answered = true;
                PDFFail(std::string(payload));
            }
            if (kind == kReady) {
                TReady said{};
                PDFRequire(payload.size() == sizeof said, "the PDF library sent a malformed answer");
                std::memcpy(&said, payload.data(), sizeof said);
                rest = said.resident;
            } else if (kind == kShared) {
                DeliverShared(payload, answer);
            } else {
                Deliver(kind, payload, answer);
            }
        }
    }
};

namespace {

// Sound workers no document holds, kept for the next: as many stay as the
// program has had documents under way at once, up to a bound.
std::mutex gIdleLock;
std::vector<TPDFWorker*> gIdle;

// At the program's end the idle workers are let go and waited for: none
// outlives the program, and their time counts as the program's own.
struct TIdleEnd {
    TIdleEnd() = default;
    TIdleEnd(const TIdleEnd&) = delete;
    TIdleEnd& operator=(const TIdleEnd&) = delete;
    ~TIdleEnd() {
        std::vector<TPDFWorker*> idle;
        {
            const std::lock_guard<std::mutex> hold(gIdleLock);
            idle.swap(gIdle);
        }
        for (TPDFWorker* w : idle) {
            // Its requests end: the worker leaves at once.
            ::close(w->requests);
            w->requests = -1;
            int status = 0;
            while (::waitpid(w->pid, &status, 0) < 0 && errno == EINTR) {
            }
            w->pid = -1;
            delete w;
        }
    }
} gIdleEnd;

std::size_t MostIdle() { return std::max<std::size_t>(std::thread::hardware_concurrency(), 2); }

void EndWorker(TPDFWorker* w) noexcept {
    if (w == nullptr) return;
    if (!w->broken && !w->hasAhead) {
        // The document it had open goes with its memory; no answer comes.
        TRequest forget;
        forget.head.kind = rkForget;
        if (w->Send(forget, {}, {}, -1)) {
            w->document = 0;
            const std::lock_guard<std::mutex> hold(gIdleLock);
            if (gIdle.size() < MostIdle()) {
                gIdle.push_back(w);
                return;
            }
        }
    }
    delete w;
}

// The worker program, in the running program's own folder; a start that
// fails names it.
const std::string& WorkerProgram() {
    static const std::string path = ie::text::OwnProgramFile(FOLIO_PDF_WORKER_NAME);
    return path;
}

// A descriptor moved above the numbers the worker is given, so that no
// file action of the start overwrites another's source.
int Above(int fd) {
    if (fd < 0) return -1;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, kAreaFd + 1);
    ::close(fd);
    return moved;
}

// A new worker, or null with why.
TPDFWorker* StartWorker(std::string& why) {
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
    // Sealed against shrinking, so that no answer can point the parent at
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
    int theirArea = area >= 0 ? ::fcntl(area, F_DUPFD_CLOEXEC, kAreaFd + 1) : -1;
    // Under a limit of a few descriptors there is no room above the
    // worker's numbers: the worker could not be given its descriptors.
    if (theirRequests < 0 || theirReplies < 0) {
        why = std::strerror(EMFILE);
        for (int fd : {theirRequests, theirReplies, theirArea, requests[1], replies[0], area})
            if (fd >= 0) ::close(fd);
        return nullptr;
    }

    // Given exactly its three descriptors; nothing to read, nothing to say
    // on the program's output; every signal as a new program has it.
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, theirRequests, kRequestFd);
    ::posix_spawn_file_actions_adddup2(&actions, theirReplies, kReplyFd);
    if (theirArea >= 0) ::posix_spawn_file_actions_adddup2(&actions, theirArea, kAreaFd);
    ::posix_spawn_file_actions_addclosefrom_np(&actions, theirArea >= 0 ? kAreaFd + 1 : kAreaFd);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setsigdefault(&attributes, &all);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const std::string& program = WorkerProgram();
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(kServe), nullptr};
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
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
    w->pid = pid;
    w->statm = "/proc/" + std::to_string(pid) + "/statm";
    w->requests = requests[1];
    w->replies = replies[0];
    w->area = area;
    return w;
}

// A worker for the next document: one kept idle that still lives, else a
// new one.
TPDFWorker* LendWorker(std::string& why) {
    for (;;) {
        TPDFWorker* w = nullptr;
        {
            const std::lock_guard<std::mutex> hold(gIdleLock);
            if (gIdle.empty()) break;
            w = gIdle.back();
            gIdle.pop_back();
        }
        int status = 0;
        if (::waitpid(w->pid, &status, WNOHANG) == 0) return w;
        w->pid = -1;
        delete w;
    }
    return StartWorker(why);
}

// The descriptor a name of the form /proc/self/fd/N stands for, or -1.
int OwnDescriptor(const std::string& file) {
    constexpr std::string_view kOwn = "/proc/self/fd/";
    if (file.rfind(kOwn, 0) != 0) return -1;
    int fd = -1;
    const char* end = file.data() + file.size();
    const auto r = std::from_chars(file.data() + kOwn.size(), end, fd);
    return r.ec == std::errc() && r.ptr == end ? fd : -1;
}

void Discard(TPDFWorkerSlot& worker) {
    if (worker != nullptr) worker->broken = true;
    worker.reset();
}

// aheadPage: the page the caller asks for next alike, or -1.
void RunRequest(TPDFWorkerSlot& worker, const TPDFWorkSource& source, const TPDFBudget& budget, TRequest& r,
                TAnswer answer, int aheadPage = -1) {
    answer.damage = budget.damage;
    if (answer.damage != nullptr) answer.damage->clear();
    answer.streams = budget.streamDamage;
    if (answer.streams != nullptr) answer.streams->clear();
    answer.notes = budget.notes;
    if (answer.notes != nullptr) answer.notes->clear();
    r.head.check = budget.streamDamage != nullptr ? 1 : 0;
    r.head.document = source.id;
    const std::int64_t memoryBudget = std::max<std::int64_t>(ie::IEPixelMemoryBudget(), 0);
    r.head.memoryBudget = memoryBudget;
    // A page asked for ahead that is not wanted after all: its worker may be
    // busy with it for as long as the limit, so it goes.
    if (worker != nullptr && worker->hasAhead && !SameWork(worker->ahead, r)) Discard(worker);
    const bool askedAhead = worker != nullptr && worker->hasAhead;
    if (worker == nullptr) {
        std::string why;
        worker = TPDFWorkerSlot(LendWorker(why), TPDFWorkerEnd{&EndWorker});
        // Nothing a document holds is read here instead.
        if (worker == nullptr) PDFFail("the PDF library's worker process cannot be started: " + why);
    }
    if (!askedAhead) {
        const bool opens = worker->document != source.id;
        static const std::string kNone;
        const std::string& bytes = source.bytes != nullptr ? *source.bytes : kNone;
        const std::string& file = source.file != nullptr ? *source.file : kNone;
        const std::string& password = source.password != nullptr ? *source.password : kNone;
        int memory = -1;
        if (opens) {
            PDFRequire(file.size() < (std::size_t{1} << 20) && password.size() < (std::size_t{1} << 20),
                       "the file name is too long");
            r.head.fileLength = static_cast<std::int32_t>(file.size());
            r.head.passwordLength = static_cast<std::int32_t>(password.size());
            if (!bytes.empty()) {
                // A document changed in memory reaches the worker as a memory
                // file of the bytes it is rendered from.
                memory = ::memfd_create("folio-pdf-document", MFD_CLOEXEC);
                if (memory < 0 || !WriteAll(memory, bytes.data(), bytes.size())) {
                    const std::string reason = std::strerror(errno);
                    if (memory >= 0) ::close(memory);
                    PDFFail("the document cannot be handed to the PDF library: " + reason);
                }
                r.head.hasBytes = 1;
            } else if (const int own = OwnDescriptor(file); own >= 0) {
                // A name for one of this process's descriptors means nothing
                // to the worker: it is handed the descriptor.
                memory = ::fcntl(own, F_DUPFD_CLOEXEC, 0);
                if (memory < 0)
                    PDFFail(std::string("the document cannot be handed to the PDF library: ") + std::strerror(errno));
                r.head.hasBytes = 2;
            }
        }
        const bool sent = worker->Send(r, file, password, memory);
        if (memory >= 0) ::close(memory);
        r.head.fileLength = -1;
        r.head.passwordLength = 0;
        r.head.hasBytes = 0;
        if (!sent) {
            try {
                worker->Died();
            } catch (...) {
                Discard(worker);
                throw;
            }
        }
        worker->document = source.id;
    }
    try {
        worker->Run(budget, memoryBudget, answer);
    } catch (...) {
        // Out of time, stopped half way, too large, dead, or its answer
        // refused here: the worker is ended and the next page is lent
        // another. One that failed by its own answer reads the document
        // again for the next page, should the failure have been its opening.
        if (!worker->answered)
            Discard(worker);
        else
            worker->document = 0;
        throw;
    }
    // Only a page the area can hold whole is worth asking for early: the
    // pipe would hold the worker back after its first band.
    if (aheadPage >= 0 && worker->area >= 0) {
        TRequest next = r;
        next.head.page = aheadPage;
        if (!worker->SendAhead(next)) Discard(worker);
    }
}

}  // namespace

void PDFStartWorkerEarly() noexcept {
    static std::atomic<bool> started{false};
    if (started.exchange(true)) return;
    std::string why;
    TPDFWorker* w = StartWorker(why);
    // Started second: the worker's libraries take the longer to load. A
    // module that cannot be loaded is told by the call that needs it.
    try {
        std::thread([] {
            try {
                (void)PDFDocModule();
            } catch (const std::exception&) {
                // Told by the call that needs it, which loads it again.
            }
        }).detach();
    } catch (const std::system_error&) {
        // Loaded by the call that needs it.
    }
    if (w == nullptr) return;  // the first page says why
    const std::lock_guard<std::mutex> hold(gIdleLock);
    gIdle.push_back(w);
}

std::string PDFSecondsText(double seconds) {
    char buf[32];
    const double rounded = std::round(seconds * 1000) / 1000;
    auto r = std::to_chars(buf, buf + sizeof buf, rounded);
    return std::string(buf, r.ptr);
}

void PDFRenderBandsBounded(TPDFWorkerSlot& worker, const TPDFWorkSource& source, const TPDFBudget& budget,
                           int pageIndex, double dpi, std::int64_t pixelLimit, TPDFRowOrder order, int aheadIndex,
                           const TPDFBandStart& begin, const TPDFBandRows& rows) {
    TRequest r;
    r.head.kind = rkBands;
    r.head.page = pageIndex;
    r.head.order = order == TPDFRowOrder::RGB ? 1 : 0;
    r.head.dpi = dpi;
    r.head.pixelLimit = pixelLimit;
    TAnswer answer;
    answer.begin = &begin;
    answer.rows = &rows;
    const bool asksAhead = aheadIndex >= 0 && aheadIndex < source.pages;
    RunRequest(worker, source, budget, r, answer, asksAhead ? aheadIndex : -1);
}

void PDFRenderPNGBounded(TPDFWorkerSlot& worker, const TPDFWorkSource& source, const TPDFBudget& budget, int pageIndex,
                         double dpi, std::int64_t pixelLimit, const std::string& fileName) {
    TRequest r;
    r.head.kind = rkPNG;
    r.head.page = pageIndex;
    r.head.dpi = dpi;
    r.head.pixelLimit = pixelLimit;
    PDFRequire(fileName.size() < (std::size_t{1} << 20), "the file name is too long");
    r.head.nameLength = static_cast<std::int32_t>(fileName.size());
    r.fileName = fileName;
    try {
        RunRequest(worker, source, budget, r, TAnswer{});
    } catch (const EPDFFailure&) {
        // A page cut short leaves no file.
        ::unlink(fileName.c_str());
        throw;
    }
}

namespace {
// The text the worker answers r with.
std::string TextAnswer(TPDFWorkerSlot& worker, const TPDFWorkSource& source, const TPDFBudget& budget, TRequest& r) {
    std::string text;
    TAnswer answer;
    answer.text = &text;
    RunRequest(worker, source, budget, r, answer);
    return text;
}
}  // namespace

TPDFOpened PDFOpenBounded(TPDFWorkerSlot& worker, const TPDFWorkSource& source, const TPDFBudget& budget) {
    TRequest r;
    r.head.kind = rkOpen;
    const std::string said = TextAnswer(worker, source, budget, r);
    TPDFOpened opened;
    PDFRequire(said.size() == sizeof opened, "the PDF library sent a malformed answer");
    std::memcpy(&opened, said.data(), sizeof opened);
    PDFRequire(opened.pages >= 0, "the PDF library sent a malformed answer");
    return opened;
}

std::string PDFInformationBounded(TPDFWorkerSlot& worker, const TPDFWorkSource& source, const TPDFBudget& budget,
                                  const std::string& key) {
    PDFRequire(key.size() < (std::size_t{1} << 20), "the key is too long");
    TRequest r;
    r.head.kind = rkInformation;
    r.fileName = key;
    r.head.nameLength = static_cast<std::int32_t>(key.size());
    return TextAnswer(worker, source, budget, r);
}

std::string PDFPageTextBounded(TPDFWorkerSlot& worker, const TPDFWorkSource& source, const TPDFBudget& budget,
                               int pageIndex) {
    TRequest r;
    r.head.kind = rkText;
    r.head.page = pageIndex;
    return TextAnswer(worker, source, budget, r);
}

}  // namespace folio::pdf
