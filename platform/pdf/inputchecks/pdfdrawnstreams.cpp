// The streams a page draws, found by reading what its content paints:
// pictures and forms its Do operators name, inline pictures, shadings and
// patterns it paints with, soft masks its graphics states set, and the
// appearances of the annotations shown on it; forms, patterns and
// appearances read in turn. What a resource dictionary lists but nothing
// draws is not looked at: pages often share one dictionary of every
// picture of the document, and a damaged one no page draws harms none.
#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFSystemError.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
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

std::string Ref(QPDFObjectHandle o) {
    if (!o.isIndirect()) return {};
    return " (" + std::to_string(o.getObjectID()) + " " + std::to_string(o.getGeneration()) + " R)";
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

}  // namespace

struct TPDFDrawnStreams {
    QPDF q;
    std::uint64_t generation = 0;
    // Each stream's cause, once checked ("" when whole).
    std::map<QPDFObjGen, std::string> checked;
    // Forms (and patterns, appearances) whose drawing was read, with the
    // dictionary their names were looked up in when they have none, and
    // what their drawing told: a page that draws one again is told the same.
    std::map<std::pair<QPDFObjGen, QPDFObjGen>, std::vector<std::string>> walked;
    std::set<std::pair<QPDFObjGen, QPDFObjGen>> walking;
    // The words of the forms being read, each hears what is told inside it.
    std::vector<std::vector<std::string>*> hearing;

    // A page's words, as it is drawn.
    std::vector<std::string> told;
    bool more = false;
    std::uint64_t operators = 0;
    int depth = 0;

    void Tell(const std::string& what, QPDFObjectHandle stream, const std::string& cause) {
        if (cause.empty()) return;
        Told(what + Ref(stream) + " is damaged: " + cause);
    }

    void Told(const std::string& said) {
        for (std::vector<std::string>* h : hearing)
            if (h->size() <= kMostTold && std::find(h->begin(), h->end(), said) == h->end()) h->push_back(said);
        if (std::find(told.begin(), told.end(), said) != told.end()) return;
        if (told.size() < kMostTold)
            told.push_back(said);
        else
            more = true;
    }

    // The stream's cause, decoding it the first time; content keeps its
    // decoded data in content.
    std::string Check(QPDFObjectHandle stream, QPDFObjectHandle resources, bool picture, std::string* content) {
        const QPDFObjGen og = stream.getObjGen();
        if (content == nullptr) {
            auto it = checked.find(og);
            if (it != checked.end()) return it->second;
        }
        QPDFObjectHandle dict = stream.getDict();
        TPDFStreamUse use;
        use.keep = content != nullptr;
        if (picture) {
            use.need = SampleBytes(dict, resources, false);
            use.width = IntOr0(dict.getKey("/Width"));
            use.height = IntOr0(dict.getKey("/Height"));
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
        checked[og] = cause;
        return cause;
    }

    void Picture(const std::string& what, QPDFObjectHandle x, QPDFObjectHandle resources) {
        Tell(what, x, Check(x, resources, true, nullptr));
        // Its masks are pictures drawn with it.
        QPDFObjectHandle dict = x.getDict();
        for (const char* key : {"/SMask", "/Mask"}) {
            QPDFObjectHandle m = dict.getKey(key);
            if (m.isStream() && m.getObjGen() != x.getObjGen())
                Tell(std::string("the ") + (key[1] == 'S' ? "soft " : "") + "mask of " + what, m,
                     Check(m, resources, true, nullptr));
        }
    }

    // A form, tiling pattern or appearance: checked, and its drawing read
    // with its own resources (or those it was drawn with).
    void Form(const std::string& what, QPDFObjectHandle x, QPDFObjectHandle resources) {
        if (!x.isStream()) return;
        QPDFObjectHandle own = x.getDict().getKey("/Resources");
        const bool hasOwn = own.isDictionary();
        // A form that takes its names from a dictionary written into a page
        // is read for each page: another page's may name other pictures.
        const bool remembered = hasOwn || resources.isIndirect() || resources.isNull();
        const std::pair<QPDFObjGen, QPDFObjGen> key{x.getObjGen(),
                                                    hasOwn || !remembered ? QPDFObjGen() : resources.getObjGen()};
        if (remembered) {
            auto it = walked.find(key);
            if (it != walked.end()) {
                for (const std::string& said : it->second) Told(said);
                return;
            }
            // A form that draws itself is read once.
            if (!walking.insert(key).second) return;
        }
        std::vector<std::string> words;
        hearing.push_back(&words);
        std::string content;
        const std::string cause = Check(x, resources, false, &content);
        Tell(what, x, cause);
        // Forms within forms are read by recursion: no deeper than the
        // renderer goes itself.
        if (cause.empty() && depth < kPDFMaxTreeDepth) {
            ++depth;
            Read(content, hasOwn ? own : resources);
            --depth;
        }
        hearing.pop_back();
        if (remembered) {
            walking.erase(key);
            walked[key] = std::move(words);
        }
    }

    void Shading(const std::string& what, QPDFObjectHandle sh, QPDFObjectHandle resources) {
        // Only the mesh shadings (types 4 to 7) are streams.
        if (sh.isStream()) Tell(what, sh, Check(sh, resources, false, nullptr));
    }

    void InlinePicture(const std::string& dictText, const std::string& data, QPDFObjectHandle resources) {
        QPDFObjectHandle dict;
        try {
            dict = QPDFObjectHandle::parse("<<" + dictText + ">>", "an inline picture");
        } catch (const std::exception&) {
            return;
        }
        if (!dict.isDictionary()) return;
        TPDFStreamUse use;
        use.need = SampleBytes(dict, resources, true);
        use.width = IntOr0(Get2(dict, "/Width", "/W"));
        use.height = IntOr0(Get2(dict, "/Height", "/H"));
        TPDFDecoded d = PDFDecodeStream(data, Get2(dict, "/Filter", "/F"), Get2(dict, "/DecodeParms", "/DP"), use);
        std::string cause = d.damage;
        if (cause.empty() && d.sized && !d.cut && use.need > 0 && d.size < use.need)
            cause = "its data hold " + std::to_string(d.size) + " of the " + std::to_string(use.need) +
                    " bytes its size needs";
        Tell("an inline picture", QPDFObjectHandle::newNull(), cause);
    }

    // What a content stream paints, read operator by operator.
    void Read(const std::string& content, QPDFObjectHandle resources) {
        Buffer buffer(reinterpret_cast<unsigned char*>(const_cast<char*>(content.data())), content.size());
        auto input = std::make_shared<BufferInputSource>("content", &buffer, false);
        QPDFTokenizer tokenizer;
        tokenizer.allowEOF();
        std::vector<QPDFTokenizer::Token> operands;
        for (;;) {
            if (++operators > kMostOperators) return;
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
            const std::string name = !operands.empty() && operands.back().getType() == QPDFTokenizer::tt_name
                                         ? operands.back().getValue()
                                         : std::string();
            operands.clear();
            if (op == "BI") {
                InlineImage(tokenizer, input, resources);
                continue;
            }
            if (name.empty()) continue;
            if (op == "Do") {
                QPDFObjectHandle x = Resource(resources, "/XObject", name);
                if (!x.isStream()) continue;
                QPDFObjectHandle subtype = x.getDict().getKey("/Subtype");
                if (subtype.isNameAndEquals("/Image"))
                    Picture("the picture " + name, x, resources);
                else if (subtype.isNameAndEquals("/Form"))
                    Form("the form " + name, x, resources);
            } else if (op == "sh") {
                Shading("the shading " + name, Resource(resources, "/Shading", name), resources);
            } else if (op == "scn" || op == "SCN") {
                QPDFObjectHandle p = Resource(resources, "/Pattern", name);
                if (p.isStream())
                    Form("the pattern " + name, p, resources);
                else
                    Shading("the shading of pattern " + name, Get(p, "/Shading"), resources);
            } else if (op == "gs") {
                QPDFObjectHandle mask = Get(Resource(resources, "/ExtGState", name), "/SMask");
                Form("the soft mask of " + name, Get(mask, "/G"), resources);
            }
        }
    }

    void InlineImage(QPDFTokenizer& tokenizer, std::shared_ptr<InputSource> input, QPDFObjectHandle resources) {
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
        tokenizer.expectInlineImage(input);
        QPDFTokenizer::Token data = tokenizer.readToken(input, "content", true);
        if (data.getType() != QPDFTokenizer::tt_inline_image) {
            Tell("an inline picture", QPDFObjectHandle::newNull(), "its data have no end (EI)");
            return;
        }
        InlinePicture(dictText, data.getValue(), resources);
    }

    void Annotations(QPDFObjectHandle page) {
        QPDFObjectHandle annots = page.getKey("/Annots");
        if (!annots.isArray()) return;
        for (QPDFObjectHandle a : annots.aitems()) {
            if (!a.isDictionary()) continue;
            // Hidden ones and those not to be viewed are not drawn.
            const std::int64_t flags = IntOr0(a.getKey("/F"));
            if ((flags & (2 | 32)) != 0) continue;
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
        operators = 0;
        // A page whose reading failed half way leaves nothing behind.
        hearing.clear();
        walking.clear();
        depth = 0;
        const std::vector<QPDFObjectHandle>& pages = q.getAllPages();
        if (pageIndex < 0 || pageIndex >= static_cast<int>(pages.size())) return {};
        QPDFObjectHandle page = pages[static_cast<std::size_t>(pageIndex)];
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
            if (content.size() + part.size() > kPDFMostContentBytes) break;
            content += part;
            content += '\n';
        }
        Read(content, resources);
        Annotations(page);
        std::string words;
        for (const std::string& w : told) words += (words.empty() ? "" : "; ") + w;
        if (more) words += "; and more";
        return words;
    }
};

void TPDFDrawnStreamsEnd::operator()(TPDFDrawnStreams* s) const noexcept { delete s; }

std::string PDFPageStreamDamage(void* document, int pageIndex) {
    TPDFDocument& d = *static_cast<TPDFDocument*>(document);
    if (!d.drawn || d.drawn->generation != d.generation) {
        TPDFDrawnStreamsSlot s(new TPDFDrawnStreams);
        s->q.setSuppressWarnings(true);
        s->generation = d.generation;
        // Read as the renderer reads it: the bytes it was given, or the file.
        try {
            if (d.rendered != nullptr && !d.rendered->bytes.empty())
                s->q.processMemoryFile("rendered", d.rendered->bytes.data(), d.rendered->bytes.size());
            else
                s->q.processFile(d.sourceFile.c_str(), d.sourcePassword.empty() ? nullptr : d.sourcePassword.c_str());
        } catch (const QPDFSystemError& e) {
            // The page cannot be vouched for: it fails, with the system's
            // reason (too many open files, no memory).
            PDFFail(std::strerror(e.getErrno()));
        }
        d.drawn = std::move(s);
    }
    try {
        return d.drawn->Page(pageIndex);
    } catch (const std::exception& e) {
        return std::string("the page's drawing cannot be read: ") + e.what();
    }
}

}  // namespace folio::pdf
