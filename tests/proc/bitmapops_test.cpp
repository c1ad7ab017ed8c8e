// The image buffer's own entry points into processing: turning, mirroring
// and resampling a TIEBitmap with its alpha channel.
#include <gtest/gtest.h>

#include "image/buffer/iebitmap.h"
#include "image/proc/ieflip.h"
#include "image/proc/ierotation.h"
#include "tests/buffer/bitmap_helpers.h"

using namespace ie;
using ie::buffertest::AllRowBytes;
using ie::buffertest::FillPattern;

namespace {

// A turn by zero must come back without a single report to the change handler. The turn by 90
// shows that the handler is connected at all, and makes 3 by 5 of 5 by 3.
TEST(BitmapOps, RotateByZeroDoesNothingAtAll) {
    TIEBitmap b(5, 3, ie24RGB);
    FillPattern(b, 2);
    int changes = 0;
    b.SetOnChanged([&](TIEBitmap*) { ++changes; });
    b.RotateEx(0.0, ierBicubic, 0);
    b.Rotate(0.0, true, ierFast, 0);
    EXPECT_EQ(changes, 0);
    b.RotateEx(90.0, ierBicubic, 0);
    EXPECT_GT(changes, 0);
    EXPECT_EQ(b.Width(), 3);
    EXPECT_EQ(b.Height(), 5);
}

TEST(BitmapOps, RotateTurnsTheAlphaChannelAlong) {
    TIEBitmap b(4, 2, ie24RGB);
    FillPattern(b, 3);
    b.AlphaChannel()->Fill(255.0);
    b.AlphaChannel()->SetPixels_ie8(3, 0, 9);
    TIEBitmap ref(&b);
    IERotateEx(ref, 90.0, ierFast, 0);
    b.RotateEx(90.0, ierFast, 0);
    EXPECT_EQ(AllRowBytes(b), AllRowBytes(ref));
    // The one odd alpha value sat in the top right corner, (3, 0). A turn by 90 goes
    // counterclockwise, so it comes to the top left.
    EXPECT_EQ(b.AlphaChannel()->GetPixels_ie8(0, 0), 9);
}

TEST(BitmapOps, ResampleFollowsTheSizeRuleAndShrinkOnly) {
    TIEBitmap b(4, 6, ie24RGB);
    FillPattern(b, 5);
    const auto before = AllRowBytes(b);
    b.Resample(8, 12, rfTriangle, false, true);
    EXPECT_EQ(b.Width(), 4);
    EXPECT_EQ(AllRowBytes(b), before);
    // Shrink only refuses the whole call when one side would grow: 3 is narrower than 4, but 12 is
    // taller than 6.
    b.Resample(3, 12, rfTriangle, false, true);
    EXPECT_EQ(b.Width(), 4);
    b.Resample(0.5, rfTriangle);
    EXPECT_EQ(b.Width(), 2);
    EXPECT_EQ(b.Height(), 3);
    // A side of -1 follows the other in proportion: 2 by 3 made 6 high is 4 wide.
    b.Resample(-1, 6, rfNearest);
    EXPECT_EQ(b.Width(), 4);
    EXPECT_EQ(b.Height(), 6);
    b.Resample(1, 1, rfTriangle, false, true);
    EXPECT_EQ(b.Width(), 1);
}

TEST(BitmapOps, FlipMirrorsPixelsAndAlpha) {
    TIEBitmap b(3, 2, ie8g);
    for (std::int32_t x = 0; x < 3; ++x) b.SetPixels_ie8(x, 0, static_cast<std::uint8_t>(x + 1));
    b.AlphaChannel()->SetPixels_ie8(0, 0, 17);
    b.Flip(fdNone);
    EXPECT_EQ(b.GetPixels_ie8(0, 0), 1);
    b.Flip(fdHorizontal);
    EXPECT_EQ(b.GetPixels_ie8(0, 0), 3);
    // Row 0 now reads 3, 2, 1, and the alpha value has gone with its pixel from column 0 to column
    // 2.
    EXPECT_EQ(b.AlphaChannel()->GetPixels_ie8(2, 0), 17);
    b.Flip(fdVertical);
    EXPECT_EQ(b.GetPixels_ie8(0, 1), 3);
}

}  // namespace
