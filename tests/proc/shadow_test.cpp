// The Gaussian blur, the soft shadow and colour keying to alpha.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "image/buffer/iebitmap.h"
#include "image/buffer/ieexception.h"
#include "image/buffer/iesettings.h"
#include "image/proc/iekernelmode.h"
#include "image/proc/ieproc.h"
#include "image/proc/ieshadow.h"
#include "tests/buffer/bitmap_helpers.h"

using namespace ie;
using ie::buffertest::AllRowBytes;
using ie::buffertest::FillPattern;

namespace {

TEST(GaussianKernel, HalfSizeFollowsTheRadius) {
    // Weights are fixed point with 65536 as one, and index 100 is the centre tap. At radius 1 the
    // tap four away is 0.000134 * 65536 = 8.8, rounded to 9.
    const TIEGaussianKernel k1 = IEGaussianKernel(1.0);
    EXPECT_EQ(k1.HalfSize, 4);
    EXPECT_EQ(k1.Weights[100 + 4], 9);
    EXPECT_EQ(k1.Weights[100 - 4], 9);
    EXPECT_EQ(IEGaussianKernel(2.0).HalfSize, 9);
    const TIEGaussianKernel k02 = IEGaussianKernel(0.2);
    // HalfSize may reach past the last non-zero weight: here it is 1 although the tap at 101 has
    // rounded to 0.
    EXPECT_EQ(k02.HalfSize, 1);
    EXPECT_EQ(k02.Weights[100], 65536);
    EXPECT_EQ(k02.Weights[101], 0);
    // A huge radius is flat over all 201 taps.
    EXPECT_EQ(IEGaussianKernel(1e9).HalfSize, 100);
}

TEST(GaussianBlur, SpreadsAnImpulse) {
    TIEBitmap b(21, 21, ie8g);
    b.Fill(0.0);
    b.SetPixels_ie8(10, 10, 255);
    IEGaussianBlur(b, 1.0);
    // The values fit two passes with rounding to a whole level in between. Two pixels from the
    // centre, the first pass gives 255 * 0.054 = 13.8, so 14, and the second 14 * 0.399 = 5.6, so
    // 6; a single 2-D step would give 5.49 and round to 5.
    const int row10[] = {0, 0, 6, 25, 41, 25, 6, 0, 0};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(b.GetPixels_ie8(6 + i, 10), row10[i]) << 6 + i;
    EXPECT_EQ(b.GetPixels_ie8(11, 11), 15);
}

TEST(GaussianBlur, UniformStaysUniformAndBadRadiiAreHandled) {
    TIEBitmap b(13, 7, ie24RGB);
    b.Fill(double(0x804020));
    const auto before = AllRowBytes(b);
    IEGaussianBlur(b, 3.5);
    EXPECT_EQ(AllRowBytes(b), before);
    // The 201 taps reach far beyond a 13 by 7 image, so the edges must be made up for without
    // darkening. A finite radius is accepted however large it is.
    IEGaussianBlur(b, 1e9);
    EXPECT_EQ(AllRowBytes(b), before);
    FillPattern(b, 3);
    const auto pattern = AllRowBytes(b);
    // Zero and negative radii do nothing and raise nothing, whereas NaN and infinity raise and
    // leave the pixels as they were.
    IEGaussianBlur(b, 0.0);
    IEGaussianBlur(b, -2.0);
    EXPECT_EQ(AllRowBytes(b), pattern);
    EXPECT_THROW(IEGaussianBlur(b, std::numeric_limits<double>::quiet_NaN()), EIEException);
    EXPECT_THROW(IEGaussianBlur(b, std::numeric_limits<double>::infinity()), EIEException);
    EXPECT_EQ(AllRowBytes(b), pattern);
    // Formats the blur does not work on stay as they are.
    TIEBitmap g(5, 5, ie16g);
    FillPattern(g, 2);
    const auto g16 = AllRowBytes(g);
    // A 16-bit gray page is passed over without an exception, so a caller gets no sign that
    // nothing was blurred.
    IEGaussianBlur(g, 2.0);
    EXPECT_EQ(AllRowBytes(g), g16);
}

TEST(GaussianBlur, FastFormMatchesTheReference) {
    // The setting is global to the process, so its value is kept here and put back at the end. The
    // loop uses EXPECT and not ASSERT, because a failed ASSERT would leave the test before the
    // restore.
    const std::int64_t minSize = IEGlobalSettings().ImageProcThreadsMinSize();
    IEGlobalSettings().SetImageProcThreadsMinSize(1);
    struct Case {
        TIEPixelFormat f;
        std::int32_t w, h;
        double r;
    };
    // Several cases have a kernel wider than the image: 1 by 1 at radius 5, 3 columns at 2.5 and
    // 31 columns at 40. That is where the handling of edges in the two forms could part.
    for (const Case& c : {Case{ie24RGB, 67, 41, 1.0}, Case{ie8g, 3, 97, 2.5}, Case{ie24RGB, 1, 1, 5.0},
                          Case{ie8g, 150, 9, 0.3}, Case{ie24RGB, 31, 250, 40.0}}) {
        // The widths all differ, so the width alone names the failing case.
        SCOPED_TRACE(c.w);
        TIEBitmap fast(c.w, c.h, c.f), ref(c.w, c.h, c.f);
        FillPattern(fast, 11);
        FillPattern(ref, 11);
        IEGaussianBlur(fast, c.r);
        IEGaussianBlurReference(ref, c.r);
        EXPECT_EQ(AllRowBytes(fast), AllRowBytes(ref));
    }
    IEGlobalSettings().SetImageProcThreadsMinSize(minSize);
}

TEST(SoftShadow, GrowsTheCanvasAroundTheCentredImage) {
    // The expected sizes fit five times the radius plus twice the larger absolute offset, and at
    // least 1. Here that is 5 * 2 + 2 * 4 = 18.
    EXPECT_EQ(IESoftShadowGrowth(2.0, 3, -4), 18);
    EXPECT_EQ(IESoftShadowGrowth(0.0, 0, 0), 1);
    // Twice 2^31 is 2^32. The magnitude has to be taken in 64 bits, since INT32_MIN has no
    // positive counterpart in 32.
    EXPECT_EQ(IESoftShadowGrowth(0.0, INT32_MIN, 0), std::int64_t{1} << 32);
    // A huge radius saturates instead of wrapping round past the offsets.
    EXPECT_EQ(IESoftShadowGrowth(1e300, 20, 0), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(IESoftShadowGrowth(-1e300, 20, 0), 1);
    TIEBitmap b(100, 80, ie24RGB);
    FillPattern(b, 4);
    const TRGB corner = b.GetPixels(0, 0);
    // The canvas grows by 18 each way, to 118 by 98, and half of that goes before the image. Its
    // pixels therefore run from (9, 9) to (108, 88), the two points whose alpha is checked below.
    IEAddSoftShadow(b, 2.0, 3, -4, 100, true, IEMakeRGB(0, 0, 0), 128);
    ASSERT_EQ(b.Width(), 118);
    ASSERT_EQ(b.Height(), 98);
    EXPECT_EQ(b.GetPixels(9, 9).r, corner.r);
    EXPECT_EQ(b.GetPixels(9, 9).g, corner.g);
    EXPECT_EQ(b.AlphaChannel()->GetPixels_ie8(9, 9), 255);
    EXPECT_EQ(b.AlphaChannel()->GetPixels_ie8(108, 88), 255);
    // Shadow lies right of and above the image, nothing left of it.
    EXPECT_GT(b.AlphaChannel()->GetPixels_ie8(110, 50), 0);
    // The shadow starts at column 9 + 3 = 12. Column 2 is ten away, one more than the half size of
    // 9 at radius 2, so nothing reaches it.
    EXPECT_EQ(b.AlphaChannel()->GetPixels_ie8(2, 50), 0);

    // A canvas beyond the 32-bit range raises and leaves the image alone.
    TIEBitmap c(4, 4, ie24RGB);
    // Twice INT32_MAX already exceeds a 32-bit width. The sizes must be checked before the alpha
    // channel is made, since the image must come out without one.
    EXPECT_THROW(IEAddSoftShadow(c, 1.0, INT32_MAX, 0, 100, true, IEMakeRGB(0, 0, 0), 0), EIEException);
    EXPECT_THROW(IEAddSoftShadow(c, std::nan(""), 0, 0, 100, true, IEMakeRGB(0, 0, 0), 0), EIEException);
    EXPECT_EQ(c.Width(), 4);
    EXPECT_FALSE(c.HasAlphaChannel());
    // A palette page stays a palette page when the canvas cannot be made
    // (it is turned to 24-bit only for a shadow that is drawn).
    TIEBitmap p(1, 56, ie8p);
    EXPECT_THROW(IEAddSoftShadow(p, 1e9, 0, 0, 100, true, IEMakeRGB(0, 0, 0), 0), EIEException);
    EXPECT_EQ(p.PixelFormat(), ie8p);
    EXPECT_EQ(p.Width(), 1);
}

// The shadow blurs only around the picture; with a progress handler it
// blurs the whole canvas. Both must give the same pixels, whether the blur
// reaches the canvas edge or a far offset leaves most of the canvas empty.
TEST(SoftShadow, BlurAroundThePictureMatchesTheWholeCanvas) {
    struct Case {
        double radius;
        std::int32_t ox, oy, threshold;
        TIEPixelFormat format;
    };
    // The list mixes a blur that reaches the canvas edge, offsets far larger than the 37 by 23
    // picture, a radius whose side taps round to nothing, and two formats other than 24-bit.
    const Case cases[] = {{2.0, 3, -4, 0, ie24RGB}, {9.0, 0, 0, 128, ie24RGB}, {30.0, 1, 2, 0, ie24RGB},
                          {4.0, 150, -90, 0, ie24RGB}, {45.0, -200, 7, 0, ie1g}, {3.0, 60, 60, 0, ie8g},
                          {0.2, 0, 0, 0, ie24RGB}};
    for (const Case& c : cases) {
        TIEBitmap a(37, 23, c.format);
        FillPattern(a, 5);
        // A soft edge, so the thresholded coverage and the blend are used.
        TIEBitmap* alpha = a.AlphaChannel();
        // Columns 0 to 7 rise from 0 to 210 in steps of 30. With threshold 128, columns 0 to 4
        // fall below it and column 5, at 150, is above.
        for (std::int32_t y = 0; y < 23; ++y)
            for (std::int32_t x = 0; x < 37; ++x) alpha->SetPixels_ie8(x, y, static_cast<std::uint8_t>(x < 8 ? x * 30 : 255));
        // The copy must be taken before the first shadow, because IEAddSoftShadow changes the
        // bitmap it is given.
        TIEBitmap b(&a);
        std::int32_t calls = 0;
        IEAddSoftShadow(a, c.radius, c.ox, c.oy, 70, true, IEMakeRGB(10, 20, 30), c.threshold);
        IEAddSoftShadow(b, c.radius, c.ox, c.oy, 70, true, IEMakeRGB(10, 20, 30), c.threshold,
                        [&](void*, std::int32_t) { ++calls; });
        // Without this check the comparison could pass with the handler never called.
        ASSERT_GT(calls, 0);
        ASSERT_EQ(a.Width(), b.Width());
        ASSERT_EQ(a.Height(), b.Height());
        EXPECT_EQ(AllRowBytes(a), AllRowBytes(b)) << c.radius << " " << c.ox << "," << c.oy;
        EXPECT_EQ(AllRowBytes(*a.AlphaChannel()), AllRowBytes(*b.AlphaChannel())) << c.radius << " " << c.ox;
    }
}

TEST(SoftShadow, OpaqueImageCastsNoVisibleShadow) {
    TIEBitmap b(20, 10, ie24RGB);
    FillPattern(b, 8);
    const auto before = AllRowBytes(b);
    // The canvas is not grown here, so the whole shadow falls behind opaque pixels. Red would show
    // at once if it were blended over them.
    IEAddSoftShadow(b, 3.0, 4, 4, 100, false, IEMakeRGB(255, 0, 0), 128);
    EXPECT_EQ(AllRowBytes(b), before);
    for (std::int32_t y = 0; y < 10; ++y)
        for (std::int32_t x = 0; x < 20; ++x) ASSERT_EQ(b.AlphaChannel()->GetPixels_ie8(x, y), 255);
}

// A 12 x 12 opaque square on a transparent 40 x 40 page, and one
// anti-aliased edge pixel of alpha 100 right of it.
std::unique_ptr<TIEBitmap> squarePage(TIEPixelFormat f) {
    auto page = std::make_unique<TIEBitmap>(40, 40, f);
    TIEBitmap& b = *page;
    // A 1-bit fill takes 0 or 1 where the other formats take a colour. Both give a white page; on
    // an ie8g page it reads back as level 255.
    b.Fill(f == ie1g ? 1.0 : double(0xFFFFFF));
    TIEBitmap* a = b.AlphaChannel();
    a->Fill(0.0);
    // The far corner is included: 10 to 21 is 12 pixels.
    a->FillRect(10, 10, 21, 21, 255.0);
    // 100 lies between the thresholds 0 and 128 used by the tests, so this pixel counts as empty
    // under the higher one.
    a->SetPixels_ie8(22, 15, 100);
    return page;
}

TEST(SoftShadow, IntensityScalesShadowOnlyPixels) {
    auto fullPage = squarePage(ie24RGB), halfPage = squarePage(ie24RGB);
    TIEBitmap &full = *fullPage, &half = *halfPage;
    IEAddSoftShadow(full, 2.0, 5, 5, 100, false, IEMakeRGB(0, 0, 255), 128);
    IEAddSoftShadow(half, 2.0, 5, 5, 50, false, IEMakeRGB(0, 0, 255), 128);
    int shadowOnly = 0;
    for (std::int32_t y = 0; y < 40; ++y)
        for (std::int32_t x = 0; x < 40; ++x) {
            const bool inSquare = x >= 10 && x <= 21 && y >= 10 && y <= 21;
            const std::uint8_t a100 = full.AlphaChannel()->GetPixels_ie8(x, y);
            const std::uint8_t a50 = half.AlphaChannel()->GetPixels_ie8(x, y);
            if (inSquare) {
                EXPECT_EQ(a100, 255);
                EXPECT_EQ(a50, 255);
            } else if (a100 != 0) {
                ++shadowOnly;
                // Half intensity halves the alpha with integer division, so 255 would give 127.
                // The edge pixel passes through here too, so its own alpha of 100 must add
                // nothing.
                EXPECT_EQ(a50, a100 / 2) << x << "," << y;
                // Shadow pixels take the pure shadow colour and are not mixed with the page's
                // white; the softness is carried by the alpha alone.
                EXPECT_EQ(full.GetPixels(x, y).b, 255);
                EXPECT_EQ(full.GetPixels(x, y).r, 0);
            }
        }
    // Guards against an empty pass: with no shadow pixels at all, the checks in the branch above
    // would not run.
    EXPECT_GT(shadowOnly, 100);
    // The edge pixel below the threshold counts as empty: it takes the
    // shadow where the shadow reaches it.
    EXPECT_EQ(full.GetPixels(22, 15).b, 255);
    EXPECT_EQ(full.GetPixels(22, 15).r, 0);
}

TEST(SoftShadow, OneBitImagesGetBlackShadowAndOtherFormatsKeepTheMask) {
    auto bwPage = squarePage(ie1g);
    TIEBitmap& bw = *bwPage;
    IEAddSoftShadow(bw, 2.0, 6, 6, 100, false, IEMakeRGB(255, 255, 255), 0);
    EXPECT_TRUE(bw.GetPixels_ie1g(12, 12));
    // The square moved by 6 covers 16 to 27, so (27, 27) is under the shadow and outside the
    // square. It turns black although white was asked for.
    EXPECT_FALSE(bw.GetPixels_ie1g(27, 27));
    EXPECT_GT(bw.AlphaChannel()->GetPixels_ie8(27, 27), 0);
    EXPECT_TRUE(bw.GetPixels_ie1g(2, 2));
    // (2, 2) is 14 pixels from the moved square, beyond the half size of 9, so both its pixel and
    // its alpha stay as they were.
    EXPECT_EQ(bw.AlphaChannel()->GetPixels_ie8(2, 2), 0);

    auto grayPage = squarePage(ie8g);
    TIEBitmap& gray = *grayPage;
    IEAddSoftShadow(gray, 2.0, 6, 6, 100, false, IEMakeRGB(0, 0, 0), 0);
    // The moved, blurred mask: the square's top-left corner is now empty.
    EXPECT_EQ(gray.AlphaChannel()->GetPixels_ie8(10, 10), 0);
    // (21, 21) lies well inside the moved square, so blurring leaves it nearly opaque.
    EXPECT_GT(gray.AlphaChannel()->GetPixels_ie8(21, 21), 200);
    // For ie8g only the alpha is replaced: the pixel stays white although the shadow colour is
    // black.
    EXPECT_EQ(gray.GetPixels_ie8(27, 27), 255);
}

TEST(SoftShadow, PalettePagesAreCompositedAsTwentyFourBit) {
    auto rgbPage = squarePage(ie24RGB), palettePage = squarePage(ie24RGB);
    TIEBitmap &rgb = *rgbPage, &palette = *palettePage;
    // Both pages start as the same 24-bit page and one is then turned to palette, so a difference
    // at the end can only come from the format.
    palette.SetPixelFormat(ie8p);
    ASSERT_EQ(palette.PixelFormat(), ie8p);
    ASSERT_NE(palette.AlphaChannel(), nullptr);
    IEAddSoftShadow(rgb, 2.0, 5, 5, 100, false, IEMakeRGB(0, 0, 255), 128);
    IEAddSoftShadow(palette, 2.0, 5, 5, 100, false, IEMakeRGB(0, 0, 255), 128);
    ASSERT_EQ(palette.PixelFormat(), ie24RGB);
    EXPECT_EQ(AllRowBytes(palette), AllRowBytes(rgb));
    EXPECT_EQ(AllRowBytes(*palette.AlphaChannel()), AllRowBytes(*rgb.AlphaChannel()));
    // The shadow is in the pixels, the square itself is left sharp.
    EXPECT_EQ(palette.GetPixels(27, 27).b, 255);
    EXPECT_EQ(palette.GetPixels(27, 27).r, 0);
    // Unlike on an ie8g page, the square keeps its own opacity here.
    EXPECT_EQ(palette.AlphaChannel()->GetPixels_ie8(10, 10), 255);
}

TEST(TransparentColours, KeyTheBoxToTheAlpha) {
    TIEBitmap b(9, 5, ie24RGB);
    FillPattern(b, 21);
    b.SetPixels(1, 1, IEMakeRGB(255, 255, 255));
    b.SetPixels(4, 3, IEMakeRGB(250, 246, 255));
    b.SetPixels(5, 3, IEMakeRGB(250, 244, 255));
    // With equal lower and upper colours the box holds a single colour, so only exact white is
    // keyed.
    b.SetTransparentColors(IEMakeRGB(255, 255, 255), IEMakeRGB(255, 255, 255), 0);
    for (std::int32_t y = 0; y < 5; ++y)
        for (std::int32_t x = 0; x < 9; ++x) {
            const TRGB p = b.GetPixels(x, y);
            // The expected alpha is read from each pixel, so a white that the pattern itself might
            // hold is judged correctly.
            const bool white = p.r == 255 && p.g == 255 && p.b == 255;
            EXPECT_EQ(b.AlphaChannel()->GetPixels_ie8(x, y), white ? 0 : 255);
        }
    EXPECT_FALSE(b.AlphaChannel()->Full());
    IESetAlphaInColorRange(b, 0, 0, 9, 5, IEMakeRGB(245, 245, 245), IEMakeRGB(255, 255, 255), 7);
    EXPECT_EQ(b.AlphaChannel()->GetPixels_ie8(4, 3), 7);
    // The green of 244 is just under 245: one channel outside the box is enough to keep a pixel's
    // alpha.
    EXPECT_EQ(b.AlphaChannel()->GetPixels_ie8(5, 3), 255);
    EXPECT_EQ(b.AlphaChannel()->GetPixels_ie8(1, 1), 7);

    // 32-bit pixels carry the alpha in their fourth byte too.
    TIEBitmap q(3, 1, ie32RGB);
    q.Fill(TRGBA{0, 0, 0, 255});
    q.SetPixels_ie32RGB(1, 0, TRGBA{10, 20, 30, 255});
    // TRGBA lists blue first, so the pixel {10, 20, 30} matches the key of red 30, green 20, blue
    // 10.
    IESetAlphaInColorRange(q, 0, 0, 3, 1, IEMakeRGB(30, 20, 10), IEMakeRGB(30, 20, 10), 40);
    EXPECT_EQ(q.GetPixels_ie32RGB(1, 0).a, 40);
    EXPECT_EQ(q.GetPixels_ie32RGB(0, 0).a, 255);

    // 1-bit images key white when the minimum's red is not 0.
    TIEBitmap bw(10, 1, ie1g);
    bw.Fill(0.0);
    bw.SetPixels_ie1g(3, 0, true);
    // As a colour box this one is empty, since its lower red exceeds its upper red. For 1-bit
    // pages it still selects white.
    IESetAlphaInColorRange(bw, 0, 0, 10, 1, IEMakeRGB(1, 0, 0), IEMakeRGB(0, 0, 0), 0);
    EXPECT_EQ(bw.AlphaChannel()->GetPixels_ie8(3, 0), 0);
    EXPECT_EQ(bw.AlphaChannel()->GetPixels_ie8(4, 0), 255);

    // Other formats get no alpha channel at all; rectangles are clipped.
    TIEBitmap g(4, 4, ie8g);
    IESetAlphaInColorRange(g, 0, 0, 4, 4, IEMakeRGB(0, 0, 0), IEMakeRGB(255, 255, 255), 0);
    EXPECT_FALSE(g.HasAlphaChannel());
    // The box covers every colour and the alpha of 300 must be held at 255. Cut to a byte it would
    // be 44, and the channel would not be full.
    IESetAlphaInColorRange(b, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, IEMakeRGB(0, 0, 0),
                           IEMakeRGB(255, 255, 255), 300);
    EXPECT_TRUE(b.AlphaChannel()->Full());
}

}  // namespace

namespace {

TEST(TransparentColours, ProcessorToleranceFormAndShadowEntry) {
    TIEBitmap b(16, 16, ie24RGB);
    for (std::int32_t y = 0; y < 16; ++y)
        for (std::int32_t x = 0; x < 16; ++x)
            b.SetPixels(x, y, IEMakeRGB(static_cast<std::uint8_t>(240 + x), 255, static_cast<std::uint8_t>(240 + y)));
    TDirozIzProc proc;
    proc.SetAttachedIEBitmap(&b);
    // The tolerance gives a lower bound of 255 - 10 = 245, which red reaches at x = 5 and blue at
    // y = 5. The upper bound must stop at 255; wrapped past it, the box would be empty.
    proc.SetTransparentColors(IEMakeRGB(255, 255, 255), 10, 0);
    for (std::int32_t y = 0; y < 16; ++y)
        for (std::int32_t x = 0; x < 16; ++x)
            ASSERT_EQ(b.AlphaChannel()->GetPixels_ie8(x, y), x >= 5 && y >= 5 ? 0 : 255) << x << "," << y;

    EXPECT_THROW(proc.AddSoftShadow(std::nan(""), 0, 0, true, 0, 100, 0), EIEException);
    EXPECT_EQ(b.Width(), 16);
    proc.AddSoftShadow(1.0, 2, 2, true, 0, 100, 0);
    // The growth is 5 * 1 + 2 * 2 = 9, so an odd growth must pass through the processor as well.
    EXPECT_EQ(b.Width(), 16 + 9);
}

}  // namespace
