/*
 * Exercises a bitmap class in memory: fills, gradients, pixel access, clipped rectangle copies,
 * alpha merging and the reduction of a two-colour page to one bit. Tests build small images,
 * change them and then read single pixels or raw row bytes. Many also watch the Full flag, a
 * stored answer to whether the image is at its maximum, which SyncFull works out again from the
 * bytes. Alpha sits in a separate bitmap attached to the image, while ie32RGB pixels also have a
 * fourth byte of their own.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "tests/buffer/formula_cmyk.h"
#include "image/buffer/iebitmap.h"
#include "image/buffer/iecolorspace.h"
#include "image/buffer/ietwocolors.h"

namespace ie {
namespace {

// Copies a row's data bytes and leaves out the padding after them. The bit count is rounded up: 10
// one-bit pixels give (10 + 7) / 8 = 2 bytes.
std::vector<std::uint8_t> rowBytes(TIEBitmap& b, std::int32_t y) {
    const std::uint8_t* r = b.GetScanLine(y);
    return {r, r + (IESize(b.Width()) * b.BitCount() + 7) / 8};
}

TEST(Fill, OneBitWritesWholeBytesAndSetsFull) {
    TIEBitmap b(9, 2, ie1g);
    b.Fill(7);
    EXPECT_TRUE(b.Full());
    EXPECT_EQ(b.GetScanLine(1)[3], 255);  // padding too
    b.Fill(0);
    EXPECT_FALSE(b.Full());
    EXPECT_EQ(b.GetScanLine(1)[0], 0);
}

TEST(Fill, FloatFillIsExactButRectanglesTakeWholeNumbers) {
    TIEBitmap b(3, 2, ie32f);
    b.Fill(1.0);
    EXPECT_TRUE(b.Full());
    b.Fill(0.5);
    EXPECT_FALSE(b.Full());
    EXPECT_EQ(b.GetPixels_ie32f(2, 1), 0.5f);
    // The corner coordinates are inclusive, so this covers exactly one pixel; its 0.5 becomes 0
    // while the neighbour keeps the fraction.
    b.FillRect(0, 0, 0, 0, 0.5);
    EXPECT_EQ(b.GetPixels_ie32f(0, 0), 0.0f);
    EXPECT_EQ(b.GetPixels_ie32f(1, 0), 0.5f);
}

TEST(Fill, WhiteSetsFullOnEveryColourFormat) {
    const buffertest::FormulaCMYK formulas;
    for (const TIEPixelFormat f : {ie24RGB, ieCMYK, ie48RGB, ieCIELab, ie32RGB}) {
        TIEBitmap b(5, 3, f);
        b.Fill(static_cast<double>(clWhite));
        EXPECT_TRUE(b.Full()) << IEPixelFormatName(f);
        EXPECT_NEAR(b.GetPixels(4, 2).g, 255, f == ieCIELab ? 1 : 0) << IEPixelFormatName(f);
        b.Fill(static_cast<double>(IEMakeColor(10, 200, 30)));
        EXPECT_FALSE(b.Full()) << IEPixelFormatName(f);
        const TRGB got = b.GetPixels(0, 0);
        EXPECT_NEAR(got.g, 200, f == ieCIELab ? 6 : 1) << IEPixelFormatName(f);
    }
    // A system colour resolves first.
    TIEBitmap c(2, 1, ie24RGB);
    c.Fill(static_cast<double>(clWindow));
    EXPECT_EQ(c.GetPixels(0, 0), IEColorToRGB(clWindow));
}

TEST(Fill, RGBAFillsTheColourAndTheAlphaChannel) {
    TIEBitmap b(4, 2, ie24RGB);
    b.Fill(IEMakeRGBA(1, 2, 3, 0));
    EXPECT_EQ(b.GetPixels(3, 1), IEMakeRGB(1, 2, 3));
    ASSERT_NE(b.AlphaChannelOpt(), nullptr);
    EXPECT_EQ(b.GetAlpha(3, 1), 0);
    EXPECT_FALSE(b.AlphaChannelOpt()->Full());
    TIEBitmap q(2, 1, ie32RGB);
    q.Fill(IEMakeRGBA(255, 255, 255, 7));
    // Full looks at the three colour bytes; the fourth, 7 here, does not clear it.
    EXPECT_TRUE(q.Full());
    EXPECT_EQ(q.GetPixels_ie32RGB(1, 0), IEMakeRGBA(255, 255, 255, 7));
}

TEST(Fill, RectanglesClipAndKeepTheFourthByte) {
    TIEBitmap b(4, 4, ie32RGB);
    b.Fill(IEMakeRGBA(0, 0, 0, 9));
    b.FillRect(-5, 2, 99, 1, static_cast<double>(clWhite));  // y2 < y1: nothing
    EXPECT_EQ(b.GetPixels(0, 2), IEMakeRGB(0, 0, 0));
    // Clipped to columns and rows 0 to 1, ends included. The colour changes and the fourth byte
    // stays at 9.
    b.FillRect(-5, -5, 1, 1, static_cast<double>(IEMakeColor(10, 20, 30)));
    EXPECT_EQ(b.GetPixels_ie32RGB(1, 1), IEMakeRGBA(10, 20, 30, 9));
    EXPECT_EQ(b.GetPixels(2, 1), IEMakeRGB(0, 0, 0));

    TIEBitmap bits(10, 1, ie1g);
    bits.Fill(0);
    // Columns 3 to 8 are the five low bits of the first byte, 0x1F, and the top bit of the second,
    // 0x80.
    bits.FillRect(3, 0, 8, 0, 1);
    EXPECT_EQ(rowBytes(bits, 0), (std::vector<std::uint8_t>{0x1F, 0x80}));
    // Filling an alpha channel keeps its Full flag true to the bytes.
    TIEBitmap img(3, 3, ie24RGB);
    TIEBitmap* a = img.AlphaChannel();
    img.AlphaFillRect(0, 0, 0, 0, 10);
    EXPECT_FALSE(a->Full());
    img.AlphaFill(255);
    EXPECT_TRUE(a->Full());
}

TEST(Gradient, ScalarAndColourRamps) {
    TIEBitmap g(3, 256, ie8g);
    // 256 rows have 255 steps between them, so the ramp rises by exactly one a row.
    g.GradientFill(0, 255, gdVertical);
    for (std::int32_t y = 0; y < 256; ++y) ASSERT_EQ(g.GetPixels_ie8(1, y), y);
    TIEBitmap col(5, 2, ie8g);
    col.Fill(0);
    // A ramp one column wide has no steps to divide by and takes the start value.
    col.GradientFillRect(2, 0, 2, 1, 77, 200, gdHorizontal);
    EXPECT_EQ(col.GetPixels_ie8(2, 1), 77);
    EXPECT_EQ(col.GetPixels_ie8(1, 1), 0);
    TIEBitmap w(5, 1, ie16g);
    w.GradientFill(1000, 0, gdHorizontal);
    EXPECT_EQ(w.GetPixels_ie16g(0, 0), 1000);
    EXPECT_EQ(w.GetPixels_ie16g(1, 0), 750);
    EXPECT_EQ(w.GetPixels_ie16g(4, 0), 0);
    TIEBitmap rgb(3, 1, ie24RGB);
    rgb.GradientFill(static_cast<double>(IEMakeColor(0, 0, 255)), static_cast<double>(IEMakeColor(255, 0, 0)), gdHorizontal);
    EXPECT_EQ(rgb.GetPixels(1, 0), IEMakeRGB(128, 0, 127));  // +-127.5 round away from zero
    TIEBitmap alpha(2, 3, ie24RGB);
    alpha.AlphaFill(0, 255, gdVertical);
    EXPECT_EQ(alpha.GetAlpha(0, 1), 128);
}

TEST(PixelAccess, EveryFormatReadsBackWhatItWrote) {
    const buffertest::FormulaCMYK formulas;
    TIEBitmap b16(2, 1, ie16g);
    b16.SetPixels(1, 0, IEMakeRGB(255, 255, 255));
    EXPECT_EQ(b16.GetPixels_ie16g(1, 0), 65535);
    const TRGB c = IEMakeRGB(10, 120, 250);
    for (const TIEPixelFormat f : {ie24RGB, ie48RGB, ie32RGB, ieCMYK}) {
        TIEBitmap b(3, 2, f);
        b.Fill(static_cast<double>(clWhite));
        b.SetPixels(2, 1, c);
        EXPECT_EQ(b.Full(), f == ieCMYK) << IEPixelFormatName(f);  // CMYK writes leave the flag
        EXPECT_NEAR(b.GetPixels(2, 1).b, 250, 2) << IEPixelFormatName(f);
        EXPECT_NEAR(b.GetPixels(2, 1).r, 10, 2) << IEPixelFormatName(f);
    }
    TIEBitmap pal(2, 1, ie8p);
    pal.SetPalette(3, c);
    pal.SetPixels_ie8(0, 0, 3);
    EXPECT_EQ(pal.GetPixels(0, 0), c);
    pal.SetPixels(0, 0, IEMakeRGB(1, 1, 1));  // palette images ignore colours
    EXPECT_EQ(pal.GetPixels_ie8(0, 0), 3);
    TIEBitmap bits(3, 1, ie1g);
    bits.Fill(1);
    bits.SetPixels_ie1g(1, 0, false);
    EXPECT_FALSE(bits.Full());
    EXPECT_EQ(bits.GetPixels(1, 0), IEMakeRGB(0, 0, 0));
    EXPECT_EQ(bits.GetPixels(2, 0), IEMakeRGB(255, 255, 255));
    TIEBitmap virt(2, 1, ie8g);
    // The callback supplies the pixel on read: it writes one byte for ie8g through out, and 40 + 1
    // = 41 comes back although the test stored nothing.
    virt.SetOnRenderVirtualPixel([](TIEBitmap*, std::int32_t x, std::int32_t, void* out) {
        *static_cast<std::uint8_t*>(out) = static_cast<std::uint8_t>(40 + x);
    });
    EXPECT_EQ(virt.GetPixels_ie8(1, 0), 41);
}

TEST(SyncFull, LooksOnlyAtDataBytes) {
    TIEBitmap b(9, 2, ie1g);
    b.Fill(1);
    b.SyncFull();
    EXPECT_TRUE(b.Full());
    // Pixel 8 is still set in 0x80, but the seven unused bits of that byte are now clear. SyncFull
    // compares data bytes whole, so the image counts as not full even though its nine pixels are
    // set.
    for (std::int32_t y = 0; y < 2; ++y) b.GetScanLine(y)[1] = 0x80;
    b.SyncFull();
    EXPECT_FALSE(b.Full());
}

TEST(CopyRect, ClipsToBothImages) {
    TIEBitmap src(30, 2, ie8g), dst(25, 2, ie8g);
    for (std::int32_t x = 0; x < 30; ++x) src.SetPixels_ie8(x, 0, static_cast<std::uint8_t>(x));
    dst.Fill(255);
    // Destination x is -10, so ten source columns fall off the left: source 10 to 19 land on 0 to
    // 9.
    src.CopyRectTo(&dst, 0, 0, -10, 0, 20, 1, false);
    EXPECT_EQ(dst.GetPixels_ie8(0, 0), 10);
    EXPECT_EQ(dst.GetPixels_ie8(9, 0), 19);
    EXPECT_EQ(dst.GetPixels_ie8(10, 0), 255);
    // Far past the destination's edge: clipped to its last column.
    src.CopyRectTo(&dst, 0, 0, 24, 0, 100, 1, false);
    EXPECT_EQ(dst.GetPixels_ie8(24, 0), 0);
    // Inside one image, overlapping.
    src.CopyRectTo(&src, 0, 0, 1, 0, 29, 1, false);
    EXPECT_EQ(src.GetPixels_ie8(1, 0), 0);
    // A plain left-to-right copy would have spread the 0 from column 0; 28 here shows that source
    // pixels were read before being overwritten.
    EXPECT_EQ(src.GetPixels_ie8(29, 0), 28);
}

TEST(CopyRect, FormatPairsAndAlpha) {
    TIEBitmap g(2, 1, ie8g), rgb(2, 1, ie24RGB);
    g.Fill(9);
    rgb.Fill(0);
    int changed = 0;
    // Set after the fills, so that the count covers the copy alone; the handler runs once even
    // though no pixel changes.
    rgb.SetOnChanged([&](TIEBitmap*) { ++changed; });
    g.CopyRectTo(&rgb, 0, 0, 0, 0, 2, 1, false);
    EXPECT_EQ(rgb.GetPixels(0, 0), IEMakeRGB(0, 0, 0));  // no copy between these formats
    EXPECT_EQ(changed, 1);

    TIEBitmap bits(12, 1, ie1g), bits2(12, 1, ie1g), wide(12, 1, ie24RGB);
    bits.GetScanLine(0)[0] = 0xF0;
    bits.GetScanLine(0)[1] = 0x30;
    bits2.Fill(0);
    // Source pixels 2, 3, 10 and 11 are set and move left by two to 0, 1, 8 and 9, which gives
    // 0xC0 in both bytes.
    bits.CopyRectTo(&bits2, 2, 0, 0, 0, 10, 1, false);
    EXPECT_EQ(rowBytes(bits2, 0), (std::vector<std::uint8_t>{0xC0, 0xC0}));
    bits.CopyRectTo(&wide, 0, 0, 0, 0, 12, 1, false);
    EXPECT_EQ(wide.GetPixels(3, 0), IEMakeRGB(255, 255, 255));
    EXPECT_EQ(wide.GetPixels(4, 0), IEMakeRGB(0, 0, 0));

    TIEBitmap a(3, 3, ie24RGB), b(3, 3, ie24RGB);
    a.AlphaChannel()->Fill(20);
    // The 3 by 3 copy is clipped to columns and rows 1 to 2; alpha outside that area reads 255.
    a.CopyRectTo(&b, 0, 0, 1, 1, 3, 3, true);
    EXPECT_EQ(b.GetAlpha(2, 2), 20);
    EXPECT_EQ(b.GetAlpha(0, 0), 255);
    EXPECT_FALSE(b.AlphaChannelOpt()->Full());
}

TEST(CopyRect, EllipticalCopyTakesTheChordOfEachRow) {
    TIEBitmap src(5, 5, ie8g), dst(5, 5, ie8g);
    src.Fill(1);
    dst.Fill(0);
    src.CopyToEx(&dst, 0, 0, 0, 0, 5, 5, false, true);
    EXPECT_EQ(dst.GetPixels_ie8(2, 2), 1);
    EXPECT_EQ(dst.GetPixels_ie8(0, 0), 1);  // the first chord is 4 of 5 pixels, from column 0
    EXPECT_EQ(dst.GetPixels_ie8(4, 0), 0);
    EXPECT_EQ(dst.GetPixels_ie8(4, 4), 0);
}

TEST(MergeAlpha, MethodsCombineSourceAndDestination) {
    struct Case {
        TIEMergeMethod method;
        double percent;
        std::uint8_t s, d, want;
    };
    // Percent scales the source first: Add gives 127.5 + 200, held at 255; Subtract gives 30 - 50,
    // held at 0; Replace gives 100 * 0.5 = 50. A source of 0 leaves the destination at 30 under
    // Replace.
    for (const Case c : {Case{iemmAdd, 0.5, 255, 200, 255}, Case{iemmMax, 1, 10, 200, 200}, Case{iemmMin, 1, 10, 200, 10},
                         Case{iemmSubtract, 0.5, 100, 30, 0}, Case{iemmReplaceWithSrc, 0.5, 100, 30, 50},
                         Case{iemmReplaceWithSrc, 0.5, 0, 30, 30}}) {
        TIEBitmap src(2, 2, ie24RGB), dst(2, 2, ie24RGB);
        src.AlphaFill(c.s);
        dst.AlphaFill(c.d);
        src.MergeAlphaRectTo(&dst, 0, 0, 0, 0, 2, 2, c.method, c.percent);
        EXPECT_EQ(dst.GetAlpha(1, 1), c.want) << static_cast<int>(c.method);
    }
}

TEST(TwoColours, BlackAndWhitePagesBecomeOneBitWhicheverComesFirst) {
    // The darker colour must become c0 whichever is met first, so a set bit means white in both
    // rounds.
    for (const bool whiteFirst : {false, true}) {
        TIEBitmap page(10, 4, ie24RGB);
        page.Fill(static_cast<double>(whiteFirst ? clWhite : clBlack));
        page.FillRect(3, 1, 6, 2, static_cast<double>(whiteFirst ? clBlack : clWhite));
        TRGB c0, c1;
        const auto bits = IETwoColorsTo1Bit(page, c0, c1);
        ASSERT_NE(bits, nullptr);
        EXPECT_EQ(c0, IEMakeRGB(0, 0, 0));
        EXPECT_EQ(c1, IEMakeRGB(255, 255, 255));
        for (std::int32_t y = 0; y < 4; ++y)
            for (std::int32_t x = 0; x < 10; ++x)
                ASSERT_EQ(bits->GetPixels_ie1g(x, y), page.GetPixels(x, y).r == 255) << whiteFirst;
    }
}

TEST(TwoColours, EqualGrayKeepsTheOrderFoundAndOtherCountsGiveNothing) {
    TIEBitmap page(4, 1, ie24RGB);
    // Two colours of the same gray by the weights 21/71/8.
    page.SetPixels_ie24RGB(0, 0, IEMakeRGB(0, 0, 200));  // gray 16
    page.SetPixels_ie24RGB(1, 0, IEMakeRGB(0, 0, 200));
    page.SetPixels_ie24RGB(2, 0, IEMakeRGB(0, 22, 5));   // 22*71/100 + 5*8/100 = 16
    page.SetPixels_ie24RGB(3, 0, IEMakeRGB(0, 0, 200));
    TRGB c0, c1;
    // With equal grays the first colour met becomes c0; the other sits at column 2, which is bit
    // 0x20.
    auto bits = IETwoColorsTo1Bit(page, c0, c1);
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(c0, IEMakeRGB(0, 0, 200));
    EXPECT_EQ(rowBytes(*bits, 0), (std::vector<std::uint8_t>{0x20}));

    // One colour gives no result; nor do three, as black, red 1 and red 2 below.
    page.Fill(0);
    EXPECT_EQ(IETwoColorsTo1Bit(page, c0, c1), nullptr);
    page.SetPixels_ie24RGB(1, 0, IEMakeRGB(1, 0, 0));
    page.SetPixels_ie24RGB(2, 0, IEMakeRGB(2, 0, 0));
    EXPECT_EQ(IETwoColorsTo1Bit(page, c0, c1), nullptr);
}

TEST(BitAccess, GetAndSetSingleBits) {
    std::uint8_t row[2] = {0x80, 0x00};
    // The result is the masked bit, 128 for column 0, so callers should compare it with zero and
    // not with 1.
    EXPECT_EQ(IEGetBit(row, 0), 128);
    EXPECT_EQ(IEGetBit(row, 1), 0);
    IESetBit(row, 9, true);
    EXPECT_EQ(row[1], 0x40);
    IESetBit(row, 0, false);
    EXPECT_EQ(row[0], 0);
}

}  // namespace
}  // namespace ie
