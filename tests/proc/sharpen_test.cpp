// Sharpening: the box-sum form against the direct sums, the working
// rectangle, and the images where the window holds nothing.
#include <gtest/gtest.h>

#include <climits>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iesettings.h"
#include "image/proc/iekernelmode.h"
#include "image/proc/ieproc.h"
#include "image/proc/iesharpen.h"
#include "tests/buffer/bitmap_helpers.h"

using namespace ie;
using ie::buffertest::AllRowBytes;
using ie::buffertest::FillPattern;

namespace {

// Runs the same entry point with the reference switch on, so both results pass through the same
// public call. The switch is not tied to a bitmap and must go back to false, or the next plain
// call would also run as a reference and the comparison would prove nothing.
void sharpenReference(TIEBitmap& b, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                      std::int32_t intensity, std::int32_t neighbourhood) {
    IESetReferenceKernels(true);
    IESharpenBitmap(b, x1, y1, x2, y2, intensity, neighbourhood);
    IESetReferenceKernels(false);
}

TEST(Sharpen, BoxSumsMatchTheDirectSums) {
    // The setting belongs to the whole program, so the old value is kept and put back at the end.
    // The loop uses EXPECT, which carries on after a failure and so still reaches that last line.
    const std::int64_t minSize = IEGlobalSettings().ImageProcThreadsMinSize();
    IEGlobalSettings().SetImageProcThreadsMinSize(1);
    struct Case {
        TIEPixelFormat f;
        std::int32_t w, h, x1, y1, x2, y2, intensity, neighbourhood;
    };
    // Besides plain images, the cases take an inner rectangle, one reaching past all four edges, a
    // window larger than the image, a negative intensity, the extreme integers and an image one
    // pixel wide.
    const Case cases[] = {
        {ie24RGB, 53, 37, 0, 0, 53, 37, 20, 8},          {ie24RGB, 29, 31, 0, 0, 29, 31, 10, 4},
        {ie32RGB, 17, 40, 3, 5, 12, 33, 15, 5},          {ie24RGB, 9, 7, -4, -4, 100, 100, 10, 100},
        {ie24RGB, 11, 13, 0, 0, 11, 13, -30, 6},         {ie24RGB, 12, 9, 0, 0, 12, 9, INT_MAX, 4},
        {ie24RGB, 8, 8, 0, 0, 8, 8, INT_MIN, INT_MAX},   {ie24RGB, 8, 8, 0, 0, 8, 8, 10, INT_MIN},
        {ie24RGB, 1, 19, 0, 0, 1, 19, 10, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " " + std::to_string(c.neighbourhood));
        TIEBitmap fast(c.w, c.h, c.f), ref(c.w, c.h, c.f);
        FillPattern(fast, 13);
        FillPattern(ref, 13);
        IESharpenBitmap(fast, c.x1, c.y1, c.x2, c.y2, c.intensity, c.neighbourhood);
        sharpenReference(ref, c.x1, c.y1, c.x2, c.y2, c.intensity, c.neighbourhood);
        EXPECT_EQ(AllRowBytes(fast), AllRowBytes(ref));
    }
    IEGlobalSettings().SetImageProcThreadsMinSize(minSize);
}

TEST(Sharpen, RectangleFourthByteAndEmptyWindows) {
    TIEBitmap b(20, 12, ie32RGB);
    FillPattern(b, 4);
    TIEBitmap before(&b);
    IESharpenBitmap(b, 5, 3, 9, 7, 20, 8);
    for (std::int32_t y = 0; y < 12; ++y)
        for (std::int32_t x = 0; x < 20; ++x) {
            // The right and bottom edges are exclusive: only columns 5 to 8 and rows 3 to 6 may
            // change, while the fourth byte must stay the same inside the rectangle too.
            const TRGBA n = b.GetPixels_ie32RGB(x, y), o = before.GetPixels_ie32RGB(x, y);
            ASSERT_EQ(n.a, o.a);
            if (x < 5 || x >= 9 || y < 3 || y >= 7) {
                ASSERT_TRUE(n.r == o.r && n.g == o.g && n.b == o.b) << x << "," << y;
            }
        }
    // One pixel high: no neighbours, every channel times 1 + gain.
    TIEBitmap row(5, 1, ie24RGB);
    // Red is the low byte, so this is r 100, g 100, b 10. Intensity 10 is a gain of 1, which
    // doubles them to 200 and 20.
    row.Fill(double(0x0A6464));
    IESharpenBitmap(row, 0, 0, 5, 1, 10, 4);
    EXPECT_EQ(row.GetPixels(2, 0).r, 200);
    EXPECT_EQ(row.GetPixels(2, 0).b, 20);
    // Intensity 0 and other formats change nothing.
    TIEBitmap p(9, 9, ie24RGB);
    FillPattern(p, 5);
    const auto pattern = AllRowBytes(p);
    IESharpenBitmap(p, 0, 0, 9, 9, 0, 4);
    EXPECT_EQ(AllRowBytes(p), pattern);
    TIEBitmap g(9, 9, ie8g);
    FillPattern(g, 5);
    const auto gray = AllRowBytes(g);
    IESharpenBitmap(g, 0, 0, 9, 9, 20, 8);
    EXPECT_EQ(AllRowBytes(g), gray);
}

TEST(Sharpen, ProcessorConvertsAndSharpens) {
    TIEBitmap b(21, 21, ie8g);
    b.Fill(100.0);
    b.SetPixels_ie8(10, 10, 255);
    TDirozIzProc proc;
    proc.SetAttachedIEBitmap(&b);
    proc.Sharpen(10, 4);
    ASSERT_EQ(b.PixelFormat(), ie24RGB);
    // The value agrees with sixteen neighbours outside the pixel's own row and column: 15 * 100 +
    // 255 = 1755, a whole mean of 109, and 2 * 100 - 109 = 91. The pixel at (10, 12) shares the
    // bright pixel's column, does not see it and stays 100.
    EXPECT_EQ(b.GetPixels(12, 12).g, 91);
    EXPECT_EQ(b.GetPixels(10, 12).g, 100);
    proc.SetAutoConvertFormat(false);
    TIEBitmap g(4, 4, ie8g);
    proc.SetAttachedIEBitmap(&g);
    proc.Sharpen(10, 4);
    EXPECT_EQ(g.PixelFormat(), ie8g);
}

}  // namespace
