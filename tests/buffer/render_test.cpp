/*
 * Exercises drawing one image onto another, merging with alpha, and views that present a rotated
 * or clipped source without being filled themselves. Most drawing tests go through the draw
 * helper, which fixes the scale at 1:1 and leaves position, transparency, opacity and operation to
 * the caller. Expected values are either read from the source with GetPixels or worked out by hand
 * from the blend weights. Destinations are filled first, so pixels that a call must not touch can
 * be recognised afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "image/buffer/iebitmap.h"
#include "image/buffer/ieexception.h"
#include "image/buffer/iemask.h"
#include "image/buffer/iepixelconv.h"
#include "image/buffer/ievirtualbitmaps.h"
#include "tests/buffer/bitmap_helpers.h"

namespace ie {
namespace {

using buffertest::FillPattern;

// Draws src onto a dst filled with background, 1:1 at (x, y).
void draw(TIEBitmap& src, TIEBitmap& dst, int x, int y, int T = 255, double O = 1.0, bool alpha = false,
          TIERenderOperation op = ielNormal) {
    src.RenderToTIEBitmapEx(&dst, x, y, src.Width(), src.Height(), 0, 0, src.Width(), src.Height(), alpha, T, rfNone,
                            op, O);
}

TEST(Render, OneToOneAtANegativeOriginDrawsTheVisiblePart) {
    TIEBitmap src(30, 20, ie24RGB), dst(25, 15, ie24RGB);
    // The source is drawn 10 pixels up and to the left, so its part from (10, 10) on is visible:
    // 20 columns by 10 rows. Columns from 20 and rows from 10 of the destination keep their
    // background.
    FillPattern(src, 11);
    dst.Fill(0);
    draw(src, dst, -10, -10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_TRUE(IEEqualRGB(dst.GetPixels(x, y), src.GetPixels(x + 10, y + 10))) << x << "," << y;
    EXPECT_TRUE(IEEqualRGB(dst.GetPixels(20, 3), TRGB{}));
    EXPECT_TRUE(IEEqualRGB(dst.GetPixels(3, 10), TRGB{}));
}

TEST(Render, NearestEnlargementAndCutSourceRectangle) {
    TIEBitmap src(5, 4, ie24RGB), dst(20, 20, ie24RGB);
    FillPattern(src, 3);
    dst.Fill(0);
    src.RenderToTIEBitmapEx(&dst, 0, 0, 10, 8, 0, 0, 5, 4, false, 255, rfNone, ielNormal, 1.0);
    // At a zoom of 2, each source pixel covers a block of 2 by 2, hence the halved coordinates.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x) ASSERT_TRUE(IEEqualRGB(dst.GetPixels(x, y), src.GetPixels(x / 2, y / 2)));
    // A source rectangle 3 columns wider than the source: cut, and the
    // destination narrows by 3 / zoom.
    dst.Fill(0);
    // Three of the eight requested columns do not exist. At zoom 2 they take 6 off the 16
    // destination columns, so column 9 is the last one drawn and shows source column 4.
    src.RenderToTIEBitmapEx(&dst, 0, 0, 16, 8, 0, 0, 8, 4, false, 255, rfNone, ielNormal, 1.0);
    EXPECT_TRUE(IEEqualRGB(dst.GetPixels(9, 0), src.GetPixels(4, 0)));
    EXPECT_TRUE(IEEqualRGB(dst.GetPixels(10, 0), TRGB{}));
}

TEST(Render, TransparencyOpacityAndAlphaWeights) {
    struct Case {
        int s, d, T;
        double O;
        int want;
    };
    // The weight is Trunc(T * O), and the difference between source and destination is scaled by
    // weight / 256 and floored. For T 255 and O 0.5 the weight is 127, and 255 * 127 / 256 = 126.5
    // gives 126. Full weight has to yield the source itself: blending 200 over 10 with 255 / 256
    // would stop at 199.
    const Case cases[] = {
        {255, 0, 128, 1.0, 127}, {0, 255, 128, 1.0, 127},  // floor of -127.5
        {255, 0, 255, 0.5, 126}, {255, 0, 0, 1.0, 0},     {200, 10, 255, 1.0, 200},
    };
    for (const Case& c : cases) {
        TIEBitmap src(3, 2, ie24RGB), dst(3, 2, ie24RGB);
        // Multiplying by 0x010101 puts the same value into the three channels, 200 becoming
        // 0xC8C8C8.
        src.Fill(c.s * 0x010101);
        dst.Fill(c.d * 0x010101);
        draw(src, dst, 0, 0, c.T, c.O);
        EXPECT_EQ(dst.GetPixels(2, 1).g, c.want) << c.s << " over " << c.d << " T " << c.T << " O " << c.O;
    }
    // With alpha: w = Trunc(min(T, a) * O).
    TIEBitmap src(4, 1, ie24RGB), dst(4, 1, ie24RGB);
    src.Fill(0xFFFFFF);
    dst.Fill(0);
    const std::uint8_t a[] = {0, 100, 200, 255};
    std::memcpy(src.AlphaChannel()->GetScanLine(0), a, 4);
    // The bytes were copied straight into the row, so the flag is cleared by hand; while it is
    // set, the alpha values are ignored, as the last check here shows.
    src.AlphaChannel()->SetFull(false);
    draw(src, dst, 0, 0, 150, 0.5, true);
    const int want[] = {0, 49, 74, 74};  // 255 * w / 256 for w = 0, 50, 75, 75
    for (int x = 0; x < 4; ++x) EXPECT_EQ(dst.GetPixels(x, 0).r, want[x]) << x;
    // An alpha channel flagged Full is not looked at.
    src.AlphaChannel()->SetFull(true);
    dst.Fill(0);
    draw(src, dst, 0, 0, 255, 1.0, true);
    // Column 0 has alpha 0 and would stay black if the channel were consulted.
    EXPECT_EQ(dst.GetPixels(0, 0).r, 255);
}

TEST(Render, EverySourceFormatGivesItsColours) {
    for (TIEPixelFormat f : {ie1g, ie8g, ie8p, ie16g, ie32f, ie48RGB, ie32RGB, ieCIELab, ieCMYK}) {
        TIEBitmap src(7, 3, f), dst(7, 3, ie24RGB);
        FillPattern(src, 5);
        if (f == ie32f)
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 7; ++x) src.SetPixels_ie32f(x, y, (x - 2) * 0.3f);
        if (f == ie8p)
            for (int i = 0; i < 256; ++i) src.SetPalette(i, IEMakeRGB(i, 255 - i, i / 2));
        dst.Fill(0);
        draw(src, dst, 0, 0);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 7; ++x)
                ASSERT_TRUE(IEEqualRGB(dst.GetPixels(x, y), src.GetPixels(x, y)))
                    << IEPixelFormatName(f) << " " << x << "," << y;
    }
}

TEST(Render, AdjustmentsChangeOnlyTheDrawing) {
    TIEBitmap src(2, 1, ie24RGB), dst(2, 1, ie24RGB);
    src.Fill(0x646464);  // 100 gray
    src.SetChannelOffset(0, 20);
    src.AdjustmentsMask()->AllocateBits(2, 1, 8);
    // Selects the right pixel alone; its red goes from 100 to 120 when drawn, while the left one
    // is drawn unadjusted.
    src.AdjustmentsMask()->SetPixel(1, 0, 255);
    draw(src, dst, 0, 0);
    EXPECT_TRUE(IEEqualRGB(dst.GetPixels(0, 0), IEMakeRGB(100, 100, 100)));  // outside the mask
    EXPECT_TRUE(IEEqualRGB(dst.GetPixels(1, 0), IEMakeRGB(120, 100, 100)));
    // The offset is applied on the way to the destination, so the stored pixel still reads 100.
    EXPECT_TRUE(IEEqualRGB(src.GetPixels(1, 0), IEMakeRGB(100, 100, 100)));
}

TEST(Render, OperationsAndTablesHandedBack) {
    TIEBitmap src(4, 4, ie24RGB), dst(8, 8, ie24RGB);
    src.Fill(0x505050);
    dst.Fill(0x303030);
    // Passed in empty and filled by the call, which lets a caller look at the column table or hand
    // it in again.
    std::vector<std::int32_t> xl, yl;
    src.RenderToTIEBitmap(&dst, &xl, &yl, nullptr, 0, 0, 8, 8, 0, 0, 4, 4, false, true, 255, rfNone, false, ielAdd, 1.0);
    // 0x50 added to 0x30.
    EXPECT_EQ(dst.GetPixels(7, 7).r, 0x80);
    EXPECT_EQ(xl, (std::vector<std::int32_t>{0, 0, 1, 1, 2, 2, 3, 3}));
    // Handed-in tables whose last entries leave the source shorten the run.
    std::vector<std::int32_t> bad{0, 1, -5, 99}, rows{0, 0, 0, 0};
    dst.Fill(0);
    src.RenderToTIEBitmap(&dst, &bad, &rows, nullptr, 0, 0, 4, 4, 0, 0, 4, 4, false, false, 255, rfNone, false,
                          ielNormal, 1.0);
    EXPECT_EQ(dst.GetPixels(1, 0).r, 0x50);
    EXPECT_EQ(dst.GetPixels(2, 0).r, 0x50);  // an entry below 0 reads column 0
    EXPECT_EQ(dst.GetPixels(3, 0).r, 0);
}

TEST(Render, DestinationMustBeTwentyFourBit) {
    TIEBitmap src(2, 2, ie24RGB), dst(2, 2, ie8g);
    EXPECT_THROW(draw(src, dst, 0, 0), EIEException);
}

TEST(Merge, OpaqueOverTransparentAndOpacityZero) {
    TIEBitmap src(3, 2, ie24RGB), dst(3, 2, ie24RGB);
    src.Fill(0x112233);
    dst.Fill(0xFFFFFF);
    dst.AlphaFill(0);
    // Width and height of -1 stand for the whole source, which is why the far corner (2, 1) is
    // checked.
    dst.MergeWithAlpha(&src, 0, 0, -1, -1, 255, rfNone, ielNormal, false, 0, 0, 1.0);
    EXPECT_TRUE(IEEqualRGB(dst.GetPixels(2, 1), src.GetPixels(0, 0)));
    EXPECT_EQ(dst.GetAlpha(2, 1), 255);
    dst.Fill(0xFFFFFF);
    dst.AlphaFill(0);
    dst.MergeWithAlpha(&src, 0, 0, -1, -1, 255, rfNone, ielNormal, false, 0, 0, 0.0);
    // With no opacity and an empty destination the combined alpha is 0, so the colour cannot be
    // found by dividing by it. The source colour is expected even though the pixel stays fully
    // transparent.
    EXPECT_TRUE(IEEqualRGB(dst.GetPixels(2, 1), src.GetPixels(0, 0)));
    EXPECT_EQ(dst.GetAlpha(2, 1), 0);
}

TEST(Merge, HalfOverHalfAndClippedSource) {
    TIEBitmap src(2, 2, ie32RGB), dst(4, 4, ie24RGB);
    // The channels are given as blue, green, red, alpha, so this is red at about half strength.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) src.SetPixels_ie32RGB(x, y, TRGBA{0, 0, 255, 128});
    dst.Fill(0xFF0000);  // blue
    dst.AlphaFill(128);
    // Asks for more source than there is: only the two pixels are merged.
    dst.MergeWithAlpha(&src, -1, 1, 6, 6, 255, rfNone, ielNormal, false, 0, 0, 1.0);
    // L is the source's share, M what the destination still adds, and A their sum. Here they are
    // about 0.502, 0.250 and 0.752, giving red 170 and alpha 192.
    const double L = 128 / 255.0, M = (1 - L) * 128 / 255.0, A = L + M;
    EXPECT_EQ(dst.GetPixels(0, 1).r, std::lround(L * 255 / A));
    EXPECT_EQ(dst.GetAlpha(0, 1), std::lround(A * 255));
    // The right neighbour and the pixel above lie outside the merged area and keep their alpha.
    EXPECT_EQ(dst.GetAlpha(1, 1), 128);
    EXPECT_EQ(dst.GetAlpha(0, 0), 128);
}

TEST(Views, RotatedSizesCornersAndQuarterTurns) {
    TIEBitmap src(200, 100, ie24RGB);
    FillPattern(src, 9);
    TIEVirtualRotatedBitmap r90(&src, 90, clRed, false);
    EXPECT_EQ(r90.Width(), 100);
    EXPECT_EQ(r90.Height(), 200);
    // Counter-clockwise: the view's top-left is the source's top-right.
    EXPECT_TRUE(IEEqualRGB(r90.GetPixels(0, 0), src.GetPixels(199, 0)));
    EXPECT_TRUE(IEEqualRGB(r90.GetPixels(99, 199), src.GetPixels(0, 99)));

    TIEBitmap even(10, 10, ie24RGB);
    FillPattern(even, 4);
    TIEVirtualRotatedBitmap r0(&even, 0, clRed, false);
    for (int y = 0; y < 10; ++y)  // each source row exactly once
        for (int x = 0; x < 10; ++x) ASSERT_TRUE(IEEqualRGB(r0.GetPixels(x, y), even.GetPixels(x, y)));

    TIEBitmap sq(100, 100, ie24RGB);
    sq.Fill(0);
    TIEVirtualRotatedBitmap r45(&sq, 45, clRed, false);
    // The diagonal of a square of 100 is 141.42, cut to 141. The corners of the view fall outside
    // the turned square and show the background colour, while the middle shows the source.
    EXPECT_EQ(r45.Width(), 141);
    EXPECT_EQ(r45.Height(), 141);
    EXPECT_TRUE(IEEqualRGB(r45.GetPixels(0, 0), IEMakeRGB(255, 0, 0)));
    EXPECT_TRUE(IEEqualRGB(r45.GetPixels(140, 140), IEMakeRGB(255, 0, 0)));
    EXPECT_TRUE(IEEqualRGB(r45.GetPixels(70, 70), TRGB{}));

    // Whole rows read straight from the source equal the pixel event.
    TIEBitmap odd(37, 23, ie24RGB);
    FillPattern(odd, 6);
    // An angle of 33 degrees and odd sizes avoid the symmetry that could hide a rounding
    // difference between the two ways of reading.
    TIEVirtualRotatedBitmap r33(&odd, 33, clBlue, false);
    for (int y = 0; y < r33.Height(); ++y) {
        const std::uint8_t* row = r33.GetScanLine(y);
        for (int x = 0; x < r33.Width(); ++x) {
            std::uint8_t px[3];
            r33.RenderVirtualPixel(&r33, x, y, px);
            ASSERT_EQ(std::memcmp(px, row + 3 * x, 3), 0) << x << "," << y;
        }
    }

    TIEBitmap alpha(100, 100, ie8g);
    alpha.SetIsAlpha(true);
    alpha.Fill(255);
    // A source marked as alpha gives an 8-bit view, with the background argument used as the alpha
    // value outside the square.
    TIEVirtualRotatedBitmap ra(&alpha, 45, 0, false);
    EXPECT_EQ(ra.PixelFormat(), ie8g);
    EXPECT_EQ(ra.GetPixels_ie8(0, 0), 0);
    EXPECT_EQ(ra.GetPixels_ie8(70, 70), 255);
}

TEST(Views, ClippedViewRowsAlphaAndResizedSource) {
    TIEBitmap src(40, 40, ie24RGB);
    FillPattern(src, 2);
    src.AlphaFill(0, 255, gdVertical);
    // The right and bottom edges belong to the rectangle: 19 - 10 + 1 = 10 columns, and likewise
    // 10 rows.
    TIEVirtualClippedBitmap v(&src, TRect{10, 20, 19, 29}, false);
    EXPECT_EQ(v.Width(), 10);
    EXPECT_EQ(v.Height(), 10);
    // The row pointer leads into the source's own memory: source row 20, moved on by 10 columns of
    // 3 bytes.
    EXPECT_EQ(v.GetScanLine(0), src.GetScanLine(20) + 30);
    TIEBitmap* a = v.AlphaChannel();
    // A second request must return the same object, so a pointer already handed out stays usable.
    EXPECT_EQ(a, v.AlphaChannel());
    EXPECT_EQ(a->GetPixels_ie8(0, 0), src.AlphaChannel()->GetPixels_ie8(10, 20));
    // Drawn like any image.
    TIEBitmap dst(10, 10, ie24RGB);
    v.RenderToTIEBitmapEx(&dst, 0, 0, 10, 10, 0, 0, 10, 10, false, 255, rfNone, ielNormal, 1.0);
    EXPECT_TRUE(IEEqualRGB(dst.GetPixels(3, 4), src.GetPixels(13, 24)));
    // A source made smaller later: rows it no longer has read as absent.
    src.Allocate(15, 15, ie24RGB);
    EXPECT_EQ(v.GetScanLine(0), nullptr);
    dst.Fill(0);
    v.RenderToTIEBitmapEx(&dst, 0, 0, 10, 10, 0, 0, 10, 10, false, 255, rfNone, ielNormal, 1.0);
    EXPECT_TRUE(IEEqualRGB(dst.GetPixels(3, 4), TRGB{}));
}

}  // namespace
}  // namespace ie
