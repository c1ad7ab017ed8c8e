// A worker of our own that speaks the render channel and misbehaves as its
// environment says (FOLIO_STANDIN_MODE), on the first page only (an
// opening: the one that opens its document), in the
// answer to the kind of request the mode names (an opening for "open-...",
// a page's text for "text-...", its bands otherwise): every other page it
// draws as a worker should, 40 x 30 pixels of one value, the page's number
// plus 0x40, in two bands, its text is "page N", and an opening finds four
// pages titled "stand-in". As it starts, and as it takes each request, it
// writes its process id to the file FOLIO_STANDIN_LOG names, a line each. The tests
// put it where the program looks for its worker.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pdf/channel/pdfchannel.h"
#include "platform/pdf/vendorpdfcall.h"

using namespace folio::pdf;

namespace {

constexpr int kWidth = 40, kHeight = 30;

bool ReadAll(int fd, void* to, std::size_t n) {
    auto* p = static_cast<char*>(to);
    while (n > 0) {
        const ssize_t r = ::recv(fd, p, n, 0);
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

// A head of any kind, serial and length, as no writer of ours would send.
void RawHead(std::uint8_t kind, std::uint32_t serial, std::uint64_t length) {
    TPDFFrameHead h;
    h.kind = kind;
    h.serial = serial;
    h.length = length;
    (void)!::write(kPDFReplyFd, &h, sizeof h);
}

void Begin(TPDFReplyWriter& out) {
    const std::int32_t size[2] = {kWidth, kHeight};
    out.Send(TPDFReplyKind::Begin, {reinterpret_cast<const char*>(size), sizeof size});
}

void Band(TPDFReplyWriter& out, int y0, int count, int rowBytes, std::uint8_t value, std::size_t bytes) {
    const TPDFBandHead b{y0, count, rowBytes};
    const std::string rows(bytes, static_cast<char>(value));
    out.Send(TPDFReplyKind::Rows, {reinterpret_cast<const char*>(&b), sizeof b}, rows);
}

void GoodPage(TPDFReplyWriter& out, int page) {
    const auto value = static_cast<std::uint8_t>(0x40 + page);
    Begin(out);
    Band(out, 0, 15, kWidth * 3, value, 15 * kWidth * 3);
    Band(out, 15, 15, kWidth * 3, value, 15 * kWidth * 3);
    out.Send(TPDFReplyKind::Done, {});
}

void GoodOpening(TPDFReplyWriter& out) {
    out.SendText(TPDFReplyKind::Text, PDFOpenedBytes(4, false, false, {{"Title", "stand-in"}}));
    out.Send(TPDFReplyKind::Done, {});
}

void GoodText(TPDFReplyWriter& out, int page) {
    out.SendText(TPDFReplyKind::Text, "page " + std::to_string(page));
    out.Send(TPDFReplyKind::Done, {});
}

// The kind of request a mode misbehaves in.
TPDFRequestKind KindOf(std::string_view mode) {
    if (mode.rfind("open-", 0) == 0) return TPDFRequestKind::Open;
    if (mode.rfind("text-", 0) == 0) return TPDFRequestKind::Text;
    return TPDFRequestKind::Bands;
}

void Served() {
    const char* log = std::getenv("FOLIO_STANDIN_LOG");
    if (log == nullptr) return;
    const int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    const std::string line = std::to_string(::getpid()) + "\n";
    (void)!::write(fd, line.data(), line.size());
    ::close(fd);
}

[[noreturn]] void Silence() {
    for (;;) ::pause();
}

// The first page as the mode says.
void BadPage(TPDFReplyWriter& out, std::string_view mode, std::uint32_t serial) {
    if (mode == "band-out-of-range") {
        Begin(out);
        Band(out, 25, 15, kWidth * 3, 0, 15 * kWidth * 3);
    } else if (mode == "short-row") {
        Begin(out);
        Band(out, 0, 30, kWidth, 0, 30 * kWidth);
    } else if (mode == "band-past-area") {
        Begin(out);
        const TPDFSharedBand s{0, 30, kWidth * 3, std::int64_t{1} << 40};
        out.Send(TPDFReplyKind::Shared, {reinterpret_cast<const char*>(&s), sizeof s});
    } else if (mode == "header-past-bound") {
        Begin(out);
        RawHead(static_cast<std::uint8_t>(TPDFReplyKind::Rows), serial, std::uint64_t{3} << 30);
        Silence();
    } else if (mode == "unknown-kind") {
        RawHead(200, serial, 0);
    } else if (mode == "cut-then-eof" || mode == "cut-then-silence") {
        Begin(out);
        RawHead(static_cast<std::uint8_t>(TPDFReplyKind::Rows), serial, sizeof(TPDFBandHead) + 30 * kWidth * 3);
        const TPDFBandHead b{0, 30, kWidth * 3};
        (void)!::write(kPDFReplyFd, &b, sizeof b);
        (void)!::write(kPDFReplyFd, std::string(100, 'x').data(), 100);
        if (mode == "cut-then-silence") Silence();
        ::_exit(0);
    } else if (mode == "other-request") {
        out.Serial(serial + 1);
        GoodPage(out, 0);
    } else if (mode == "answer-then-death") {
        out.SendText(TPDFReplyKind::Failed, PDFBudgetText(std::int64_t{24} << 20));
        ::raise(SIGABRT);
    } else if (mode == "ends-early") {
        Begin(out);
        Band(out, 0, 15, kWidth * 3, 0, 15 * kWidth * 3);
        out.Send(TPDFReplyKind::Done, {});
    } else if (mode == "drawn-then-silence") {
        // The page whole and the renderer's words of it, then nothing: its
        // check never ends.
        Begin(out);
        Band(out, 0, 30, kWidth * 3, 0x40, 30 * kWidth * 3);
        out.SendText(TPDFReplyKind::Damage, "");
        Silence();
    } else if (mode == "slow-draw-slow-check") {
        // Drawing and check each take most of a 2 s limit, together more.
        const timespec most{1, 200'000'000};
        ::nanosleep(&most, nullptr);
        Begin(out);
        Band(out, 0, 30, kWidth * 3, 0x40, 30 * kWidth * 3);
        out.SendText(TPDFReplyKind::Damage, "");
        ::nanosleep(&most, nullptr);
        out.Send(TPDFReplyKind::Done, {});
    } else if (mode == "bands-text") {
        out.SendText(TPDFReplyKind::Text, "a page's words");
        GoodPage(out, 0);
    } else if (mode == "open-information-cut") {
        // A value that claims 1000 bytes and brings one.
        std::string said = PDFOpenedBytes(4, false, false, {});
        const std::uint32_t key = 5, value = 1000;
        said.append(reinterpret_cast<const char*>(&key), sizeof key).append("Title");
        said.append(reinterpret_cast<const char*>(&value), sizeof value).append("x");
        out.SendText(TPDFReplyKind::Text, said);
        out.Send(TPDFReplyKind::Done, {});
    } else if (mode == "open-pages-negative") {
        out.SendText(TPDFReplyKind::Text, PDFOpenedBytes(-1, false, false, {}));
        out.Send(TPDFReplyKind::Done, {});
    } else if (mode == "open-flags") {
        std::string said = PDFOpenedBytes(4, false, false, {});
        said[4] = 7;
        out.SendText(TPDFReplyKind::Text, said);
        out.Send(TPDFReplyKind::Done, {});
    } else if (mode == "open-short") {
        out.SendText(TPDFReplyKind::Text, "four");
        out.Send(TPDFReplyKind::Done, {});
    } else if (mode == "text-past-bound") {
        RawHead(static_cast<std::uint8_t>(TPDFReplyKind::Text), serial, (std::uint64_t{16} << 20) + 1);
        Silence();
    } else if (mode == "text-twice") {
        out.SendText(TPDFReplyKind::Text, "page 0");
        GoodText(out, 0);
    } else if (mode == "text-missing" || mode == "open-missing") {
        out.Send(TPDFReplyKind::Done, {});
    } else if (mode == "closes-and-stays") {
        ::close(kPDFReplyFd);
        Silence();
    } else {
        Silence();
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || std::string_view(argv[1]) != kPDFServeArgument) return 2;
    const char* said = std::getenv("FOLIO_STANDIN_MODE");
    const std::string mode = said != nullptr ? said : "";
    TPDFReplyWriter out(kPDFReplyFd);
    Served();
    // "other-version": a worker of another build's channel, from the start.
    const TPDFReady ready{1 << 20, PDFChannelVersion() + (mode == "other-version" ? 1 : 0)};
    out.Send(TPDFReplyKind::Ready, {reinterpret_cast<const char*>(&ready), sizeof ready});
    for (;;) {
        TPDFRequestHead h;
        if (!ReadAll(kPDFRequestFd, &h, sizeof h)) {
            // Its requests have ended: a worker leaves, this one stays.
            if (mode == "stays-after-end") Silence();
            return 0;
        }
        std::vector<char> texts(static_cast<std::size_t>(h.nameLength) + std::max(h.fileLength, 0) +
                                static_cast<std::size_t>(h.passwordLength));
        if (!texts.empty() && !ReadAll(kPDFRequestFd, texts.data(), texts.size())) return 0;
        if (h.kind == TPDFRequestKind::Forget) continue;
        Served();
        out.Serial(h.serial);
        // An opening has no page: the one that opens the document counts as
        // the first.
        const bool first = h.kind == TPDFRequestKind::Open ? h.fileLength >= 0 : h.page == 0;
        if (first && !mode.empty() && h.kind == KindOf(mode)) {
            BadPage(out, mode, h.serial);
        } else if (h.kind == TPDFRequestKind::Open) {
            GoodOpening(out);
        } else if (h.kind == TPDFRequestKind::Text) {
            GoodText(out, h.page);
        } else if (h.kind == TPDFRequestKind::Bands) {
            GoodPage(out, h.page);
        } else {
            out.SendText(TPDFReplyKind::Failed, "the stand-in draws bands only");
        }
    }
}
