#include <gtest/gtest.h>

#include "image/buffer/ietext.h"

using namespace ie;

TEST(Text, Cp1252RoundTripsEveryByte) {
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    EXPECT_EQ(IEUtf8ToCp1252(IECp1252ToUtf8(all)), all);
}

TEST(Text, Cp1252Table) {
    EXPECT_EQ(IECp1252ToUtf8("\x80"), "\xE2\x82\xAC");  // euro sign
    EXPECT_EQ(IECp1252ToUtf8("\x9F"), "\xC5\xB8");      // Y with diaeresis
    EXPECT_EQ(IECp1252ToUtf8("\xE9"), "\xC3\xA9");      // e acute
    EXPECT_EQ(IEUtf8ToCp1252("\xE2\x82\xAC\xE4\xB8\xAD"), "\x80?");  // CJK is not in the code page
}

TEST(Text, Utf16WithSurrogatesAndMalformedInput) {
    const std::string s = "a\xC3\xA9\xF0\x9F\x98\x80";  // a, e acute, an emoji
    const std::u16string w = IEUtf8ToUtf16(s);
    ASSERT_EQ(w.size(), 4u);
    EXPECT_EQ(w[2], 0xD83D);
    EXPECT_EQ(IEUtf16ToUtf8(w), s);
    EXPECT_EQ(IEUtf8ToUtf16("\xC3"), u"\uFFFD");        // truncated sequence
    EXPECT_EQ(IEUtf8ToUtf16("\xC0\x80"), u"\uFFFD\uFFFD");  // overlong form
    EXPECT_EQ(IEUtf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}
