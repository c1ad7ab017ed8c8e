// An embedded TrueType program read as the renderer's font engine reads it
// to draw: its tables within its bytes, its glyph locations within its
// outlines, and each glyph's outline whole. A program cut short or with
// outlines of garbage decodes whole under its filters, and the renderer
// then draws none of the text set in it, most often without a word: the
// check is ours, so that the verdict does not rest on the renderer's
// silence. Programs of other kinds (Type 1, CFF) are judged by their
// filters alone.
#include <qpdf/Buffer.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/pdf/inputchecks/pdffontprograms.h"
#include "platform/pdf/inputchecks/pdfinputchecks.h"

namespace folio::pdf {

namespace {

// A table's end may pass the program's end by its padding to four bytes,
// which some makers leave out at the last table.
constexpr std::uint64_t kTablePadding = 3;

struct TTable {
    std::uint64_t offset = 0, length = 0;
};

class TReader {
public:
    explicit TReader(std::string_view d) : fData(d) {}
    bool Has(std::uint64_t at, std::uint64_t n) const { return at <= fData.size() && n <= fData.size() - at; }
    std::uint32_t U16(std::uint64_t at) const {
        return (std::uint32_t{static_cast<unsigned char>(fData[at])} << 8) | static_cast<unsigned char>(fData[at + 1]);
    }
    unsigned U8(std::uint64_t at) const { return static_cast<unsigned char>(fData[at]); }
    std::int32_t S16(std::uint64_t at) const { return static_cast<std::int16_t>(U16(at)); }
    std::uint64_t U32(std::uint64_t at) const { return (std::uint64_t{U16(at)} << 16) | U16(at + 2); }
    std::size_t Size() const { return fData.size(); }

private:
    std::string_view fData;
};

// Why the outline of one glyph (its bytes g) cannot be read, or empty.
// glyphs: how many the program holds, the most a component may name.
std::string GlyphDamage(const TReader& g, std::uint64_t glyphs) {
    if (!g.Has(0, 10)) return "is shorter than its header";
    const std::int32_t contours = g.S16(0);
    std::uint64_t at = 10;
    if (contours >= 0) {
        if (!g.Has(at, std::uint64_t(contours) * 2 + 2)) return "ends within its contours";
        std::uint64_t points = 0;
        for (std::int32_t c = 0; c < contours; ++c) {
            const std::uint64_t end = g.U16(at + 2 * std::uint64_t(c)) + std::uint64_t{1};
            if (end <= points && c > 0) return "has contours whose ends do not rise";
            points = end;
        }
        at += std::uint64_t(contours) * 2;
        const std::uint64_t instructions = g.U16(at);
        at += 2 + instructions;
        // The flags, each repeated as it says; then the coordinates, whose
        // sizes the flags give.
        std::uint64_t xBytes = 0, yBytes = 0;
        for (std::uint64_t p = 0; p < points;) {
            if (!g.Has(at, 1)) return "ends within its flags";
            const unsigned flag = g.U8(at);
            ++at;
            std::uint64_t repeat = 1;
            if ((flag & 0x08) != 0) {
                if (!g.Has(at, 1)) return "ends within its flags";
                repeat += g.U8(at);
                ++at;
            }
            if (repeat > points - p) return "has flags for more points than its contours hold";
            xBytes += repeat * ((flag & 0x02) != 0 ? 1 : ((flag & 0x10) != 0 ? 0 : 2));
            yBytes += repeat * ((flag & 0x04) != 0 ? 1 : ((flag & 0x20) != 0 ? 0 : 2));
            p += repeat;
        }
        if (!g.Has(at, xBytes + yBytes)) return "ends within its coordinates";
        return {};
    }
    // A composite: glyphs placed, each named by its number.
    for (int component = 0;; ++component) {
        if (!g.Has(at, 4)) return "ends within its components";
        const std::uint32_t flags = g.U16(at), glyph = g.U16(at + 2);
        if (glyph >= glyphs) return "places glyph " + std::to_string(glyph) + ", which the program has not";
        at += 4 + ((flags & 0x01) != 0 ? 4 : 2);
        if ((flags & 0x08) != 0) at += 2;
        if ((flags & 0x40) != 0) at += 4;
        if ((flags & 0x80) != 0) at += 8;
        if (!g.Has(at, 0)) return "ends within its components";
        if ((flags & 0x20) == 0) break;
        if (component > 0xFFFF) return "has no end of its components";
    }
    return {};
}

}  // namespace

std::string PDFTrueTypeDamage(std::string_view program) {
    const TReader r(program);
    if (!r.Has(0, 12)) return "its TrueType program is cut short before its tables";
    const std::uint64_t version = r.U32(0);
    // A collection, or outlines in CFF: not this reader's.
    if (version != 0x00010000 && version != 0x74727565) return {};
    const std::uint64_t count = r.U16(4);
    if (!r.Has(12, count * 16)) return "its TrueType program is cut short within its table directory";
    std::map<std::string, TTable> tables;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t at = 12 + 16 * i;
        const std::string tag(program.substr(at, 4));
        const TTable t{r.U32(at + 8), r.U32(at + 12)};
        if (t.offset > r.Size() || t.length > r.Size() - t.offset + kTablePadding) {
            // The font engine passes over a table that ends past the
            // program, and fails only for want of one it needs.
            if (tag == "head" || tag == "hhea" || tag == "maxp" || tag == "loca" || tag == "glyf")
                return "its TrueType program is cut short: its table '" + tag + "' ends past its " +
                       std::to_string(r.Size()) + " bytes";
            continue;
        }
        tables[tag] = t;
    }
    // The tables the font engine will not open a program without.
    for (const char* tag : {"head", "hhea", "maxp"})
        if (tables.count(tag) == 0) return "its TrueType program has no '" + std::string(tag) + "' table";
    const auto head = tables.find("head"), maxp = tables.find("maxp"), loca = tables.find("loca"),
               glyf = tables.find("glyf");
    if (glyf == tables.end() && loca == tables.end()) return {};
    if (loca == tables.end() || glyf == tables.end())
        return "its TrueType program has outlines without their locations, or locations without outlines";
    if (head->second.length < 54 || maxp->second.length < 6)
        return "its TrueType program's head or maxp table is cut short";
    const bool longOffsets = r.S16(head->second.offset + 50) != 0;
    const std::uint64_t glyphs = r.U16(maxp->second.offset + 4);
    const std::uint64_t entry = longOffsets ? 4 : 2;
    const TTable l = loca->second, o = glyf->second;
    const std::uint64_t glyfLength = std::min<std::uint64_t>(o.length, r.Size() - o.offset);
    const std::uint64_t locaLength = std::min<std::uint64_t>(l.length, r.Size() - l.offset);
    if (locaLength < (glyphs + 1) * entry)
        return "its TrueType program's glyph locations are fewer than its " + std::to_string(glyphs) + " glyphs";
    auto place = [&](std::uint64_t g) {
        return longOffsets ? r.U32(l.offset + 4 * g) : std::uint64_t{r.U16(l.offset + 2 * g)} * 2;
    };
    for (std::uint64_t g = 0; g < glyphs; ++g) {
        const std::uint64_t start = place(g);
        std::uint64_t end = place(g + 1);
        // A glyph's end past the outlines is read to their end, as the
        // font engine reads it.
        end = std::min(end, glyfLength);
        if (start >= end) {
            if (start > glyfLength)
                return "its TrueType program's glyph " + std::to_string(g) + " lies past its outlines";
            continue;
        }
        const std::string said = GlyphDamage(TReader(program.substr(o.offset + start, end - start)), glyphs);
        if (!said.empty()) return "its TrueType program's glyph " + std::to_string(g) + " " + said;
    }
    return {};
}

std::string PDFFontProgramDamage(QPDFObjectHandle program, bool trueType) {
    if (!program.isStream()) return {};
    QPDFObjectHandle dict = program.getDict();
    std::shared_ptr<Buffer> raw = program.getRawStreamData();
    TPDFStreamUse use;
    use.keep = true;
    TPDFDecoded d = PDFDecodeStream(std::string(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize()),
                                    dict.getKey("/Filter"), dict.getKey("/DecodeParms"), use);
    // Damage under its filters is the stream check's to tell; a program
    // past the bound is not judged.
    if (!d.damage.empty() || d.cut) return {};
    if (!trueType && !dict.getKey("/Subtype").isNameAndEquals("/OpenType")) return {};
    return PDFTrueTypeDamage(d.data);
}

}  // namespace folio::pdf
