// The channel between the program and a render worker (foliopdfworker): the
// requests the program sends, the messages a worker answers with, and the
// rules every answer is held to. A worker reads hostile PDFs, so whatever it
// sends is read here as untrusted input: each kind of message has a bound
// on its payload (a band's by the page the worker announced), buffers grow
// only as bytes arrive, and anything outside the rules fails the request
// with a reason instead of being acted on.
//
// A message: a head (its kind, the serial of the request it answers and its
// payload's length), then the payload. A request: a head, then its texts,
// and a descriptor passed beside it when the document comes as one.
#pragma once

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace folio::pdf {

// ------------------------------------------------------------- the messages

enum class TPDFReplyKind : std::uint8_t {
    Ready,    // the worker has loaded its libraries (once, serial 0): TPDFReady
    Begin,    // a page's size, before its bands: two int32, width and height
    Rows,     // a band through the pipe: TPDFBandHead, then its rows
    Shared,   // a band in the shared area: TPDFSharedBand
    Text,     // a request's text (page text, information, an opening)
    Damage,   // what the library said of pictures it could not decode
    Streams,  // what the check of the page's streams found damaged
    Notes,    // the rest of what the library said of the page
    Done,     // the request is answered
    Failed,   // the request failed: the reason
    Count
};

// The version of the channel this build speaks: a worker of another (a
// new install's, under a program that still runs) is refused.
std::uint64_t PDFChannelVersion();

struct TPDFReady {
    std::int64_t resident = 0;  // bytes the worker holds at rest
    std::uint64_t version = PDFChannelVersion();
};

struct TPDFBandHead {
    std::int32_t y0 = 0, count = 0, rowBytes = 0;
};

// A band in the shared area: its rows lie rowBytes apart from offset on.
struct TPDFSharedBand {
    std::int64_t y0 = 0, count = 0, rowBytes = 0, offset = 0;
};

struct TPDFFrameHead {
    std::uint8_t kind = 0;
    std::uint8_t unused[3] = {};
    std::uint32_t serial = 0;
    std::uint64_t length = 0;
};
static_assert(sizeof(TPDFFrameHead) == 16);

// What a page may be: its sides, a row's padding past its pixels, and the
// most pixels one band through the pipe may carry (the renderer's bands are
// a quarter of that).
inline constexpr std::int64_t kPDFMostSide = 65535;
inline constexpr std::int64_t kPDFMostRowPadding = 64;
inline constexpr std::int64_t kPDFMostBandPixels = std::int64_t{1} << 22;
// The largest page that goes through the shared area (an A3 page at 300
// dpi, an A4 page at 400): it stays with the worker for its life, so a
// larger one streams through the pipe instead, band by band.
inline constexpr std::uint64_t kPDFAreaMostBytes = std::uint64_t{64} << 20;

// Each kind's payload: exactly `least` bytes when `most` equals it, else
// between; a band's bound comes from its page.
struct TPDFReplyRule {
    TPDFReplyKind kind;
    const char* name;
    std::uint64_t least, most;
};
inline constexpr TPDFReplyRule kPDFReplyRules[] = {
    {TPDFReplyKind::Ready, "ready", sizeof(TPDFReady), sizeof(TPDFReady)},
    {TPDFReplyKind::Begin, "page size", 2 * sizeof(std::int32_t), 2 * sizeof(std::int32_t)},
    {TPDFReplyKind::Rows, "band", sizeof(TPDFBandHead), sizeof(TPDFBandHead)},  // + the band's rows
    {TPDFReplyKind::Shared, "shared band", sizeof(TPDFSharedBand), sizeof(TPDFSharedBand)},
    {TPDFReplyKind::Text, "text", 0, std::uint64_t{16} << 20},
    {TPDFReplyKind::Damage, "damage", 0, std::uint64_t{64} << 10},
    {TPDFReplyKind::Streams, "stream damage", 0, std::uint64_t{64} << 10},
    {TPDFReplyKind::Notes, "notes", 0, std::uint64_t{64} << 10},
    {TPDFReplyKind::Done, "done", 0, 0},
    {TPDFReplyKind::Failed, "failure", 0, std::uint64_t{16} << 10},
};
static_assert(std::size(kPDFReplyRules) == static_cast<std::size_t>(TPDFReplyKind::Count));
constexpr const TPDFReplyRule& PDFReplyRule(TPDFReplyKind kind) {
    return kPDFReplyRules[static_cast<std::size_t>(kind)];
}
constexpr std::uint32_t PDFReplyBit(TPDFReplyKind kind) { return std::uint32_t{1} << static_cast<unsigned>(kind); }
template <class... K>
constexpr std::uint32_t PDFReplyBits(K... kinds) {
    return (PDFReplyBit(kinds) | ... | 0u);
}

// ------------------------------------------------------------- the requests

enum class TPDFRequestKind : std::int32_t { Bands, PNG, Text, Forget, Open, Count };

// Each request kind and the messages that may answer it (Done and Failed
// answer every one but Forget, which has no answer).
struct TPDFRequestRule {
    TPDFRequestKind kind;
    std::uint32_t answers;
    bool answered;
};
inline constexpr std::uint32_t kPDFPageWords =
    PDFReplyBits(TPDFReplyKind::Damage, TPDFReplyKind::Streams, TPDFReplyKind::Notes);
inline constexpr TPDFRequestRule kPDFRequestRules[] = {
    {TPDFRequestKind::Bands,
     kPDFPageWords | PDFReplyBits(TPDFReplyKind::Begin, TPDFReplyKind::Rows, TPDFReplyKind::Shared), true},
    {TPDFRequestKind::PNG, kPDFPageWords, true},
    {TPDFRequestKind::Text, kPDFPageWords | PDFReplyBit(TPDFReplyKind::Text), true},
    {TPDFRequestKind::Forget, 0, false},
    {TPDFRequestKind::Open, PDFReplyBit(TPDFReplyKind::Text), true},
};
static_assert(std::size(kPDFRequestRules) == static_cast<std::size_t>(TPDFRequestKind::Count));
constexpr const TPDFRequestRule& PDFRequestRule(TPDFRequestKind kind) {
    return kPDFRequestRules[static_cast<std::size_t>(kind)];
}

// A request, followed by its texts: the PNG file's name, then, when the worker is to open the document, its file's
// name and password. A document read from bytes comes as a descriptor.
struct TPDFRequestHead {
    TPDFRequestKind kind = TPDFRequestKind::Bands;
    std::uint32_t serial = 0;  // told back in every message that answers it
    std::int32_t page = 0, order = 0, check = 0;
    std::int32_t nameLength = 0;
    std::int32_t fileLength = -1;  // -1: the worker has the document open already
    // 1: the document's bytes come as a memory file; 2: its file comes as
    // the program's descriptor of it.
    std::int32_t passwordLength = 0, hasBytes = 0;
    double dpi = 0;
    std::int64_t pixelLimit = 0;
    std::int64_t memoryBudget = 0;  // bytes the worker may grow by; 0 no bound
    std::uint64_t document = 0;     // TPDFWorkSource::id
};
// The longest text a request carries.
inline constexpr std::int32_t kPDFMostRequestText = 1 << 20;

// Where a worker finds what it was started with: the requests, the pipe of
// its replies, and the shared area (closed when there is none).
inline constexpr int kPDFRequestFd = 3, kPDFReplyFd = 4, kPDFAreaFd = 5;
inline constexpr const char* kPDFServeArgument = "--serve";

// Writes all n bytes; false when the other end has gone or on an error.
bool PDFWriteAll(int fd, const void* data, std::size_t n);
// Writes all the parts, in order, in as few writes as the system takes;
// false as PDFWriteAll. The parts are used up.
bool PDFWriteAllV(int fd, iovec* parts, int count);

// A process's statm, opened once and read again at its start for each
// reading: opened for each, a page's two readings on either side cost six
// calls into the system where two do. -1 when it cannot be opened.
int PDFOpenStatm(const char* statm);
// Bytes a process holds in memory (statm's resident pages); -1 when unknown.
std::int64_t PDFResidentBytes(int statm);
// statm's field (1: size, 2: resident, ..., 6: data) in pages; -1 when
// unknown.
std::int64_t PDFStatmPages(int statm, int field);
// "too large to render: ..." for a budget of so many bytes; with check,
// "too large to check: ...", the check's own budget run out after the page
// was drawn.
std::string PDFBudgetText(std::int64_t bytes, bool check = false);

// ------------------------------------------------------ the program's reading

// One message read whole and held to its rules. Valid until the reader
// takes more bytes.
struct TPDFReply {
    TPDFReplyKind kind = TPDFReplyKind::Done;
    std::string_view payload;
    // Begin: the page's size. Rows and Shared: the band.
    std::int32_t width = 0, height = 0;
    std::int32_t y0 = 0, count = 0, rowBytes = 0;
    const std::uint8_t* rows = nullptr;  // Rows: the band's first row
    std::uint64_t offset = 0;            // Shared: where its first row lies in the area
    std::int64_t resident = 0;           // Ready
    // Text answering an opening: what the worker found, read whole here.
    std::int32_t pages = 0;
    bool locked = false, encrypted = false;
    std::map<std::string, std::string> information;
};

// Reads a worker's messages for one request at a time. Bytes go where
// Room() says and are counted by Took(); every head is checked against the
// rules before any of its payload is taken, and the buffer grows only with
// what has arrived. Throws EPDFFailure with why when the worker breaks a
// rule.
class TPDFReplyReader {
public:
    TPDFReplyReader();
    ~TPDFReplyReader();
    TPDFReplyReader(const TPDFReplyReader&) = delete;
    TPDFReplyReader& operator=(const TPDFReplyReader&) = delete;

    // The next request's answer: its serial, its kind and the pixels a page
    // may have. Nothing of an earlier answer may remain.
    void Expect(std::uint32_t serial, TPDFRequestKind kind, std::int64_t pixelLimit);
    // Where the next bytes go: never past the message under way.
    std::span<char> Room();
    // n bytes went into Room(); true when they completed a message, which
    // Reply() holds.
    bool Took(std::size_t n);
    const TPDFReply& Reply() const { return fReply; }
    TPDFReply& Reply() { return fReply; }
    // Whether part of a message has arrived.
    bool MidMessage() const { return fHave > 0; }
    // Bytes held for messages, now.
    std::size_t Held() const;

private:
    void CheckHead();
    void Finish();
    void ReadOpened();

    struct TBuffer;
    std::unique_ptr<TBuffer> fBuf;
    TPDFFrameHead fHead;
    std::size_t fHave = 0;  // bytes of the message under way, its head included
    std::uint32_t fSerial = 0;
    TPDFRequestKind fKind = TPDFRequestKind::Bands;
    std::int64_t fPixelLimit = 0;
    std::uint32_t fSeen = 0;  // the kinds seen in this answer
    bool fReadyOnce = false;
    std::int32_t fWidth = 0, fHeight = 0;
    std::int32_t fNextRow = 0;  // the row the next band starts at
    TPDFReply fReply;
};

// ----------------------------------------------- an opening's answer

// What an opening found, the Text that answers it: kPDFOpenedBytes (the
// page count as a 32-bit number, then a byte each for locked and
// encrypted, 0 or 1, then two of nothing), then the document
// information's text strings, as the file stores them: each entry its
// key's length and bytes, then its value's, lengths as 32-bit numbers. The
// worker leaves out what passes the bounds; the program's reader refuses
// an answer that does not keep to them.
inline constexpr std::size_t kPDFOpenedBytes = 8;
inline constexpr std::size_t kPDFMostInformationEntries = 256;
inline constexpr std::size_t kPDFMostInformationKey = 127;
inline constexpr std::size_t kPDFMostInformationBytes = std::size_t{4} << 20;
using TPDFInformation = std::vector<std::pair<std::string, std::string>>;
std::string PDFOpenedBytes(std::int32_t pages, bool locked, bool encrypted, const TPDFInformation& information);

// ------------------------------------------------------- the worker's writing

// The worker's side of the framing: each message's head and payload, held
// to the same rules, written whole, in one write. Texts past their bound
// are cut.
class TPDFReplyWriter {
public:
    explicit TPDFReplyWriter(int fd) : fFd(fd) {}
    void Serial(std::uint32_t serial) { fSerial = serial; }
    // Whether a short text (a page's text, the check's findings, the
    // library's notes) waits to go with the message that follows it: each
    // write wakes the program, and on one processor every wake is two
    // switches between the processes. Only messages that another follows at
    // once are held; the rest go at once, with what was held before them,
    // and a failure or the end of a request is never held.
    void HoldShortTexts(bool hold) { fHold = hold; }
    // False when the program has gone.
    bool Send(TPDFReplyKind kind, std::string_view a, std::string_view b = {});
    bool SendText(TPDFReplyKind kind, std::string_view text);

private:
    int fFd;
    std::uint32_t fSerial = 0;
    bool fHold = false;
    std::string fHeld;  // whole messages not yet written
};

}  // namespace folio::pdf
