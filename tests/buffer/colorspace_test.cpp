/*
 * Checks colour conversion on single pixels, through the CMYK, Lab, 48-bit and YCbCr functions, on
 * whole rows, through IEConvertColorRow and IECMYKRowToRGB, and the red/blue swaps of packed
 * three-byte pixels. CMYK can also run through installed transforms, which a factory supplies and
 * a switch in the global settings turns on; tests that change this shared state put it back at
 * their end. Fake transforms return fixed patterns, so the result itself shows which path ran. The
 * fast swaps are held against simple reference versions, which are in turn checked byte by byte.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "image/buffer/ieicc.h"
#include "tests/buffer/formula_cmyk.h"
#include "image/buffer/iecolorspace.h"
#include "image/buffer/iesettings.h"

namespace ie {
namespace {

TEST(ColourSpaces, PrimariesAndBlackGiveTheDocumentedValues) {
    // CMYK components are stored inverted: 255 means no ink and 0 means full ink. Red therefore
    // has magenta and yellow at 0 with cyan and black at 255, and pure black is carried by the
    // last component alone.
    const TCMYK red = IERGBToCMYKFormula(IEMakeRGB(255, 0, 0));
    EXPECT_EQ(red, (TCMYK{255, 0, 0, 255}));
    EXPECT_EQ(IECMYKToRGBFormula(red), IEMakeRGB(255, 0, 0));
    EXPECT_EQ(IERGBToCMYKFormula(IEMakeRGB(0, 0, 0)), (TCMYK{255, 255, 255, 0}));
    EXPECT_EQ(IERGBToCIELab(IEMakeRGB(0, 0, 0)), (TCIELab{0, 0, 0}));
    // Widening multiplies by 257, so 255 reaches exactly 65535 and 1 becomes 257; a plain shift by
    // eight would stop at 65280.
    EXPECT_EQ(IERGBToRGB48(IEMakeRGB(255, 1, 0)), (TRGB48{65535, 257, 0}));
    std::int32_t y = 0, cb = 0, cr = 0;
    IERGBToYCbCr(IEMakeRGB(255, 255, 255), y, cb, cr);
    EXPECT_EQ(y, 255);
    EXPECT_EQ(cb, 128);
    // Both chroma values lie 127 above the neutral 128, which gives red 1.402 * 127 = 178 and blue
    // 1.772 * 127 = 225. Green comes out negative and must stop at 0 instead of wrapping.
    EXPECT_EQ(IEYCbCrToRGB(0, 255, 255), IEMakeRGB(178, 0, 225));  // clamped below
}

// Fake profile transforms that mark their results, to see which path runs.
bool fakeCMYKToRGB(const std::uint16_t*, std::uint16_t* rgb, std::int32_t count) {
    // The count is in pixels, so three samples are written for each. The input is ignored; 0x1234
    // shows up as 0x12 once reduced to eight bits.
    for (std::int32_t i = 0; i < count * 3; ++i) rgb[i] = 0x1234;
    return true;
}
bool fakeRGBToCMYK(const std::uint16_t*, std::uint16_t* cmyk, std::int32_t count) {
    for (std::int32_t i = 0; i < count * 4; ++i) cmyk[i] = 0xFF00;
    return true;
}

TEST(ColourSpaces, CMYKUsesInstalledProfileTransformsOnlyWhenTheSettingAsks) {
    // The factory must be set before IEInitCMYKTransforms, which asks it for the transforms and
    // reports whether there are any.
    IESetCMYKTransformsFactory(nullptr);
    EXPECT_FALSE(IEInitCMYKTransforms());  // nothing installed: formulas
    EXPECT_EQ(IECMYKToRGB(TCMYK{255, 0, 0, 255}), IEMakeRGB(255, 0, 0));

    IESetCMYKTransformsFactory([](TIECMYKTransforms& t) {
        t.CMYKToRGB = fakeCMYKToRGB;
        t.RGBToCMYK = fakeRGBToCMYK;
        return true;
    });
    auto& s = IEGlobalSettings();
    const bool saved = s.UseCMYKProfile();
    s.SetUseCMYKProfile(true);
    EXPECT_TRUE(IEInitCMYKTransforms());
    // The formulas would not give 0x12 in all three channels for this input, so the value proves
    // that the fake transform ran.
    EXPECT_EQ(IECMYKToRGB(TCMYK{1, 2, 3, 4}), IEMakeRGB(0x12, 0x12, 0x12));
    EXPECT_EQ(IERGBToCMYK(IEMakeRGB(1, 2, 3)), (TCMYK{0, 0, 0, 0}));  // 0xFF00 >> 8, inverted
    // The transforms stay installed here; switching the setting off is enough to bring the
    // formulas back.
    s.SetUseCMYKProfile(false);
    EXPECT_EQ(IECMYKToRGB(TCMYK{255, 0, 0, 255}), IEMakeRGB(255, 0, 0));
    s.SetUseCMYKProfile(saved);
    IESetCMYKTransformsFactory(&IEBuiltinCMYKTransforms);  // the engine's own again
    EXPECT_TRUE(IEInitCMYKTransforms());
}

TEST(ColourSpaces, WeightedCMYKRowBlendsIntoTheDestination) {
    const buffertest::FormulaCMYK formulas;
    const std::array<TCMYK, 3> src{TCMYK{255, 255, 255, 255}, TCMYK{255, 255, 255, 0}, TCMYK{255, 255, 255, 255}};
    std::array<TRGB, 3> dst{TRGB{0, 0, 0}, TRGB{255, 255, 255}, TRGB{10, 10, 10}};
    // Weights are fractions of 262144, so 131072 is one half. The first pixel goes from 0 towards
    // white by 255 / 2 = 127.5, cut to 127; the second goes from 255 towards black by -127.5,
    // floored to -128, which also leaves 127.
    const std::array<std::int32_t, 3> w{131072, 131072, 0};
    IECMYKRowToRGB(src.data(), dst.data(), 3, w.data());
    EXPECT_EQ(dst[0], (TRGB{127, 127, 127}));  // halfway up
    EXPECT_EQ(dst[1], (TRGB{127, 127, 127}));  // halfway down (floor of -127.5)
    EXPECT_EQ(dst[2], (TRGB{10, 10, 10}));     // weight 0 keeps the pixel
}

TEST(ColourSpaces, SettingsUseTheRowConverterByDefault) {
    EXPECT_EQ(IEGlobalSettings().ConvertColorFunction(), &IEConvertColorRow);
}

struct RowCase {
    TIECMSColorSpace from;
    std::vector<std::uint8_t> input;
    TRGB expected;
};

TEST(ColourSpaces, RowConverterReadsEveryLayoutIntoBGR) {
    // Sixteen-bit samples are reduced to their high byte without rounding: 0xFF, 0x01 in
    // iecmsRGB48 is 0x01FF and gives 0x01. The _SE layout holds the same samples with their bytes
    // swapped. iecmsCMYK6 counts ink the other way round from iecmsCMYK, 255 being full, and its
    // last two bytes do not alter the red expected here.
    const std::vector<RowCase> cases = {
        {iecmsRGB, {10, 20, 30}, IEMakeRGB(10, 20, 30)},
        {iecmsBGR, {30, 20, 10}, IEMakeRGB(10, 20, 30)},
        {iecmsCMYK, {255, 0, 0, 255}, IEMakeRGB(255, 0, 0)},
        {iecmsCMYK6, {0, 255, 255, 0, 9, 9}, IEMakeRGB(255, 0, 0)},
        {iecmsCIELab, {0, 0, 0}, IEMakeRGB(0, 0, 0)},
        {iecmsGray8, {77}, IEMakeRGB(77, 77, 77)},
        {iecmsGray16, {0x34, 0x12}, IEMakeRGB(0x12, 0x12, 0x12)},
        {iecmsRGB48, {0x00, 0xFF, 0x00, 0x80, 0xFF, 0x01}, IEMakeRGB(0xFF, 0x80, 0x01)},
        {iecmsRGB48_SE, {0xFF, 0x00, 0x80, 0x00, 0x01, 0xFF}, IEMakeRGB(0xFF, 0x80, 0x01)},
        {iecmsYCBCR, {100, 128, 128}, IEMakeRGB(100, 100, 100)},
    };
    const auto saved = IEGlobalSettings().UseCMYKProfile();
    // The CMYK row expects the formula result, so the profile path has to be off whatever the
    // setting was before.
    IEGlobalSettings().SetUseCMYKProfile(false);
    for (const auto& c : cases) {
        const auto input = c.input;
        // The start value matches none of the expected colours, so a layout the converter skipped
        // would fail.
        TRGB out{1, 2, 3};
        IEConvertColorRow(input.data(), c.from, &out, iecmsBGR, 1, nullptr);
        EXPECT_EQ(out, c.expected) << static_cast<int>(c.from);
        EXPECT_EQ(input, c.input) << "source row changed";
    }
    IEGlobalSettings().SetUseCMYKProfile(saved);
}

TEST(ColourSpaces, RowConverterWritesFromBGROnlyToItsKnownLayouts) {
    const TRGB red = IEMakeRGB(255, 0, 0);
    std::array<std::uint8_t, 4> out{};
    IEConvertColorRow(&red, iecmsBGR, out.data(), iecmsGray8, 1, nullptr);
    EXPECT_EQ(out[0], 53);
    IEConvertColorRow(&red, iecmsBGR, out.data(), iecmsGray16, 1, nullptr);
    // The 16-bit gray is the 8-bit gray moved to the high byte, 53 << 8 = 13568, with a zero low
    // byte.
    EXPECT_EQ(out[0] | (out[1] << 8), 53 << 8);
    IEConvertColorRow(&red, iecmsBGR, out.data(), iecmsCIELab, 1, nullptr);
    const TCIELab lab = IERGBToCIELab(red);
    EXPECT_EQ(0, std::memcmp(out.data(), &lab, 3));
    // The last two pairs, BGR to YCbCr and gray to CMYK, are not handled. The converter then
    // leaves the output alone, so the 0xAA filling must survive both calls.
    out.fill(0xAA);
    IEConvertColorRow(&red, iecmsBGR, out.data(), iecmsYCBCR, 1, nullptr);
    const std::uint8_t gray8 = 77;
    IEConvertColorRow(&gray8, iecmsGray8, out.data(), iecmsCMYK, 1, nullptr);
    EXPECT_EQ(out, (std::array<std::uint8_t, 4>{0xAA, 0xAA, 0xAA, 0xAA}));
}

TEST(ColourSpaces, RedBlueSwaps) {
    std::array<std::uint8_t, 9> b{1, 2, 3, 4, 5, 6, 7, 8, 9};
    IESwapRGBInPlace(b.data(), 1);
    EXPECT_EQ(b, (std::array<std::uint8_t, 9>{3, 2, 1, 4, 5, 6, 7, 8, 9}));
    // Overlapping copy one pixel on.
    IECopyRGBSwapped(b.data() + 3, b.data(), 2);
    // Source and destination share the middle pixel. It has to be read before it is overwritten:
    // 4, 5, 6 still arrives as 6, 5, 4 at the end of the row.
    EXPECT_EQ(b, (std::array<std::uint8_t, 9>{3, 2, 1, 1, 2, 3, 6, 5, 4}));
    // Separate rows: every pixel swapped, nothing written past the last.
    std::array<std::uint8_t, 10> d;
    d.fill(0xEE);
    IECopyRGBSwapped(d.data(), b.data(), 3);
    EXPECT_EQ(d, (std::array<std::uint8_t, 10>{1, 2, 3, 3, 2, 1, 4, 5, 6, 0xEE}));
}

// The wide swaps, between separate rows and in place, against the
// pixel-at-a-time references: every row length around their five-pixel
// steps (and the block loaded ahead in place), at every byte offset, and
// nothing written past the row.
TEST(ColourSpaces, WideRedBlueSwapMatchesTheReference) {
    // The longest row takes 3 * 64 bytes and the largest offset adds 3, which leaves 13 spare
    // bytes to reveal a write past the end.
    std::vector<std::uint8_t> src(3 * 64 + 16);
    // A fixed seed gives the same bytes on each run, so a failure can be repeated from the printed
    // count and offset.
    std::uint32_t seed = 12345;
    for (auto& v : src) v = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
    for (std::int32_t count = 0; count <= 64; ++count) {
        for (std::size_t offset = 0; offset < 4; ++offset) {
            std::vector<std::uint8_t> wide(src.size(), 0xEE), ref(src.size(), 0xEE);
            IECopyRGBSwapped(wide.data() + offset, src.data() + offset, count);
            IECopyRGBSwappedReference(ref.data() + offset, src.data() + offset, count);
            ASSERT_EQ(wide, ref) << count << " pixels at offset " << offset;
            // The reference is checked against the definition of the swap too, since two versions
            // with the same mistake would still agree.
            for (std::size_t k = 0; k < static_cast<std::size_t>(count); ++k) {
                const std::size_t at = offset + 3 * k;
                ASSERT_EQ((std::array{ref[at], ref[at + 1], ref[at + 2]}),
                          (std::array{src[at + 2], src[at + 1], src[at]})) << "pixel " << k;
            }
            for (std::size_t i = offset + 3 * static_cast<std::size_t>(count); i < wide.size(); ++i)
                ASSERT_EQ(wide[i], 0xEE) << count << " pixels at offset " << offset << " wrote byte " << i;
            std::vector<std::uint8_t> inPlace = src, inPlaceRef = src;
            IESwapRGBInPlace(inPlace.data() + offset, count);
            IESwapRGBInPlaceReference(inPlaceRef.data() + offset, count);
            ASSERT_EQ(inPlace, inPlaceRef) << count << " pixels in place at offset " << offset;
            // Only the row itself can be compared here: outside it the in-place buffer holds
            // source bytes, while the copy's buffer holds 0xEE.
            ASSERT_TRUE(std::equal(inPlaceRef.begin() + static_cast<std::ptrdiff_t>(offset),
                                   inPlaceRef.begin() + static_cast<std::ptrdiff_t>(offset + 3 * static_cast<std::size_t>(count)),
                                   ref.begin() + static_cast<std::ptrdiff_t>(offset)));
        }
    }
}

}  // namespace
}  // namespace ie
