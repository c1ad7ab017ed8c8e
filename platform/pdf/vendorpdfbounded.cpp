// Work of the drawing module that hostile content can keep busy for hours
// (rendering a page, reading its text, checking the streams it draws) runs
// in a worker process under a time limit, the caller's stop and the memory
// budget. A thread could not be ended: poppler has no way to be interrupted
// inside a document's set-up, and an abandoned thread would go on holding
// the document and the CPU. A killed process leaves nothing behind.
//
// Workers (channel/) are the program foliopdfworker beside the modules,
// kept for the process's life and lent to one document at a time, which
// they read by its file (or, for a document changed in memory, by its
// bytes, passed as a memory file), keeping fonts and caches warm from page
// to page. Each request's answer comes back as messages the program checks
// and hands on as they come; a page's rows come through an area of memory
// the two share, kept from page to page, or, for a page too large for it,
// through the pipe. The area holds a whole page, so the worker can render
// the page the caller names as next while the caller saves this one. A
// request that fails in any way ends its worker: the next is lent another,
// never one that may have been left broken.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <system_error>
#include <thread>

#include "image/buffer/iebufferalloc.h"
#include "platform/pdf/channel/pdfpool.h"
#include "platform/pdf/vendorpdfbackend.h"
#include "platform/pdf/vendorpdfcall.h"

namespace folio::pdf {

namespace {

void GiveBack(TPDFWorker* w) noexcept { TPDFPool::Get().GiveBack(w); }

// The descriptor of this process a name stands for, or -1: a name in the
// process's own descriptor folder (/proc/self/fd/N, /dev/fd/N) or a link
// that leads to one (/dev/stdin), which the worker would read as its own
// descriptor of that number.
int OwnDescriptor(const std::string& file) {
    char own[PATH_MAX];
    if (::realpath("/proc/self/fd", own) == nullptr) return -1;
    std::string name = file;
    // As many links as the system follows in one name.
    for (int links = 0; links <= 40; ++links) {
        const std::size_t slash = name.rfind('/');
        const std::string dir = slash == std::string::npos ? "." : name.substr(0, std::max<std::size_t>(slash, 1));
        const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
        char real[PATH_MAX];
        if (::realpath(dir.c_str(), real) != nullptr && std::strcmp(real, own) == 0) {
            int fd = -1;
            const char* end = base.data() + base.size();
            const auto r = std::from_chars(base.data(), end, fd);
            return r.ec == std::errc() && r.ptr == end ? fd : -1;
        }
        char target[PATH_MAX];
        const ssize_t n = ::readlink(name.c_str(), target, sizeof target);
        if (n <= 0 || n == static_cast<ssize_t>(sizeof target)) return -1;
        const std::string next(target, static_cast<std::size_t>(n));
        name = next.front() == '/' ? next : dir + "/" + next;
    }
    return -1;
}

void Discard(TPDFWorkerSlot& worker) {
    if (worker != nullptr) worker->broken = true;
    worker.reset();
}

// aheadPage: the page the caller asks for next alike, or -1.
void RunRequest(TPDFWorkerSlot& worker, const TPDFWorkSource& source, const TPDFBudget& budget, TPDFRequest& r,
                TPDFAnswer answer, int aheadPage = -1) {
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
    if (worker != nullptr && worker->hasAhead && !worker->ahead.Same(r)) Discard(worker);
    const bool askedAhead = worker != nullptr && worker->hasAhead;
    if (worker == nullptr) {
        std::string why;
        const bool fromFile = (source.bytes == nullptr || source.bytes->empty()) && source.file != nullptr;
        worker = TPDFWorkerSlot(TPDFPool::Get().Lend(why, fromFile ? *source.file : std::string()),
                                TPDFWorkerEnd{&GiveBack});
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
                if (memory < 0 || !PDFWriteAll(memory, bytes.data(), bytes.size())) {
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
        worker->lastFile = bytes.empty() ? file : std::string();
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
        // Out of time, stopped half way, too large, dead, its answer
        // refused here, or a failure it answered itself, after which it may
        // still die or hold what the failure left: the worker is ended and
        // the next page is lent another.
        Discard(worker);
        throw;
    }
    // Only a page the area can hold whole is worth asking for early: the
    // pipe would hold the worker back after its first band. A page's text
    // waits in the pipe.
    if (aheadPage >= 0 && (worker->HasArea() || r.head.kind == TPDFRequestKind::Text)) {
        TPDFRequest next = r;
        next.head.page = aheadPage;
        if (!worker->SendAhead(next)) Discard(worker);
    }
}

}  // namespace

void PDFStartWorkerEarly() noexcept {
    static std::atomic<bool> started{false};
    if (started.exchange(true)) return;
    TPDFPool::Get().StartEarly();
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
}

void PDFLetIdleWorkersGo() noexcept { TPDFPool::Get().LetIdleGo(); }

std::string PDFSecondsText(double seconds) {
    char buf[32];
    const double rounded = std::round(seconds * 1000) / 1000;
    auto r = std::to_chars(buf, buf + sizeof buf, rounded);
    return std::string(buf, r.ptr);
}

void PDFRenderBandsBounded(TPDFWorkerSlot& worker, const TPDFWorkSource& source, const TPDFBudget& budget,
                           int pageIndex, double dpi, std::int64_t pixelLimit, TPDFRowOrder order, int aheadIndex,
                           const TPDFBandStart& begin, const TPDFBandRows& rows) {
    TPDFRequest r;
    r.head.kind = TPDFRequestKind::Bands;
    r.head.page = pageIndex;
    r.head.order = order == TPDFRowOrder::RGB ? 1 : 0;
    r.head.dpi = dpi;
    r.head.pixelLimit = pixelLimit;
    TPDFAnswer answer;
    answer.begin = &begin;
    answer.rows = &rows;
    const bool asksAhead = aheadIndex >= 0 && aheadIndex < source.pages;
    RunRequest(worker, source, budget, r, answer, asksAhead ? aheadIndex : -1);
}

void PDFRenderPNGBounded(TPDFWorkerSlot& worker, const TPDFWorkSource& source, const TPDFBudget& budget, int pageIndex,
                         double dpi, std::int64_t pixelLimit, const std::string& fileName) {
    TPDFRequest r;
    r.head.kind = TPDFRequestKind::PNG;
    r.head.page = pageIndex;
    r.head.dpi = dpi;
    r.head.pixelLimit = pixelLimit;
    PDFRequire(fileName.size() < (std::size_t{1} << 20), "the file name is too long");
    r.head.nameLength = static_cast<std::int32_t>(fileName.size());
    r.name = fileName;
    try {
        RunRequest(worker, source, budget, r, TPDFAnswer{});
    } catch (const EPDFFailure&) {
        // A page cut short leaves no file.
        ::unlink(fileName.c_str());
        throw;
    }
}

TPDFOpened PDFOpenBounded(TPDFWorkerSlot& worker, const TPDFWorkSource& source, const TPDFBudget& budget,
                          std::map<std::string, std::string>& information) {
    TPDFRequest r;
    r.head.kind = TPDFRequestKind::Open;
    // Read and judged as it arrives, by the channel: an answer refused ends
    // its worker with the request.
    TPDFOpened opened;
    TPDFAnswer answer;
    answer.opened = &opened;
    answer.information = &information;
    RunRequest(worker, source, budget, r, answer);
    return opened;
}

std::string PDFPageTextBounded(TPDFWorkerSlot& worker, const TPDFWorkSource& source, const TPDFBudget& budget,
                               int pageIndex, int aheadIndex) {
    TPDFRequest r;
    r.head.kind = TPDFRequestKind::Text;
    r.head.page = pageIndex;
    std::string text;
    TPDFAnswer answer;
    answer.text = &text;
    const bool asksAhead = aheadIndex >= 0 && aheadIndex < source.pages;
    RunRequest(worker, source, budget, r, answer, asksAhead ? aheadIndex : -1);
    return text;
}

}  // namespace folio::pdf
