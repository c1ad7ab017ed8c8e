/*
 * Checks the text helpers: reading numbers under either decimal separator, zero-terminated copies,
 * a character scan that respects multi-byte sequences, and the ELF hash. The number tests run the
 * same texts through two mirrored formats, the copy tests look for writes past the terminator, and
 * the hash is compared with a second implementation written out here. Nothing is shared between
 * tests but the two constant formats.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "image/buffer/iestrings.h"

using namespace ie;

namespace {

// The two formats are mirror images, so a text with points and commas exchanged must read the same
// under the other one.
const TIEFormatSettings kPoint{'.', ","};
const TIEFormatSettings kComma{',', "."};

}  // namespace

TEST(Strings, TextToFloatFollowsTheGivenSeparator) {
    struct Case { const char* text; bool pointOk; bool commaOk; double value; };
    for (const Case c : {Case{"1.5", true, false, 1.5}, {"1,5", false, true, 1.5}, {"  -2.25 ", true, false, -2.25},
                         {"+3", true, true, 3}, {"1e3", true, true, 1000}, {"-1.5E-2", true, false, -0.015},
                         {".5", true, false, 0.5}, {"7.", true, false, 7}, {"", false, false, 0},
                         {"-", false, false, 0}, {".", false, false, 0}, {"1e", false, false, 0},
                         {"e5", false, false, 0}, {"1.2.3", false, false, 0}, {"1,000.5", false, false, 0},
                         {"inf", false, false, 0}, {"nan", false, false, 0}, {"0x10", false, false, 0},
                         {"--1", false, false, 0}, {"1 2", false, false, 0}, {"1e999", false, false, 0}}) {
        double v = -99;
        // The whole text has to be a number: blanks around it are accepted, but "1e", "1 2" and
        // "1.2.3" are refused, and so is "1e999", which is beyond the range of a double.
        EXPECT_EQ(IETextToFloat(c.text, v, kPoint), c.pointOk) << '"' << c.text << '"';
        if (c.pointOk) {
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        }
        std::string swapped = c.text;  // the same number in the other convention
        // Both exchanges happen in one pass, so a changed character is not changed back: "1,000.5"
        // becomes "1.000,5".
        for (char& ch : swapped) ch = ch == '.' ? ',' : (ch == ',' ? '.' : ch);
        v = -99;
        EXPECT_EQ(IETextToFloat(swapped, v, kComma), c.pointOk) << '"' << swapped << "\" comma";
        if (c.pointOk) {
            EXPECT_DOUBLE_EQ(v, c.value) << swapped;
        }
    }
}

TEST(Strings, StrToFloatDefAcceptsEitherSeparator) {
    for (const TIEFormatSettings* fs : {&kPoint, &kComma}) {
        EXPECT_DOUBLE_EQ(IEStrToFloatDef("1,5", 0, *fs), 1.5);
        EXPECT_DOUBLE_EQ(IEStrToFloatDef("1.5", 0, *fs), 1.5);
        EXPECT_DOUBLE_EQ(IEStrToFloatDef("abc", 7, *fs), 7);
        EXPECT_DOUBLE_EQ(IEStrToFloatDef("", 7, *fs), 7);
        // Fails under both formats, since exchanging one comma still leaves a second separator, so
        // the default 7 comes back.
        EXPECT_DOUBLE_EQ(IEStrToFloatDef("1,5,5", 7, *fs), 7);
        EXPECT_DOUBLE_EQ(IEWideStrToFloatDef(u" 2,75", 0, *fs), 2.75);
        EXPECT_DOUBLE_EQ(IEUnicodeStrToFloatDef(u"x", -1, *fs), -1);
    }
    // Only the first separator is exchanged: "1,000.5" becomes "1.000.5".
    EXPECT_DOUBLE_EQ(IEStrToFloatDef("1,000.5", 9, kPoint), 9);
    // The user's own format reads its own numbers.
    const TIEFormatSettings& user = IEUserFormatSettings();
    // Built from the user's own separator, so the check holds whatever locale the machine runs
    // with.
    const std::string own = std::string("12") + user.DecimalSeparator + "5";
    EXPECT_DOUBLE_EQ(IEStrToFloatDef(own, 0), 12.5);
}

TEST(Strings, ZeroTerminatedCopies) {
    char a[8];
    EXPECT_EQ(IEAnsiStrCopy(a, "abc"), a);
    EXPECT_STREQ(a, "abc");
    EXPECT_EQ(IEAnsiStrLen(a), 3u);
    EXPECT_EQ(IEAnsiStrLen(nullptr), 0u);

    char16_t w[8];
    // The filler shows where writing stopped: after "xy" and one terminator the fourth unit must
    // still be '#'.
    std::fill(std::begin(w), std::end(w), u'#');
    EXPECT_EQ(IEWideStrCopy(w, u"xy"), w);
    EXPECT_EQ(std::u16string(w, 4), (std::u16string{u'x', u'y', 0, u'#'}));
    EXPECT_EQ(IEWideStrLen(w), 2u);

    std::fill(std::begin(w), std::end(w), u'#');
    IEStrToWideBuffer(w, u"\u00e9t\u00e9");
    EXPECT_EQ(std::u16string(w, 5), (std::u16string{u'\u00e9', u't', u'\u00e9', 0, u'#'}));

    std::fill(std::begin(w), std::end(w), u'#');
    const std::uint8_t bytes[] = {0x41, 0xE9, 0xFF};
    // Each byte becomes one unit of the same value, with no decoding: 0xE9 gives U+00E9. A
    // terminator follows the three units.
    IEBytesToWideBuffer(w, bytes);
    EXPECT_EQ(std::u16string(w, 5), (std::u16string{u'A', u'\u00e9', u'\u00ff', 0, u'#'}));

    std::vector<std::uint8_t> dest{9, 9, 9, 9, 9};
    // The five old bytes are replaced and the vector shrinks to 3, with no tail of nines left.
    IECopyByteArray(dest, bytes);
    EXPECT_EQ(dest, (std::vector<std::uint8_t>{0x41, 0xE9, 0xFF}));
}

TEST(Strings, ScanLooksOnlyAtCharacterStarts) {
    const char* s = "a/b";
    EXPECT_EQ(IEAnsiStrScan(s, '/'), s + 1);
    EXPECT_EQ(IEAnsiStrScan(s, 'z'), nullptr);
    // Searching for the zero character finds the terminator itself, at offset 3.
    EXPECT_EQ(IEAnsiStrScan(s, '\0'), s + 3);
    EXPECT_EQ(IEAnsiStrScan(nullptr, 'a'), nullptr);
    // U+00C1 is C3 81: its trail byte is not a match for the byte 0x81.
    const char* multi = "\xC3\x81x\x81";
    EXPECT_EQ(IEAnsiStrScan(multi, '\x81'), multi + 3);
    // A truncated sequence at the end never runs past the terminator.
    const char* truncated = "ab\xE2\x82";
    EXPECT_EQ(IEAnsiStrScan(truncated, '/'), nullptr);
}

namespace {

// The hash as the System V object-file format publishes it, over units.
std::uint32_t referenceElfHash(std::u16string_view s) {
    unsigned long h = 0, g;
    for (char16_t c : s) {
        h = (h << 4) + c;
        // Where unsigned long has 64 bits, adding a 16-bit unit could carry past bit 31; the mask
        // drops that carry.
        h &= 0xFFFFFFFFul;
        // The top four bits are folded into bits 4 to 7 and then cleared, so h stays below 2^28
        // and the next shift by 4 fits in 32 bits.
        if ((g = h & 0xF0000000ul)) h ^= g >> 24;
        h &= ~g;
    }
    return static_cast<std::uint32_t>(h);
}

}  // namespace

TEST(Strings, ElfHash) {
    for (const std::u16string_view s : {u"", u"A", u"printf", u"ImageDescription", u"a much longer key with spaces",
                                        u"\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF\uFFFF"}) {
        const std::uint32_t full = referenceElfHash(s);
        // The hash is below 2^28, so this modulus leaves it unchanged and the full value is
        // compared.
        EXPECT_EQ(IEStrHashELF(s, 0xFFFFFFFFu), full % 0xFFFFFFFFu);
        EXPECT_EQ(IEStrHashELF(s, 103), full % 103);
        EXPECT_EQ(IEStrHashELF(s, 1), 0u);
    }
    EXPECT_EQ(IEStrHashELF(u"A", 1000), 65u);
    // The first unit is shifted by four bits before the second is added: 65 * 16 + 66 = 1106,
    // below the modulus.
    EXPECT_EQ(IEStrHashELF(u"AB", 100000), 65u * 16 + 66);
    // A modulus of 0 gives 0 instead of dividing by zero.
    EXPECT_EQ(IEStrHashELF(u"printf", 0), 0u);
}
