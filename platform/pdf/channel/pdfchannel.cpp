// The framing of the worker's messages, both ends (pdfchannel.h).
#include "platform/pdf/channel/pdfchannel.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <vector>

#include "platform/pdf/vendorpdfcall.h"

namespace folio::pdf {

namespace {

// Frames the messages between a render worker and the program: the writer puts a 16-byte head
// before each payload, and the reader takes the bytes back in pieces and refuses what breaks the
// rule tables. Reading is a loop: Expect names the request, Room gives the space for the next
// bytes, and Took counts them, checks the head once it is whole and interprets the payload once it
// is complete. The page size and the next row due carry over between messages, so a band is judged
// against what came before it. Other helpers write whole buffers to a descriptor and read memory
// figures from statm.
constexpr std::size_t kHead = sizeof(TPDFFrameHead);
// What the buffer starts at, and grows from as bytes arrive.
constexpr std::size_t kFirstRoom = std::size_t{64} << 10;
// What the buffer is let go to between answers, once a large one is read.
constexpr std::size_t kKeptRoom = std::size_t{8} << 20;

[[noreturn]] void Broken(const std::string& why) { PDFFail("the PDF library sent a malformed answer: " + why); }

// Kept apart from Broken because a Ready of another length or version points to a mismatched
// install, which a restart cures, and not to a malformed message.
[[noreturn]] void OtherVersion() {
    PDFFail(
        "the PDF library's worker is of another version than this program (installed while it ran): start the "
        "program again");
}

// Bytes a row of the page may take: its pixels and at most a little padding.
std::int64_t MostRowBytes(std::int32_t width) { return std::int64_t{width} * 3 + kPDFMostRowPadding; }

}  // namespace

struct TPDFReplyReader::TBuffer {
    std::vector<char> bytes;
};

TPDFReplyReader::TPDFReplyReader() : fBuf(std::make_unique<TBuffer>()) {}
// Defined here because unique_ptr needs the complete TBuffer to delete it, and the header only
// declares that type.
TPDFReplyReader::~TPDFReplyReader() = default;

// Resets the state of one answer but not fReadyOnce, since Ready comes once in a reader's life. A
// throw in CheckHead or Finish leaves fHave above zero, so a reader that has failed also refuses
// the next Expect.
void TPDFReplyReader::Expect(std::uint32_t serial, TPDFRequestKind kind, std::int64_t pixelLimit) {
    if (fHave > 0) Broken("a message runs on past its answer");
    fSerial = serial;
    fKind = kind;
    fPixelLimit = pixelLimit;
    fSeen = 0;
    fWidth = fHeight = 0;
    fNextRow = 0;
    // Assigning a new vector gives the memory back, which clear() would not. The views in the last
    // reply point into this buffer, so they must not be used after this call.
    if (fBuf->bytes.size() > kKeptRoom) fBuf->bytes = std::vector<char>();
}

std::size_t TPDFReplyReader::Held() const { return fBuf->bytes.capacity(); }

// Offers the rest of the head first and payload space only afterwards, so one read cannot run
// across the boundary and Took sees fHave equal to kHead exactly once the head is whole.
std::span<char> TPDFReplyReader::Room() {
    if (fHave < kHead) return {reinterpret_cast<char*>(&fHead) + fHave, kHead - fHave};
    std::vector<char>& b = fBuf->bytes;
    const std::size_t got = fHave - kHead;
    // Grown only once what it holds has arrived: a head that claims much
    // costs nothing until the bytes come.
    if (got == b.size()) b.resize(std::min<std::size_t>(fHead.length, std::max(kFirstRoom, 2 * b.size())));
    return {b.data() + got, std::min<std::size_t>(fHead.length, b.size()) - got};
}

bool TPDFReplyReader::Took(std::size_t n) {
    fHave += n;
    if (fHave < kHead) return false;
    // The test on n keeps a call with no new bytes from checking the same head twice, which would
    // matter for no payload but repeats work. A message without payload, such as Done, passes
    // straight on to Finish.
    if (fHave == kHead && n > 0) CheckHead();
    if (fHave - kHead < fHead.length) return false;
    Finish();
    fHave = 0;
    return true;
}

void TPDFReplyReader::CheckHead() {
    // This comes before the kind is used as an index into the rule table, which has Count entries.
    if (fHead.kind >= static_cast<std::uint8_t>(TPDFReplyKind::Count))
        Broken("a message of unknown kind " + std::to_string(fHead.kind));
    const auto kind = static_cast<TPDFReplyKind>(fHead.kind);
    const TPDFReplyRule& rule = PDFReplyRule(kind);
    const TPDFRequestRule& request = PDFRequestRule(fKind);
    // Ready belongs to no request, so it skips the serial and answer checks and must carry serial
    // 0.
    if (kind == TPDFReplyKind::Ready) {
        if (fReadyOnce || fHead.serial != 0) Broken("a second ready");
        if (fHead.length != sizeof(TPDFReady)) OtherVersion();
    } else {
        if (fHead.serial != fSerial) Broken("an answer to another request");
        const bool closes = kind == TPDFReplyKind::Done || kind == TPDFReplyKind::Failed;
        // Done and Failed are not in the answers mask; the answered flag admits them, so Forget
        // accepts neither.
        if (!(closes && request.answered) && (request.answers & PDFReplyBit(kind)) == 0)
            Broken(std::string("a ") + rule.name + " where none belongs");
        const bool repeats = kind == TPDFReplyKind::Rows || kind == TPDFReplyKind::Shared;
        if (!repeats && (fSeen & PDFReplyBit(kind)) != 0) Broken(std::string("a second ") + rule.name);
    }
    std::uint64_t most = rule.most;
    if (kind == TPDFReplyKind::Rows) {
        if (fWidth == 0) Broken("a band before the page's size");
        // The bound covers the rows still due, capped by the pixels of one band. For a page of
        // 2480 x 3508, 4194304 / 2480 gives 1691 rows of at most 7504 bytes, so with its 12-byte
        // head the first band may take 12689276 bytes. The zero width is refused above, before the
        // division.
        const std::int64_t rows =
            std::min<std::int64_t>(fHeight - fNextRow, std::max<std::int64_t>(1, kPDFMostBandPixels / fWidth));
        most += static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(MostRowBytes(fWidth));
    }
    if (fHead.length < rule.least || fHead.length > most)
        Broken(std::string("a ") + rule.name + " of " + std::to_string(fHead.length) + " bytes");
}

void TPDFReplyReader::Finish() {
    const auto kind = static_cast<TPDFReplyKind>(fHead.kind);
    fSeen |= PDFReplyBit(kind);
    // Starts from a blank reply so that no field of the previous message shows through.
    fReply = TPDFReply{};
    fReply.kind = kind;
    fReply.payload = std::string_view(fBuf->bytes.data(), static_cast<std::size_t>(fHead.length));
    const char* p = fReply.payload.data();
    // A band lies inside the page announced, follows the one before it and
    // holds whole rows of the page's width.
    const auto band = [&](std::int64_t y0, std::int64_t count, std::int64_t rowBytes) {
        if (fWidth == 0) Broken("a band before the page's size");
        // Once y0 equals fNextRow it lies within the page, so the subtraction cannot overflow even
        // for the 64-bit values of a shared band. These checks also make the narrowing casts below
        // exact.
        if (y0 != fNextRow || count < 1 || count > fHeight - y0) Broken("a band outside the page");
        if (rowBytes < std::int64_t{fWidth} * 3 || rowBytes > MostRowBytes(fWidth)) Broken("rows of the wrong size");
        fReply.y0 = static_cast<std::int32_t>(y0);
        fReply.count = static_cast<std::int32_t>(count);
        fReply.rowBytes = static_cast<std::int32_t>(rowBytes);
        fReply.width = fWidth;
        fNextRow = static_cast<std::int32_t>(y0 + count);
    };
    switch (kind) {
        case TPDFReplyKind::Ready: {
            TPDFReady r;
            std::memcpy(&r, p, sizeof r);
            if (r.version != PDFChannelVersion()) OtherVersion();
            fReadyOnce = true;
            fReply.resident = std::max<std::int64_t>(r.resident, 0);
            break;
        }
        case TPDFReplyKind::Begin: {
            std::int32_t size[2];
            std::memcpy(size, p, sizeof size);
            // The product is taken in 64 bits because two sides of 65535 give 4294836225, past a
            // 32-bit int. A pixel limit of zero or less means no limit.
            if (size[0] < 1 || size[1] < 1 || size[0] > kPDFMostSide || size[1] > kPDFMostSide ||
                (fPixelLimit > 0 && std::int64_t{size[0]} * size[1] > fPixelLimit))
                Broken("a page of " + std::to_string(size[0]) + " x " + std::to_string(size[1]) + " pixels");
            fWidth = fReply.width = size[0];
            fHeight = fReply.height = size[1];
            break;
        }
        case TPDFReplyKind::Rows: {
            TPDFBandHead b;
            std::memcpy(&b, p, sizeof b);
            band(b.y0, b.count, b.rowBytes);
            // CheckHead only bounded the length; here it must match exactly. A band of 10 rows of
            // 300 bytes needs 3012 bytes with its head. The rule's least length keeps the
            // subtraction from wrapping.
            if (fHead.length - sizeof b != static_cast<std::uint64_t>(b.count) * static_cast<std::uint64_t>(b.rowBytes))
                Broken("a band whose rows are cut short");
            fReply.rows = reinterpret_cast<const std::uint8_t*>(p + sizeof b);
            break;
        }
        case TPDFReplyKind::Shared: {
            TPDFSharedBand b;
            std::memcpy(&b, p, sizeof b);
            // The offset is bounded first so that the subtraction from kPDFAreaMostBytes below
            // cannot wrap around.
            if (b.offset < 0 || static_cast<std::uint64_t>(b.offset) > kPDFAreaMostBytes)
                Broken("a band outside the area");
            band(b.y0, b.count, b.rowBytes);
            if (static_cast<std::uint64_t>(b.count) * static_cast<std::uint64_t>(b.rowBytes) >
                kPDFAreaMostBytes - static_cast<std::uint64_t>(b.offset))
                Broken("a band outside the area");
            fReply.offset = static_cast<std::uint64_t>(b.offset);
            break;
        }
        case TPDFReplyKind::Text:
            if (fKind == TPDFRequestKind::Open) ReadOpened();
            break;
        case TPDFReplyKind::Done:
            // A page counts as drawn only if Begin came and the bands reached its last row. Failed
            // has no such check, so a request may fail partway through its page.
            if (fKind == TPDFRequestKind::Bands && (fWidth == 0 || fNextRow != fHeight))
                Broken("a page that ends before its last row");
            // A request answered by its text is not answered without it.
            if ((PDFRequestRule(fKind).answers & PDFReplyBit(TPDFReplyKind::Text)) != 0 &&
                (fSeen & PDFReplyBit(TPDFReplyKind::Text)) == 0)
                Broken("an answer without its text");
            break;
        default: break;
    }
}

// An opening's answer, read whole before the request counts as answered:
// nothing of it is left to be read after the worker has been trusted again.
void TPDFReplyReader::ReadOpened() {
    std::string_view bytes = fReply.payload;
    if (bytes.size() < kPDFOpenedBytes) Broken("an opening's answer of " + std::to_string(bytes.size()) + " bytes");
    std::int32_t pages = 0;
    std::memcpy(&pages, bytes.data(), sizeof pages);
    const auto locked = static_cast<unsigned char>(bytes[4]), encrypted = static_cast<unsigned char>(bytes[5]);
    if (pages < 0) Broken("an opening of " + std::to_string(pages) + " pages");
    if (locked > 1 || encrypted > 1) Broken("an opening whose flags are neither 0 nor 1");
    fReply.pages = pages;
    fReply.locked = locked != 0;
    fReply.encrypted = encrypted != 0;
    bytes.remove_prefix(kPDFOpenedBytes);
    if (bytes.size() > kPDFMostInformationBytes) Broken("an opening's information past its bound");
    // Takes one length-prefixed string off the front of bytes. The length is compared with what
    // remains before use, since substr would quietly shorten the string and remove_prefix must not
    // go past the end.
    const auto take = [&bytes](std::string& s, std::size_t most) {
        std::uint32_t n = 0;
        if (bytes.size() < sizeof n) return false;
        std::memcpy(&n, bytes.data(), sizeof n);
        bytes.remove_prefix(sizeof n);
        if (n > most || n > bytes.size()) return false;
        s.assign(bytes.substr(0, n));
        bytes.remove_prefix(n);
        return true;
    };
    for (std::size_t count = 0; !bytes.empty(); ++count) {
        std::string key, value;
        // Exactly 256 entries pass; a byte left over after them is refused. The key is read before
        // the value, and a repeated key keeps its last value.
        if (count == kPDFMostInformationEntries || !take(key, kPDFMostInformationKey) ||
            !take(value, kPDFMostInformationBytes))
            Broken("an opening's information past its bounds");
        fReply.information[key] = std::move(value);
    }
}

std::uint64_t PDFChannelVersion() { return FOLIO_PDF_CHANNEL_VERSION; }

bool PDFWriteAll(int fd, const void* data, std::size_t n) {
    iovec part{const_cast<void*>(data), n};
    return PDFWriteAllV(fd, &part, 1);
}

// Returns false on an error other than EINTR, by which time part of the data may already have gone
// out, so the stream cannot be resumed at a message boundary.
bool PDFWriteAllV(int fd, iovec* parts, int count) {
    for (;;) {
        // Empty parts are dropped first: a write of nothing but empty parts could return 0, which
        // below counts as failure.
        while (count > 0 && parts->iov_len == 0) {
            ++parts;
            --count;
        }
        if (count == 0) return true;
        const ssize_t w = ::writev(fd, parts, count);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        // Past what was written: whole parts dropped, the next one cut.
        for (auto left = static_cast<std::size_t>(w); left > 0;) {
            const std::size_t taken = std::min(left, parts->iov_len);
            parts->iov_base = static_cast<char*>(parts->iov_base) + taken;
            parts->iov_len -= taken;
            left -= taken;
            if (parts->iov_len == 0) {
                ++parts;
                --count;
            }
        }
    }
}

int PDFOpenStatm(const char* statm) { return ::open(statm, O_RDONLY | O_CLOEXEC); }

std::int64_t PDFStatmPages(int statm, int field) {
    if (statm < 0) return -1;
    char buf[128];
    ssize_t n = 0;
    // Reading at offset 0 leaves the descriptor's position alone, so the same descriptor serves
    // again and again.
    while ((n = ::pread(statm, buf, sizeof buf - 1, 0)) < 0 && errno == EINTR) {
    }
    if (n <= 0) return -1;
    const char* p = buf;
    const char* end = buf + n;
    std::int64_t v = -1;
    // Fields count from 1: in "1200 300 50", field 2 gives 300. from_chars does not skip spaces,
    // so p steps over the separator itself. Field 0 leaves v at -1.
    for (int i = 0; i < field; ++i) {
        if (p >= end) return -1;
        auto r = std::from_chars(p, end, v);
        if (r.ec != std::errc()) return -1;
        p = r.ptr + 1;
    }
    return v;
}

std::int64_t PDFResidentBytes(int statm) {
    const std::int64_t pages = PDFStatmPages(statm, 2);
    return pages < 0 ? -1 : pages * ::sysconf(_SC_PAGESIZE);
}

std::string PDFBudgetText(std::int64_t bytes, bool check) {
    // Rounds up to whole units of 1048576 bytes, so 1048577 bytes reads as 2 MB.
    return std::string(check ? "too large to check: the check of the page needs"
                             : "too large to render: the page needs") +
           " more memory than the budget of " + std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB";
}

// True may mean only that the message was held; a program that has gone then shows at a later
// Send. Turning holding off does not flush either: held bytes leave with the next message that is
// written.
bool TPDFReplyWriter::Send(TPDFReplyKind kind, std::string_view a, std::string_view b) {
    TPDFFrameHead head;
    head.kind = static_cast<std::uint8_t>(kind);
    head.serial = kind == TPDFReplyKind::Ready ? 0 : fSerial;
    head.length = a.size() + b.size();
    // A text the next message follows at once, short enough that holding
    // it costs nothing, waits for that message.
    constexpr std::size_t kMostHeld = 64 << 10;
    const bool followed = kind == TPDFReplyKind::Text || kind == TPDFReplyKind::Streams || kind == TPDFReplyKind::Notes;
    if (fHold && followed && fHeld.size() + sizeof head + head.length <= kMostHeld) {
        fHeld.append(reinterpret_cast<const char*>(&head), sizeof head);
        fHeld.append(a);
        fHeld.append(b);
        return true;
    }
    // What was held goes first, which keeps the messages in order. Empty parts are passed as they
    // are, since PDFWriteAllV skips them.
    iovec parts[4] = {{fHeld.data(), fHeld.size()},
                      {&head, sizeof head},
                      {const_cast<char*>(a.data()), a.size()},
                      {const_cast<char*>(b.data()), b.size()}};
    const bool written = PDFWriteAllV(fFd, parts, 4);
    fHeld.clear();
    return written;
}

// Writes the layout ReadOpened takes apart, numbers in the machine's own byte order. One entry
// "Title" with "Report" adds 4 + 5 + 4 + 6 = 19 bytes to the 8 at the front.
std::string PDFOpenedBytes(std::int32_t pages, bool locked, bool encrypted, const TPDFInformation& information) {
    std::string out(kPDFOpenedBytes, '\0');
    std::memcpy(out.data(), &pages, sizeof pages);
    out[4] = locked ? 1 : 0;
    out[5] = encrypted ? 1 : 0;
    std::size_t taken = 0;
    const auto put = [&out](std::string_view s) {
        const auto n = static_cast<std::uint32_t>(s.size());
        out.append(reinterpret_cast<const char*>(&n), sizeof n);
        out.append(s);
    };
    for (const auto& [key, value] : information) {
        if (taken == kPDFMostInformationEntries) break;
        if (key.size() > kPDFMostInformationKey) continue;
        // The 8 stands for the entry's two length fields. An entry too large is skipped without
        // ending the loop, so a smaller one after it may still fit, and skipped entries do not
        // count towards the limit.
        if (out.size() - kPDFOpenedBytes + 8 + key.size() + value.size() > kPDFMostInformationBytes) continue;
        put(key);
        put(value);
        ++taken;
    }
    return out;
}

bool TPDFReplyWriter::SendText(TPDFReplyKind kind, std::string_view text) {
    const std::uint64_t most = PDFReplyRule(kind).most;
    if (text.size() > most) {
        text = text.substr(0, static_cast<std::size_t>(most));
        // Not inside a character.
        while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.remove_suffix(1);
        if (!text.empty() && (static_cast<unsigned char>(text.back()) & 0x80) != 0) text.remove_suffix(1);
    }
    return Send(kind, text);
}

}  // namespace folio::pdf
