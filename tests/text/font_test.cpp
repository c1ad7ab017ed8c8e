// Font lookup and canvas metrics of the text core.
#include <gtest/gtest.h>

#include <limits>

#include "platform/text/iefont.h"

using namespace ie::text;

namespace {

// The lookup tests compare file paths and the metrics tests read fixed figures, so both depend on
// the DejaVu, Liberation and URW fonts being installed under these exact paths.
const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

TEST(FontLookup, NameIsOnlyEverAFamily) {
    // The empty name gives the fallback face that the odd names are compared with. An empty path
    // here would make those comparisons meaningless, hence the ASSERT.
    const TFontFace plain = FindFontFace("", false, false);
    ASSERT_FALSE(plain.file.empty());
    // Pattern syntax, a path to a real font and an embedded NUL: none of them
    // may pick a face other than what an unknown family gets.
    const std::string path = "/usr/share/fonts/truetype/liberation2/LiberationSerif-Bold.ttf";
    // The explicit length 16 keeps the NUL and the ":bold" after it; without it the string would
    // end at "Zq Unknown".
    for (const std::string& name : {std::string("Zq Unknown:weight=bold"), std::string("Zq Unknown:bold:italic"),
                                    path, std::string("Zq Unknown\0:bold", 16)}) {
        const TFontFace f = FindFontFace(name, false, false);
        EXPECT_EQ(f.file, plain.file) << name;
        // A style taken from the name could also show up as a flag on the same file, which
        // comparing paths alone would miss.
        EXPECT_FALSE(f.embolden) << name;
        EXPECT_FALSE(f.slant) << name;
    }
}

TEST(FontLookup, StyleChoosesTheStyledFace) {
    const struct {
        bool bold, italic;
        const char* file;
    } cases[] = {
        {false, false, "DejaVuSans.ttf"},
        {true, false, "DejaVuSans-Bold.ttf"},
        {false, true, "DejaVuSans-Oblique.ttf"},
        {true, true, "DejaVuSans-BoldOblique.ttf"},
    };
    for (const auto& c : cases) {
        const TFontFace f = FindFontFace("DejaVu Sans", c.bold, c.italic);
        EXPECT_EQ(f.file, "/usr/share/fonts/truetype/dejavu/" + std::string(c.file));
        EXPECT_EQ(f.family, "DejaVu Sans");
        // Each style has its own file here, so no artificial bold or slant may be added on top of
        // it.
        EXPECT_FALSE(f.embolden);
        EXPECT_FALSE(f.slant);
    }
}

TEST(FontMetrics, WindowsAscentAndDescentElseHorizontalHeader) {
    // Figures as the font tools report them for the installed files.
    const TFontDesignMetrics dejavu = ReadFontMetrics({kDejaVu, 0, "", false, false});
    EXPECT_EQ(dejavu.unitsPerEm, 2048);
    EXPECT_EQ(dejavu.ascent, 1901);
    // Descent is a positive distance below the baseline, so a DejaVu line spans 1901 + 483 = 2384
    // units, the divisor in the FontCell cases.
    EXPECT_EQ(dejavu.descent, 483);
    // Here the Windows figures differ from the header's 729/271.
    const TFontDesignMetrics nimbus =
        ReadFontMetrics({"/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf", 0, "", false, false});
    EXPECT_EQ(nimbus.unitsPerEm, 1000);
    EXPECT_EQ(nimbus.ascent, 1075);
    EXPECT_EQ(nimbus.descent, 299);
}

// Covers a missing file, a file that is not a font, and face indexes past the end and below zero.
TEST(FontMetrics, UnreadableFilesThrow) {
    EXPECT_THROW(ReadFontMetrics({"/nonexistent/font.ttf", 0, "", false, false}), ETextError);
    EXPECT_THROW(ReadFontMetrics({"/etc/hostname", 0, "", false, false}), ETextError);
    EXPECT_THROW(ReadFontMetrics({kDejaVu, 5, "", false, false}), ETextError);
    EXPECT_THROW(ReadFontMetrics({kDejaVu, -1, "", false, false}), ETextError);
}

TEST(FontCell, HeightIsTheCellNegativeIsTheEm) {
    const TFontDesignMetrics dejavu{2048, 1901, 483};
    const TFontDesignMetrics even{1000, 1, 1};
    // A positive height fixes the cell: the ascent is rounded and the descent takes the rest, so 5
    // split evenly gives 2 and 3, not 2 and 2. A negative height fixes the em, and both parts are
    // rounded before they are added: -18 gives 17 + 4 = 21.
    const struct {
        TFontDesignMetrics m;
        int height, cell, ascent, descent;
        double ppem;
    } cases[] = {
        {dejavu, 16, 16, 13, 3, 16.0 * 2048 / 2384},    // 12.76 up
        {dejavu, 40, 40, 32, 8, 40.0 * 2048 / 2384},    // 31.90 up
        {dejavu, -18, 21, 17, 4, 18},                   // 16.71 and 4.25
        {dejavu, 0, 13, 10, 3, 11},                     // the default em of 11
        {dejavu, -16, 19, 15, 4, 16},                   // 14.85 and 3.77
        {even, 5, 5, 2, 3, 2500},                       // 2.5 to even
        {even, 7, 7, 4, 3, 3500},                       // 3.5 to even
        {even, -3000, 6, 3, 3, 3000},                   // 3.0 exactly
    };
    for (const auto& c : cases) {
        const TFontCell cell = FontCellForHeight(c.m, c.height);
        EXPECT_EQ(cell.height, c.cell) << c.height;
        EXPECT_EQ(cell.ascent, c.ascent) << c.height;
        EXPECT_EQ(cell.descent, c.descent) << c.height;
        // The em size stays unrounded, about 13.74 for height 16.
        EXPECT_DOUBLE_EQ(cell.ppem, c.ppem) << c.height;
    }
}

TEST(FontCell, ExtremeHeightsStayInRange) {
    const TFontDesignMetrics tall{16, 65535, 65535};
    // The lowest int has no positive counterpart in int, and at 65535/16 of the em its ascent
    // would be about 8.8e12, far beyond 32 bits. A wrapped result could turn negative or leave the
    // cell smaller than its ascent.
    for (int h : {std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), -1, 1}) {
        const TFontCell cell = FontCellForHeight(tall, h);
        EXPECT_GE(cell.ascent, 0);
        EXPECT_GE(cell.descent, 0);
        EXPECT_GE(cell.height, cell.ascent);
    }
    // Zero units per em leaves nothing to scale by.
    EXPECT_THROW(FontCellForHeight({0, 1, 1}, 10), ETextError);
}

TEST(FontCell, PointSizeOnANinetySixDpiCanvas) {
    const struct {
        int points, height;
    } cases[] = {{12, -16}, {10, -13}, {11, -15}, {9, -12}, {1, -1}, {0, 0}, {-3, 4}, {-2, 3}};
    // The height is -points * 96 / 72 to the nearest integer: 10 gives -13.33, so -13, and -2
    // gives 2.67, so 3. The fractions are thirds, so ties cannot occur.
    for (const auto& c : cases) EXPECT_EQ(FontHeightForSize(c.points), c.height) << c.points;
}

}  // namespace
