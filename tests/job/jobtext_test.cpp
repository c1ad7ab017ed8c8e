// Names as messages show them: one line of valid UTF-8 whose direction no
// name can turn, whatever bytes the name holds. A text file's line ends.
#include <gtest/gtest.h>

#include <string>

#include "job/jobtext.h"

namespace folio::job {
namespace {

TEST(ShownName, EscapesWhatWouldBreakOrTurnALine) {
    struct Case {
        std::string name, shown;
    };
    const Case cases[] = {
        {"two\nlines.tif", "two\\nlines.tif"},
        {"tab\there\r.tif", "tab\\there\\r.tif"},
        {"esc\x1B[31m.tif", "esc\\x1B[31m.tif"},
        {"caf\xE9.tif", "caf\\xE9.tif"},                    // a Latin-1 byte
        {"cut\xE2\x80.tif", "cut\\xE2\\x80.tif"},           // a character cut short
        {"over\xC0\xAF.tif", "over\\xC0\\xAF.tif"},         // an overlong "/"
        {"sur\xED\xA0\x80.tif", "sur\\xED\\xA0\\x80.tif"},  // a UTF-16 surrogate
        {"invoice\xE2\x80\xAEgpj.exe", "invoice\\u202Egpj.exe"},
        {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD", "\\u202A\\u202B\\u202C\\u202D"},
        {"\xE2\x81\xA6x\xE2\x81\xA7x\xE2\x81\xA8x\xE2\x81\xA9", "\\u2066x\\u2067x\\u2068x\\u2069"},
        // Beside them, characters that are neither stay as they are.
        {"\xC3\xA9t\xC3\xA9 \xE2\x80\x8F \xEF\xBF\xBD \xF0\x9F\x93\x84.tif",
         "\xC3\xA9t\xC3\xA9 \xE2\x80\x8F \xEF\xBF\xBD \xF0\x9F\x93\x84.tif"},
    };
    for (const Case& c : cases) EXPECT_EQ(ShownName(c.name), c.shown) << c.name;
}

TEST(ShownName, ACutNameKeepsWholeCharacters) {
    // Three-byte characters on both sides of the cut, which falls inside
    // one on each side: no half character becomes escaped bytes.
    std::string name;
    for (int i = 0; i < 1000; ++i) name += "\xE2\x82\xAC";  // the euro sign
    const std::string shown = ShownName(name);
    EXPECT_EQ(shown.find("\\x"), std::string::npos) << shown;
    EXPECT_NE(shown.find("...(3000 bytes)..."), std::string::npos) << shown;
    const std::string head = shown.substr(0, shown.find("..."));
    EXPECT_EQ(head.size() % 3, 0u) << shown;
    EXPECT_LE(shown.size(), kShownNameBytes + 20);
}

// Every text of up to seven bytes of a letter, CR and LF, and a long one
// whose ends fall far apart, against the rule read a byte at a time: CR LF,
// a lone CR and a lone LF are each one end.
TEST(CRLFLines, EveryEndBecomesOneCRLF) {
    auto byBytes = [](const std::string& line) {
        std::string out;
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '\r' || line[i] == '\n') {
                if (line[i] == '\r' && i + 1 < line.size() && line[i + 1] == '\n') ++i;
                out += "\r\n";
            } else {
                out += line[i];
            }
        }
        return out + "\r\n";
    };
    const char kBytes[] = {'a', '\r', '\n'};
    for (int length = 0; length <= 7; ++length) {
        int count = 1;
        for (int i = 0; i < length; ++i) count *= 3;
        for (int n = 0; n < count; ++n) {
            std::string line;
            for (int i = 0, v = n; i < length; ++i, v /= 3) line += kBytes[v % 3];
            ASSERT_EQ(CRLFLines(line), byBytes(line)) << testing::PrintToString(line);
        }
    }
    std::string page;
    for (int i = 0; i < 2000; ++i)
        page += std::string(static_cast<std::size_t>(i % 97), 'x') + (i % 5 == 0 ? "\r" : i % 7 == 0 ? "\r\n" : "\n");
    EXPECT_EQ(CRLFLines(page), byBytes(page));
    EXPECT_EQ(CRLFLines("two\r\nlines"), "two\r\nlines\r\n");
}

}  // namespace
}  // namespace folio::job
