/*
 * Tests selection masks of 1 and 8 bits per pixel, alone and together with bitmaps. A mask holds
 * pixel values and, apart from them, a box X1..Y2 with inclusive corners around the selection. The
 * drawing calls widen the box, IsEmpty goes by the box, and the copies are confined by it. Several
 * checks therefore look at the box and the pixels separately, since the two can differ.
 */
#include <gtest/gtest.h>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iemask.h"

namespace ie {
namespace {

TEST(Mask, FreshMaskIsEmptyAndRowsComeOnFirstUse) {
    TIEMask m;
    m.AllocateBits(10, 10, 8);
    EXPECT_TRUE(m.IsEmpty());
    EXPECT_FALSE(m.Full());
    EXPECT_FALSE(m.HasBits());
    EXPECT_EQ(m.GetPixel(3, 3), 0);
    m.SetPixel(3, 4, 0);
    // Writing 0 selects nothing, so the box stays empty.
    EXPECT_TRUE(m.IsEmpty());
    m.SetPixel(3, 4, 200);
    EXPECT_EQ((TRect{m.X1, m.Y1, m.X2, m.Y2}), (TRect{3, 4, 3, 4}));
    m.SetPixel(-1, 4, 200);  // outside: ignored
    m.SetPixel(10, 4, 200);
    EXPECT_EQ((TRect{m.X1, m.Y1, m.X2, m.Y2}), (TRect{3, 4, 3, 4}));
}

TEST(Mask, OneBitRectangleSelectsOnlyWithAlphaOne) {
    TIEMask m;
    m.AllocateBits(10, 10, 1);
    m.SetRectangle(0, 0, 9, 9, 255);
    EXPECT_EQ(m.GetPixel(5, 5), 0);
    // The box is set even though alpha 255 selected no pixel in this one-bit mask.
    EXPECT_EQ((TRect{m.X1, m.Y1, m.X2, m.Y2}), (TRect{0, 0, 9, 9}));
    m.SetRectangle(-5, -5, 100, 100, 1);  // clipped to the mask
    // A one-bit mask returns the bit in its place within the byte, leftmost highest: 128 for x =
    // 0, 1 for x = 7. Test for non-zero, not for 1.
    EXPECT_EQ(m.GetPixel(0, 2), 128);
    EXPECT_EQ(m.GetPixel(7, 2), 1);
    m.SyncFull();
    EXPECT_TRUE(m.Full());
    m.Fill(0);
    EXPECT_FALSE(m.Full());
    EXPECT_FALSE(m.IsEmpty());  // Fill leaves the box
}

TEST(Mask, EllipseBoxAndRows) {
    TIEMask m;
    m.AllocateBits(100, 100, 8);
    m.SetEllipse(50, 50, 20, 10, 255);
    // The sizes are full axes, so the box is 50 - 10 .. 50 + 10 across and 50 - 5 .. 50 + 5 down.
    EXPECT_EQ((TRect{m.X1, m.Y1, m.X2, m.Y2}), (TRect{40, 45, 60, 55}));
    EXPECT_EQ(m.GetPixel(40, 50), 255);
    EXPECT_EQ(m.GetPixel(60, 50), 255);
    EXPECT_EQ(m.GetPixel(50, 45), 255);
    EXPECT_EQ(m.GetPixel(50, 44), 0);
    EXPECT_EQ(m.GetPixel(39, 50), 0);
    const TRect box{m.X1, m.Y1, m.X2, m.Y2};
    m.SyncRect();
    EXPECT_EQ((TRect{m.X1, m.Y1, m.X2, m.Y2}), box);
    // A one-pixel ellipse selects its centre (and ends).
    m.SetEllipse(5, 6, 1, 1, 7);
    EXPECT_EQ(m.GetPixel(5, 6), 7);
    EXPECT_EQ(m.GetPixel(5, 5), 0);
    // An ellipse reaching past every edge stays inside the mask.
    m.SetEllipse(0, 0, 400, 400, 255);
    EXPECT_EQ((TRect{m.X1, m.Y1, m.X2, m.Y2}), (TRect{0, 0, 99, 99}));
}

TEST(Mask, ResizeKeepsTopRowsAndResampleScales) {
    TIEMask m;
    m.AllocateBits(10, 10, 8);
    // Each row holds its own number plus one, which shows below where a row came from.
    for (int y = 0; y < 10; ++y) m.SetPixel(2, y, y + 1);
    m.Resize(10, 5);
    EXPECT_EQ(m.Height(), 5);
    for (int y = 0; y < 5; ++y) EXPECT_EQ(m.GetPixel(2, y), y + 1);
    EXPECT_EQ(m.Y2, 4);
    auto big = m.CreateResampledMask(20, 10);
    // Doubling the size maps both (4, 2) and (5, 3) to the old pixel (2, 1), which holds 2.
    EXPECT_EQ(big->GetPixel(4, 2), 2);
    EXPECT_EQ(big->GetPixel(5, 3), 2);
    EXPECT_EQ(big->X1, 4);
}

TEST(Mask, CopyThroughEightBitMaskMovesTowardTheSource) {
    TIEBitmap src(4, 4, ie8g), dst(4, 4, ie8g);
    src.Fill(255);
    dst.Fill(0);
    TIEMask m;
    m.AllocateBits(4, 4, 8);
    m.SetRectangle(1, 1, 2, 2, 255);
    m.SetPixel(3, 3, 128);
    m.CopyIEBitmap(&dst, &src, false, false, false);
    // Full alpha does not quite reach the source: 255 * 255 / 256 is 254, and 255 * 128 / 256 is
    // 127.
    EXPECT_EQ(dst.GetPixels_ie8(1, 1), 254);
    EXPECT_EQ(dst.GetPixels_ie8(3, 3), 127);
    EXPECT_EQ(dst.GetPixels_ie8(0, 0), 0);
}

TEST(Mask, CopiesNeverLeaveTheImages) {
    // A box larger than both images (the caller's promise broken): the copy
    // is cut to what both hold.
    TIEBitmap src(3, 3, ie24RGB), dst(2, 2, ie24RGB);
    src.Fill(0xFFFFFF);
    dst.Fill(0);
    TIEMask m;
    m.AllocateBits(50, 50, 1);
    m.SetRectangle(0, 0, 49, 49, 1);
    m.CopyIEBitmap(&dst, &src, true, false, true);
    EXPECT_EQ(dst.GetPixels(1, 1).r, 255);
    m.CombineWithAlpha(src.AlphaChannel(), -2, -2, true);
    EXPECT_EQ(m.GetPixel(0, 0), 128);
}

TEST(Mask, ImagesToMasksAndBack) {
    TIEBitmap white(5, 2, ie24RGB);
    white.Fill(0xFFFFFF);
    TIEMask m;
    white.CopyToTIEMask(&m);
    EXPECT_EQ(m.BitsPerPixel(), 8);
    EXPECT_EQ(m.GetPixel(4, 1), 63);
    // The pixels were written, but the box was not set.
    EXPECT_TRUE(m.IsEmpty());

    TIEMask bits;
    // Nine columns put x = 8 into a second byte of the row.
    bits.AllocateBits(9, 3, 1);
    bits.SetRectangle(0, 1, 8, 1, 1);
    TIEBitmap alpha(1, 1, ie8g);
    alpha.SetIsAlpha(true);
    alpha.CopyFromTIEMask(&bits);
    EXPECT_EQ(alpha.PixelFormat(), ie8g);
    // The bitmap has grown from 1 x 1 to the size of the mask, and a set bit becomes 255.
    EXPECT_EQ(alpha.GetPixels_ie8(8, 1), 255);
    EXPECT_EQ(alpha.GetPixels_ie8(8, 0), 0);
}

TEST(Mask, CopyWithMaskCutsTheBox) {
    TIEBitmap img(8, 8, ie24RGB);
    // The lowest byte of the colour is red, as the comparison with (255, 0, 0) below confirms.
    img.Fill(0x0000FF);
    TIEMask m;
    m.AllocateBits(8, 8, 1);
    m.SetRectangle(2, 3, 4, 6, 1);
    TIEBitmap out;
    img.CopyWithMask1(&out, &m, clWhite);
    // Inclusive corners: 4 - 2 + 1 = 3 wide and 6 - 3 + 1 = 4 high.
    EXPECT_EQ(out.Width(), 3);
    EXPECT_EQ(out.Height(), 4);
    EXPECT_TRUE(IEEqualRGB(out.GetPixels(1, 1), IEMakeRGB(255, 0, 0)));
}

}  // namespace
}  // namespace ie
