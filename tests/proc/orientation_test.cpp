// Flips, quarter turns and orientation values on every pixel format, judged
// pixel by pixel against a plain gather through the orientation tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

#include "image/buffer/iebitmap.h"
#include "image/buffer/ieexception.h"
#include "image/buffer/ieprogress.h"
#include "image/proc/ieflip.h"
#include "image/proc/ierotate.h"

using namespace ie;

namespace ie {
// Formats by name in test listings rather than as a byte.
static void PrintTo(TIEPixelFormat f, std::ostream* os) { *os << IEPixelFormatName(f); }
}  // namespace ie

namespace {

// Both the parameterised suite and the flip test run over this list, so a format added here is
// covered by both. Pixel() can read a format only if its pixels are one bit or a whole number of
// bytes.
const TIEPixelFormat kFormats[] = {ie1g, ie8p, ie8g, ie16g, ie24RGB, ie32f, ieCMYK, ie48RGB, ieCIELab, ie32RGB};

struct Size {
    std::int32_t w, h;
};
// Single pixels and lines, widths around a byte of bits and around the
// tiles and bands the turns work in.
const Size kSizes[] = {{1, 1}, {1, 9}, {13, 1}, {8, 16}, {37, 23}, {9, 70}, {65, 130}, {300, 71}};

// A linear congruential step on unsigned 32-bit arithmetic, which wraps by definition. The upper
// half is returned because the low bits of such a generator repeat after short periods. The seed
// is taken by reference, so each call moves the caller's sequence on: from 1 the first value is
// 16838.
std::uint32_t Next(std::uint32_t& seed) {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
}

// Random bytes in every row, padding included, so that padding bits that
// leak into pixels show.
void FillRandom(TIEBitmap& b, std::uint32_t seed) {
    // Rounds the row up to whole bytes in 64-bit arithmetic. A 1-bit row 13 pixels wide gives (13
    // + 7) / 8 = 2 bytes, whose last three bits are padding and get random values too.
    const auto bytes = static_cast<std::size_t>((std::int64_t(b.Width()) * b.BitCount() + 7) / 8);
    for (std::int32_t y = 0; y < b.Height(); ++y) {
        std::uint8_t* row = b.GetRow(y);
        for (std::size_t i = 0; i < bytes; ++i) row[i] = static_cast<std::uint8_t>(Next(seed));
        b.FreeRow(y);
    }
}

// The bytes of one pixel; a 1-bit pixel as 0 or 1.
std::vector<std::uint8_t> Pixel(TIEBitmap& b, std::int32_t x, std::int32_t y) {
    const std::uint8_t* row = b.GetScanLine(y);
    // The leftmost pixel is the highest bit of its byte: x = 9 reads byte 1 shifted right by 6.
    if (b.BitCount() == 1) return {std::uint8_t((row[x / 8] >> (7 - x % 8)) & 1)};
    const std::int32_t k = b.BitCount() / 8;
    // The bytes are copied out, so two pixels can be compared as vectors whatever their format.
    return std::vector<std::uint8_t>(row + std::int64_t(x) * k, row + std::int64_t(x + 1) * k);
}

// Every pixel of `got` is the stored pixel that the orientation tables say
// shows there.
void ExpectOriented(TIEBitmap& stored, TIEBitmap& got, int orientation, const std::string& what) {
    std::int32_t ow, oh;
    IEOrientedSize(orientation, stored.Width(), stored.Height(), ow, oh);
    // A failed ASSERT leaves only this helper; the calling test carries on with its next case. The
    // sizes must agree before the pixel loops below may index rows by ow and oh.
    ASSERT_EQ(got.Width(), ow) << what;
    ASSERT_EQ(got.Height(), oh) << what;
    ASSERT_EQ(got.PixelFormat(), stored.PixelFormat()) << what;
    // Reporting stops after five bad pixels, since a wrong turn of a 300 x 71 image would
    // otherwise print thousands of lines.
    int bad = 0;
    for (std::int32_t y = 0; y < oh && bad < 5; ++y)
        for (std::int32_t x = 0; x < ow && bad < 5; ++x) {
            std::int32_t sx, sy;
            // Works backwards from the result: for each shown pixel the tables name the stored
            // pixel it must come from. Every result pixel is visited once, so a gap or a wrongly
            // repeated pixel shows up as well as a misplaced one.
            IEOrientationSourcePixel(orientation, stored.Width(), stored.Height(), x, y, sx, sy);
            if (Pixel(got, x, y) != Pixel(stored, sx, sy)) {
                ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") is not stored (" << sx << ", " << sy
                              << ")";
                ++bad;
            }
        }
    // Row padding is rewritten only where pixels move within rows; a plain
    // change of row order keeps whatever the rows held.
    const bool rowsRewritten = orientation == 2 || orientation == 3 || (orientation >= 5 && orientation <= 8);
    // With a width divisible by 8 there is no padding, and byte ow / 8 would lie beyond the last
    // pixel.
    if (got.BitCount() == 1 && ow % 8 != 0 && rowsRewritten) {
        // For a width of 37, 37 % 8 = 5 and 0xFF >> 5 = 0x07: the low three bits of byte 4 must be
        // zero.
        const std::uint8_t pad = std::uint8_t(0xFF >> (ow % 8));
        for (std::int32_t y = 0; y < oh; ++y) EXPECT_EQ(got.GetScanLine(y)[ow / 8] & pad, 0) << what << " row " << y;
    }
}

std::string Describe(TIEPixelFormat f, Size s, int o, const char* where) {
    return std::string(IEPixelFormatName(f)) + " " + std::to_string(s.w) + "x" + std::to_string(s.h) + " orientation " +
           std::to_string(o) + " " + where;
}

class EveryFormat : public ::testing::TestWithParam<TIEPixelFormat> {};

}  // namespace

// Values 0 and 9 lie outside the eight orientations and are run too, judged by the same tables as
// the rest.
TEST_P(EveryFormat, OrientationsMatchTheScalarReference) {
    const TIEPixelFormat f = GetParam();
    for (const Size s : kSizes)
        for (int o = 0; o <= 9; ++o) {
            TIEBitmap stored(s.w, s.h, f);
            FillRandom(stored, std::uint32_t(s.w * 131 + s.h * 7 + o));
            // The alpha channel is filled before the copy is made, so the copy takes it along and
            // the turn has to move both bitmaps alike.
            FillRandom(*stored.AlphaChannel(), std::uint32_t(o + 99));
            TIEBitmap image(&stored);
            IEApplyOrientation(image, o);
            const std::string what = Describe(f, s, o, "");
            ExpectOriented(stored, image, o, what);
            ASSERT_TRUE(image.HasAlphaChannel()) << what;
            ExpectOriented(*stored.AlphaChannel(), *image.AlphaChannel(), o, what + " alpha");
        }
}

TEST_P(EveryFormat, FileBackedImagesTurnTheSame) {
    const TIEPixelFormat f = GetParam();
    const Size s{300, 71};
    for (int o = 2; o <= 8; ++o) {
        TIEBitmap stored(s.w, s.h, f);
        FillRandom(stored, std::uint32_t(o));
        TIEBitmap image;
        // Minimum size and location are set before the pixels arrive. The ASSERT on the location
        // then proves that the image is in a file; without it the test could quietly repeat the
        // in-memory case.
        image.SetMinFileSize(0);
        image.SetLocation(ieFile);
        image.Assign(&stored);
        ASSERT_EQ(image.Location(), ieFile);
        IEApplyOrientation(image, o);
        // The turned image must still live in a file, not have moved to memory on the way.
        EXPECT_EQ(image.Location(), ieFile);
        ExpectOriented(stored, image, o, Describe(f, s, o, "in a file"));
    }
}

INSTANTIATE_TEST_SUITE_P(Orientation, EveryFormat, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(IEPixelFormatName(info.param)); });

TEST(Orientation, PlatformBitmapsTurnInPlace) {
    for (const TIEPixelFormat f : {ie1g, ie8p, ie24RGB}) {
        const Size s{37, 23};
        for (int o = 2; o <= 8; ++o) {
            TIEBitmap stored(s.w, s.h, f);
            FillRandom(stored, std::uint32_t(o + 5));
            TIEBitmap image(&stored);
            image.SetLocation(ieTBitmap);
            ASSERT_EQ(image.Location(), ieTBitmap);
            IEApplyOrientation(image, o);
            ExpectOriented(stored, image, o, Describe(f, s, o, "in a platform bitmap"));
        }
    }
}

TEST(Orientation, PaletteAndAttributesStay) {
    TIEBitmap image(37, 23, ie8p);
    // Each entry has a different green value, so a palette that was shifted or reordered by the
    // turn fails the check below.
    for (int i = 0; i < 256; ++i) image.SetPalette(i, CreateRGB(std::uint8_t(i), std::uint8_t(255 - i), 7));
    image.SetPaletteUsed(200);
    image.SetFilename("page.tif");
    int changes = 0;
    image.SetOnChanged([&](TIEBitmap*) { ++changes; });
    IEApplyOrientation(image, 6);
    EXPECT_EQ(image.Width(), 23);
    EXPECT_EQ(image.PaletteUsed(), 200);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(image.GetPalette(i).g, 255 - i);
    EXPECT_EQ(image.Filename(), "page.tif");
    // Only that the change event fires is required, not how often.
    EXPECT_GT(changes, 0);

    TIEBitmap wide(100, 50, ie24RGB);
    IEApplyOrientation(wide, 6);
    EXPECT_EQ(wide.Width(), 50);
    EXPECT_EQ(wide.Height(), 100);
}

TEST(QuarterTurns, DestinationIsReallocatedAndSourceKept) {
    TIEBitmap source(37, 23, ie48RGB);
    FillRandom(source, 3);
    TIEBitmap before(&source);
    // Wrong size and wrong format on purpose: the turn has to give the destination the source's
    // format and the swapped sides.
    TIEBitmap dest(5, 5, ie1g);
    IERotatePlus90(source, dest);
    // Plus 90 corresponds to orientation 8 and minus 90 to orientation 6, so positive turns run
    // anticlockwise.
    ExpectOriented(source, dest, 8, "plus 90");
    IERotateMinus90(source, dest);
    ExpectOriented(source, dest, 6, "minus 90");
    // Checked after both turns: 37 pixels of 6 bytes, 222 bytes a row, must equal the copy taken
    // before them.
    for (std::int32_t y = 0; y < source.Height(); ++y)
        EXPECT_EQ(std::memcmp(source.GetScanLine(y), before.GetScanLine(y), 37 * 6), 0);
    // A turn between two bitmaps cannot use one bitmap as both, and has to refuse it with an
    // exception.
    EXPECT_THROW(IERotatePlus90(source, source), EIEException);

    // Whole turns in either sense land on the same image.
    TIEBitmap a(&source), b(&source);
    IERotateQuarterTurns(a, 3);
    IERotateQuarterTurns(b, -1);
    ExpectOriented(source, a, 6, "three turns");
    ExpectOriented(source, b, 6, "one turn back");
    // Four turns make a full circle, so the image stays as the three turns above left it.
    IERotateQuarterTurns(a, 4);
    ExpectOriented(source, a, 6, "four turns");
}

TEST(Flip, NoneAndTwiceChangeNothing) {
    for (const TIEPixelFormat f : kFormats) {
        TIEBitmap stored(13, 5, f);
        FillRandom(stored, 11);
        TIEBitmap image(&stored);
        IEFlipBitmap(image, fdNone);
        ExpectOriented(stored, image, 1, std::string(IEPixelFormatName(f)) + " none");
        // Both directions run on the same image. Each pair of flips restores it, so the vertical
        // pair starts from the stored pixels again.
        for (const TFlipDir d : {fdHorizontal, fdVertical}) {
            IEFlipBitmap(image, d);
            IEFlipBitmap(image, d);
            ExpectOriented(stored, image, 1, std::string(IEPixelFormatName(f)) + " twice");
        }
    }
}

TEST(Flip, BitRowsReverseAtEveryWidth) {
    // Widths 1 to 41 take in every remainder modulo 8, from a single byte up to five bytes and one
    // bit.
    for (std::int32_t w = 1; w <= 41; ++w) {
        std::uint32_t seed = std::uint32_t(w);
        const std::int32_t bytes = (w + 7) / 8;
        std::vector<std::uint8_t> row(static_cast<std::size_t>(bytes)), scratch(row.size());
        for (auto& v : row) v = std::uint8_t(Next(seed));
        const std::vector<std::uint8_t> old = row;
        IEReverseBitRow(row.data(), w, scratch.data());
        // Runs over the padding as well. With w = 10, bit 0 must be old bit 9, found in byte 1 at
        // shift 6, while bits 10 to 15 must be zero although the old row held random bits there.
        for (std::int32_t x = 0; x < bytes * 8; ++x) {
            const int got = (row[x / 8] >> (7 - x % 8)) & 1;
            const int want = x < w ? (old[(w - 1 - x) / 8] >> (7 - (w - 1 - x) % 8)) & 1 : 0;
            EXPECT_EQ(got, want) << "width " << w << " bit " << x;
        }
    }
}
