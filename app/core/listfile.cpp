/*
 * Splits list lines into cells in one left-to-right pass, finds control characters in a line, and
 * for writing quotes cells and encodes text. ParseListText neither calls ListLineFault nor passes
 * on which cells were quoted, so a caller needing either works line by line. ParseListLine undoes
 * the quoting FormatListCell applies, so the two must change together.
 */
#include "app/core/listfile.h"

#include "app/core/shelltext.h"
#include "image/buffer/ietext.h"

namespace folio::app {
namespace {

constexpr std::size_t kMaxCells = 6;
bool IsSeparator(char c) { return c == ',' || c == '|'; }

}  // namespace

std::vector<std::string> ParseListLine(std::string_view line, std::vector<bool>* quotedCells) {
    std::vector<std::string> cells(1);
    std::vector<bool> quotedFlags(1, false);
    const auto done = [&](std::vector<std::string> result) {
        quotedFlags.resize(result.size(), false);
        if (quotedCells) *quotedCells = quotedFlags;
        return result;
    };
    std::string cur;
    bool quoting = false, quoted = false, anyQuote = false;
    const std::size_t n = line.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char c = line[i];
        if (quoting) {
            if (c != '"') {
                cur += c;
            } else if (i + 1 < n && line[i + 1] == '"') {
                cur += '"';
                ++i;
            } else {
                quoting = false;
            }
            continue;
        }
        // A quote opens a quoted cell only as the cell's first character; in 5"x it is kept as
        // text.
        if (c == '"' && cur.empty() && !quoted) {
            quoting = quoted = anyQuote = true;
            quotedFlags.back() = true;
            continue;
        }
        if (i + 1 == n) {
            // With no earlier separator or quote the line is kept whole: "abc|" stays "abc|",
            // while "a,b|" gives "a" and "b", and a quoted "a" followed by a comma gives just a.
            if (cells.size() == 1 && !anyQuote) return done({std::string(line)});
            if (!IsSeparator(c)) cur += c;
            cells.back() = cur;
            return done(std::move(cells));
        }
        if (IsSeparator(c)) {
            cells.back() = std::move(cur);
            cur.clear();
            quoted = false;
            // Text after the sixth cell's separator is dropped.
            if (cells.size() == kMaxCells) return done(std::move(cells));
            cells.emplace_back();
            quotedFlags.push_back(false);
            continue;
        }
        cur += c;
    }
    // The line ended inside or just after a quoted cell.
    cells.back() = cur;
    // An empty line skips the loop and gives one empty cell here.
    return done(std::move(cells));
}

std::string ListLineFault(std::string_view line) {
    auto named = [](unsigned code) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        return std::string(" holds the control character U+00") + kHex[code >> 4] + kHex[code & 0xF];
    };
    for (std::size_t i = 0; i < line.size(); ++i) {
        // Where char is signed, bytes from 0x80 up would otherwise be negative and pass for
        // control characters.
        const auto c = static_cast<unsigned char>(line[i]);
        if (c == 0) return " holds a NUL byte";
        if ((c < 0x20 && c != '\t') || c == 0x7F) return named(c);
        // U+0080 to U+009F, the second set of control characters.
        if (c == 0xC2 && i + 1 < line.size()) {
            // After 0xC2 the second UTF-8 byte equals the code point: C2 85 is U+0085.
            const auto next = static_cast<unsigned char>(line[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return named(next);
        }
    }
    return {};
}

std::vector<std::vector<std::string>> ParseListText(std::string_view text) {
    std::vector<std::vector<std::string>> rows;
    for (const std::string& line : SplitLines(text)) rows.push_back(ParseListLine(line));
    return rows;
}

std::string FormatListCell(std::string_view cell) {
    std::string out;
    bool quote = false;
    for (char c : cell) {
        if (c == '\n') continue;
        // Replaced before the quote test, so a cell with a line break gets quoted; CR LF becomes a
        // single "|".
        if (c == '\r') c = '|';
        if (c == '"') out += '"';
        quote = quote || c == ',' || c == '|' || c == '"';
        out += c;
    }
    return quote ? "\"" + out + "\"" : out;
}

std::string EncodeUtf16LE(std::string_view utf8) {
    const std::u16string units = ie::IEUtf8ToUtf16(utf8);
    std::string bytes = "\xFF\xFE";
    bytes.reserve(2 + units.size() * 2);
    for (char16_t u : units) {
        // Low byte first, to match the mark: U+00E9 becomes E9 00.
        bytes += static_cast<char>(u & 0xFF);
        bytes += static_cast<char>(u >> 8);
    }
    return bytes;
}

}  // namespace folio::app
