// Names as messages show them: one line of valid UTF-8 whose direction no
// name can turn, whatever bytes the name holds.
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

}  // namespace
}  // namespace folio::job
