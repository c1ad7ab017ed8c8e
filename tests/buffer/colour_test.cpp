/*
 * Checks the colour records and the arithmetic on single colours: byte order in memory, system
 * colours resolved to RGB or BGR, the nearest palette entry, and HSL in both directions. Most
 * cases are tables of inputs with worked results. HSL to RGB is also compared over a grid with a
 * separately written formula, and RGB to HSL is then tested by sending many colours there and
 * back, so that the second check rests on the first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "image/buffer/iecolor.h"

using namespace ie;

TEST(Colour, RecordsAndColourValues) {
    const TRGB red = IEMakeRGB(255, 0, 0);
    unsigned char bytes[3];
    std::memcpy(bytes, &red, 3);
    // The record lies in memory as blue, green, red, whereas a colour value keeps red in its
    // lowest byte: IEMakeColor(1, 2, 3) is 0x030201.
    EXPECT_EQ((std::vector<unsigned char>(bytes, bytes + 3)), (std::vector<unsigned char>{0, 0, 255}));
    EXPECT_EQ(IERGBToColor(red), 255);
    EXPECT_EQ(IEMakeColor(1, 2, 3), 0x030201);
    EXPECT_EQ(IEMakeRGBA(1, 2, 3, 4), (TRGBA{3, 2, 1, 4}));
    EXPECT_EQ(IEMakeRGB48(1000, 2000, 3000), (TRGB48{1000, 2000, 3000}));
    EXPECT_TRUE(IEEqualRGB(IEMakeRGB(9, 8, 7), IEMakeRGB(9, 8, 7)));
    EXPECT_FALSE(IEEqualRGB(IEMakeRGB(9, 8, 7), IEMakeRGB(9, 8, 6)));

    const TIECodecLibRGB lib = IERGBToLibRGB(IEMakeRGB(10, 20, 30));
    std::memcpy(bytes, &lib, 3);
    // The library's record has the same blue, green, red byte order, so 10, 20, 30 is stored as
    // 30, 20, 10.
    EXPECT_EQ((std::vector<unsigned char>(bytes, bytes + 3)), (std::vector<unsigned char>{30, 20, 10}));
    EXPECT_EQ(IECodecLibRGBToRGB(lib), IEMakeRGB(10, 20, 30));
}

TEST(Colour, SystemColoursResolveBeforeConversion) {
    struct Case { TColor c; TRGB rgb; TColor bgr; };
    // A system colour is looked up first and its marker byte is gone from the BGR result; an index
    // with no entry, such as 200, gives black. For other values the BGR form swaps the first and
    // third bytes and keeps the top one: 0x12345678 becomes 0x12785634.
    for (const Case c : {Case{0x030201, IEMakeRGB(1, 2, 3), 0x010203}, {clRed, IEMakeRGB(255, 0, 0), clBlue},
                         {clBtnFace, IEMakeRGB(240, 240, 240), 0xF0F0F0}, {clWindow, IEMakeRGB(255, 255, 255), clWhite},
                         {clWindowText, IEMakeRGB(0, 0, 0), clBlack},
                         {clSystemColor | 13, IEMakeRGB(0, 120, 215), IEMakeColor(215, 120, 0)},
                         {clSystemColor | 200, IEMakeRGB(0, 0, 0), clBlack},
                         // Not a system colour: only the low three bytes count.
                         {clNone, IEMakeRGB(255, 255, 255), clNone}, {0x12345678, IEMakeRGB(0x78, 0x56, 0x34), 0x12785634}}) {
        EXPECT_EQ(IEColorToRGB(c.c), c.rgb) << std::hex << c.c;
        EXPECT_EQ(IEColorToBGR(c.c), c.bgr) << std::hex << c.c;
    }
}

TEST(Colour, NearestPaletteIndex) {
    // Entries 1 and 2 are equal on purpose: a tie must go to the lower index.
    const std::vector<TRGB> pal = {IEMakeRGB(0, 0, 0), IEMakeRGB(200, 10, 10), IEMakeRGB(200, 10, 10),
                                   IEMakeRGB(255, 255, 255), IEMakeRGB(10, 10, 200)};
    struct Case { TRGB c; int count; int index; };
    // The count limits the search to the first entries. Near-white finds entry 3 among five, but
    // only entry 1 when the count of 3 hides white. A count of zero or less returns 0, and one
    // beyond the palette is cut to its size.
    for (const Case c : {Case{IEMakeRGB(190, 0, 0), 5, 1}, {IEMakeRGB(250, 250, 250), 5, 3},
                         {IEMakeRGB(250, 250, 250), 3, 1}, {IEMakeRGB(0, 0, 180), 5, 4}, {IEMakeRGB(0, 0, 180), 4, 0},
                         {IEMakeRGB(5, 5, 5), 0, 0}, {IEMakeRGB(255, 255, 255), -3, 0},
                         {IEMakeRGB(255, 255, 255), 1000, 3}}) {
        EXPECT_EQ(IENearestPaletteIndex(c.c, pal, c.count), c.index) << int(c.c.r) << " count " << c.count;
    }
    // The farthest colour from a one-entry palette still finds the entry.
    EXPECT_EQ(IENearestPaletteIndex(IEMakeRGB(255, 255, 255), std::vector<TRGB>{IEMakeRGB(0, 0, 0)}, 1), 0);

    std::vector<TRGB> a(3), b(7);
    const TRGB* aData = a.data();
    IESwapRGBArrays(a, b);
    // The arrays trade their storage and no pixel is copied, so the old data pointer of one turns
    // up in the other.
    EXPECT_EQ(b.data(), aData);
    EXPECT_EQ(a.size(), 7u);
}

namespace {

// HSL to RGB by the formula of the CSS colour module, written apart from
// the engine's: f(n) = L - S min(L, 1 - L) max(-1, min(k - 3, 9 - k, 1))
// with k = (n + 12 H) mod 12.
double cssChannel(double h, double s, double l, double n) {
    // The offset n picks the channel: 0 for red, 8 for green, 4 for blue. For pure red, H = 0, S =
    // 1 and L = 0.5 give a = 0.5; n = 0 gives k = 0 and 0.5 + 0.5 = 1, while n = 8 and n = 4 both
    // give 0.5 - 0.5 = 0.
    const double k = std::fmod(n + h * 12, 12);
    const double a = s * std::min(l, 1 - l);
    return l - a * std::max(-1.0, std::min({k - 3, 9 - k, 1.0}));
}

}  // namespace

TEST(Colour, HslToRgbAgreesWithAnIndependentFormula) {
    EXPECT_EQ(IEHSLToRGB(0, 1, 0.5), IEMakeRGB(255, 0, 0));
    EXPECT_EQ(IEHSLToRGB(1.0 / 3, 1, 0.5), IEMakeRGB(0, 255, 0));
    EXPECT_EQ(IEHSLToRGB(2.0 / 3, 1, 0.5), IEMakeRGB(0, 0, 255));
    EXPECT_EQ(IEHSLToRGB(0.5, 0, 0.5), IEMakeRGB(128, 128, 128));  // 127.5 rounds to even
    // Out-of-range hue wraps once; saturation and lightness are clamped.
    EXPECT_EQ(IEHSLToRGB(-2.0 / 3, 1, 0.5), IEMakeRGB(0, 255, 0));
    // A hue of 1.5 becomes 0.5, which is cyan.
    EXPECT_EQ(IEHSLToRGB(1.5, 1, 0.5), IEMakeRGB(0, 255, 255));
    EXPECT_EQ(IEHSLToRGB(0, 3, 0.5), IEMakeRGB(255, 0, 0));
    EXPECT_EQ(IEHSLToRGB(0, 1, 7), IEMakeRGB(255, 255, 255));
    EXPECT_EQ(IEHSLToRGB(0, 1, -1), IEMakeRGB(0, 0, 0));
    // NaN in all three arguments must end as black and not reach the conversion to integers.
    EXPECT_EQ(IEHSLToRGB(std::nan(""), std::nan(""), std::nan("")), IEMakeRGB(0, 0, 0));

    int compared = 0;
    // Hue 360 is included on purpose: it is 1.0 and must match hue 0.
    for (int hi = 0; hi <= 360; ++hi)
        for (int si = 0; si <= 20; ++si)
            for (int li = 0; li <= 20; ++li) {
                const double h = hi / 360.0, s = si / 20.0, l = li / 20.0;
                const TRGB got = IEHSLToRGB(h, s, l);
                const double want[3] = {cssChannel(h, s, l, 0) * 255, cssChannel(h, s, l, 8) * 255,
                                        cssChannel(h, s, l, 4) * 255};
                const int gotc[3] = {got.r, got.g, got.b};
                for (int ch = 0; ch < 3; ++ch) {
                    // Values a rounding error away from a tie may go either way.
                    if (std::fabs(want[ch] - std::floor(want[ch]) - 0.5) < 1e-9) continue;
                    // std::lround takes ties away from zero while the engine takes them to even,
                    // which is why ties are left out above.
                    ASSERT_EQ(gotc[ch], std::lround(want[ch])) << h << " " << s << " " << l << " channel " << ch;
                    ++compared;
                }
            }
    // The grid has 361 * 21 * 21 * 3 = 477603 channel values; the lower bound makes sure that
    // skipping ties has not emptied the test.
    EXPECT_GT(compared, 400000);
}

TEST(Colour, RgbToHsl) {
    struct Case { TRGB c; double h, s, l; };
    // Saturation is divided differently on each side of half lightness: 100, 50, 50 gives 50 /
    // 150, but 200, 150, 150 gives 50 / (510 - 350). The last case has a hue slightly below red,
    // -1 / 1530, which must come back as 1 - 1 / 1530 and not as a negative number.
    for (const Case c : {Case{IEMakeRGB(255, 0, 0), 0, 1, 0.5}, {IEMakeRGB(0, 255, 0), 1.0 / 3, 1, 0.5},
                         {IEMakeRGB(0, 0, 255), 2.0 / 3, 1, 0.5}, {IEMakeRGB(255, 0, 255), 5.0 / 6, 1, 0.5},
                         {IEMakeRGB(255, 128, 0), 128.0 / 255 / 6, 1, 0.5},
                         {IEMakeRGB(128, 128, 128), 0, 0, 128.0 / 255}, {IEMakeRGB(0, 0, 0), 0, 0, 0},
                         {IEMakeRGB(100, 50, 50), 0, 1.0 / 3, 150.0 / 510},
                         {IEMakeRGB(200, 150, 150), 0, 50.0 / 160, 350.0 / 510},
                         {IEMakeRGB(255, 0, 1), 1 - 1.0 / 1530, 1, 0.5}}) {
        // Starting from -1, a value the function failed to write would be noticed, as no expected
        // result is negative.
        double h = -1, s = -1, l = -1;
        IERGBToHSL(c.c, h, s, l);
        EXPECT_NEAR(h, c.h, 1e-12) << int(c.c.r) << "," << int(c.c.g) << "," << int(c.c.b);
        EXPECT_NEAR(s, c.s, 1e-12) << int(c.c.r) << "," << int(c.c.g) << "," << int(c.c.b);
        EXPECT_NEAR(l, c.l, 1e-12) << int(c.c.r) << "," << int(c.c.g) << "," << int(c.c.b);
    }
    // Every colour of a dense grid comes back unchanged through HSL.
    for (int r = 0; r < 256; r += 3)
        for (int g = 0; g < 256; g += 5)
            for (int b = 0; b < 256; b += 3) {
                const TRGB c = IEMakeRGB(r, g, b);
                double h, s, l;
                IERGBToHSL(c, h, s, l);
                // Hue stays strictly below 1, because a full turn is reported as 0; saturation and
                // lightness may reach 1.
                ASSERT_TRUE(h >= 0 && h < 1 && s >= 0 && s <= 1 && l >= 0 && l <= 1) << r << "," << g << "," << b;
                ASSERT_EQ(IEHSLToRGB(h, s, l), c) << r << "," << g << "," << b;
            }
}
