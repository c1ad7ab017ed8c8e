// The check of a page: every stream the renderer read of the document and
// no earlier check took (as it opened the document, for a page drawn
// unchecked, for this page), as the drawing module noted them where it
// reads the file, decoded whole through the filter chains of
// pdfstreamfilters.cpp. What the
// renderer drew decides what is checked, so nothing it drew escapes the
// check whatever led it there (an annotation's only state, resources it
// fell back on, an appearance it made itself), and nothing it did not draw
// is judged. Each stream is checked once per document and use; a stream a
// renderer's cache served a later page was checked on the page that first
// read it. Only inline pictures are read here apart from the renderer:
// they lie within the content streams it read, so each content stream is
// read for them, which adds to what is checked and takes nothing away.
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
#include <new>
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

    // What each stream's check told, once checked (nothing when whole), by
    // the stream and whether it was read for inline pictures.
    std::map<std::pair<QPDFObjGen, bool>, std::vector<std::string>> checked;

    // The pictures of the page under way the renderer's decoder delivered
    // whole.
    std::set<QPDFObjGen> drawnWhole;

    // A page's words.
    std::vector<std::string> told;
    bool more = false;
    // Bytes of content looked through for an inline picture's end without
    // finding it: past a few times the content's size, the ends are left to
    // the tokenizer, so that no run of crafted pictures makes the reading
    // grow with the square of the content.
    std::uint64_t unfound = 0;

    void Told(std::vector<std::string>& into, const std::string& said) {
        if (std::find(into.begin(), into.end(), said) == into.end()) into.push_back(said);
    }

    // ------------------------------------------------ naming

    // How the page tells its streams: the names its resources, and those of
    // the streams the renderer read, give them, and which of them hold
    // drawing (content, forms, tiling patterns, Type 3 glyphs), whose inline
    // pictures are read too. This only names and adds: what is checked is
    // what the renderer read.
    struct TNames {
        std::map<QPDFObjGen, std::string> what;
        std::set<QPDFObjGen> drawing;

        void Name(QPDFObjectHandle o, const std::string& said) {
            if (o.isIndirect()) what.emplace(o.getObjGen(), said);
        }
        void Font(QPDFObjectHandle font, const std::string& name) {
            if (!font.isDictionary()) return;
            const std::string of = " of the font " + name + PDFObjectRef(font);
            QPDFObjectHandle d = font;
            QPDFObjectHandle kids = font.getKey("/DescendantFonts");
            if (kids.isArray() && kids.getArrayNItems() > 0 && kids.getArrayItem(0).isDictionary())
                d = kids.getArrayItem(0);
            QPDFObjectHandle fd = d.getKey("/FontDescriptor");
            if (fd.isDictionary())
                for (const char* k : {"/FontFile", "/FontFile2", "/FontFile3"}) Name(fd.getKey(k), "the program" + of);
            Name(font.getKey("/ToUnicode"), "the ToUnicode map" + of);
            Name(font.getKey("/Encoding"), "the encoding map" + of);
            QPDFObjectHandle procs = font.getKey("/CharProcs");
            if (procs.isDictionary())
                for (auto& [glyph, proc] : procs.ditems()) {
                    Name(proc, "the glyph " + glyph + of);
                    if (proc.isIndirect()) drawing.insert(proc.getObjGen());
                }
        }
        void Resources(QPDFObjectHandle r) {
            if (!r.isDictionary()) return;
            static const std::pair<const char*, const char*> kKinds[] = {
                {"/XObject", ""}, {"/Pattern", "the pattern "}, {"/Shading", "the shading "}};
            for (const auto& [kind, said] : kKinds) {
                QPDFObjectHandle d = r.getKey(kind);
                if (!d.isDictionary()) continue;
                for (auto& [name, o] : d.ditems()) {
                    if (!o.isStream()) continue;
                    std::string w = said;
                    if (w.empty())
                        w = o.getDict().getKey("/Subtype").isNameAndEquals("/Image") ? "the picture " : "the form ";
                    Name(o, w + name);
                }
            }
            QPDFObjectHandle fonts = r.getKey("/Font");
            if (fonts.isDictionary())
                for (auto& [name, f] : fonts.ditems()) Font(f, name);
        }
        // Whether a stream holds drawing, by its own dictionary.
        bool Drawing(QPDFObjectHandle s) const {
            if (s.isIndirect() && drawing.count(s.getObjGen()) > 0) return true;
            QPDFObjectHandle d = s.getDict();
            if (d.getKey("/Subtype").isNameAndEquals("/Form") || d.getKey("/PatternType").isInteger()) return true;
            return d.getKey("/Subtype").isNull() && d.getKey("/BBox").isArray();
        }
        std::string Of(QPDFObjectHandle s) const {
            auto it = what.find(s.getObjGen());
            if (it != what.end()) return it->second;
            QPDFObjectHandle d = s.getDict();
            // Read as the document opens or an object is first fetched.
            if (d.getKey("/Type").isNameAndEquals("/ObjStm")) return "the object stream";
            if (d.getKey("/Type").isNameAndEquals("/XRef")) return "the cross-reference stream";
            if (d.getKey("/Subtype").isNameAndEquals("/Image")) return "a picture";
            if (d.getKey("/Subtype").isNameAndEquals("/Form")) return "a form";
            return "a stream the page is drawn with";
        }
    };

    // ------------------------------------------------ streams

    // What checking stream tells, decoding it the first time it is met; a
    // stream of drawing is read for its inline pictures too.
    const std::vector<std::string>& Check(QPDFObjectHandle stream, const TNames& names) {
        const bool drawing = names.Drawing(stream);
        const auto key = std::make_pair(stream.getObjGen(), drawing);
        auto it = checked.find(key);
        if (it != checked.end()) return it->second;
        std::vector<std::string> words;
        QPDFObjectHandle dict = stream.getDict();
        const bool picture = dict.getKey("/Subtype").isNameAndEquals("/Image");
        TPDFStreamUse use;
        use.keep = drawing && !picture;
        if (picture) {
            use.drawnWhole = drawnWhole.count(stream.getObjGen()) > 0;
            use.need = SampleBytes(dict, QPDFObjectHandle::newNull(), false);
            use.width = IntOr0(dict.getKey("/Width"));
            use.height = IntOr0(dict.getKey("/Height"));
        }
        std::string cause, content;
        try {
            std::shared_ptr<Buffer> raw = stream.getRawStreamData();
            TPDFDecoded d =
                PDFDecodeStream(std::string(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize()),
                                dict.getKey("/Filter"), dict.getKey("/DecodeParms"), use);
            cause = d.damage;
            if (cause.empty() && picture && d.sized && !d.cut && use.need > 0 && d.size < use.need)
                cause = "its data hold " + std::to_string(d.size) + " of the " + std::to_string(use.need) +
                        " bytes its size needs";
            content = std::move(d.data);
        } catch (const std::bad_alloc&) {
            throw;  // the check's memory budget run out: no damage of the data
        } catch (const std::exception& e) {
            cause = std::string("its data cannot be read: ") + e.what();
        }
        if (!cause.empty()) Told(words, names.Of(stream) + PDFObjectRef(stream) + " is damaged: " + cause);
        if (cause.empty() && use.keep) InlinePictures(content, words);
        return checked[key] = std::move(words);
    }

    // The inline pictures of a content stream, each decoded whole.
    void InlinePictures(const std::string& content, std::vector<std::string>& words) {
        // A picture begins with the word BI, whose two bytes a content
        // without them cannot hold: most text pages are not tokenized.
        if (content.find("BI") == std::string::npos) return;
        Buffer buffer(reinterpret_cast<unsigned char*>(const_cast<char*>(content.data())), content.size());
        auto input = std::make_shared<BufferInputSource>("content", &buffer, false);
        QPDFTokenizer tokenizer;
        tokenizer.allowEOF();
        for (;;) {
            QPDFTokenizer::Token t = tokenizer.readToken(input, "content", true);
            if (t.getType() == QPDFTokenizer::tt_eof) return;
            if (t.getType() == QPDFTokenizer::tt_word && t.getValue() == "BI")
                InlineImage(tokenizer, input, content, words);
        }
    }

    void InlineImage(QPDFTokenizer& tokenizer, std::shared_ptr<InputSource> input, const std::string& content,
                     std::vector<std::string>& words) {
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
        } catch (const std::bad_alloc&) {
            throw;  // the check's memory budget run out: no damage of the data
        } catch (const std::exception&) {
            dict = QPDFObjectHandle::newDictionary();
        }
        if (!dict.isDictionary()) dict = QPDFObjectHandle::newDictionary();
        QPDFObjectHandle filters = Get2(dict, "/Filter", "/F");
        TPDFStreamUse use;
        use.need = SampleBytes(dict, QPDFObjectHandle::newNull(), true);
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
                Told(words, "an inline picture is damaged: its data have no end (EI)");
                return;
            }
            data = t.getValue();
        }
        TPDFDecoded d = PDFDecodeStream(data, filters, Get2(dict, "/DecodeParms", "/DP"), use);
        std::string cause = d.damage;
        if (cause.empty() && d.sized && !d.cut && use.need > 0 && d.size < use.need)
            cause = "its data hold " + std::to_string(d.size) + " of the " + std::to_string(use.need) +
                    " bytes its size needs";
        if (!cause.empty()) Told(words, "an inline picture is damaged: " + cause);
    }

    std::string Page(int pageIndex, const std::vector<TPDFObjectId>& reads) {
        told.clear();
        more = false;
        unfound = 0;
        QPDFObjectHandle page = PageObject(pageIndex);
        TNames names;
        if (page.isDictionary()) {
            names.Resources(QPDFPageObjectHelper(page).getAttribute("/Resources", false));
            QPDFObjectHandle contents = page.getKey("/Contents");
            for (QPDFObjectHandle c :
                 contents.isArray() ? contents.getArrayAsVector() : std::vector<QPDFObjectHandle>{contents})
                if (c.isStream()) {
                    names.Name(c, "the page's content");
                    names.drawing.insert(c.getObjGen());
                }
        }
        std::vector<QPDFObjectHandle> streams;
        auto add = [&](const std::string& said) {
            if (std::find(told.begin(), told.end(), said) != told.end()) return;
            if (told.size() < kMostTold)
                told.push_back(said);
            else
                more = true;
        };
        // The renderer's own decoder decides as much as the check: a picture
        // it delivered short is damaged whatever another decoder makes of
        // the same data. Told by the picture's name where the check found
        // it whole; the check's words say more where it did not.
        auto drawnShort = [](const TPDFObjectId& id) {
            return " is damaged: the renderer's decoder gave " + std::to_string(id.given) + " of its " +
                   std::to_string(id.rows) + " rows";
        };
        std::vector<std::pair<QPDFObjectHandle, std::string>> shortPictures;
        std::vector<std::string> shortInline;
        drawnWhole.clear();
        for (const TPDFObjectId& id : reads) {
            const bool drewShort = id.given >= 0 && id.given < id.rows;
            if (id.num == kPDFInlinePicture) {
                shortInline.push_back("an inline picture" + drawnShort(id));
                continue;
            }
            if (id.num < 0 && drewShort) {
                add("a picture on the page" + drawnShort(id));
                continue;
            }
            if (id.num < 0) {
                add("a stream the renderer read at byte " + std::to_string(id.at) +
                    " cannot be checked: no object starts there");
                continue;
            }
            QPDFObjectHandle o = q->getObjectByID(id.num, id.gen);
            if (!o.isStream()) {
                add("the stream (" + std::to_string(id.num) + " " + std::to_string(id.gen) +
                    " R) the renderer read cannot be checked: the file holds no such stream");
                continue;
            }
            streams.push_back(o);
            if (drewShort) shortPictures.emplace_back(o, drawnShort(id));
            if (id.given >= 0 && !drewShort) drawnWhole.insert(o.getObjGen());
            // What the streams read name, whatever named them.
            names.Resources(o.getDict().getKey("/Resources"));
        }
        for (QPDFObjectHandle o : streams)
            for (const std::string& said : Check(o, names)) add(said);
        for (const auto& [o, words] : shortPictures)
            if (Check(o, names).empty()) add(names.Of(o) + PDFObjectRef(o) + words);
        // Inline pictures the check told already (its words say more).
        const bool inlineTold = std::any_of(streams.begin(), streams.end(), [&](QPDFObjectHandle o) {
            const std::vector<std::string>& said = Check(o, names);
            return std::any_of(said.begin(), said.end(),
                               [](const std::string& w) { return w.rfind("an inline picture", 0) == 0; });
        });
        if (!inlineTold)
            for (const std::string& words : shortInline) add(words);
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

std::string PDFPageStreamDamage(void* document, int pageIndex, const std::vector<TPDFObjectId>& reads) {
    TPDFDrawnStreams& drawn = Drawn(*static_cast<TPDFDocument*>(document));
    try {
        return drawn.Page(pageIndex, reads);
    } catch (const std::bad_alloc&) {
        throw;  // the check's memory budget run out: no damage of the data
    } catch (const std::exception& e) {
        return std::string("the page's drawing cannot be read: ") + e.what();
    }
}

}  // namespace folio::pdf
