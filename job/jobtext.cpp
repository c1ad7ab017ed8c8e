/*
 * Turns raw text from cells, settings, pages and file names into numbers, rewritten text and
 * one-line message text. Nothing is kept between calls: each function reads a view and returns a
 * value of its own, so no order of calls is needed. The integer readers differ only in what they
 * do when ParseInt finds no value. ReplaceAllNoCase searches copies lowered by LowerAscii, and
 * ShownName goes through OneLine, which escapes with Escaped and cuts only what is still too long.
 */
#include "job/jobtext.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <vector>

#include "image/buffer/iefiles.h"
#include "image/buffer/ietext.h"

namespace folio::job {

// Only leading spaces are skipped: " -7" gives -7, while "7 ", "-" and an empty text have no
// value.
std::optional<std::int32_t> ParseInt(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size()) return std::nullopt;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        // One past the 32-bit maximum is let through so that "-2147483648" can be read; without a
        // sign the same digits fail at the check after the negation. Stopping here also keeps a
        // long run of digits from overflowing the 64-bit value.
        if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

// A number outside 32 bits counts as 0 too, so the caller cannot tell it from a typed "0".
std::int32_t ParseIntOr0(std::string_view text) { return ParseInt(text).value_or(0); }

std::int32_t ParseIntOrRaise(std::string_view text) {
    if (auto v = ParseInt(text)) return *v;
    throw EJobError("'" + std::string(text) + "' is not a valid integer value");
}

std::string Trim(std::string_view text) { return ie::IETrimAnsi(text); }

// A page's text comes with the ends its PDF gave it.
std::string CRLFLines(std::string_view line) {
    std::string out;
    out.reserve(line.size() + line.size() / 32 + 2);
    // A page's text is thousands of bytes to a handful of line ends: copied
    // in runs between them, each end found by a search of its own byte,
    // kept until the run passes it.
    auto next = [&](char c, std::size_t from) {
        const std::size_t at = line.find(c, from);
        return at == std::string_view::npos ? line.size() : at;
    };
    // A byte that is not found stands at line.size(), so std::min picks whichever end comes first,
    // or the end of the text.
    std::size_t at = 0, lf = next('\n', 0), cr = next('\r', 0);
    while (at < line.size()) {
        if (lf < at) lf = next('\n', at);
        if (cr < at) cr = next('\r', at);
        const std::size_t end = std::min(lf, cr);
        out.append(line.data() + at, end - at);
        if (end == line.size()) break;
        out += "\r\n";
        // CR LF is passed as one end, so "a\r\nb" gives two lines, not three. After a last CR with
        // no LF left, lf equals line.size() and the step is 2 as well; at then lies past the size,
        // which is why the loop tests with "<".
        at = end + (end == cr && end + 1 == lf ? 2 : 1);
    }
    out += "\r\n";
    return out;
}

std::string LowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Keeps one row of the distance table; row[j] is the distance from the first i bytes of a to the
// first j of b. Before row[j] is overwritten, above saves it as the next column's diagonal. For
// "ab" and "b" the row goes 0 1, then 1 1, then 2 1: the distance is 1. Bytes are compared
// exactly, so letter case counts.
std::size_t EditDistance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::string ReplaceAllNoCase(std::string_view text, std::string_view what, std::string_view with) {
    // An empty what would be found at the same place again and again, and the loop would not
    // advance.
    if (what.empty()) return std::string(text);
    // Lowering changes no lengths, so a position found in lowText is valid in text, from which the
    // kept parts are copied with their case.
    const std::string lowText = LowerAscii(text), lowWhat = LowerAscii(what);
    std::string out;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = lowText.find(lowWhat, from);
        if (at == std::string::npos) break;
        out.append(text.substr(from, at - from));
        out.append(with);
        // The search goes on in the source after the match, so text that was put in is not itself
        // replaced.
        from = at + what.size();
        if (out.size() > kMaxExpandedText) throw EJobError("name text grows past 1 MiB");
    }
    out.append(text.substr(from));
    if (out.size() > kMaxExpandedText) throw EJobError("name text grows past 1 MiB");
    return out;
}

std::string CollapseSlashes(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path)
        if (c != '/' || out.empty() || out.back() != '/') out.push_back(c);
    return out;
}

// An empty text becomes "/".
std::string WithTrailingSlash(std::string_view text) {
    std::string out(text);
    if (out.empty() || out.back() != '/') out.push_back('/');
    return out;
}

namespace {

// Bidirectional embeddings, overrides and isolates: shown raw, they would
// turn the rest of a line around.
bool BidiControl(char32_t cp) { return (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069); }

// Control characters as C writes them in a string, and so bytes that are
// no UTF-8 ("\xHH") and bidirectional controls ("\u202E").
std::string Escaped(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const char c = text[at];
        const auto byte = static_cast<unsigned char>(c);
        std::size_t next = at;
        const char32_t cp = ie::IEDecodeUtf8(text, next);
        if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\r')
            out += "\\r";
        else if (byte < 0x20 || byte == 0x7F || (byte >= 0x80 && next == at + 1))
            out += std::string("\\x") + kHex[byte >> 4] + kHex[byte & 15];
        else if (BidiControl(cp))
            out += std::string("\\u") + kHex[(cp >> 12) & 15] + kHex[(cp >> 8) & 15] + kHex[(cp >> 4) & 15] +
                   kHex[cp & 15];
        else
            out.append(text.substr(at, next - at));
        // Moves on by at least one byte, whatever the decoder did with next.
        at = std::max(next, at + 1);
    }
    return out;
}

// True on a UTF-8 continuation byte (10xxxxxx). It is false at the end of the text, which stops
// the loops that step forward.
bool InsideCharacter(std::string_view text, std::size_t at) {
    return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
}

}  // namespace

// Escaping does not shorten a name, so one already past limit is not escaped whole first. A
// shorter one may still outgrow it: with limit 300, 200 bytes of 0x01 become 800 characters and
// are cut. The limit covers the two kept halves; the marker between them comes on top, and its
// count is the name's bytes before escaping.
std::string OneLine(std::string_view name, std::size_t limit) {
    if (limit == std::string_view::npos || name.size() <= limit)
        if (std::string whole = Escaped(name); whole.size() <= limit) return whole;
    // The start and the end stay, as a path's folder and file name do; each
    // is cut at a character's start before it is escaped, so that no half
    // character shows as bytes that are no UTF-8.
    const std::size_t half = limit / 2;
    std::size_t end = std::min(half, name.size());
    while (end > 0 && InsideCharacter(name, end)) --end;
    std::string head = Escaped(name.substr(0, end));
    // Escaping may have made the half longer, so it is cut a second time.
    std::size_t cut = std::min(head.size(), half);
    while (cut > 0 && InsideCharacter(head, cut)) --cut;
    head.resize(cut);
    std::size_t start = name.size() - std::min(half, name.size());
    while (InsideCharacter(name, start)) ++start;
    std::string tail = Escaped(name.substr(start));
    std::size_t from = tail.size() > half ? tail.size() - half : 0;
    while (InsideCharacter(tail, from)) ++from;
    return head + "...(" + std::to_string(name.size()) + " bytes)..." + tail.substr(from);
}

std::string ShownName(std::string_view name) { return OneLine(name, kShownNameBytes); }

// The search resumes one byte after each "{", so "{{X}" still yields "{X}"; "{}" and "{a-b}" yield
// nothing. Words differing in case are kept apart, although ReplaceAllNoCase would treat them
// alike.
std::vector<std::string> Placeholders(std::string_view text) {
    std::vector<std::string> found;
    for (std::size_t at = text.find('{'); at != std::string_view::npos; at = text.find('{', at + 1)) {
        std::size_t end = at + 1;
        while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_')) ++end;
        if (end == at + 1 || end == text.size() || text[end] != '}') continue;
        std::string word(text.substr(at, end - at + 1));
        if (std::find(found.begin(), found.end(), word) == found.end()) found.push_back(std::move(word));
    }
    return found;
}

}  // namespace folio::job
