// Work of the drawing module that hostile content can keep busy for hours
// (rendering a page, reading its text) runs in a worker process under a time
// limit and the caller's stop. A thread could not be ended: poppler has no
// way to be interrupted inside a document's set-up, and an abandoned thread
// would go on holding the document and the CPU. A killed process leaves
// nothing behind.
//
// The worker is forked once per document as the drawing module holds it, so
// it has the document without reading it again, and serves that document's
// pages one request at a time, its fonts and caches kept warm; forking for
// every page would cost the parent a copy-on-write fault for every page of
// memory it writes. Each request's answer comes back over a pipe as messages
// the parent hands on as they come. A page's rows are not sent through the
// pipe, which would copy them twice, but written to an area of memory the
// two share, kept from page to page so that its memory is touched once; the
// pipe tells where each band lies. The area holds a whole page, so the
// worker can render the page the caller names as next while the caller
// saves this one. A page that runs out of time, is stopped
// or kills the worker ends the worker; the next page starts another. The
// caller is told before each fork (TPDFBudget::beforeWorker) and ends its
// other threads' work there; should the worker still deadlock on a lock
// another thread held when it was forked, the limit ends that too.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/pdf/vendorpdfcall.h"
#include "platform/pdf/vendorpdfdraw.h"

namespace folio::pdf {

namespace {

constexpr int kStopCheckMs = 100;
// Each message: its kind, then its length as 8 bytes, then the payload.
constexpr std::size_t kHeader = 9;
constexpr char kDone = '.', kFailed = '!', kBegin = 'B', kRows = 'R', kShared = 'S', kText = 'T', kDamage = 'D',
               kStreams = 'K', kNotes = 'N';
// A payload the worker could never send (a band is at most a few MB, a
// page's text far less than this).
constexpr std::uint64_t kMaxPayload = std::uint64_t{1} << 32;
// The largest page that goes through the shared area (an A3 page at 300
// dpi, an A4 page at 400): it stays with the worker for the document's life
// and holds a page beside the caller's, so a larger one streams through the
// pipe instead, band by band.
constexpr std::uint64_t kAreaMostBytes = std::uint64_t{64} << 20;

enum TRequestKind : std::int32_t { rkBands, rkPNG, rkText };

struct TRequestHead {
    std::int32_t kind = rkBands, page = 0, order = 0, nameLength = 0;
    double dpi = 0;
    std::int64_t pixelLimit = 0;
};

struct TRequest {
    TRequestHead head;
    std::string fileName;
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
           a.head.dpi == b.head.dpi && a.head.pixelLimit == b.head.pixelLimit && a.fileName == b.fileName;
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

// Where the answer goes: over the pipe to the parent, or straight to the
// caller when the work runs in this process.
class TSink {
public:
    virtual ~TSink() = default;
    virtual void Begin(int width, int height) = 0;
    virtual void Rows(int y0, int count, const std::uint8_t* px, int stride) = 0;
    virtual void Text(std::string text) = 0;
    virtual void Damage(std::string words) = 0;
    virtual void Streams(std::string words) = 0;
    virtual void Notes(std::string words) = 0;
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

class TPipeSink final : public TSink {
public:
    TPipeSink(int fd, TWorkerArea& area) : fFd(fd), fArea(area) {}
    void Begin(int width, int height) override {
        fRowBytes = static_cast<std::uint64_t>(std::max(width, 0)) * 3;
        fHeight = std::max(height, 0);
        fPage = fArea.Room(fRowBytes * static_cast<std::uint64_t>(fHeight));
        const std::int32_t size[2] = {width, height};
        Send(kBegin, {reinterpret_cast<const char*>(size), sizeof size});
    }
    void Rows(int y0, int count, const std::uint8_t* px, int stride) override {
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
    void Text(std::string text) override { Send(kText, text); }
    void Damage(std::string words) override {
        if (!words.empty()) Send(kDamage, words);
    }
    void Streams(std::string words) override {
        if (!words.empty()) Send(kStreams, words);
    }
    void Notes(std::string words) override {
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

class TDirectSink final : public TSink {
public:
    explicit TDirectSink(const TAnswer& answer) : fAnswer(answer) {}
    void Begin(int width, int height) override {
        if (fAnswer.begin) (*fAnswer.begin)(width, height);
    }
    void Rows(int y0, int count, const std::uint8_t* px, int stride) override {
        if (fAnswer.rows) (*fAnswer.rows)(y0, count, px, stride);
    }
    void Text(std::string text) override {
        if (fAnswer.text) *fAnswer.text = std::move(text);
    }
    void Damage(std::string words) override {
        if (fAnswer.damage) *fAnswer.damage = std::move(words);
    }
    void Streams(std::string words) override {
        if (fAnswer.streams) *fAnswer.streams = std::move(words);
    }
    void Notes(std::string words) override {
        if (fAnswer.notes) *fAnswer.notes = std::move(words);
    }

private:
    const TAnswer& fAnswer;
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

// The check of a page's drawn streams, as a worker was started with it.
struct TPageCheck {
    std::string (*check)(void*, int) = nullptr;
    void* document = nullptr;
};

void Execute(void* doc, const TRequest& r, TSink& out, const TPageCheck& check) {
    const TPDFDrawCalls& draw = PDFDraw();
    const TRequestHead& h = r.head;
    // Before the page is drawn: a page whose drawing fails has no need of it.
    if (check.check != nullptr) out.Streams(check.check(check.document, h.page));
    if (h.kind == rkText) {
        out.Text(draw.pageText(doc, h.page));
    } else if (h.kind == rkPNG) {
        draw.renderPNG(doc, h.page, h.dpi, h.pixelLimit, r.fileName);
    } else {
        draw.renderBands(
            doc, h.page, h.dpi, h.pixelLimit, h.order == 1 ? TPDFRowOrder::RGB : TPDFRowOrder::BGR,
            [&](int w, int hgt) { out.Begin(w, hgt); },
            [&](int y0, int n, const std::uint8_t* px, int stride) { out.Rows(y0, n, px, stride); });
    }
    // Said once the page is whole: the words of a page that failed are no
    // one's concern.
    out.Damage(draw.pageDamage());
    out.Notes(draw.pageNotes());
}

[[noreturn]] void WorkerLoop(void* doc, const TPageCheck& check, int requests, int replies, int area) {
    TWorkerArea shared(area);
    TPipeSink sink(replies, shared);
    for (;;) {
        TRequest r;
        if (!ReadAll(requests, reinterpret_cast<char*>(&r.head), sizeof r.head)) ::_exit(0);
        if (r.head.nameLength < 0) ::_exit(1);
        r.fileName.resize(static_cast<std::size_t>(r.head.nameLength));
        if (!ReadAll(requests, r.fileName.data(), r.fileName.size())) ::_exit(0);
        try {
            Execute(doc, r, sink, check);
            sink.Send(kDone, {});
        } catch (const std::exception& e) {
            sink.Send(kFailed, e.what());
        } catch (...) {
            sink.Send(kFailed, "unexpected failure");
        }
    }
}

}  // namespace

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
    void* doc = nullptr;
    TPageCheck check;
    std::vector<char> buf;
    // The last request failed by the library's own answer: the worker is
    // still sound.
    bool answered = false;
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

    bool Send(const TRequest& r) {
        std::string head(reinterpret_cast<const char*>(&r.head), sizeof r.head);
        head += r.fileName;
        return SendAll(requests, head.data(), head.size());
    }

    // Asks for r ahead of the caller; false when the worker has gone.
    bool SendAhead(const TRequest& r) {
        if (!Send(r)) return false;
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

    void Run(const TPDFBudget& budget, const TRequest& r, const TAnswer& answer) {
        answered = false;
        // Asked ahead, the answer is already coming.
        const bool askedAhead = hasAhead;
        hasAhead = false;
        if (!askedAhead && !Send(r)) Died();

        using Clock = std::chrono::steady_clock;
        const auto deadline =
            Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(budget.seconds));
        auto nextStop = Clock::now() + std::chrono::milliseconds(kStopCheckMs);
        // Each message is read whole into buf: its header, then exactly its
        // payload, so nothing is moved or read twice.
        if (buf.size() < kHeader) buf.resize(std::size_t{1} << 22);
        std::size_t have = 0, need = kHeader;
        for (;;) {
            const auto now = Clock::now();
            if (now >= deadline) PDFFail("took longer than " + PDFSecondsText(budget.seconds) + " s to " + budget.what);
            if (budget.stop && now >= nextStop) {
                if ((*budget.stop)()) PDFFail("stopped");
                nextStop = Clock::now() + std::chrono::milliseconds(kStopCheckMs);
            }
            const auto wait = std::min(deadline, budget.stop ? nextStop : deadline) - Clock::now();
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
            if (kind == kShared)
                DeliverShared(payload, answer);
            else
                Deliver(kind, payload, answer);
        }
    }
};

namespace {

void EndWorker(TPDFWorker* w) noexcept { delete w; }

// A worker for doc, or null when no process can be made (the work then runs
// here, as without a limit).
TPDFWorker* StartWorker(void* doc, const TPageCheck& check) {
    int requests[2] = {-1, -1}, replies[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, requests) != 0) return nullptr;
    if (::pipe2(replies, O_CLOEXEC) != 0) {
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
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Dies with the parent, whatever the parent dies of.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(1);
        ::close(requests[1]);
        ::close(replies[0]);
        WorkerLoop(doc, check, requests[0], replies[1], area);
    }
    ::close(requests[0]);
    ::close(replies[1]);
    if (pid < 0) {
        ::close(requests[1]);
        ::close(replies[0]);
        if (area >= 0) ::close(area);
        return nullptr;
    }
    auto* w = new TPDFWorker;
    w->pid = pid;
    w->requests = requests[1];
    w->replies = replies[0];
    w->area = area;
    w->doc = doc;
    w->check = check;
    return w;
}

// ahead: the request the caller makes next, or null.
void RunRequest(TPDFWorkerSlot& worker, void* doc, const TPDFBudget& budget, const TRequest& r, TAnswer answer,
                const TRequest* ahead = nullptr) {
    answer.damage = budget.damage;
    if (answer.damage != nullptr) answer.damage->clear();
    answer.streams = budget.streamDamage;
    if (answer.streams != nullptr) answer.streams->clear();
    answer.notes = budget.notes;
    if (answer.notes != nullptr) answer.notes->clear();
    const TPageCheck check{budget.streamDamage != nullptr ? budget.checkPage : nullptr, budget.checkDocument};
    const bool bounded = budget.seconds > 0 && std::isfinite(budget.seconds);
    // A page asked for ahead that is not wanted after all: its worker may be
    // busy with it for as long as the limit, so it goes.
    if (worker != nullptr && worker->hasAhead && !(bounded && SameWork(worker->ahead, r))) worker.reset();
    // A worker checks what it was started to check.
    if (worker != nullptr && (worker->check.check != check.check || worker->check.document != check.document))
        worker.reset();
    if (bounded && (worker == nullptr || worker->doc != doc)) {
        if (budget.beforeWorker != nullptr) (*budget.beforeWorker)();
        worker = TPDFWorkerSlot(StartWorker(doc, check), TPDFWorkerEnd{&EndWorker});
    }
    if (!bounded || worker == nullptr) {
        TDirectSink sink(answer);
        Execute(doc, r, sink, check);
        return;
    }
    try {
        worker->Run(budget, r, answer);
    } catch (...) {
        // Out of time, stopped half way, dead, or its answer refused here:
        // the worker is ended and the next page starts another.
        if (!worker->answered) worker.reset();
        throw;
    }
    // Only a page the area can hold whole is worth asking for early: the
    // pipe would hold the worker back after its first band.
    if (ahead != nullptr && worker->area >= 0 && !worker->SendAhead(*ahead)) worker.reset();
}

}  // namespace

std::string PDFSecondsText(double seconds) {
    char buf[32];
    const double rounded = std::round(seconds * 1000) / 1000;
    auto r = std::to_chars(buf, buf + sizeof buf, rounded);
    return std::string(buf, r.ptr);
}

void PDFRenderBandsBounded(TPDFWorkerSlot& worker, void* doc, const TPDFBudget& budget, int pageIndex, double dpi,
                           std::int64_t pixelLimit, TPDFRowOrder order, int aheadIndex, const TPDFBandStart& begin,
                           const TPDFBandRows& rows) {
    TRequest r;
    r.head.kind = rkBands;
    r.head.page = pageIndex;
    r.head.order = order == TPDFRowOrder::RGB ? 1 : 0;
    r.head.dpi = dpi;
    r.head.pixelLimit = pixelLimit;
    TAnswer answer;
    answer.begin = &begin;
    answer.rows = &rows;
    TRequest next = r;
    next.head.page = aheadIndex;
    const bool asksAhead = aheadIndex >= 0 && aheadIndex < PDFDraw().pageCount(doc);
    RunRequest(worker, doc, budget, r, answer, asksAhead ? &next : nullptr);
}

void PDFRenderPNGBounded(TPDFWorkerSlot& worker, void* doc, const TPDFBudget& budget, int pageIndex, double dpi,
                         std::int64_t pixelLimit, const std::string& fileName) {
    TRequest r;
    r.head.kind = rkPNG;
    r.head.page = pageIndex;
    r.head.dpi = dpi;
    r.head.pixelLimit = pixelLimit;
    PDFRequire(fileName.size() < (std::size_t{1} << 20), "the file name is too long");
    r.head.nameLength = static_cast<std::int32_t>(fileName.size());
    r.fileName = fileName;
    try {
        RunRequest(worker, doc, budget, r, TAnswer{});
    } catch (const EPDFFailure&) {
        // A page cut short leaves no file.
        ::unlink(fileName.c_str());
        throw;
    }
}

std::string PDFPageTextBounded(TPDFWorkerSlot& worker, void* doc, const TPDFBudget& budget, int pageIndex) {
    TRequest r;
    r.head.kind = rkText;
    r.head.page = pageIndex;
    std::string text;
    TAnswer answer;
    answer.text = &text;
    RunRequest(worker, doc, budget, r, answer);
    return text;
}

}  // namespace folio::pdf
