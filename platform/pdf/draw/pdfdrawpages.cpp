// Documents read as pages on poppler: rendering in bands, PNG output on
// libpng, page text and the information of quick read-only opens.
#include <poppler/cpp/poppler-global.h>

// The library's own classes, for what its wrapper cannot keep: a renderer
// that lives as long as its document.
#include <Error.h>
#include <ErrorCodes.h>
#include <GfxFont.h>
#include <GfxState.h>
#include <GlobalParams.h>
#include <PDFDoc.h>
#include <Page.h>
#include <SplashOutputDev.h>
#include <Stream.h>
#include <TextOutputDev.h>
#include <goo/gfile.h>
#include <splash/SplashBitmap.h>
#include <splash/SplashFont.h>
#include <splash/SplashPath.h>

#include <fcntl.h>
#include <png.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/pdf/draw/pdfdraw.h"

namespace folio::pdf::draw {

namespace {

constexpr std::int64_t kMaxRenderSide = 65535;
// Pixels of a band, when a page is too large to be drawn in one pass. Small
// bands keep the memory the renderer touches small; each band is a pass over
// the whole page's content, clipped to the band.
constexpr std::int64_t kBandPixels = std::int64_t{1} << 20;

// What poppler said of the page under way. Our own check decodes every
// stream the page draws and tells what of them is damaged; of the
// renderer's words those count as damage that say it left something of
// the page undrawn which that check cannot judge itself: a picture's data
// only it decodes (JBIG2) or under a filter no one knows, a picture whose
// parameters or data it refuses ("Bad image parameters": nothing of the
// picture is drawn), and a font it could not create when text is drawn
// in it (every word in it is lost; the renderer creates a font only to
// draw visible text with it). Everything else it says (fonts substituted,
// glyph names, operators, a rebuilt xref, annotations) is a note for the
// log: the page was drawn as the renderer draws it, and pages of many
// valid documents draw with such words. Errors reach us as text only (the
// wrapper drops their category), so they are told apart by their words.
// The library says them on the thread that draws, so each thread hears
// its own page.
constexpr std::size_t kMostComplaints = 8;
struct TSaid {
    std::string words;
};
struct TComplaints {
    std::vector<TSaid> said;
    bool more = false;
};
// gDamage: a picture's data the renderer could not decode; gRefused: what
// it would not draw at all, each told in a sentence of its own.
thread_local TComplaints gDamage, gRefused, gNotes;
// The longest complaint kept: a name the file gives may be any length.
constexpr std::size_t kComplaintBytes = 200;

bool Contains(std::string_view m, std::string_view mark) { return m.find(mark) != std::string_view::npos; }

// The complaint with every name the file gave emptied (the library quotes
// them: "Unknown filter 'FooDecode'" becomes "Unknown filter ''"), so that
// no name steers what a complaint counts as. A name may hold quotes of its
// own (/a#27#20JBIG2), so everything from the first opening quote to the
// last closing one goes. A quote within a word ("Couldn't") is the
// library's own.
std::string Shape(std::string_view m) {
    auto word = [&](std::size_t i) { return i < m.size() && std::isalnum(static_cast<unsigned char>(m[i])); };
    std::size_t open = std::string_view::npos, close = std::string_view::npos;
    for (std::size_t i = 0; i < m.size(); ++i) {
        if (m[i] != '\'') continue;
        if (open == std::string_view::npos && (i == 0 || !word(i - 1)))
            open = i;
        else if (open != std::string_view::npos && !word(i + 1))
            close = i;
    }
    if (open == std::string_view::npos || close == std::string_view::npos) return std::string(m);
    return std::string(m.substr(0, open + 1)) + std::string(m.substr(close));
}

// Whether the complaint says the renderer could not decode a picture's data
// that only it decodes: the JBIG2 decoder's words (most name JBIG2; these do
// not), and a filter it does not know.
bool Undecoded(std::string_view message) {
    const std::string shape = Shape(message);
    const std::string_view m(shape);
    static constexpr std::string_view kMarks[] = {"JBIG2",
                                                  "extraneous byte",
                                                  "segment handler",
                                                  "readGenericBitmap",
                                                  "readGenericRefinementRegionSeg",
                                                  "readSymbolDictSeg",
                                                  "readTextRegion",
                                                  "collBitmap",
                                                  "Bad pattern bitmap",
                                                  "Invalid symbol bitmap height",
                                                  "Unknown filter ''",
                                                  "Bad filter name"};
    // A /Filter that is no name leaves the stream undecoded; a /Length
    // missing or wrong is one the reader recovers from, and our check
    // decodes the data it finds. The quotes are the library's own: the
    // words are taken whole.
    if (message == "Bad 'Filter' attribute in stream") return true;
    return std::any_of(std::begin(kMarks), std::end(kMarks), [&](std::string_view mark) { return Contains(m, mark); });
}

void Keep(TComplaints& into, std::string_view m) {
    std::string said(m.substr(0, kComplaintBytes));
    if (m.size() > kComplaintBytes) said += "...";
    // A picture drawn in many bands says the same each time.
    if (std::any_of(into.said.begin(), into.said.end(), [&](const TSaid& s) { return s.words == said; })) return;
    if (into.said.size() < kMostComplaints)
        into.said.push_back({std::move(said)});
    else
        into.more = true;
}

bool FontNotCreated(std::string_view shape) { return Contains(shape, "Couldn't create a font for ''"); }
bool PictureRefused(std::string_view shape) { return Contains(shape, "Bad image parameters"); }

// font: as the page's resources name it ("/F1 (4 0 R)"). anotherFace: the
// renderer drew its text in a face of the system's instead, as it does for
// a simple font; a composite font's text it draws as nothing.
std::string FontRefused(std::string_view font, bool anotherFace) {
    return "the font " + std::string(font) +
           " cannot be used: " + (anotherFace ? "its text is drawn in another face" : "its text is not drawn");
}

// The font the renderer is drawing text with: it makes a font when it first
// draws a character of it, which is when it says it cannot.
const GfxFont* gDrawnFont = nullptr;

// A font as the resources the renderer took it from name it: "/F1 (4 0 R)"
// (its tag is the name it has there).
std::string FontName(const GfxFont& f) {
    std::string name = "/" + f.getTag().substr(0, kComplaintBytes);
    if (const Ref* r = f.getID(); r != nullptr && r->num >= 0)
        name += " (" + std::to_string(r->num) + " " + std::to_string(r->gen) + " R)";
    return name;
}

// picture: as the resources it is drawn with name it, or empty when that is
// not known.
std::string PictureNotDrawn(std::string_view picture) {
    return (picture.empty() ? std::string("a picture on the page") : "the picture " + std::string(picture)) +
           " is not drawn: the renderer refuses its parameters or data (\"Bad image parameters\")";
}

// What the renderer refused to draw, told as the page's damage; empty when
// the complaint says no such thing. name: the name the complaint quotes.
std::string Refused(std::string_view shape, std::string_view name) {
    if (PictureRefused(shape)) return PictureNotDrawn({});
    if (!FontNotCreated(shape)) return {};
    // It says so while it draws a character of the font (gDrawnFont): a
    // simple font's text it then draws in a face of the system's.
    if (gDrawnFont != nullptr) return FontRefused(FontName(*gDrawnFont), !gDrawnFont->isCIDFont());
    return FontRefused(name.empty() ? std::string("(no name)") : "'" + std::string(name) + "'", false);
}

// The name a complaint quotes (between its first and last quotes), as Shape
// empties it.
std::string_view Quoted(std::string_view m) {
    const std::string shape = Shape(m);
    if (shape.size() == m.size()) return {};
    const std::size_t open = shape.find("''");
    if (open == std::string::npos) return {};
    const std::size_t taken = m.size() - shape.size();
    return m.substr(open + 1, taken);
}

void Hear(std::string_view m) {
    const std::string shape = Shape(m);
    const std::string_view name = Quoted(m).substr(0, kComplaintBytes);
    const std::string refused = Refused(shape, name);
    if (!refused.empty())
        Keep(gRefused, refused);
    else
        Keep(Undecoded(m) ? gDamage : gNotes, m);
}

// What the wrapper says: "error (398): Bad block header in flate stream".
// The offset is the reader's, of no use to whoever reads the log.
void HearPoppler(const std::string& message, void*) {
    std::string_view m(message);
    if (const std::size_t colon = m.find(": "); m.substr(0, 5) == "error" && colon != std::string_view::npos)
        m.remove_prefix(colon + 2);
    Hear(m);
}

// What the library says, heard where it says it, without the offset.
void HearLibrary(ErrorCategory, Goffset, const char* message) { Hear(message != nullptr ? message : ""); }

std::string Told(const TComplaints& c) {
    std::string words;
    for (const TSaid& s : c.said) words += (words.empty() ? "" : "; ") + s.words;
    if (c.more) words += "; and more";
    return words;
}

// The glyphs of a page the font engine could not make, by the font as the
// resources name it: the renderer leaves each such character undrawn
// without a word. gGlyphsMade: those it could, asked once a page.
thread_local std::map<std::string, std::set<int>> gGlyphless;
thread_local std::set<std::tuple<const void*, int, int>> gGlyphsMade;

// The library's settings, made once for the module's life and never
// undone: its documents read them, and undoing them would also undo the
// complaints' destination. Kept, they also keep the tables the library
// reads from its data files (glyph names, character maps), which would
// otherwise go with the last document: a worker reads them once instead of
// once for every document it is lent.
void SilencePoppler() {
    static const bool once = [] {
        new GlobalParamsIniter(HearLibrary);
        setErrorCallback(HearLibrary);
        poppler::set_debug_error_function(HearPoppler, nullptr);
        return true;
    }();
    (void)once;
}

// The complaints are the page's from here on.
void BeginPage() {
    gDamage = {};
    gRefused = {};
    gNotes = {};
    gGlyphless.clear();
    gGlyphsMade.clear();
}

// The text device's UTF-8 made valid: a character map may name a lone
// surrogate or a value past U+10FFFF, which it codes as it stands; each
// byte that begins no valid sequence becomes U+FFFD.
std::string ValidUtf8(const std::string& in) {
    std::string out;
    out.reserve(in.size());
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(in[i]); };
    for (std::size_t i = 0; i < in.size();) {
        const unsigned char c = byte(i);
        const std::size_t len = c < 0x80 ? 1 : c < 0xC2 ? 0 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : c < 0xF5 ? 4 : 0;
        bool ok = len != 0 && len <= in.size() - i;
        for (std::size_t k = 1; ok && k < len; ++k) ok = (byte(i + k) & 0xC0) == 0x80;
        // The second byte's range rules out overlong forms, surrogates and
        // values past U+10FFFF.
        const unsigned char second = ok && len > 2 ? byte(i + 1) : 0x80;
        ok = ok && !(c == 0xE0 && second < 0xA0) && !(c == 0xED && second > 0x9F) && !(c == 0xF0 && second < 0x90) &&
             !(c == 0xF4 && second > 0x8F);
        if (ok) {
            out.append(in, i, len);
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

// What the renderer read of the file, from the document's opening to its
// close, that no check has taken yet: the objects whose stream data it
// opened, by where each object starts, in the order first read. What it
// reads as the document opens (an object stream holding the catalog and the
// pages), for a page drawn with no check (the preview), or for the page
// under way all belongs here; each check takes all of it, so the first
// page checked also checks what was read before it, and nothing read goes
// unchecked whatever led the renderer there. A stream read again for a
// later page is noted again, and that page told what its check found (the
// check keeps it once per document). A read the renderer later serves from
// a cache of its own (fonts, colour spaces, forms, object streams) was
// checked with its first read: a new cache in front of the file needs no
// more, as long as it is filled through this document's file.
struct TReads {
    std::vector<Goffset> at;
    std::unordered_set<Goffset> seen;
    // The object each stream's data that were opened belong to, by where
    // the data start.
    std::unordered_map<Goffset, Goffset> objectOfData;
    // Pictures as the renderer's decoder delivered them, short or whole: by
    // the object whose data they are (-1: not known), inline or not, with
    // the rows given (all of them when whole). Short wins over whole.
    struct TDelivered {
        std::int64_t given = 0, rows = 0;
    };
    std::map<std::pair<Goffset, bool>, TDelivered> delivered;
    void Note(Goffset object, Goffset data) {
        objectOfData[data] = object;
        if (seen.insert(object).second) at.push_back(object);
    }
    void Delivered(Goffset data, bool inlined, std::int64_t given, std::int64_t rows) {
        auto it = objectOfData.find(data);
        const Goffset object = it != objectOfData.end() ? it->second : -1;
        const auto [slot, added] = delivered.try_emplace({object, inlined}, TDelivered{given, rows});
        if (!added && given < slot->second.given) slot->second.given = given;
    }
};

// The file as the renderer reads it. Each object is parsed from a
// sub-stream that starts where the cross-reference table says the object
// does, and a stream's data are a sub-stream of that one: opening those
// data (every filter chain opens its source) notes the object.
class TNotedStream final : public FileStream {
public:
    TNotedStream(GooFile* file, Goffset start, bool limited, Goffset length, Object&& dict, TReads* reads,
                 Goffset object)
        : FileStream(file, start, limited, length, std::move(dict)),
          fFile(file),
          fLimited(limited),
          fReads(reads),
          fObject(object) {}
    BaseStream* copy() override {
        return new TNotedStream(fFile, getStart(), fLimited, length, dict.copy(), fReads, fObject);
    }
    Stream* makeSubStream(Goffset start, bool limited, Goffset length, Object&& dict) override {
        const Goffset object = dict.isDict() ? getStart() : -1;
        return new TNotedStream(fFile, start, limited, length, std::move(dict), fReads, object);
    }
    void reset() override {
        if (fObject >= 0) fReads->Note(fObject, getStart());
        FileStream::reset();
    }

private:
    GooFile* fFile;
    bool fLimited;
    TReads* fReads;
    Goffset fObject;
};

// A document as the module holds it: the library's own, which draws its
// pages with one renderer kept from band to band and page to page (its
// fonts loaded once, its bitmap reused) and reads their text.
struct TDrawDocument {
    std::unique_ptr<GooFile> source;  // outlives doc, which reads it
    TReads reads;
    std::unique_ptr<PDFDoc> doc;
    std::unique_ptr<SplashOutputDev> renderer;
    TPDFRowOrder rendererOrder = TPDFRowOrder::BGR;
    ~TDrawDocument() {
        // The renderer holds the document's fonts, the document the file.
        renderer.reset();
        doc.reset();
    }
};

TDrawDocument& Doc(void* handle) { return *static_cast<TDrawDocument*>(handle); }

// d's document read from source through a noted stream; null when it is not
// a readable PDF (a document whose password does not open it is readable,
// and locked).
void* Opened(std::unique_ptr<TDrawDocument> d, std::unique_ptr<GooFile> source, const std::string& password) {
    if (source == nullptr) return nullptr;
    d->source = std::move(source);
    auto* str = new TNotedStream(d->source.get(), 0, false, d->source->size(), Object(objNull), &d->reads, -1);
    d->doc = std::make_unique<PDFDoc>(str, GooString(password.c_str()), GooString(password.c_str()));
    if (!d->doc->isOk() && d->doc->getErrorCode() != errEncrypted) return nullptr;
    return d.release();
}

// The object number and generation of the object that starts at offset, as
// its header ("12 0 obj") gives them: the renderer found the object there
// by that number, the header checked against it.
bool ObjectAt(GooFile& file, Goffset offset, TPDFObjectId& id) {
    char head[64];
    const int n = file.read(head, sizeof head, offset);
    if (n <= 0) return false;
    std::string_view h(head, static_cast<std::size_t>(n));
    auto white = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; };
    std::size_t i = 0;
    auto number = [&](int& v) {
        while (i < h.size() && white(h[i])) ++i;
        const auto r = std::from_chars(h.data() + i, h.data() + h.size(), v);
        if (r.ec != std::errc() || v < 0) return false;
        i = static_cast<std::size_t>(r.ptr - h.data());
        return true;
    };
    if (!number(id.num) || !number(id.gen)) return false;
    while (i < h.size() && white(h[i])) ++i;
    return h.substr(i, 3) == "obj";
}

// Whether the font engine makes the glyph of code in the renderer's current
// font, as the renderer asks it to while it draws the character: its
// outline, which every way of drawing the glyph starts from. The engine
// alone decides: a glyph it loads is a glyph, empty or not (a space, a
// placeholder .notdef, the glyphs of a text layer meant to show nothing);
// one it cannot load the renderer leaves undrawn without a word. Its bitmap
// is not asked: at a small size a glyph with ink may have none, and the
// renderer draws it so at any size.
// The library keeps the type information of its font class to itself, so
// the undefined-behaviour checker's look at the object's type before the
// call would find nothing to link to.
#if defined(__clang__)
__attribute__((no_sanitize("vptr")))
#endif
bool GlyphMade(SplashFont& font, const GfxFont& drawn, CharCode code) {
    std::unique_ptr<SplashPath> path(font.getGlyphPath(static_cast<int>(code)));
    // Only a program the file holds is judged: a face of the system's drawn
    // in place of a font lacks glyphs of its own accord.
    Ref embedded{};
    return path != nullptr || !drawn.getEmbeddedFontID(&embedded);
}

// A picture's data as the renderer's own decoder hands them to the image
// code: what it delivered, against what the picture's size needs, decides
// whether the picture was drawn whole. A decoder that stops early (a JPEG
// cut inside its last rows or missing its end marker, which the renderer's
// JPEG reader gives up on, a progressive one drawn not at all) leaves the
// rest of the picture white, whatever another decoder makes of the same
// bytes. Only an end met before the rows the size needs counts: a picture
// the renderer does not read to its end (clipped away) ended nowhere.
class TDeliveredStream final : public Stream {
public:
    TDeliveredStream(Stream* inner, std::int64_t rowBytes, std::int64_t rows)
        : fIn(inner), fRowBytes(std::max<std::int64_t>(rowBytes, 1)) {
        // Past this the renderer refuses the picture before reading it.
        const std::int64_t most = std::numeric_limits<std::int64_t>::max() / fRowBytes;
        fNeed = rowBytes > 0 ? fRowBytes * std::clamp<std::int64_t>(rows, 0, most) : 0;
    }
    // Rows whole when the decoder ended early, or -1 when it never did.
    std::int64_t RowsAtEnd() const { return fEndedAt < 0 ? -1 : fEndedAt / fRowBytes; }
    // Whether every row the size needs was delivered.
    bool Whole() const { return fNeed > 0 && std::max(fMost, fDelivered) >= fNeed && fEndedAt < 0; }
    std::int64_t Rows() const { return fNeed / fRowBytes; }

    StreamKind getKind() const override { return fIn->getKind(); }
    void reset() override {
        fMost = std::max(fMost, fDelivered);
        fDelivered = 0;
        fIn->reset();
    }
    void close() override { fIn->close(); }
    int getChar() override {
        const int c = fIn->getChar();
        if (c == EOF)
            Ended();
        else
            ++fDelivered;
        return c;
    }
    int lookChar() override { return fIn->lookChar(); }
    int getRawChar() override { return fIn->getRawChar(); }
    void getRawChars(int nChars, int* buffer) override { fIn->getRawChars(nChars, buffer); }
    int getUnfilteredChar() override { return fIn->getUnfilteredChar(); }
    void unfilteredReset() override { fIn->unfilteredReset(); }
    Goffset getPos() override { return fIn->getPos(); }
    void setPos(Goffset pos, int dir) override { fIn->setPos(pos, dir); }
    GooString* getPSFilter(int psLevel, const char* indent) override { return fIn->getPSFilter(psLevel, indent); }
    bool isBinary(bool last) const override { return fIn->isBinary(last); }
    BaseStream* getBaseStream() override { return fIn->getBaseStream(); }
    Stream* getUndecodedStream() override { return fIn->getUndecodedStream(); }
    Dict* getDict() override { return fIn->getDict(); }
    Object* getDictObject() override { return fIn->getDictObject(); }
    void getImageParams(int* bits, StreamColorSpaceMode* mode) override { fIn->getImageParams(bits, mode); }
    Stream* getNextStream() const override { return fIn; }

private:
    bool hasGetChars() override { return true; }
    int getChars(int nChars, unsigned char* buffer) override {
        const int got = fIn->doGetChars(nChars, buffer);
        if (got > 0) fDelivered += got;
        if (got < nChars) Ended();
        return std::max(got, 0);
    }
    void Ended() {
        if (fDelivered < fNeed && fEndedAt < 0) fEndedAt = fDelivered;
    }

    Stream* fIn;
    std::int64_t fRowBytes, fNeed = 0;
    std::int64_t fDelivered = 0, fEndedAt = -1;
    std::int64_t fMost = 0;  // the most delivered between two resets, before this one
};

// The picture's data as the renderer is about to read them, counted; what
// they lacked goes into the document's reads once the drawing call
// returns, by the object whose data they are, for the page's check to
// tell by the picture's name.
class TDelivery {
public:
    TDelivery(TReads& reads, Stream* str, int width, int height, int comps, int bits, bool inlined)
        : fReads(reads), fInlined(inlined) {
        if (str == nullptr) return;
        const std::int64_t row = (std::int64_t{std::max(width, 0)} * std::max(comps, 0) * std::max(bits, 0) + 7) / 8;
        BaseStream* base = str->getBaseStream();
        fData = base != nullptr ? base->getStart() : -1;
        fCounted = std::make_unique<TDeliveredStream>(str, row, height);
    }
    TDelivery(const TDelivery&) = delete;
    TDelivery& operator=(const TDelivery&) = delete;
    ~TDelivery() {
        if (fCounted == nullptr) return;
        const std::int64_t given = fCounted->RowsAtEnd();
        if (given >= 0)
            fReads.Delivered(fData, fInlined, given, fCounted->Rows());
        else if (fCounted->Whole())
            fReads.Delivered(fData, fInlined, fCounted->Rows(), fCounted->Rows());
    }
    Stream* Counted() { return fCounted.get(); }

private:
    TReads& fReads;
    bool fInlined;
    Goffset fData = -1;
    std::unique_ptr<TDeliveredStream> fCounted;
};

// The library's renderer, which tells which font it draws a character with
// while it does (gDrawnFont), and notes each glyph of a page the font
// engine cannot make.
class TRenderer final : public SplashOutputDev {
public:
    TRenderer(TReads& reads, SplashColorMode mode, int rowPad, bool reverseVideo, SplashColorPtr paper,
              bool bitmapTopDown, SplashThinLineMode thinLineMode)
        : SplashOutputDev(mode, rowPad, reverseVideo, paper, bitmapTopDown, thinLineMode), fReads(reads) {}
    void drawChar(GfxState* state, double x, double y, double dx, double dy, double originX, double originY,
                  CharCode code, int nBytes, const Unicode* u, int uLen) override {
        const GfxFont* drawn = state->getFont().get();
        struct TDrawing {
            explicit TDrawing(const GfxFont* f) { gDrawnFont = f; }
            ~TDrawing() { gDrawnFont = nullptr; }
        } drawing(drawn);
        SplashOutputDev::drawChar(state, x, y, dx, dy, originX, originY, code, nBytes, u, uLen);
        // Invisible text draws no glyph.
        const int render = state->getRender();
        SplashFont* font = getCurrentFont();
        if (render == 3 || drawn == nullptr || drawn->getType() == fontType3) return;
        if (font == nullptr) {
            // The renderer made no font of it, mostly without a word: none
            // of its text is drawn. Text over ten inches high it leaves
            // undrawn by design.
            if (state->getTransformedFontSize() <= 10 * (state->getHDPI() + state->getVDPI()))
                Keep(gRefused, FontRefused(FontName(*drawn), false));
            return;
        }
        const Ref* ref = drawn->getID();
        const auto key =
            std::make_tuple(static_cast<const void*>(font), ref != nullptr ? ref->num : -1, static_cast<int>(code));
        if (gGlyphsMade.count(key) > 0) return;
        if (GlyphMade(*font, *drawn, code))
            gGlyphsMade.insert(key);
        else
            gGlyphless[FontName(*drawn)].insert(static_cast<int>(code));
    }

    // Every picture's data reach the image code through a count of what the
    // renderer's decoder delivered (TDelivery).
    void drawImageMask(GfxState* state, Object* ref, Stream* str, int width, int height, bool invert, bool interpolate,
                       bool inlineImg) override {
        TDelivery d(fReads, str, width, height, 1, 1, inlineImg);
        SplashOutputDev::drawImageMask(state, ref, d.Counted(), width, height, invert, interpolate, inlineImg);
    }
    void setSoftMaskFromImageMask(GfxState* state, Object* ref, Stream* str, int width, int height, bool invert,
                                  bool inlineImg, double* baseMatrix) override {
        TDelivery d(fReads, str, width, height, 1, 1, inlineImg);
        SplashOutputDev::setSoftMaskFromImageMask(state, ref, d.Counted(), width, height, invert, inlineImg,
                                                  baseMatrix);
    }
    void drawImage(GfxState* state, Object* ref, Stream* str, int width, int height, GfxImageColorMap* colorMap,
                   bool interpolate, const int* maskColors, bool inlineImg) override {
        TDelivery d(fReads, str, width, height, colorMap->getNumPixelComps(), colorMap->getBits(), inlineImg);
        SplashOutputDev::drawImage(state, ref, d.Counted(), width, height, colorMap, interpolate, maskColors,
                                   inlineImg);
    }
    void drawMaskedImage(GfxState* state, Object* ref, Stream* str, int width, int height, GfxImageColorMap* colorMap,
                         bool interpolate, Stream* maskStr, int maskWidth, int maskHeight, bool maskInvert,
                         bool maskInterpolate) override {
        TDelivery d(fReads, str, width, height, colorMap->getNumPixelComps(), colorMap->getBits(), false);
        TDelivery m(fReads, maskStr, maskWidth, maskHeight, 1, 1, false);
        SplashOutputDev::drawMaskedImage(state, ref, d.Counted(), width, height, colorMap, interpolate, m.Counted(),
                                         maskWidth, maskHeight, maskInvert, maskInterpolate);
    }
    void drawSoftMaskedImage(GfxState* state, Object* ref, Stream* str, int width, int height,
                             GfxImageColorMap* colorMap, bool interpolate, Stream* maskStr, int maskWidth,
                             int maskHeight, GfxImageColorMap* maskColorMap, bool maskInterpolate) override {
        TDelivery d(fReads, str, width, height, colorMap->getNumPixelComps(), colorMap->getBits(), false);
        TDelivery m(fReads, maskStr, maskWidth, maskHeight, maskColorMap->getNumPixelComps(), maskColorMap->getBits(),
                    false);
        SplashOutputDev::drawSoftMaskedImage(state, ref, d.Counted(), width, height, colorMap, interpolate, m.Counted(),
                                             maskWidth, maskHeight, maskColorMap, maskInterpolate);
    }

private:
    TReads& fReads;
};

// The renderer of d's pages in the byte order asked for: antialiased shapes
// and text on white paper, with the bitmap's rows 4-byte aligned.
SplashOutputDev& Renderer(TDrawDocument& d, TPDFRowOrder order) {
    if (d.renderer != nullptr && d.rendererOrder == order) return *d.renderer;
    d.renderer.reset();
    SplashColor paper = {0xFF, 0xFF, 0xFF, 0xFF};
    // In the byte order the caller keeps: no pass over the pixels to reorder
    // them, and a quarter less memory than 32-bit words.
    auto out = std::make_unique<TRenderer>(d.reads, order == TPDFRowOrder::RGB ? splashModeRGB8 : splashModeBGR8, 4,
                                           false, paper, true, splashThinLineDefault);
    out->setFontAntialias(true);
    out->setVectorAntialias(true);
    out->setFreeTypeHinting(false, false);
    out->startDoc(d.doc.get());
    d.renderer = std::move(out);
    d.rendererOrder = order;
    return *d.renderer;
}

// ---- PNG output. libpng reports errors by longjmp; every call that may
// raise one sits in a function of its own with no C++ object alive, and
// returns false instead.

struct TPNGOut {
    FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
};

void PNGError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PNGWarning(png_structp, png_const_charp) {}

bool PNGStart(TPNGOut& o, int width, int height, double dpi) {
    if (setjmp(png_jmpbuf(o.png))) return false;
    png_init_io(o.png, o.file);
    png_set_compression_level(o.png, Z_BEST_SPEED);
    png_set_IHDR(o.png, o.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    const auto ppm = static_cast<png_uint_32>(std::lround(dpi / 0.0254));
    png_set_pHYs(o.png, o.info, ppm, ppm, PNG_RESOLUTION_METER);
    png_write_info(o.png, o.info);
    return true;
}

bool PNGRow(TPNGOut& o, const std::uint8_t* row) {
    if (setjmp(png_jmpbuf(o.png))) return false;
    png_write_row(o.png, row);
    return true;
}

bool PNGEnd(TPNGOut& o) {
    if (setjmp(png_jmpbuf(o.png))) return false;
    png_write_end(o.png, o.info);
    return true;
}

class TPNGWriter {
public:
    TPNGWriter(const std::string& fileName, int width, int height, double dpi) : fName(fileName) {
        fOut.file = std::fopen(fileName.c_str(), "wb");
        PDFRequire(fOut.file != nullptr, "cannot create the image file");
        fOut.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PNGError, PNGWarning);
        if (fOut.png != nullptr) fOut.info = png_create_info_struct(fOut.png);
        PDFRequire(fOut.info != nullptr, "out of memory for the image file");
        PDFRequire(PNGStart(fOut, width, height, dpi), "cannot write the image file");
    }
    ~TPNGWriter() {
        if (fOut.png != nullptr) png_destroy_write_struct(&fOut.png, fOut.info != nullptr ? &fOut.info : nullptr);
        if (fOut.file != nullptr) std::fclose(fOut.file);
        if (!fDone) {
            std::error_code ec;
            std::filesystem::remove(fName, ec);
        }
    }
    void Row(const std::uint8_t* rgb) { PDFRequire(PNGRow(fOut, rgb), "cannot write the image file"); }
    void Finish() {
        PDFRequire(PNGEnd(fOut), "cannot write the image file");
        png_destroy_write_struct(&fOut.png, &fOut.info);
        const bool closed = std::fclose(fOut.file) == 0;
        fOut.file = nullptr;
        PDFRequire(closed, "cannot write the image file");
        fDone = true;
    }

private:
    std::string fName;
    TPNGOut fOut;
    bool fDone = false;
};

}  // namespace

void* OpenFile(const std::string& fileName, const std::string& password, int fd) {
    SilencePoppler();
    auto d = std::make_unique<TDrawDocument>();
    // Through the caller's descriptor when it has one: the file it checked
    // is the one drawn, whatever the name leads to now.
    std::unique_ptr<GooFile> source;
    if (fd >= 0) {
        const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (own >= 0) source = GooFile::open(own);
    } else {
        source = GooFile::open(fileName);
    }
    return Opened(std::move(d), std::move(source), password);
}

void* OpenBytes(const std::string& bytes) {
    SilencePoppler();
    PDFRequire(bytes.size() < static_cast<std::size_t>(std::numeric_limits<int>::max()),
               "the document is too large to render");
    if (bytes.empty()) return nullptr;
    // A memory file of them, read as a file is, so that what the renderer
    // reads is noted the same way.
    const int fd = ::memfd_create("folio-pdf-drawn", MFD_CLOEXEC);
    if (fd < 0) PDFFail(std::string("the document cannot be held: ") + std::strerror(errno));
    std::unique_ptr<GooFile> source = GooFile::open(fd);
    std::size_t have = 0;
    while (have < bytes.size()) {
        const ssize_t w = ::pwrite(fd, bytes.data() + have, bytes.size() - have, static_cast<off_t>(have));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) PDFFail(std::string("the document cannot be held: ") + std::strerror(errno));
        have += static_cast<std::size_t>(w);
    }
    auto d = std::make_unique<TDrawDocument>();
    return Opened(std::move(d), std::move(source), std::string());
}

void CloseDocument(void* doc) { delete static_cast<TDrawDocument*>(doc); }
int PageCount(void* doc) { return Doc(doc).doc->getNumPages(); }
// The trailer names an encryption dictionary, whether or not the renderer
// can decrypt by it.
bool NamesEncryption(PDFDoc& d) {
    const Object* trailer = d.getXRef()->getTrailerDict();
    return trailer != nullptr && trailer->isDict() && !trailer->dictLookupNF("Encrypt").isNull();
}
// Its strings and streams are not encrypted unless they say so (/StmF and
// /StrF /Identity, or none named): read as plain, as the renderer reads it.
// A stream that names a filter of its own the program finds with qpdf.
bool PlainByDefault(PDFDoc& d) {
    const Object enc = d.getXRef()->getTrailerDict()->dictLookup("Encrypt");
    if (!enc.isDict()) return false;
    const Object v = enc.dictLookup("V");
    if (!v.isInt() || v.getInt() < 4) return false;
    for (const char* key : {"StmF", "StrF"}) {
        const Object filter = enc.dictLookup(key);
        if (!filter.isNull() && !filter.isName("Identity")) return false;
    }
    return true;
}
// Locked too when the renderer would read an encrypted file as plain where
// it is not: it decrypts by one filter only, and takes a file whose strings
// and streams have filters of their own for one not encrypted. The program
// has such a file read by qpdf, which decrypts each part by its own filter.
bool Locked(void* doc) {
    PDFDoc& d = *Doc(doc).doc;
    return d.getErrorCode() == errEncrypted || (!d.isEncrypted() && NamesEncryption(d) && !PlainByDefault(d));
}
bool Encrypted(void* doc) {
    PDFDoc& d = *Doc(doc).doc;
    return d.isEncrypted() || NamesEncryption(d);
}

std::vector<std::pair<std::string, std::string>> Information(void* doc) {
    // From the document the renderer opened: the wrapper would read the
    // file a second time, and takes a text without a byte-order mark for
    // Latin-1, not for the format's own encoding.
    std::vector<std::pair<std::string, std::string>> entries;
    const Object info = Doc(doc).doc->getDocInfo();
    if (!info.isDict()) return entries;
    // The first entries only: each value may be an object to fetch, and the
    // answer takes a few hundred.
    for (int i = 0; i < info.dictGetLength() && i < 4096; ++i) {
        const Object value = info.dictGetVal(i);
        if (value.isString()) entries.emplace_back(info.dictGetKey(i), value.getString()->toStr());
    }
    return entries;
}

std::string PageDamage() {
    const std::string pictures = Told(gDamage);
    std::string said = pictures.empty() ? std::string() : "a picture on the page is damaged: " + pictures;
    auto add = [&](const std::string& words) {
        if (!words.empty()) said += (said.empty() ? "" : "; ") + words;
    };
    add(Told(gRefused));
    for (const auto& [font, codes] : gGlyphless)
        add("the font " + font + " cannot be used: the font engine cannot make " +
            (codes.size() == 1 ? std::string("1 glyph") : std::to_string(codes.size()) + " glyphs") +
            " the page draws, which are not drawn");
    return said;
}

std::vector<TPDFObjectId> PageReads(void* handle) {
    TDrawDocument& d = Doc(handle);
    std::vector<TPDFObjectId> ids;
    ids.reserve(d.reads.at.size());
    for (const Goffset at : d.reads.at) {
        TPDFObjectId id;
        // An object the renderer found where no header names it cannot be
        // checked: it is told by where it starts, and the page is damaged.
        if (!ObjectAt(*d.source, at, id)) id = {-1, 0, at};
        id.at = at;
        ids.push_back(id);
    }
    // The pictures drawn short, with the objects their data are (read now
    // or on a page before); an inline picture by its content stream; and
    // those drawn whole, with the objects read now.
    std::unordered_map<Goffset, std::size_t> readAt;
    for (std::size_t i = 0; i < ids.size(); ++i)
        if (ids[i].num >= 0) readAt.emplace(ids[i].at, i);
    for (const auto& [key, s] : d.reads.delivered) {
        const auto [object, inlined] = key;
        const bool whole = s.given >= s.rows;
        const auto found = inlined ? readAt.end() : readAt.find(object);
        if (found == readAt.end() && whole) continue;
        const std::size_t i = found != readAt.end() ? found->second : ids.size();
        if (i == ids.size()) {
            TPDFObjectId id;
            if (inlined)
                id = {kPDFInlinePicture, 0, object};
            else if (object < 0 || !ObjectAt(*d.source, object, id))
                id = {-1, 0, object};
            id.at = object;
            ids.push_back(id);
        }
        ids[i].given = s.given;
        ids[i].rows = s.rows;
    }
    d.reads = {};
    return ids;
}

std::string PageNotes() { return Told(gNotes); }

std::string PageText(void* doc, int pageIndex) {
    // Read by the renderer's own text device on the document it draws,
    // through its noted stream: what the text needs (content streams, fonts,
    // their encodings and character maps) is what the page's check is of,
    // and no picture is drawn for it.
    BeginPage();
    TDrawDocument& d = Doc(doc);
    PDFRequire(pageIndex >= 0 && pageIndex < d.doc->getNumPages(), "page out of range");
    Page* page = d.doc->getCatalog()->getPage(pageIndex + 1);
    PDFRequire(page != nullptr, "the page cannot be read");
    // Laid out as it stands on the page, as the library's own text tool
    // lays it out, each page ending in a form feed.
    std::string text;
    const TextOutputFunc append = [](void* stream, const char* bytes, int length) {
        if (length > 0) static_cast<std::string*>(stream)->append(bytes, static_cast<std::size_t>(length));
    };
    TextOutputDev device(append, &text, true, 0, false);
    PDFRequire(device.isOk(), "the page's text cannot be read");
    d.doc->displayPage(&device, pageIndex + 1, 72, 72, 0, false, true, false);
    return ValidUtf8(text);
}

void RenderBands(void* handle, int pageIndex, double dpi, std::int64_t pixelLimit, std::int64_t onePassBytes,
                 TPDFRowOrder order, const TPDFBandStart& begin, const TPDFBandRows& rows) {
    BeginPage();
    TDrawDocument& d = Doc(handle);
    PDFRequire(std::isfinite(dpi) && dpi > 0, "the resolution must be above 0");
    PDFRequire(pageIndex >= 0 && pageIndex < d.doc->getNumPages(), "page out of range");
    Page* page = d.doc->getCatalog()->getPage(pageIndex + 1);
    PDFRequire(page != nullptr, "the page cannot be read");
    const PDFRectangle* box = page->getCropBox();
    double wpt = std::fabs(box->x2 - box->x1), hpt = std::fabs(box->y2 - box->y1);
    // The crop box is given unturned; the image shows the page turned.
    if (const int turned = page->getRotate(); turned == 90 || turned == 270) std::swap(wpt, hpt);
    const double wpx = std::ceil(wpt * dpi / 72.0 - 1e-6), hpx = std::ceil(hpt * dpi / 72.0 - 1e-6);
    PDFRequire(wpx >= 1 && hpx >= 1, "the page is empty");
    PDFRequire(wpx <= kMaxRenderSide && hpx <= kMaxRenderSide, "the rendered page would be too large");
    PDFRequire(wpx * hpx <= static_cast<double>(pixelLimit), "the rendered page would be too large");
    const int width = static_cast<int>(wpx), height = static_cast<int>(hpx);
    begin(width, height);

    SplashOutputDev& renderer = Renderer(d, order);
    // Drawn whole where it may be: a band's edge is a clip of its own, and
    // each band draws again every glyph and scales again every picture that
    // reaches into it.
    // Its colour rows, 4-byte aligned, and a byte of coverage a pixel.
    const std::int64_t bitmapBytes = (((std::int64_t{width} * 3 + 3) & ~std::int64_t{3}) + width) * height;
    const int band =
        bitmapBytes <= onePassBytes ? height : static_cast<int>(std::max<std::int64_t>(1, kBandPixels / width));
    // On the document's own cross-reference table, as the renderer's own
    // tools draw: a copy for each band would cost as much as the document
    // has objects, and only threads drawing one document at once need one.
    for (int y = 0; y < height; y += band) {
        const int n = std::min(band, height - y);
        d.doc->displayPageSlice(&renderer, pageIndex + 1, dpi, dpi, 0, false, true, false, 0, y, width, n, nullptr,
                                nullptr, nullptr, nullptr, false);
        SplashBitmap* bitmap = renderer.getBitmap();
        PDFRequire(bitmap != nullptr && bitmap->getDataPtr() != nullptr && bitmap->getWidth() == width &&
                       bitmap->getHeight() == n,
                   "the page could not be rendered");
        rows(y, n, bitmap->getDataPtr(), bitmap->getRowSize());
    }
}

void RenderPNG(void* doc, int pageIndex, double dpi, std::int64_t limit, std::int64_t onePassBytes,
               const std::string& fileName) {
    std::unique_ptr<TPNGWriter> png;
    RenderBands(
        doc, pageIndex, dpi, limit, onePassBytes, TPDFRowOrder::RGB,
        [&](int w, int h) { png = std::make_unique<TPNGWriter>(fileName, w, h, dpi); },
        [&](int, int n, const std::uint8_t* rgb, int stride) {
            for (int r = 0; r < n; ++r) png->Row(rgb + static_cast<std::ptrdiff_t>(stride) * r);
        });
    png->Finish();
}

std::int64_t KeptBytes(void* doc) {
    const TDrawDocument& d = Doc(doc);
    SplashBitmap* bitmap = d.renderer != nullptr ? d.renderer->getBitmap() : nullptr;
    if (bitmap == nullptr) return 0;
    const std::int64_t coverage = bitmap->getAlphaPtr() != nullptr ? bitmap->getWidth() : 0;
    return (std::int64_t{bitmap->getRowSize()} + coverage) * bitmap->getHeight();
}

}  // namespace folio::pdf::draw
