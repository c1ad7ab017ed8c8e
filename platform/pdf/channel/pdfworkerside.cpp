// The worker's side: the program foliopdfworker serves the requests of the
// process that started it, one at a time, with the drawing module and the
// document module loaded once. A page's rows go to the area the two share
// when it holds the page, else through the pipe, band by band.
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>

#include "image/engine/ieengine.h"
#include "platform/pdf/channel/pdfchannel.h"
#include "platform/pdf/vendorpdfbackend.h"
#include "platform/pdf/vendorpdfcall.h"
#include "platform/pdf/vendorpdfdraw.h"

namespace folio::pdf {

namespace {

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

// The worker's side of the shared area: grown to the largest page it has
// held, never shrunk (the program sealed it against shrinking).
class TWorkerArea {
public:
    explicit TWorkerArea(int fd) : fFd(fd) {}
    // Room for bytes from the start, or null when the page goes through the
    // pipe instead.
    std::uint8_t* Room(std::uint64_t bytes) {
        if (fFd < 0 || bytes == 0 || bytes > kPDFAreaMostBytes) return nullptr;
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

    // Gives the area's memory back while no page is under way: its size
    // stays (the program sealed it), its pages go, and the next page
    // reserves them again.
    void Release() {
        if (fView == nullptr) return;
        (void)::fallocate(fFd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(fSize));
        ::munmap(fView, fSize);
        fView = nullptr;
        fSize = 0;
    }

private:
    int fFd;
    std::uint8_t* fView = nullptr;
    std::uint64_t fSize = 0;
};

// What the pages of a document let go of held, given back to the system:
// an idle worker holds no page's memory.
void GiveBackPageMemory(TWorkerArea& area) {
    area.Release();
    (void)::malloc_trim(0);
}

// What a request's work says back: through the channel's writer; a program
// that has gone leaves nothing to do.
class TWorkerSink final {
public:
    TWorkerSink(int fd, TWorkerArea& area) : fOut(fd), fArea(area) { fOut.HoldShortTexts(true); }
    void Serial(std::uint32_t serial) { fOut.Serial(serial); }
    void Begin(int width, int height) {
        fWidth = std::max(width, 0);
        fRowBytes = static_cast<std::uint64_t>(fWidth) * 3;
        fHeight = std::max(height, 0);
        fPage = fArea.Room(fRowBytes * static_cast<std::uint64_t>(fHeight));
        const std::int32_t size[2] = {width, height};
        Send(TPDFReplyKind::Begin, {reinterpret_cast<const char*>(size), sizeof size});
    }
    void Rows(int y0, int count, const std::uint8_t* px, int stride) {
        if (fPage != nullptr && y0 >= 0 && count >= 0 && count <= fHeight - y0 &&
            static_cast<std::uint64_t>(std::max(stride, 0)) >= fRowBytes) {
            const TPDFSharedBand s{y0, count, static_cast<std::int64_t>(fRowBytes),
                                   static_cast<std::int64_t>(static_cast<std::uint64_t>(y0) * fRowBytes)};
            std::uint8_t* to = fPage + s.offset;
            const auto step = static_cast<std::ptrdiff_t>(fRowBytes);
            if (static_cast<std::uint64_t>(stride) == fRowBytes)
                std::memcpy(to, px, fRowBytes * static_cast<std::uint64_t>(count));
            else
                for (int r = 0; r < count; ++r)
                    std::memcpy(to + step * r, px + static_cast<std::ptrdiff_t>(stride) * r, fRowBytes);
            Send(TPDFReplyKind::Shared, {reinterpret_cast<const char*>(&s), sizeof s});
            return;
        }
        // Through the pipe in messages the channel allows: a page drawn in
        // one pass goes as several.
        const int most =
            static_cast<int>(std::max<std::int64_t>(1, kPDFMostBandPixels / std::max<std::int64_t>(fWidth, 1)));
        for (int done = 0; done < count; done += most) {
            const TPDFBandHead b{y0 + done, std::min(most, count - done), std::max(stride, 0)};
            Send(TPDFReplyKind::Rows, {reinterpret_cast<const char*>(&b), sizeof b},
                 {reinterpret_cast<const char*>(px + static_cast<std::ptrdiff_t>(b.rowBytes) * done),
                  static_cast<std::size_t>(b.count) * static_cast<std::size_t>(b.rowBytes)});
        }
    }
    void Words(TPDFReplyKind kind, const std::string& words) {
        if (!words.empty()) Text(kind, words);
    }
    void Text(TPDFReplyKind kind, std::string_view text) {
        if (!fOut.SendText(kind, text)) Gone();
    }
    void Send(TPDFReplyKind kind, std::string_view a, std::string_view b = {}) {
        if (!fOut.Send(kind, a, b)) Gone();
    }

private:
    // The program has gone or given up: nothing is waiting for more.
    [[noreturn]] static void Gone() { ::_exit(1); }

    TPDFReplyWriter fOut;
    TWorkerArea& fArea;
    std::uint8_t* fPage = nullptr;  // this page's rows in the area, or null
    std::uint64_t fRowBytes = 0;
    int fWidth = 0, fHeight = 0;
};

// The document a worker has open, read as the program names it.
struct TWorkerDoc {
    std::uint64_t id = 0;
    void* doc = nullptr;
    std::string file, password, bytes;
    void* check = nullptr;  // the check's own reading, made with its first page
    // The file it was read from, open since: the program's descriptor when
    // it handed one, else the worker's own of the file it named.
    int fd = -1;
    // The file as fd found it when the document was read: its state then,
    // which fstat of fd no longer tells once the file is written again.
    struct stat seen {};
    // Let go by the program, kept for a while in case the same file comes
    // back (a listed document's look, then its pages).
    bool resting = false;

    TWorkerDoc() = default;
    TWorkerDoc(const TWorkerDoc&) = delete;
    TWorkerDoc& operator=(const TWorkerDoc&) = delete;
    ~TWorkerDoc() { Close(); }
    // Let go: a document read from a file rests; one given as bytes, or
    // not opened, goes.
    void Rest() noexcept {
        if (doc == nullptr || fd < 0 || !bytes.empty() || PDFDraw().locked(doc)) {
            Close();
            return;
        }
        resting = true;
        id = 0;
    }
    // Whether the resting document is the file fd is open on, as it was
    // when it was read, opened with the same password.
    bool Same(int other, const std::string& otherPassword) const {
        if (!resting || other < 0 || otherPassword != password) return false;
        const struct stat& a = seen;
        struct stat b {};
        if (::fstat(other, &b) != 0) return false;
        return S_ISREG(a.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
               a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
               a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
    }
    void Close() noexcept {
        resting = false;
        seen = {};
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

// The whole of a memory file the program passed.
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

struct TWorkerRequest {
    TPDFRequestHead head;
    std::string name;
};

// The check's own reading of the document, made the first time it is
// needed: through the descriptor the renderer reads, when there is one, so
// that both read the one file the worker compared.
void* Check(TWorkerDoc& wd) {
    if (wd.check == nullptr)
        wd.check = PDFDocModule().openCheck(
            PDFProgramCalls(), wd.fd >= 0 && wd.bytes.empty() ? "/proc/self/fd/" + std::to_string(wd.fd) : wd.file,
            wd.password, wd.bytes);
    return wd.check;
}

// The largest bitmap the renderer draws a page in, in one pass (4 bytes a
// pixel: colour and coverage): that of the largest page the shared area
// holds, and no more than half the memory budget, the rest left to what
// the drawing itself takes (pictures scaled, fonts, patterns).
std::int64_t OnePassBytes(std::int64_t budget) {
    const auto most = static_cast<std::int64_t>(kPDFAreaMostBytes / 3 * 4);
    return budget > 0 ? std::min(most, budget / 2) : most;
}

// Whether the request under way has drawn its page and is checking it: a
// refusal of memory then is the check's.
bool gChecking = false;
void ApplyBudget(std::int64_t budget, std::uint32_t serial, std::int64_t kept, bool check = false);

void Execute(TWorkerDoc& wd, const TWorkerRequest& r, TWorkerSink& out) {
    const TPDFDrawCalls& draw = PDFDraw();
    const TPDFRequestHead& h = r.head;
    if (h.kind == TPDFRequestKind::Open) {
        PDFRequire(wd.doc != nullptr && wd.id == h.document, "damaged: the file is not a readable PDF document");
        TPDFOpened opened;
        opened.locked = draw.locked(wd.doc);
        opened.encrypted = opened.locked || draw.encrypted(wd.doc);
        if (!opened.locked) opened.pages = draw.pageCount(wd.doc);
        // Its information with it: a request for each entry would wait for
        // what the worker does while idle.
        out.Text(TPDFReplyKind::Text, PDFOpenedBytes(opened.pages, opened.locked, opened.encrypted,
                                                     opened.locked ? TPDFInformation() : draw.information(wd.doc)));
        return;
    }
    PDFRequire(wd.doc != nullptr && wd.id == h.document, "the document cannot be rendered");
    switch (h.kind) {
        case TPDFRequestKind::Text:
            // Its check is of what the renderer's text device read for it:
            // the text needs no picture, and no page is drawn.
            out.Text(TPDFReplyKind::Text, draw.pageText(wd.doc, h.page));
            break;
        case TPDFRequestKind::PNG:
            draw.renderPNG(wd.doc, h.page, h.dpi, h.pixelLimit, OnePassBytes(h.memoryBudget), r.name);
            break;
        default:
            draw.renderBands(
                wd.doc, h.page, h.dpi, h.pixelLimit, OnePassBytes(h.memoryBudget),
                h.order == 1 ? TPDFRowOrder::RGB : TPDFRowOrder::BGR, [&](int w, int hgt) { out.Begin(w, hgt); },
                [&](int y0, int n, const std::uint8_t* px, int stride) { out.Rows(y0, n, px, stride); });
            break;
    }
    // Said once the page is whole: the words of a page that failed are no
    // one's concern. The damage first, even when there is none, where the
    // page is checked: it tells the program that the drawing has ended and
    // the check begins, on a clock and a memory budget of its own, so that
    // neither is spent by the other and each is told as its own.
    if (h.check == 0) {
        out.Words(TPDFReplyKind::Damage, draw.pageDamage());
        out.Words(TPDFReplyKind::Notes, draw.pageNotes());
        return;
    }
    out.Text(TPDFReplyKind::Damage, draw.pageDamage());
    out.Words(TPDFReplyKind::Notes, draw.pageNotes());
    gChecking = true;
    ApplyBudget(h.memoryBudget, h.serial, draw.keptBytes(wd.doc), true);
    out.Words(TPDFReplyKind::Streams, PDFDocModule().checkPage(Check(wd), h.page, draw.pageReads(wd.doc)));
}

// Reads the head of a request and the descriptor that may come with it;
// false at the end of the stream.
bool ReadHead(int fd, TPDFRequestHead& head, int& passed) {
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

// The worker's own statm, open from its start: read for each request and
// again as its check begins.
int gStatm = -1;

std::int64_t OwnDataBytes() {
    // size resident shared text lib data dt: data is the sixth.
    const std::int64_t pages = PDFStatmPages(gStatm, 6);
    return pages < 0 ? 0 : pages * ::sysconf(_SC_PAGESIZE);
}

// Set by the worker program when an allocation was refused.
TPDFRefusals* gRefusals = nullptr;
// The failure said as the worker ends, when an allocation was refused under
// this request's budget first: the libraries end the process on some
// refusals. Made whole before the request runs.
char gTooLarge[sizeof(TPDFFrameHead) + 160];
volatile std::size_t gTooLargeSize = 0;
// What the data may grow to under the request's budget; 0 without one.
volatile rlim_t gDataLimit = 0;

// Deaths a refusal brings: an abort, how the libraries and the C++ runtime
// end on an allocation they cannot do without, or a fault inside the block
// refused, a write through the null pointer it was answered with. A fault
// elsewhere after a refusal a library survived is not the refusal's.
void OnFatalSignal(int signal, siginfo_t* info, void*) {
    if (gRefusals != nullptr && gRefusals->refused != 0 &&
        (signal == SIGABRT ||
         (signal == SIGSEGV && reinterpret_cast<std::uintptr_t>(info->si_addr) < gRefusals->bytes)))
        PDFWorkerTellTooLarge();
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// The memory budget the worker keeps to: its data may grow by the budget
// beyond what it holds as the request begins, read anew for each, so that
// what a long run leaves behind never eats into a later page's budget.
// What it holds for pages to come (kept: the renderer's bitmap; and what the
// heap holds free, which a page takes without growing) is the page's, and
// counts against the budget. Allocations past it fail where they are made.
// check: the budget is the check's, which begins once the page is drawn.
void ApplyBudget(std::int64_t budget, std::uint32_t serial, std::int64_t kept, bool check) {
    rlimit limit{RLIM_INFINITY, RLIM_INFINITY};
    if (budget > 0) {
        const auto free = static_cast<std::int64_t>(::mallinfo2().fordblks);
        limit.rlim_cur = static_cast<rlim_t>(std::max<std::int64_t>(OwnDataBytes() - kept - free, 0) + budget);
    }
    (void)::setrlimit(RLIMIT_DATA, &limit);
    gTooLargeSize = 0;
    gDataLimit = budget > 0 ? limit.rlim_cur : 0;
    if (gRefusals != nullptr) {
        gRefusals->refused = 0;
        gRefusals->bytes = 0;
    }
    if (budget <= 0) return;
    const std::string words = PDFBudgetText(budget, check);
    TPDFFrameHead head;
    head.kind = static_cast<std::uint8_t>(TPDFReplyKind::Failed);
    head.serial = serial;
    head.length = words.size();
    if (sizeof head + words.size() > sizeof gTooLarge) return;
    std::memcpy(gTooLarge, &head, sizeof head);
    std::memcpy(gTooLarge + sizeof head, words.data(), words.size());
    gTooLargeSize = sizeof head + words.size();
}

// A page's bitmap and band buffers come from the heap and go back to it,
// kept for the next page: mapped anew, each page would be faulted in and
// cleared again, which cost more than its drawing.
void KeepPageMemory() {
    (void)::mallopt(M_MMAP_THRESHOLD, 32 << 20);
    (void)::mallopt(M_TRIM_THRESHOLD, 128 << 20);
}

// Whether a request has come (or the program has gone) and waits to be
// read.
bool RequestWaiting(int waitMs = 0) {
    pollfd p{kPDFRequestFd, POLLIN, 0};
    int ready = 0;
    while ((ready = ::poll(&p, 1, waitMs)) < 0 && errno == EINTR) {
    }
    return ready != 0;
}

// How long a document the program let go stays read: a listed document's
// pages follow its look within moments; an idle worker holds no document
// for longer than this.
constexpr int kRestingMs = 10'000;
// How long a worker let go of its document waits for the next before it
// gives the pages' memory back.
constexpr int kGiveBackMs = 500;

// The document module and the engine serve only the check of a page's
// streams, which decodes pictures through the engine's formats as the
// program that started the worker would: the first look at a document,
// which the program waits for, does not wait for them too. They load as
// soon as no request waits, or before the first check, never under a
// request's limit on data, which would count the libraries' own memory as
// the page's. A module that cannot be loaded fails each check with why,
// and is tried again for the next.
void LoadDocModule() {
    static bool loaded = false;
    if (loaded) return;
    ApplyBudget(0, 0, 0);
    static const bool engine = [] {
        ie::IEStartEngine();
        return true;
    }();
    (void)engine;
    (void)PDFDocModule();
    loaded = true;
}

// Whether the document resting in wd is the one a request that names a
// file asks for; wd is ready for that file's opening otherwise. The file
// it names is held open from here on (the program's descriptor, or one of
// its own): it tells whether a resting document is that file unchanged,
// read again for nothing otherwise. One that cannot be opened here is left
// to the renderer, for its reason.
bool TakeResting(TWorkerDoc& wd, const TPDFRequestHead& h, const std::string& file, const std::string& password,
                 int& passed) {
    int named = -1;
    if (passed >= 0 && h.hasBytes == 2) {
        named = passed;
        passed = -1;
    } else if (passed < 0 && !file.empty()) {
        // Never waiting on a pipe put in the file's place.
        named = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    }
    if (wd.Same(named, password)) {
        ::close(named);
        wd.resting = false;
        wd.id = h.document;
        return true;
    }
    wd.Close();
    wd.fd = named;
    if (named >= 0 && ::fstat(named, &wd.seen) != 0) wd.seen = {};
    return false;
}

// Opens the document a request names (after TakeResting), under the
// request's budget: the file, through the program's descriptor when it
// handed one, or the bytes of the memory file it handed.
void OpenDocument(TWorkerDoc& wd, const TPDFRequestHead& h, std::string file, std::string password, int& passed) {
    std::string bytes;
    if (wd.fd >= 0 && h.hasBytes == 2) {
        // Read through its own name for the descriptor, which lives as
        // long as the document.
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
    wd.doc = !wd.bytes.empty() ? draw.openBytes(wd.bytes) : draw.openFile(wd.file, wd.password, wd.fd);
    // An opening tells what it found; every other request needs a document
    // it can read.
    if (h.kind != TPDFRequestKind::Open)
        PDFRequire(wd.doc != nullptr && !draw.locked(wd.doc), "the document cannot be rendered");
    wd.id = h.document;
}

[[noreturn]] void WorkerLoop(int area) {
    KeepPageMemory();
    // Loaded before the first request, while the program goes on with its
    // own work; a module that cannot be loaded fails each request with why.
    std::string unloadable;
    try {
        (void)PDFDraw();
    } catch (const std::exception& e) {
        unloadable = e.what();
    }
    TWorkerArea shared(area);
    TWorkerSink sink(kPDFReplyFd, shared);
    const TPDFReady ready{PDFResidentBytes(gStatm)};
    sink.Send(TPDFReplyKind::Ready, {reinterpret_cast<const char*>(&ready), sizeof ready});
    TWorkerDoc wd;
    bool docModuleTried = false;
    bool giveBack = false;  // a document was let go: its pages' memory goes once idle
    for (;;) {
        if (!docModuleTried && unloadable.empty() && !RequestWaiting()) {
            docModuleTried = true;
            try {
                LoadDocModule();
            } catch (const std::exception&) {
                // Told by the first check.
            }
        }
        // Given back once no document follows at once: in a batch the next
        // comes within moments and takes the same memory again.
        if (giveBack) {
            if (!RequestWaiting(kGiveBackMs)) GiveBackPageMemory(shared);
            giveBack = false;
        }
        if (wd.resting && !RequestWaiting(kRestingMs)) {
            wd.Close();
            GiveBackPageMemory(shared);
        }
        TWorkerRequest r;
        int passed = -1;
        if (!ReadHead(kPDFRequestFd, r.head, passed)) ::_exit(0);
        const TPDFRequestHead& h = r.head;
        if (h.nameLength < 0 || h.nameLength > kPDFMostRequestText || h.fileLength > kPDFMostRequestText ||
            h.passwordLength < 0 || h.passwordLength > kPDFMostRequestText ||
            static_cast<std::uint32_t>(h.kind) >= static_cast<std::uint32_t>(TPDFRequestKind::Count))
            ::_exit(1);
        std::string file, password;
        r.name.resize(static_cast<std::size_t>(h.nameLength));
        file.resize(static_cast<std::size_t>(std::max(h.fileLength, 0)));
        password.resize(static_cast<std::size_t>(h.passwordLength));
        if (!ReadAll(kPDFRequestFd, r.name.data(), r.name.size()) ||
            !ReadAll(kPDFRequestFd, file.data(), file.size()) ||
            !ReadAll(kPDFRequestFd, password.data(), password.size()))
            ::_exit(0);
        if (h.kind == TPDFRequestKind::Forget) {
            if (passed >= 0) ::close(passed);
            wd.Rest();
            giveBack = true;
            continue;
        }
        sink.Serial(h.serial);
        gChecking = false;
        try {
            if (!unloadable.empty()) PDFFail(unloadable);
            if (h.check != 0) LoadDocModule();
            const bool reused = h.fileLength >= 0 && TakeResting(wd, h, file, password, passed);
            ApplyBudget(h.memoryBudget, h.serial, wd.doc != nullptr ? PDFDraw().keptBytes(wd.doc) : 0);
            if (h.fileLength >= 0 && !reused) OpenDocument(wd, h, std::move(file), std::move(password), passed);
            Execute(wd, r, sink);
            sink.Send(TPDFReplyKind::Done, {});
        } catch (const std::bad_alloc&) {
            // Refused by the limit on its data, which the budget set, or
            // asked for more than any memory holds.
            sink.Text(TPDFReplyKind::Failed,
                      h.memoryBudget > 0 ? PDFBudgetText(h.memoryBudget, gChecking) : "out of memory for the page");
        } catch (const std::exception& e) {
            sink.Text(TPDFReplyKind::Failed, e.what());
        } catch (...) {
            sink.Text(TPDFReplyKind::Failed, "unexpected failure");
        }
        if (passed >= 0) ::close(passed);
    }
}

}  // namespace

void PDFWorkerTellTooLarge() noexcept {
    const std::size_t size = gTooLargeSize;
    gTooLargeSize = 0;
    if (size > 0) (void)!::write(kPDFReplyFd, gTooLarge, size);
}

bool PDFWorkerAtDataLimit() noexcept {
    // The most an allocator maps at once for small blocks: the C library's
    // a megabyte, a sanitizer's own for its report two. A large block
    // refused leaves the data further from the limit, but the report that
    // follows it fails on its own two megabytes, closer.
    constexpr std::int64_t kReach = std::int64_t{4} << 20;
    const rlim_t limit = gDataLimit;
    return limit > 0 && OwnDataBytes() + kReach >= static_cast<std::int64_t>(limit);
}

int PDFWorkerMain(int argc, char** argv, TPDFRefusals* refusals) {
    if (argc != 2 || std::string_view(argv[1]) != kPDFServeArgument || ::fcntl(kPDFRequestFd, F_GETFD) < 0 ||
        ::fcntl(kPDFReplyFd, F_GETFD) < 0) {
        std::fputs("foliopdfworker: started by the Folioscale programs only\n", stderr);
        return 2;
    }
    gRefusals = refusals;
    gStatm = PDFOpenStatm("/proc/self/statm");
    struct sigaction fatal {};
    fatal.sa_sigaction = &OnFatalSignal;
    fatal.sa_flags = SA_SIGINFO;
    for (int s : {SIGABRT, SIGSEGV, SIGBUS}) (void)::sigaction(s, &fatal, nullptr);
    // Gone with the program, whatever it dies of and whatever the worker is
    // doing: its end of the requests closes with it.
    try {
        std::thread([] {
            pollfd p{kPDFRequestFd, POLLRDHUP, 0};
            for (;;) {
                const int ready = ::poll(&p, 1, -1);
                if (ready > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) ::_exit(0);
                if (ready < 0 && errno != EINTR) ::_exit(1);
            }
        }).detach();
    } catch (const std::system_error&) {
        return 1;
    }
    WorkerLoop(::fcntl(kPDFAreaFd, F_GETFD) >= 0 ? kPDFAreaFd : -1);
}

}  // namespace folio::pdf
