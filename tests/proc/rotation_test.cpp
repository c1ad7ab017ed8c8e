// Rotation and flips through the processor: exact turns in every format,
// the routing's outcomes on size and corners, alpha corners, angles that
// must change nothing, and the frame's events.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "image/buffer/iebitmap.h"
#include "image/buffer/ieexception.h"
#include "image/proc/ieproc.h"
#include "image/proc/ierotate.h"
#include "image/proc/ierotation.h"
#include "tests/buffer/bitmap_helpers.h"

using namespace ie;
using ie::buffertest::AllRowBytes;
using ie::buffertest::FillPattern;

namespace {

const TIEPixelFormat kFormats[] = {ie1g, ie8p, ie8g, ie16g, ie24RGB, ie32f, ieCMYK, ie48RGB, ieCIELab, ie32RGB};

TEST(Rotation, QuarterAndHalfTurnsAreExactInEveryFormatAndMode) {
    for (TIEPixelFormat pf : kFormats)
        for (TIEAntialiasMode mode : {ierNone, ierFast, ierBilinear, ierBicubic})
            for (double angle : {90.0, -90.0, 180.0, 270.0, -180.0}) {
                // The width of 13 is not a multiple of 8, so ie1g rows end in a partly used byte,
                // and unequal sides make a quarter turn show in the size.
                TIEBitmap b(13, 7, pf);
                FillPattern(b, 3);
                TIEBitmap want;
                want.AssignImage(&b);
                // The division gives signed counts: 270 becomes 3, -90 becomes -1 and -180 becomes
                // -2, so the plain turn has to accept negative counts as well.
                IERotateQuarterTurns(want, static_cast<std::int32_t>(angle / 90));
                // A whole quarter turn leaves no corners to fill, so the white background must not
                // show in the bytes, and even the filtering modes must give the exact turn.
                IERotateEx(b, angle, mode, 0xFFFFFF);
                ASSERT_EQ(b.Width(), want.Width());
                EXPECT_EQ(AllRowBytes(b), AllRowBytes(want))
                    << IEPixelFormatName(pf) << " mode " << static_cast<int>(mode) << " angle " << angle;
            }
}

TEST(Rotation, AnglesThatChangeNothing) {
    TIEBitmap b(20, 11, ie24RGB);
    FillPattern(b, 5);
    const auto before = AllRowBytes(b);
    // Two of the angles are whole turns and 0.0004 is small enough to count as none. The same
    // bitmap goes through all three, so a change made by one would still be seen after the next.
    for (double a : {360.0, 0.0004, -720.0}) {
        IERotateEx(b, a, ierFast, 0);
        EXPECT_EQ(b.Width(), 20);
        EXPECT_EQ(AllRowBytes(b), before) << a;
    }
    const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()};
    // NaN and infinity must be refused before a pixel is touched, so the bytes are compared again
    // after each throw.
    for (double a : bad) {
        EXPECT_THROW(IERotateEx(b, a, ierBilinear, 0), EIEException);
        EXPECT_EQ(AllRowBytes(b), before);
    }
    // Huge angles are reduced, not overflowed: 1e300 is a whole multiple of 90.
    TIEBitmap c(20, 11, ie24RGB);
    FillPattern(c, 5);
    IERotateEx(c, 1e300, ierBicubic, 0);
    EXPECT_GT(c.Width(), 0);
}

TEST(Rotation, SizesAndCornersByMode) {
    struct Case {
        TIEAntialiasMode mode;
        std::int32_t w, h;
    };
    // At 45 degrees both sides come to (100 + 50) * 0.7071 = 106.07, hence 106. ierFast takes
    // another route and ends at 108 by 105, so code that uses the result must read its size back
    // and not work it out from the angle.
    for (const Case& c : {Case{ierBilinear, 106, 106}, Case{ierNone, 106, 106}, Case{ierFast, 108, 105}}) {
        TIEBitmap b(100, 50, ie24RGB);
        // A colour given as a number keeps red in the low byte, so 0xFF0000 is blue and the
        // 0x0000FF passed below is red.
        b.Fill(static_cast<double>(0xFF0000));  // blue
        IERotateEx(b, 45, c.mode, 0x0000FF);     // red corners
        EXPECT_EQ(b.Width(), c.w);
        EXPECT_EQ(b.Height(), c.h);
        // Pixel (0, 0) lies outside the turned picture. It must be pure red, since a blue part
        // would mean that the picture had been mixed into the corner.
        const TRGB p = b.GetPixels_ie24RGB(0, 0);
        EXPECT_TRUE(p.r == 255 && p.g == 0 && p.b == 0) << static_cast<int>(c.mode);
    }
}

TEST(Rotation, OneBitCornersFollowTheBackgroundOnlyThroughTheShearRoute) {
    const struct {
        TIEAntialiasMode mode;
        TColor bg;
        bool white;
    } cases[] = {{ierFast, 0xFF00FF, false}, {ierFast, 0x010101, true}, {ierNone, 0xFFFFFF, false}};
    for (const auto& c : cases) {
        TIEBitmap b(40, 30, ie1g);
        // The page starts all white, so a black pixel at (0, 0) can only come from the corner
        // fill.
        b.Fill(1.0);
        IERotateEx(b, 30, c.mode, c.bg);
        EXPECT_EQ(b.PixelFormat(), ie1g);
        EXPECT_EQ(b.GetPixels_ie1g(0, 0), c.white) << static_cast<int>(c.mode);
    }
}

TEST(Rotation, AlphaCornersAreTransparent) {
    for (TIEAntialiasMode mode : {ierNone, ierFast, ierBilinear}) {
        TIEBitmap b(30, 20, ie24RGB);
        FillPattern(b, 2);
        b.AlphaChannel()->Fill(255.0);
        IERotateEx(b, 33, mode, 0);
        // This is an ASSERT because the next line dereferences AlphaChannelOpt().
        ASSERT_TRUE(b.HasAlphaChannel());
        EXPECT_EQ(b.AlphaChannelOpt()->Width(), b.Width());
        EXPECT_EQ(b.GetAlpha(0, 0), 0);
        // The middle must still be exactly 255: filtering equal alpha values may not lose a level.
        // The next check wants the new channel to be marked as alpha again.
        EXPECT_EQ(b.GetAlpha(b.Width() / 2, b.Height() / 2), 255);
        EXPECT_TRUE(b.AlphaChannelOpt()->IsAlpha());
    }
}

TEST(Rotation, ShearTakesQuarterTurnsBeyondFortyFiveDegrees) {
    // 46 degrees: one counter-clockwise quarter turn, then a shear by -44.
    TIEBitmap a(60, 20, ie24RGB), b(60, 20, ie24RGB);
    FillPattern(a, 1);
    FillPattern(b, 1);
    IERotate24Shear(a, 46, true, TRGB{});
    IERotateQuarterTurns(b, 1);
    IERotate24Shear(b, -44, true, TRGB{});
    EXPECT_EQ(a.Width(), b.Width());
    EXPECT_EQ(AllRowBytes(a), AllRowBytes(b));
    TIEBitmap c(60, 20, ie24RGB), d(60, 20, ie24RGB);
    FillPattern(c, 1);
    FillPattern(d, 1);
    // The limit itself is not reduced: 45 is sheared directly, so it must differ from a quarter
    // turn followed by -45. Were 45 reduced like 46, the two results would agree.
    IERotate24Shear(c, 45, true, TRGB{});
    IERotateQuarterTurns(d, 1);
    IERotate24Shear(d, -45, true, TRGB{});
    EXPECT_NE(AllRowBytes(c), AllRowBytes(d));
}

TEST(Processor, RotateAndFlipRunInTheFrame) {
    const int owner = 0;
    TIEBitmap b(12, 9, ie24RGB);
    FillPattern(b, 8);
    const auto before = AllRowBytes(b);
    TDirozIzProc proc(&owner);
    proc.SetAttachedIEBitmap(&b);
    std::vector<std::string> seen;
    proc.SetOnProgress([&](void*, std::int32_t p) { seen.push_back("progress " + std::to_string(p)); });
    proc.SetOnFinishWork([&](void*) { seen.push_back("finish"); });
    proc.SetOnSaveUndo([&](void*, TIEUndoSource) { seen.push_back("saveundo"); });
    // A turn by 0 returns before the frame starts, so no handler runs. A flip by fdNone does enter
    // the frame and reports progress and finish, but saves no undo.
    proc.Rotate(0, ierBicubic, -1);
    EXPECT_TRUE(seen.empty());
    proc.Flip(fdNone);
    EXPECT_EQ(seen, (std::vector<std::string>{"progress 100", "finish"}));
    proc.Flip(fdHorizontal);
    proc.Flip(fdHorizontal);
    EXPECT_EQ(AllRowBytes(b), before);
    // The undo entry keeps the picture from before the turn, 12 wide against 9 now. Its caption
    // shows the angle without the sign, so -90 reads as 90.
    proc.Rotate(-90, ierBicubic, -1);
    EXPECT_EQ(b.Width(), 9);
    EXPECT_EQ(proc.UndoStore().GetUndoObjects(0)->Bitmap->Width(), 12);
    EXPECT_EQ(proc.UndoStore().GetCaptions(0), IEMsg(IEMSG_ROTATE) + " 90\u00B0");
}

}  // namespace

// The filtered rotators called directly (the layer path does) with a whole
// quarter turn land every sample on a pixel centre: the result is the plain
// turn, with no level lost to rounding in either filter.
TEST(Rotation, FilteredQuarterTurnsEqualThePlainTurn) {
    for (TIEPixelFormat pf : {ie8g, ie24RGB})
        for (TIEAntialiasMode mode : {ierBilinear, ierBicubic})
            for (double angle : {90.0, -90.0, 180.0, 270.0, 450.0, -270.0})
                for (std::int32_t w : {13, 12}) {
                    // With width 13 the centre falls on a pixel, but with 12 it falls between two
                    // columns while height 7 still puts it on a row. The turn must then carry the
                    // half-pixel offset from one axis to the other.
                    TIEBitmap b(w, 7, pf);
                    FillPattern(b, 3);
                    TIEBitmap want;
                    want.AssignImage(&b);
                    // 450 gives 5 turns and -270 gives -3, so counts beyond one full turn are
                    // covered too.
                    IERotateQuarterTurns(want, static_cast<std::int32_t>(angle / 90));
                    TIEBitmap got;
                    IERotateFiltered(b, got, angle, 0xFFFFFF, mode, TIEProgressEvent(), nullptr);
                    ASSERT_EQ(got.Width(), want.Width());
                    EXPECT_EQ(AllRowBytes(got), AllRowBytes(want))
                        << IEPixelFormatName(pf) << " mode " << static_cast<int>(mode) << " angle " << angle << " w " << w;
                }
}
