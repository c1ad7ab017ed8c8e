// Text maps (ToUnicode CMaps) whose entries hold U+0000 among other
// characters. The renderer hands a page's text on as a C string, so such an
// entry ends the page's text where it is first drawn: the U+0000 is taken
// out of the entry before the page's text is read, as the renderer drops
// an entry of U+0000 alone.
#include <qpdf/Pipeline.hh>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pdf/vendorpdfimpl.h"

namespace folio::pdf {

namespace {

// The longest text map read: the largest fonts' maps are a few hundred
// kilobytes; a longer one is left as it is rather than inflated further.
// This runs in the calling process, before the page's bounded worker: the
// maps of a document are read no further than kMaxMapsBytes together.
constexpr std::size_t kMaxMapBytes = std::size_t{4} << 20;
constexpr std::size_t kMaxMapsBytes = std::size_t{64} << 20;

class TBoundedSink final : public Pipeline {
public:
    TBoundedSink(std::string& out, std::size_t limit) : Pipeline("text map", nullptr), fOut(out), fLimit(limit) {}
    void write(unsigned char const* data, std::size_t len) override {
        if (len > fLimit - fOut.size()) throw std::length_error("the text map is too long");
        fOut.append(reinterpret_cast<const char*>(data), len);
    }
    void finish() override {}

private:
    std::string& fOut;
    std::size_t fLimit;
};

bool IsSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }
bool IsDelimiter(char c) {
    return IsSpace(c) || c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
           c == '/' || c == '%';
}

std::uint32_t HexValue(std::string_view digits) {
    std::uint32_t v = 0;
    for (char c : digits.substr(0, 8)) {
        const int d = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        v = v * 16 + static_cast<std::uint32_t>(d);
    }
    return v;
}

// The UTF-16 units of a destination without those of U+0000; one U+0000
// alone when nothing else is left.
std::string WithoutNuls(const std::vector<std::string>& units) {
    std::string out;
    for (const std::string& u : units)
        if (u != "0000") out += u;
    return "<" + (out.empty() ? std::string("0000") : out) + ">";
}

// The destination of a code's entry rewritten, or empty when it stays as it
// is. span is how many codes a range's single destination stands for: its
// last unit counts up from one code to the next.
std::string MendDestination(std::string_view hex, std::uint32_t span) {
    std::string digits;
    for (char c : hex)
        if (!IsSpace(c)) digits += c;
    if (digits.size() < 8 || digits.size() % 4 != 0) return {};
    for (char c : digits)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
    std::vector<std::string> units;
    for (std::size_t at = 0; at < digits.size(); at += 4) units.push_back(digits.substr(at, 4));
    bool nul = false;
    for (const std::string& u : units) nul = nul || u == "0000";
    if (!nul) return {};
    if (span <= 1) return WithoutNuls(units);
    if (units.back() != "0000") {
        // Only units before the last: the last still counts up.
        std::string out = "<";
        for (const std::string& u : units)
            if (u != "0000") out += u;
        return out + ">";
    }
    // The first code of the range maps to U+0000 in its last unit: the range
    // is written out code by code. A range runs through one last byte, so
    // 256 codes at most.
    if (span > 256) return {};
    std::string out = "[";
    for (std::uint32_t k = 0; k < span; ++k) {
        char unit[5];
        std::snprintf(unit, sizeof unit, "%04X", static_cast<unsigned>(k & 0xFFFF));
        units.back() = unit;
        out += (k ? " " : "") + WithoutNuls(units);
    }
    return out + "]";
}

// The text map with U+0000 taken out of its entries of several characters;
// false when it holds none.
bool MendMap(const std::string& in, std::string& out) {
    enum { kNone, kChar, kRange } section = kNone;
    int field = 0;  // of the entry: bfchar source, destination; bfrange low, high, destination
    std::uint32_t low = 0, high = 0;
    bool inArray = false, changed = false;
    std::size_t at = 0;
    out.clear();
    while (at < in.size()) {
        const char c = in[at];
        if (IsSpace(c)) {
            out += in[at++];
        } else if (c == '%') {
            while (at < in.size() && in[at] != '\n' && in[at] != '\r') out += in[at++];
        } else if (c == '(') {
            // A literal string (a registry's name): copied whole.
            int depth = 0;
            do {
                const char ch = in[at];
                out += in[at++];
                if (ch == '\\' && at < in.size())
                    out += in[at++];  // an escaped parenthesis counts for nothing
                else
                    depth += ch == '(' ? 1 : (ch == ')' ? -1 : 0);
            } while (at < in.size() && depth > 0);
            if (section != kNone && !inArray) ++field;
        } else if (c == '<' && at + 1 < in.size() && in[at + 1] == '<') {
            out += "<<";
            at += 2;
        } else if (c == '<') {
            const std::size_t end = in.find('>', at);
            if (end == std::string::npos) return false;  // the renderer makes of it what it can
            const std::string_view hex(in.data() + at + 1, end - at - 1);
            std::string mended;
            if (section == kChar && field % 2 == 1) {
                mended = MendDestination(hex, 1);
            } else if (section == kRange && inArray) {
                mended = MendDestination(hex, 1);
            } else if (section == kRange && field % 3 == 2) {
                mended = MendDestination(hex, high >= low ? high - low + 1 : 1);
            } else if (section == kRange && field % 3 == 0) {
                low = HexValue(hex);
            } else if (section == kRange && field % 3 == 1) {
                high = HexValue(hex);
            }
            out += mended.empty() ? in.substr(at, end + 1 - at) : mended;
            changed = changed || !mended.empty();
            at = end + 1;
            if (section != kNone && !inArray) ++field;
        } else if (c == '[' || c == ']') {
            inArray = c == '[' && section == kRange;
            if (c == ']' && section != kNone) ++field;
            out += in[at++];
        } else {
            const std::size_t start = at;
            do {
                ++at;
            } while (at < in.size() && !IsDelimiter(in[at]));
            const std::string_view word(in.data() + start, at - start);
            if (word == "beginbfchar" || word == "beginbfrange") {
                section = word == "beginbfchar" ? kChar : kRange;
                field = 0;
            } else if (word == "endbfchar" || word == "endbfrange") {
                section = kNone;
            } else if (section != kNone && !inArray) {
                ++field;  // a name or number in place of a string
            }
            out.append(word);
        }
    }
    return changed;
}

// The text map of a font, mended where it must be.
bool MendFont(QPDFObjectHandle font, std::size_t& budget) {
    QPDFObjectHandle map = font.getKey("/ToUnicode");
    if (!map.isStream() || budget == 0) return false;
    std::string text;
    try {
        TBoundedSink sink(text, std::min(kMaxMapBytes, budget));
        const bool read = map.pipeStreamData(&sink, 0, qpdf_dl_generalized, true);
        budget -= text.size();
        if (!read) return false;
    } catch (const std::exception&) {
        budget -= std::min(budget, text.size());
        return false;  // left for the renderer, which reads what it can
    }
    std::string mended;
    if (!MendMap(text, mended)) return false;
    map.replaceStreamData(mended, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    return true;
}

}  // namespace

bool PDFMendTextMaps(QPDF& q) {
    // The fonts of every page, of the forms, patterns and Type 3 glyphs it
    // draws and of its annotations' appearances; each resource dictionary
    // and font once.
    std::set<QPDFObjGen> seen;
    std::vector<QPDFObjectHandle> resources;
    auto once = [&](const QPDFObjectHandle& h) { return !h.isIndirect() || seen.insert(h.getObjGen()).second; };
    auto drawn = [&](QPDFObjectHandle h) {
        if (h.isStream()) h = h.getDict();
        if (!h.isDictionary()) return;
        QPDFObjectHandle r = h.getKey("/Resources");
        if (r.isDictionary() && once(r)) resources.push_back(r);
    };
    for (QPDFObjectHandle page : q.getAllPages()) {
        drawn(page);
        QPDFObjectHandle annots = page.getKey("/Annots");
        if (!annots.isArray()) continue;
        for (QPDFObjectHandle a : annots.aitems()) {
            if (!a.isDictionary()) continue;
            QPDFObjectHandle normal = a.getKey("/AP").isDictionary() ? a.getKey("/AP").getKey("/N") : a.getKey("/AP");
            if (normal.isStream()) {
                drawn(normal);
            } else if (normal.isDictionary()) {
                for (auto& [state, stream] : normal.ditems()) drawn(stream);
            }
        }
    }
    bool changed = false;
    std::size_t budget = kMaxMapsBytes;
    while (!resources.empty()) {
        QPDFObjectHandle r = resources.back();
        resources.pop_back();
        for (const char* kind : {"/XObject", "/Pattern"}) {
            QPDFObjectHandle group = r.getKey(kind);
            if (!group.isDictionary()) continue;
            for (auto& [name, item] : group.ditems())
                if (once(item)) drawn(item);
        }
        QPDFObjectHandle fonts = r.getKey("/Font");
        if (!fonts.isDictionary()) continue;
        for (auto& [name, font] : fonts.ditems()) {
            if (!font.isDictionary() || !once(font)) continue;
            changed = MendFont(font, budget) || changed;
            drawn(font);  // a Type 3 font's glyphs have resources of their own
        }
    }
    return changed;
}

}  // namespace folio::pdf
