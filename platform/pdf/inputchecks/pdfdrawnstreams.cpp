// The streams a page uses, found by reading what its content draws and
// walking what that reaches. Each resource the drawing names (a picture or
// form its Do operators name, the font it selects, a shading, pattern,
// colour space or graphics state it sets), an inline picture's colour
// space, and the appearances of the annotations shown on it are walked:
// every reference followed through dictionaries and arrays, whatever kind
// of object holds it, every stream reached decoded whole, and forms,
// patterns, Type 3 glyphs and appearances read in turn. The walk stops
// only where a link leads out of the page or to what no renderer draws
// (LeadsAway, OutOfPage). What a resource dictionary lists but nothing
// draws is not looked at: pages often share one dictionary of every
// picture of the document, and a damaged one no page draws harms none.
// Nor is what optional content switches off in the document's default
// view: the renderer does not draw it.
#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFSystemError.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/pdf/inputchecks/pdfinputchecks.h"
#include "platform/pdf/vendorpdfimpl.h"

namespace folio::pdf {

namespace {

// The most damaged streams one page's warning names.
constexpr std::size_t kMostTold = 8;
// Operators read of one page's drawing, its forms' included; a page past
// this draws more than any page is drawn in its time anyway.
constexpr std::uint64_t kMostOperators = std::uint64_t{50} << 20;

QPDFObjectHandle Get(QPDFObjectHandle dict, const std::string& key) {
    return dict.isDictionary() ? dict.getKey(key) : QPDFObjectHandle::newNull();
}

// Inline pictures may abbreviate their keys.
QPDFObjectHandle Get2(QPDFObjectHandle dict, const std::string& key, const std::string& abbreviation) {
    QPDFObjectHandle v = Get(dict, key);
    return v.isNull() && !abbreviation.empty() ? Get(dict, abbreviation) : v;
}

QPDFObjectHandle Resource(QPDFObjectHandle resources, const char* kind, const std::string& name) {
    return Get(Get(resources, kind), name);
}

// Components of a colour space as a picture's samples hold them; 0 when
// unknown (its samples are then not counted).
int Components(QPDFObjectHandle cs, QPDFObjectHandle resources, int depth = 0) {
    if (depth > 4) return 0;
    if (cs.isName()) {
        const std::string n = cs.getName();
        if (n == "/DeviceGray" || n == "/G" || n == "/CalGray" || n == "/Indexed" || n == "/I") return 1;
        if (n == "/DeviceRGB" || n == "/RGB" || n == "/CalRGB" || n == "/Lab") return 3;
        if (n == "/DeviceCMYK" || n == "/CMYK") return 4;
        QPDFObjectHandle named = Resource(resources, "/ColorSpace", n);
        return named.isNull() ? 0 : Components(named, resources, depth + 1);
    }
    if (!cs.isArray() || cs.getArrayNItems() == 0) return 0;
    QPDFObjectHandle family = cs.getArrayItem(0);
    const std::string f = family.isName() ? family.getName() : std::string();
    if (f == "/Indexed" || f == "/I" || f == "/Separation" || f == "/CalGray") return 1;
    if (f == "/CalRGB" || f == "/Lab") return 3;
    if (f == "/DeviceN" && cs.getArrayNItems() > 1 && cs.getArrayItem(1).isArray())
        return cs.getArrayItem(1).getArrayNItems();
    if (f == "/ICCBased" && cs.getArrayNItems() > 1) {
        QPDFObjectHandle n =
            Get(cs.getArrayItem(1).isStream() ? cs.getArrayItem(1).getDict() : cs.getArrayItem(1), "/N");
        return n.isInteger() ? static_cast<int>(std::clamp<long long>(n.getIntValue(), 0, 32)) : 0;
    }
    return 0;
}

std::int64_t IntOr0(QPDFObjectHandle v) { return v.isInteger() ? v.getIntValue() : 0; }

// What a picture's samples take, or 0 when that is not known.
std::uint64_t SampleBytes(QPDFObjectHandle dict, QPDFObjectHandle resources, bool inlined) {
    const std::int64_t w = IntOr0(Get2(dict, "/Width", inlined ? "/W" : ""));
    const std::int64_t h = IntOr0(Get2(dict, "/Height", inlined ? "/H" : ""));
    QPDFObjectHandle mask = Get2(dict, "/ImageMask", inlined ? "/IM" : "");
    const bool stencil = mask.isBool() && mask.getBoolValue();
    const std::int64_t bits = stencil ? 1 : IntOr0(Get2(dict, "/BitsPerComponent", inlined ? "/BPC" : ""));
    const int comps = stencil ? 1 : Components(Get2(dict, "/ColorSpace", inlined ? "/CS" : ""), resources);
    if (w <= 0 || h <= 0 || bits <= 0 || bits > 16 || comps <= 0) return 0;
    if (w > (std::int64_t{1} << 31) || h > (std::int64_t{1} << 31)) return 0;
    const std::uint64_t row =
        (static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(comps) * static_cast<std::uint64_t>(bits) + 7) / 8;
    // Beyond this the renderer refuses the picture itself.
    if (row > (std::uint64_t{1} << 36) / static_cast<std::uint64_t>(h)) return 0;
    return row * static_cast<std::uint64_t>(h);
}

// ---------------------------------------------------------------- inline data

bool White(unsigned char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == 0; }

bool Delimiter(unsigned char c) {
    return White(c) || c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
           c == '/' || c == '%';
}

// Where zlib's stream that starts at at ends, or npos when it does not.
std::size_t FlateEnd(const std::string& s, std::size_t at) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return std::string::npos;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s.data() + at));
    z.avail_in = static_cast<uInt>(std::min<std::size_t>(s.size() - at, std::size_t{1} << 30));
    std::vector<unsigned char> out(std::size_t{1} << 16);
    std::uint64_t made = 0;
    std::size_t end = std::string::npos;
    for (;;) {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        const int r = inflate(&z, Z_NO_FLUSH);
        made += out.size() - z.avail_out;
        if (r == Z_STREAM_END) {
            end = at + static_cast<std::size_t>(z.total_in);
            break;
        }
        if (r != Z_OK || made > kPDFMostStageBytes) break;
    }
    inflateEnd(&z);
    return end;
}

// Where the JPEG picture that starts at (or after) at ends, past its end
// marker, or npos: segments are skipped by their lengths, and the coded
// data after a scan header end at the first marker that is no restart.
std::size_t JpegEnd(const std::string& s, std::size_t at) {
    std::size_t i = s.find("\xFF\xD8", at);
    if (i == std::string::npos) return i;
    i += 2;
    while (i + 1 < s.size()) {
        if (static_cast<unsigned char>(s[i]) != 0xFF) return std::string::npos;
        const auto m = static_cast<unsigned char>(s[i + 1]);
        if (m == 0xFF) {
            ++i;
            continue;
        }
        if (m == 0xD9) return i + 2;
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
            i += 2;
            continue;
        }
        if (i + 3 >= s.size()) return std::string::npos;
        const std::size_t length =
            (std::size_t{static_cast<unsigned char>(s[i + 2])} << 8) | static_cast<unsigned char>(s[i + 3]);
        if (length < 2) return std::string::npos;
        i += 2 + length;
        if (m != 0xDA) continue;
        // Coded data: 0xFF is followed by 0 or a restart within them.
        while (i + 1 < s.size()) {
            const auto c = static_cast<unsigned char>(s[i]);
            const auto n = static_cast<unsigned char>(s[i + 1]);
            if (c == 0xFF && n != 0 && !(n >= 0xD0 && n <= 0xD7) && n != 0xFF) break;
            ++i;
        }
    }
    return std::string::npos;
}

// Where an inline picture's data that start at at end, by its filter's own
// end, or npos when the filter does not tell.
std::size_t FilterEnd(const std::string& filter, const std::string& s, std::size_t at) {
    if (filter == "/FlateDecode" || filter == "/Fl") return FlateEnd(s, at);
    if (filter == "/DCTDecode" || filter == "/DCT") return JpegEnd(s, at);
    if (filter == "/ASCII85Decode" || filter == "/A85") {
        const std::size_t e = s.find("~>", at);
        return e == std::string::npos ? e : e + 2;
    }
    if (filter == "/ASCIIHexDecode" || filter == "/AHx") {
        const std::size_t e = s.find('>', at);
        return e == std::string::npos ? e : e + 1;
    }
    if (filter == "/RunLengthDecode" || filter == "/RL") {
        std::size_t i = at;
        while (i < s.size()) {
            const auto n = static_cast<unsigned char>(s[i]);
            if (n == 128) return i + 1;
            i += n < 128 ? std::size_t{n} + 2 : 2;
        }
    }
    return std::string::npos;
}

// Past the EI that ends an inline picture whose data end at at: the
// renderer looks for it from there, as a word of its own.
std::size_t PastEI(const std::string& s, std::size_t at) {
    for (std::size_t i = at; i + 1 < s.size(); ++i) {
        if (s[i] != 'E' || s[i + 1] != 'I') continue;
        if (i + 2 < s.size() && !Delimiter(static_cast<unsigned char>(s[i + 2]))) continue;
        return i + 2;
    }
    return std::string::npos;
}

}  // namespace

std::string PDFObjectRef(QPDFObjectHandle o) {
    if (!o.isIndirect()) return {};
    return " (" + std::to_string(o.getObjectID()) + " " + std::to_string(o.getGeneration()) + " R)";
}

struct TPDFDrawnStreams {
    std::shared_ptr<QPDF> q = std::make_shared<QPDF>();
    std::uint64_t generation = 0;
    // The document's pages as far as they were read, in the library's order:
    // a run asks for its pages one after another, and reading the tree from
    // its start for each would cost a long document's run the square of its
    // pages.
    std::vector<QPDFObjectHandle> pagesRead;
    bool allPagesRead = false;

    // The page at index, the tree read only as far as that page, and at
    // least twice as far as before.
    QPDFObjectHandle PageObject(int index) {
        if (index < 0) return QPDFObjectHandle::newNull();
        if (index >= static_cast<int>(pagesRead.size()) && !allPagesRead) {
            const int want = std::max<int>(index + 1, static_cast<int>(std::min<std::size_t>(
                                                          pagesRead.size() * 2, std::numeric_limits<int>::max())));
            std::vector<QPDFObjectHandle> pages;
            if (PDFFirstPages(*q, want, pages)) {
                allPagesRead = static_cast<int>(pages.size()) < want;
                pagesRead = std::move(pages);
            } else {
                pagesRead = q->getAllPages();
                allPagesRead = true;
            }
        }
        return index < static_cast<int>(pagesRead.size()) ? pagesRead[static_cast<std::size_t>(index)]
                                                          : QPDFObjectHandle::newNull();
    }
    // Each stream's cause, once checked ("" when whole), by the stream and
    // the use it was checked for: a picture's samples depend on the colour
    // space the page's resources name, and its rows on its size.
    std::map<std::tuple<QPDFObjGen, std::uint64_t, std::int64_t, std::int64_t>, std::string> checked;
    // Each font program's cause as the font engine would read it.
    std::map<QPDFObjGen, std::string> programs;
    // What walking an object told (a form, a font, a graphics state, any
    // object reached from what the page draws), so that a page that uses
    // it again is told the same without walking it again. Keyed by the
    // object and, when a drawing under it takes its names from the
    // resources it was used with (a form or Type 3 font without resources
    // of its own), by those resources; context: it did.
    struct TWalked {
        std::vector<std::string> words;
        bool context = false;
        std::vector<std::string> pictures;
    };
    std::map<std::pair<QPDFObjGen, QPDFObjGen>, TWalked> walked;
    // Those being walked on the way to what is walked now: one that leads
    // to itself is not entered again on the way, whatever its resources.
    std::set<std::pair<QPDFObjGen, QPDFObjGen>> walking;
    // The objects being walked, innermost last: each hears what is told
    // under it; owns: its drawing takes its names from resources of its
    // own, so that what under it reads the resources it was used with no
    // longer depends on those of its user.
    struct TFrame {
        std::vector<std::string> words;
        bool context = false, owns = false;
        std::vector<std::string> pictures;
    };
    std::vector<TFrame*> frames;
    // The optional content groups the document's default view shows or
    // hides, read once.
    bool ocRead = false, ocBaseOff = false;
    std::set<QPDFObjGen> ocOn, ocOff;

    // A page's words, as it is drawn.
    std::vector<std::string> told;
    bool more = false;
    // The pictures the page draws, as Drew keeps them, and the page they
    // are of (-1: none read whole).
    std::vector<std::string> pictures;
    int picturesOf = -1;
    std::uint64_t operators = 0;
    int depth = 0;
    // Within a composite (Type 0) font while walking it.
    bool inComposite = false;
    // Bytes of content looked through for an inline picture's end without
    // finding it: past a few times the content's size, the ends are left to
    // the tokenizer, so that no run of crafted pictures makes the reading
    // grow with the square of the content.
    std::uint64_t unfound = 0;

    // "<what> (<stream's object>)<of> is damaged: <cause>".
    void Tell(const std::string& what, QPDFObjectHandle stream, const std::string& cause, bool plural = false,
              const std::string& of = std::string()) {
        if (cause.empty()) return;
        Told(what + PDFObjectRef(stream) + of + (plural ? " are" : " is") + " damaged: " + cause);
    }

    void Told(const std::string& said) {
        for (TFrame* f : frames)
            if (f->words.size() <= kMostTold && std::find(f->words.begin(), f->words.end(), said) == f->words.end())
                f->words.push_back(said);
        if (std::find(told.begin(), told.end(), said) != told.end()) return;
        if (told.size() < kMostTold)
            told.push_back(said);
        else
            more = true;
    }

    // A picture the drawing draws: "/Im3 (7 0 R)" as the resources it is
    // drawn with name it, or empty for one no resource names (an inline
    // picture) and for drawing the check did not read (a form it could not
    // decode, past a bound), which may hold any. Only whether the page
    // draws exactly one is asked: two of them are kept at most.
    void Drew(const std::string& picture) {
        auto keep = [&](std::vector<std::string>& into) {
            if (into.size() < 2 && std::find(into.begin(), into.end(), picture) == into.end()) into.push_back(picture);
        };
        for (TFrame* f : frames) keep(f->pictures);
        keep(pictures);
    }

    // A drawing reads the resources it was used with: each object walked on
    // the way to it, up to the one whose resources those are, depends on
    // them.
    void UsesContext() {
        for (auto f = frames.rbegin(); f != frames.rend(); ++f) {
            if ((*f)->owns) break;
            (*f)->context = true;
        }
    }

    // body run once per object (an indirect one; a direct one is part of
    // what holds it) and remembered: what it told is told again without
    // running it, for any resources when nothing under it read them, else
    // for the same resources; never entered again while it runs, so that
    // nothing a file holds makes the walk loop. owns: body reads drawing
    // with resources of the object's own.
    template <class F>
    void Once(QPDFObjectHandle o, QPDFObjectHandle resources, bool owns, F&& body) {
        if (!o.isIndirect()) {
            body();
            return;
        }
        const QPDFObjGen og = o.getObjGen();
        const bool named = resources.isIndirect() || resources.isNull();
        const QPDFObjGen ctx = resources.isIndirect() ? resources.getObjGen() : QPDFObjGen();
        auto replay = [&](const TWalked& w) {
            for (const std::string& said : w.words) Told(said);
            for (const std::string& picture : w.pictures) Drew(picture);
            // What it read of the resources, it reads for its user too.
            if (w.context) UsesContext();
        };
        auto free = walked.find({og, QPDFObjGen()});
        if (free != walked.end() && (!free->second.context || resources.isNull())) return replay(free->second);
        if (resources.isIndirect()) {
            auto it = walked.find({og, ctx});
            if (it != walked.end()) return replay(it->second);
        }
        if (!walking.insert({og, ctx}).second) return;
        TFrame frame;
        frame.owns = owns;
        frames.push_back(&frame);
        body();
        frames.pop_back();
        walking.erase({og, ctx});
        if (frame.context && !owns) UsesContext();
        if (!frame.context)
            walked[{og, QPDFObjGen()}] = TWalked{std::move(frame.words), false, std::move(frame.pictures)};
        else if (named)
            walked[{og, ctx}] = TWalked{std::move(frame.words), true, std::move(frame.pictures)};
    }

    // ------------------------------------------------ optional content

    void ReadOptionalContent() {
        ocRead = true;
        QPDFObjectHandle d = Get(q->getRoot().getKey("/OCProperties"), "/D");
        if (!d.isDictionary()) return;
        ocBaseOff = d.getKey("/BaseState").isNameAndEquals("/OFF");
        for (const char* key : {"/ON", "/OFF"}) {
            QPDFObjectHandle list = d.getKey(key);
            if (!list.isArray()) continue;
            for (QPDFObjectHandle g : list.aitems())
                if (g.isIndirect()) (key[2] == 'N' ? ocOn : ocOff).insert(g.getObjGen());
        }
    }

    bool GroupShown(QPDFObjectHandle g) {
        if (!g.isIndirect()) return true;
        if (ocOn.count(g.getObjGen()) > 0) return true;
        if (ocOff.count(g.getObjGen()) > 0) return false;
        return !ocBaseOff;
    }

    // A visibility expression ([/And ...], [/Or ...], [/Not ...] of groups).
    bool ExpressionShown(QPDFObjectHandle e, int level) {
        if (!e.isArray() || e.getArrayNItems() < 2 || level > 16) return e.isDictionary() ? GroupShown(e) : true;
        QPDFObjectHandle op = e.getArrayItem(0);
        auto item = [&](int i) {
            QPDFObjectHandle x = e.getArrayItem(i);
            return x.isArray() ? ExpressionShown(x, level + 1) : GroupShown(x);
        };
        if (op.isNameAndEquals("/Not")) return !item(1);
        const bool all = op.isNameAndEquals("/And");
        for (int i = 1; i < e.getArrayNItems(); ++i)
            if (item(i) != all) return !all;
        return all;
    }

    // Whether what oc (a group or a membership dictionary) marks is drawn.
    bool Shown(QPDFObjectHandle oc) {
        if (!oc.isDictionary()) return true;
        if (!ocRead) ReadOptionalContent();
        if (!oc.getKey("/Type").isNameAndEquals("/OCMD")) return GroupShown(oc);
        QPDFObjectHandle ve = oc.getKey("/VE");
        if (ve.isArray()) return ExpressionShown(ve, 0);
        QPDFObjectHandle groups = oc.getKey("/OCGs");
        std::vector<QPDFObjectHandle> list;
        if (groups.isArray())
            list = groups.getArrayAsVector();
        else if (groups.isDictionary())
            list.push_back(groups);
        if (list.empty()) return true;
        QPDFObjectHandle policy = oc.getKey("/P");
        const bool anyOff = policy.isNameAndEquals("/AnyOff"), allOn = policy.isNameAndEquals("/AllOn"),
                   allOff = policy.isNameAndEquals("/AllOff");
        int on = 0;
        for (QPDFObjectHandle g : list) on += GroupShown(g) ? 1 : 0;
        const int n = static_cast<int>(list.size());
        if (allOn) return on == n;
        if (anyOff) return on < n;
        if (allOff) return on == 0;
        return on > 0;
    }

    // ------------------------------------------------ streams

    // The stream's cause, decoding it the first time it is met for that use;
    // content keeps its decoded data in content.
    std::string Check(QPDFObjectHandle stream, QPDFObjectHandle resources, bool picture, std::string* content) {
        QPDFObjectHandle dict = stream.getDict();
        TPDFStreamUse use;
        use.keep = content != nullptr;
        if (picture) {
            use.need = SampleBytes(dict, resources, false);
            use.width = IntOr0(dict.getKey("/Width"));
            use.height = IntOr0(dict.getKey("/Height"));
        }
        const auto key = std::make_tuple(stream.getObjGen(), use.need, use.width, use.height);
        if (content == nullptr) {
            auto it = checked.find(key);
            if (it != checked.end()) return it->second;
        }
        std::string cause;
        try {
            std::shared_ptr<Buffer> raw = stream.getRawStreamData();
            TPDFDecoded d =
                PDFDecodeStream(std::string(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize()),
                                dict.getKey("/Filter"), dict.getKey("/DecodeParms"), use);
            cause = d.damage;
            if (cause.empty() && picture && d.sized && !d.cut && use.need > 0 && d.size < use.need)
                cause = "its data hold " + std::to_string(d.size) + " of the " + std::to_string(use.need) +
                        " bytes its size needs";
            if (content != nullptr) *content = std::move(d.data);
        } catch (const std::exception& e) {
            cause = std::string("its data cannot be read: ") + e.what();
        }
        checked[key] = cause;
        return cause;
    }

    // ------------------------------------------------ walking

    // Keys whose objects are no part of what is drawn: links that lead out
    // of the page (its tree, other pages, destinations, actions, an
    // annotation's popup or the one it replies to, the structure, beads,
    // a file outside the document), and what only describes an object
    // (its metadata, an editor's private data, a thumbnail, a font's list
    // of the glyphs it holds, a picture's alternates for print and proxies
    // for another program), which no renderer reads to draw. Optional
    // content is asked apart; resources are looked up by the names drawing
    // gives, never walked whole.
    static bool LeadsAway(const std::string& key) {
        static const std::set<std::string> kAway = {"/Parent",
                                                    "/P",
                                                    "/Dest",
                                                    "/D",
                                                    "/A",
                                                    "/AA",
                                                    "/Popup",
                                                    "/IRT",
                                                    "/Annots",
                                                    "/Kids",
                                                    "/Next",
                                                    "/Prev",
                                                    "/First",
                                                    "/Last",
                                                    "/B",
                                                    "/Threads",
                                                    "/Ref",
                                                    "/F",
                                                    "/FFilter",
                                                    "/FDecodeParms",
                                                    "/Metadata",
                                                    "/PieceInfo",
                                                    "/Thumb",
                                                    "/CIDSet",
                                                    "/Alternates",
                                                    "/OPI",
                                                    "/OC",
                                                    "/Resources",
                                                    "/StructParent",
                                                    "/StructParents"};
        return kAway.count(key) > 0;
    }

    // Objects of these kinds lead out of the page, whatever key reached them.
    static bool OutOfPage(QPDFObjectHandle dict) {
        QPDFObjectHandle type = dict.getKey("/Type");
        if (!type.isName()) return false;
        static const std::set<std::string> kOut = {
            "/Page",           "/Pages",    "/Catalog",      "/Annot",    "/Action", "/Outlines", "/StructElem",
            "/StructTreeRoot", "/Filespec", "/EmbeddedFile", "/Metadata", "/Sig",    "/OCG",      "/OCMD"};
        return kOut.count(type.getName()) > 0;
    }

    // What the page draws through o (a resource its drawing names, an
    // appearance, or anything those reach): every reference followed
    // through dictionaries and arrays, every stream reached decoded whole
    // whatever it holds (font programs, CMaps, functions wherever they
    // hang and within one another, lookup tables, colour profiles,
    // halftones, shared JBIG2 data), pictures against their samples, and
    // forms, tiling patterns and Type 3 glyphs read for what they draw in
    // turn. root: how the page's warning names what the page uses; key:
    // the key that held o within it ("the /ToUnicode (9 0 R) of the font
    // /F1"), empty for root itself.
    void Walk(const std::string& root, const std::string& key, QPDFObjectHandle o, QPDFObjectHandle resources) {
        if (depth >= kPDFMaxTreeDepth) return Drew(std::string());
        if (o.isArray()) {
            ++depth;
            for (QPDFObjectHandle item : o.aitems()) Walk(root, key.empty() ? "element" : key, item, resources);
            --depth;
            return;
        }
        if (!o.isDictionary() && !o.isStream()) return;
        QPDFObjectHandle dict = o.isStream() ? o.getDict() : o;
        if (OutOfPage(dict) || !Shown(dict.getKey("/OC"))) return;
        // "the /ToUnicode (9 0 R) of the font /F1 (4 0 R)", "the font /F1".
        const std::string what = key.empty() ? root : "the " + key;
        const std::string of = key.empty() ? std::string() : " of " + root;
        if (o.isStream()) {
            QPDFObjectHandle subtype = dict.getKey("/Subtype");
            if (subtype.isNameAndEquals("/Form") || dict.getKey("/PatternType").isInteger())
                return Form(what, o, resources, of);
            if (subtype.isNameAndEquals("/Image")) return Picture(what, o, resources, of);
        }
        const bool type3 = dict.getKey("/Subtype").isNameAndEquals("/Type3");
        // What the page uses, named with its object: "the /ToUnicode (9 0 R)
        // of the font /F1 (4 0 R)".
        const std::string named = key.empty() ? root + PDFObjectRef(o) : root;
        ++depth;
        // What a composite font holds (its descendant, their programs): the
        // renderer draws no face in its place.
        const bool wasComposite = inComposite;
        inComposite = inComposite || dict.getKey("/Subtype").isNameAndEquals("/Type0");
        Once(o, resources, type3 && dict.getKey("/Resources").isDictionary(), [&] {
            if (o.isStream()) {
                const std::string cause = Check(o, resources, false, nullptr);
                Tell(what, o, cause, false, of);
                if (cause.empty() && (key == "/FontFile2" || key == "/FontFile3")) FontProgram(named, o, key);
            }
            if (type3) Type3(named, dict, resources);
            Keys(named, dict, resources);
        });
        inComposite = wasComposite;
        --depth;
    }

    // A font program its filters give whole, read as the font engine reads
    // it: one it cannot use leaves every word set in a composite font
    // undrawn; a simple font's the renderer may draw in another face, or
    // not at all.
    void FontProgram(const std::string& font, QPDFObjectHandle program, const std::string& key) {
        auto it = programs.find(program.getObjGen());
        if (it == programs.end()) {
            std::string cause;
            try {
                cause = PDFFontProgramDamage(program, key == "/FontFile2");
            } catch (const std::exception& e) {
                cause = std::string("its program cannot be read: ") + e.what();
            }
            it = programs.emplace(program.getObjGen(), cause).first;
        }
        if (!it->second.empty())
            Told(font + " cannot be used (" + it->second + "): its text is not drawn" +
                 (inComposite ? "" : " in its own face"));
    }

    // What a dictionary holds, but what leads away.
    void Keys(const std::string& root, QPDFObjectHandle dict, QPDFObjectHandle resources) {
        const bool type3 = dict.getKey("/Subtype").isNameAndEquals("/Type3");
        for (auto& [key, value] : dict.ditems()) {
            if (LeadsAway(key) || (type3 && key == "/CharProcs")) continue;
            if (value.isDictionary() || value.isStream() || value.isArray()) Walk(root, key, value, resources);
        }
    }

    // A Type 3 font's glyphs, drawn with its resources, or those it is used
    // with when it has none.
    void Type3(const std::string& what, QPDFObjectHandle font, QPDFObjectHandle resources) {
        QPDFObjectHandle procs = font.getKey("/CharProcs");
        if (!procs.isDictionary()) return;
        QPDFObjectHandle own = font.getKey("/Resources");
        for (auto& [glyph, proc] : procs.ditems())
            Form("the glyph " + glyph, proc, own.isDictionary() ? own : resources, " of " + what);
    }

    // A picture, against the bytes its samples take; then what it holds
    // (its masks, colour space, shared JBIG2 data).
    void Picture(const std::string& what, QPDFObjectHandle x, QPDFObjectHandle resources,
                 const std::string& of = std::string()) {
        ++depth;
        Once(x, resources, false, [&] {
            // A colour space it names from the resources it is drawn with
            // gives its samples' size: its verdict is theirs.
            QPDFObjectHandle cs = x.getDict().getKey("/ColorSpace");
            if (cs.isName() && Components(cs, QPDFObjectHandle::newNull()) == 0) UsesContext();
            Tell(what, x, Check(x, resources, true, nullptr), false, of);
            Keys(what + PDFObjectRef(x) + of, x.getDict(), resources);
        });
        --depth;
    }

    // A form, tiling pattern, glyph or appearance: checked, and its drawing
    // read with its own resources (or those it was drawn with).
    void Form(const std::string& what, QPDFObjectHandle x, QPDFObjectHandle resources,
              const std::string& of = std::string()) {
        if (!x.isStream()) return;
        if (!Shown(x.getDict().getKey("/OC"))) return;
        QPDFObjectHandle own = x.getDict().getKey("/Resources");
        const bool hasOwn = own.isDictionary();
        Once(x, resources, hasOwn, [&] {
            std::string content;
            const std::string cause = Check(x, resources, false, &content);
            Tell(what, x, cause, false, of);
            // Forms within forms are read by recursion: no deeper than the
            // renderer goes itself.
            if (depth < kPDFMaxTreeDepth) {
                ++depth;
                if (cause.empty()) {
                    if (!hasOwn) UsesContext();
                    Read(content, hasOwn ? own : resources);
                } else {
                    Drew(std::string());
                }
                Keys(what + PDFObjectRef(x) + of, x.getDict(), resources);
                --depth;
            } else {
                Drew(std::string());
            }
        });
    }

    // ------------------------------------------------ drawing

    // What a content stream paints, read operator by operator.
    void Read(const std::string& content, QPDFObjectHandle resources) {
        Buffer buffer(reinterpret_cast<unsigned char*>(const_cast<char*>(content.data())), content.size());
        auto input = std::make_shared<BufferInputSource>("content", &buffer, false);
        QPDFTokenizer tokenizer;
        tokenizer.allowEOF();
        std::vector<QPDFTokenizer::Token> operands;
        // Marked content: how deep the reading is, and from which depth on
        // it is hidden (0 when shown).
        int marked = 0, hiddenFrom = 0;
        // The resources walked, by kind and name.
        std::set<std::string> seen;
        for (;;) {
            if (++operators > kMostOperators) return Drew(std::string());
            QPDFTokenizer::Token t = tokenizer.readToken(input, "content", true);
            const QPDFTokenizer::token_type_e type = t.getType();
            if (type == QPDFTokenizer::tt_eof) return;
            if (type != QPDFTokenizer::tt_word) {
                // Only the last few operands are read: a name and what
                // precedes it.
                if (operands.size() > 64) operands.erase(operands.begin(), operands.end() - 32);
                operands.push_back(t);
                continue;
            }
            const std::string op = t.getValue();
            auto nameAt = [&](std::size_t fromEnd) {
                return operands.size() >= fromEnd &&
                               operands[operands.size() - fromEnd].getType() == QPDFTokenizer::tt_name
                           ? operands[operands.size() - fromEnd].getValue()
                           : std::string();
            };
            const std::string name = nameAt(1), before = nameAt(2);
            operands.clear();
            if (op == "BI") {
                InlineImage(tokenizer, input, content, resources, hiddenFrom == 0);
                continue;
            }
            if (op == "BMC" || op == "BDC") {
                ++marked;
                // A section of optional content the default view hides.
                if (hiddenFrom == 0 && op == "BDC" && before == "/OC" && !name.empty() &&
                    !Shown(Resource(resources, "/Properties", name)))
                    hiddenFrom = marked;
                continue;
            }
            if (op == "EMC") {
                if (marked == hiddenFrom) hiddenFrom = 0;
                if (marked > 0) --marked;
                continue;
            }
            if (hiddenFrom != 0) continue;
            // The resource the operator names, walked the first time it is
            // named here.
            const char* kind = nullptr;
            std::string what;
            if (op == "Tf") {
                kind = "/Font";
                what = "the font " + before;
            } else if (name.empty()) {
                continue;
            } else if (op == "Do") {
                kind = "/XObject";
                QPDFObjectHandle x = Resource(resources, kind, name);
                const bool picture = x.isStream() && x.getDict().getKey("/Subtype").isNameAndEquals("/Image");
                if (picture) Drew(name + PDFObjectRef(x));
                what = (picture ? "the picture " : "the form ") + name;
            } else if (op == "sh") {
                kind = "/Shading";
                what = "the shading " + name;
            } else if (op == "scn" || op == "SCN") {
                kind = "/Pattern";
                what = "the pattern " + name;
            } else if (op == "cs" || op == "CS") {
                kind = "/ColorSpace";
                what = "the colour space " + name;
            } else if (op == "gs") {
                kind = "/ExtGState";
                what = "the graphics state " + name;
            }
            const std::string& named = op == "Tf" ? before : name;
            if (kind == nullptr || named.empty() || !seen.insert(kind + named).second) continue;
            Walk(what, std::string(), Resource(resources, kind, named), resources);
        }
    }

    // An inline picture's data end where they end: unfiltered, after the
    // bytes its samples take, else at its first filter's own end; its /L
    // (or /Length) is a hint, taken only where the data tell no end and an
    // EI follows it; when none tells, the EI that follows is searched for,
    // as qpdf's content parser does. judge: the picture is drawn (not
    // hidden).
    void InlineImage(QPDFTokenizer& tokenizer, std::shared_ptr<InputSource> input, const std::string& content,
                     QPDFObjectHandle resources, bool judge) {
        if (judge) Drew(std::string());
        std::string dictText;
        for (;;) {
            QPDFTokenizer::Token t = tokenizer.readToken(input, "content", true);
            if (t.getType() == QPDFTokenizer::tt_eof || t.getType() == QPDFTokenizer::tt_bad) return;
            if (t.getType() == QPDFTokenizer::tt_word && t.getValue() == "ID") break;
            dictText += t.getRawValue();
            dictText += ' ';
            if (dictText.size() > (std::size_t{1} << 16)) return;
        }
        // The data start after the one white byte that follows ID.
        char white = 0;
        input->read(&white, 1);
        const auto start = static_cast<std::size_t>(input->tell());
        QPDFObjectHandle dict;
        try {
            dict = QPDFObjectHandle::parse("<<" + dictText + ">>", "an inline picture");
        } catch (const std::exception&) {
            dict = QPDFObjectHandle::newDictionary();
        }
        if (!dict.isDictionary()) dict = QPDFObjectHandle::newDictionary();
        QPDFObjectHandle filters = Get2(dict, "/Filter", "/F");
        TPDFStreamUse use;
        use.need = SampleBytes(dict, resources, true);
        use.width = IntOr0(Get2(dict, "/Width", "/W"));
        use.height = IntOr0(Get2(dict, "/Height", "/H"));
        std::size_t end = std::string::npos;
        const bool look = unfound <= 4 * std::uint64_t{content.size()} + (std::uint64_t{1} << 20);
        QPDFObjectHandle first = filters.isArray() && filters.getArrayNItems() > 0 ? filters.getArrayItem(0) : filters;
        if (look) {
            if (filters.isNull() || (filters.isArray() && filters.getArrayNItems() == 0))
                end = use.need > 0 && use.need <= content.size() - start ? start + static_cast<std::size_t>(use.need)
                                                                         : std::string::npos;
            else if (first.isName())
                end = FilterEnd(first.getName(), content, start);
            const std::int64_t length = IntOr0(Get2(dict, "/Length", "/L"));
            if (end == std::string::npos && length > 0 &&
                static_cast<std::uint64_t>(length) <= content.size() - start) {
                std::size_t at = start + static_cast<std::size_t>(length);
                while (at < content.size() && White(static_cast<unsigned char>(content[at]))) ++at;
                if (content.compare(at, 2, "EI") == 0 &&
                    (at + 2 == content.size() || Delimiter(static_cast<unsigned char>(content[at + 2]))))
                    end = start + static_cast<std::size_t>(length);
            }
            if (end == std::string::npos) unfound += content.size() - start;
        }
        // Its colour space, when the page's resources name it.
        QPDFObjectHandle cs = Get2(dict, "/ColorSpace", "/CS");
        if (judge && cs.isName())
            Walk("the colour space " + cs.getName(), std::string(), Resource(resources, "/ColorSpace", cs.getName()),
                 resources);
        std::string data;
        if (end != std::string::npos) {
            const std::size_t past = PastEI(content, end);
            if (past != std::string::npos) {
                data = content.substr(start, end - start);
                input->seek(static_cast<qpdf_offset_t>(past), SEEK_SET);
            } else {
                end = std::string::npos;
                unfound += content.size() - start;
            }
        }
        if (end == std::string::npos) {
            tokenizer.expectInlineImage(input);
            QPDFTokenizer::Token t = tokenizer.readToken(input, "content", true);
            if (t.getType() != QPDFTokenizer::tt_inline_image) {
                if (judge) Tell("an inline picture", QPDFObjectHandle::newNull(), "its data have no end (EI)");
                return;
            }
            data = t.getValue();
        }
        if (!judge) return;
        TPDFDecoded d = PDFDecodeStream(data, filters, Get2(dict, "/DecodeParms", "/DP"), use);
        std::string cause = d.damage;
        if (cause.empty() && d.sized && !d.cut && use.need > 0 && d.size < use.need)
            cause = "its data hold " + std::to_string(d.size) + " of the " + std::to_string(use.need) +
                    " bytes its size needs";
        Tell("an inline picture", QPDFObjectHandle::newNull(), cause);
    }

    void Annotations(QPDFObjectHandle page) {
        QPDFObjectHandle annots = page.getKey("/Annots");
        if (!annots.isArray()) return;
        for (QPDFObjectHandle a : annots.aitems()) {
            if (!a.isDictionary()) continue;
            // Hidden ones and those not to be viewed are not drawn.
            const std::int64_t flags = IntOr0(a.getKey("/F"));
            if ((flags & (2 | 32)) != 0 || !Shown(a.getKey("/OC"))) continue;
            QPDFObjectHandle normal = Get(a.getKey("/AP"), "/N");
            if (normal.isDictionary() && !normal.isStream()) {
                QPDFObjectHandle state = a.getKey("/AS");
                normal = state.isName() ? normal.getKey(state.getName()) : QPDFObjectHandle::newNull();
            }
            QPDFObjectHandle subtype = a.getKey("/Subtype");
            Form("the appearance of a" + (subtype.isName() ? " " + subtype.getName().substr(1) : std::string()) +
                     " annotation",
                 normal, QPDFObjectHandle::newNull());
        }
    }

    std::string Page(int pageIndex) {
        told.clear();
        more = false;
        pictures.clear();
        picturesOf = -1;
        operators = 0;
        unfound = 0;
        // A page whose reading failed half way leaves nothing behind.
        frames.clear();
        walking.clear();
        depth = 0;
        // The page alone, not the whole tree: one page of a long document
        // costs that page.
        QPDFObjectHandle page = PageObject(pageIndex);
        if (page.isNull()) return {};
        QPDFObjectHandle resources = QPDFPageObjectHelper(page).getAttribute("/Resources", false);
        QPDFObjectHandle contents = page.getKey("/Contents");
        std::vector<QPDFObjectHandle> streams;
        if (contents.isArray())
            streams = contents.getArrayAsVector();
        else
            streams.push_back(contents);
        // The page's streams are one content, read as one.
        std::string content;
        for (QPDFObjectHandle s : streams) {
            if (!s.isStream()) continue;
            std::string part;
            const std::string cause = Check(s, resources, false, &part);
            Tell("the page's content", s, cause);
            if (!cause.empty()) Drew(std::string());
            if (content.size() + part.size() > kPDFMostContentBytes) {
                Drew(std::string());
                break;
            }
            content += part;
            content += '\n';
        }
        Read(content, resources);
        Annotations(page);
        picturesOf = pageIndex;
        std::string words;
        for (const std::string& w : told) words += (words.empty() ? "" : "; ") + w;
        if (more) words += "; and more";
        return words;
    }
};

void TPDFDrawnStreamsEnd::operator()(TPDFDrawnStreams* s) const noexcept { delete s; }

namespace {

// The check's reading of the document, made the first time it is asked for.
TPDFDrawnStreams& Drawn(TPDFDocument& d) {
    if (!d.drawn || d.drawn->generation != d.generation) {
        TPDFDrawnStreamsSlot s(new TPDFDrawnStreams);
        s->q->setSuppressWarnings(true);
        s->generation = d.generation;
        // Read as the renderer reads it: the bytes it was given, or the file.
        try {
            if (d.rendered != nullptr && !d.rendered->bytes.empty())
                s->q->processMemoryFile("rendered", d.rendered->bytes.data(), d.rendered->bytes.size());
            else
                s->q = PDFOpenSource(d);
        } catch (const QPDFSystemError& e) {
            // The page cannot be vouched for: it fails, with the system's
            // reason (too many open files, no memory).
            PDFFail(std::strerror(e.getErrno()));
        }
        d.drawn = std::move(s);
    }
    return *d.drawn;
}

}  // namespace

std::string PDFPageStreamDamage(void* document, int pageIndex) {
    TPDFDrawnStreams& drawn = Drawn(*static_cast<TPDFDocument*>(document));
    try {
        return drawn.Page(pageIndex);
    } catch (const std::exception& e) {
        return std::string("the page's drawing cannot be read: ") + e.what();
    }
}

std::string PDFPageFontNamed(void* document, int pageIndex, const std::string& name) {
    try {
        TPDFDrawnStreams& drawn = Drawn(*static_cast<TPDFDocument*>(document));
        return PDFFontResourcesNamed(drawn.PageObject(pageIndex), name);
    } catch (const std::exception&) {
        // The renderer's name stands.
        return {};
    }
}

std::string PDFPagePictureNamed(void* document, int pageIndex) {
    const TPDFDocument& d = *static_cast<TPDFDocument*>(document);
    if (!d.drawn || d.drawn->picturesOf != pageIndex || d.drawn->pictures.size() != 1) return {};
    return d.drawn->pictures.front();
}

}  // namespace folio::pdf
