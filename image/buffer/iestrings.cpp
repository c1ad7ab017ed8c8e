/*
 * Parses decimal numbers independently of the C locale and provides null-tolerant string, buffer
 * and hash helpers. Number text flows from the UTF-16 form through the defaulting form into
 * IETextToFloat, which checks the grammar before converting. The copy helpers write a terminator
 * but know no buffer size, so callers must provide room for it.
 */
#include "image/buffer/iestrings.h"

#include <charconv>
#include <string>

#include "image/buffer/ietext.h"

namespace ie {

namespace {

// Takes the space and codes 9 to 13 by value, so the locale plays no part.
bool isBlank(char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

}  // namespace

// Blanks go first, then one sign, then the rest is checked and rebuilt. With a comma as separator,
// " -2,5e+1 " becomes "2.5e+1" and yields -25. On failure value is left untouched.
bool IETextToFloat(std::string_view text, double& value, const TIEFormatSettings& fs) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Rewrite into the plain form from_chars reads, checking the grammar on
    // the way so that from_chars never sees anything it would read
    // differently (a second sign, "inf", hexadecimal).
    std::string plain;
    plain.reserve(text.size());
    bool point = false, exponent = false, mantissaDigit = false, exponentDigit = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (isDigit(c)) {
            (exponent ? exponentDigit : mantissaDigit) = true;
            plain += c;
        } else if (c == fs.DecimalSeparator && !point && !exponent) {
            point = true;
            plain += '.';
        } else if ((c == 'e' || c == 'E') && !exponent && mantissaDigit) {
            exponent = true;
            plain += 'e';
            // A sign is legal only right after the exponent letter, so it is consumed here;
            // elsewhere it falls to the rejecting branch.
            if (i + 1 < text.size() && (text[i + 1] == '+' || text[i + 1] == '-')) plain += text[++i];
        } else {
            return false;
        }
    }
    // Rejects text without digits, such as "" or ".", and an unfinished exponent such as "1e".
    if (!mantissaDigit || (exponent && !exponentDigit)) return false;
    double v = 0;
    const auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), v);
    // An out-of-range number such as "1e999" is reported through ec and fails too.
    if (ec != std::errc() || end != plain.data() + plain.size()) return false;
    value = negative ? -v : v;
    return true;
}

// Retries once with the first comma turned into a point, or else the first point into a comma.
// With a point as separator "1,5" gives 1.5, while "1,234.5" becomes "1.234.5" and gives the
// default.
double IEStrToFloatDef(std::string_view text, double defaultValue, const TIEFormatSettings& fs) {
    double v;
    if (IETextToFloat(text, v, fs)) return v;
    std::string other(text);
    if (const auto comma = other.find(','); comma != std::string::npos)
        other[comma] = '.';
    else if (const auto point = other.find('.'); point != std::string::npos)
        other[point] = ',';
    else
        return defaultValue;
    return IETextToFloat(other, v, fs) ? v : defaultValue;
}

double IEWideStrToFloatDef(std::u16string_view text, double defaultValue, const TIEFormatSettings& fs) {
    return IEStrToFloatDef(IEUtf16ToUtf8(text), defaultValue, fs);
}

std::size_t IEAnsiStrLen(const char* s) noexcept { return s ? std::char_traits<char>::length(s) : 0; }
std::size_t IEWideStrLen(const char16_t* s) noexcept { return s ? std::char_traits<char16_t>::length(s) : 0; }

// A null source copies as an empty string. dest needs length + 1 chars and must not overlap
// source.
char* IEAnsiStrCopy(char* dest, const char* source) noexcept {
    const std::size_t n = IEAnsiStrLen(source);
    if (n) std::char_traits<char>::copy(dest, source, n);
    dest[n] = 0;
    return dest;
}

char16_t* IEWideStrCopy(char16_t* dest, const char16_t* source) noexcept {
    const std::size_t n = IEWideStrLen(source);
    if (n) std::char_traits<char16_t>::copy(dest, source, n);
    dest[n] = 0;
    return dest;
}

void IEStrToWideBuffer(char16_t* dest, std::u16string_view text) noexcept {
    if (!text.empty()) std::char_traits<char16_t>::copy(dest, text.data(), text.size());
    dest[text.size()] = 0;
}

// Widens each byte to the code unit of equal value, so 0xE9 becomes 0x00E9; no code page is
// applied.
void IEBytesToWideBuffer(char16_t* dest, std::span<const std::uint8_t> bytes) noexcept {
    for (std::size_t i = 0; i < bytes.size(); ++i) dest[i] = bytes[i];
    dest[bytes.size()] = 0;
}

const char* IEAnsiStrScan(const char* text, char c) noexcept {
    if (text == nullptr) return nullptr;
    for (const char* p = text;;) {
        // Testing for a match before the terminator lets a search for 0 return the end of the
        // text.
        if (*p == c) return p;
        if (*p == 0) return nullptr;
        const auto lead = static_cast<unsigned char>(*p++);
        // Step over the continuation bytes of a multi-byte character, never
        // past the terminator of a truncated one.
        if (lead >= 0xC0)
            while ((static_cast<unsigned char>(*p) & 0xC0) == 0x80) ++p;
    }
}

// source must not view dest's own storage, since assign may overwrite or free it while reading.
void IECopyByteArray(std::vector<std::uint8_t>& dest, std::span<const std::uint8_t> source) {
    dest.assign(source.begin(), source.end());
}

// Shifts in four bits per unit and folds the top nibble back, so h stays below 2^28 between units.
// "AB" gives 0x41 * 16 + 0x42 = 1106, which is bucket 6 of 100.
std::uint32_t IEStrHashELF(std::u16string_view text, std::uint32_t buckets) noexcept {
    if (buckets == 0) return 0;
    std::uint32_t h = 0;
    for (const char16_t unit : text) {
        h = (h << 4) + unit;
        if (const std::uint32_t g = h & 0xF0000000u; g != 0) {
            h ^= g >> 24;
            h &= ~g;
        }
    }
    return h % buckets;
}

}  // namespace ie
