/*
 * Checks drawing a TIEBitmap onto a canvas, a platform bitmap or another TIEBitmap. The tests
 * paint onto a known background and then compare either two ways of making the same drawing or
 * single pixels with values worked out from the geometry. Filtered canvas drawings are built in
 * strips whose height follows the source's SetMinFileSize, and both the first test and the log
 * test depend on that. Targets drawn through Canvas() are often brought back to ieMemory before
 * their rows are compared.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iecanvas.h"
#include "image/buffer/ieexception.h"
#include "image/buffer/ieprogress.h"
#include "tests/buffer/bitmap_helpers.h"

namespace ie {
namespace {

using buffertest::AllRowBytes;
using buffertest::FillPattern;

// A filtered drawing sent in strips of a few rows equals the same drawing
// sent whole: strips follow the image's temporary-file threshold.
TEST(CanvasDraw, StripsOfAFilteredDrawingJoinSeamlessly) {
    TIEBitmap src(23, 17, ie24RGB);
    FillPattern(src, 5);
    const auto paint = [&](IESize minFileSize) {
        TIEBitmap dst(60, 50, ie24RGB);
        dst.Fill(0x123456);
        // The threshold belongs to the source image, although it is the drawing's temporary strips
        // that it limits.
        src.SetMinFileSize(minFileSize);
        src.RenderToCanvas(dst.Canvas(), 3, 4, 51, 41, rfTriangle, 0, clWhite, false);
        dst.SetLocation(ieMemory);
        return AllRowBytes(dst);
    };
    // 51 * 24 = 1224 bits round up to 156 bytes. Each strip row counts for four times that, so the
    // threshold is 1872 bytes for 3 rows. The 41 rows then end in a shorter strip of 2, and even a
    // threshold of 0 still yields one row at a time.
    const std::int64_t rowLen = IEBitmapRowLen(51, 24);
    EXPECT_EQ(paint(IESize(rowLen) * 4 * 3), paint(IESize(1) << 40));  // strips of 3 rows
    EXPECT_EQ(paint(0), paint(IESize(1) << 40));                      // strips of 1 row
}

TEST(CanvasDraw, KeepingTheAspectRatioCentresTheFittedImage) {
    TIEBitmap src(20, 10, ie24RGB);
    // Colours carry red in the low byte, so this is pure red. Its blue of 0 stands out against the
    // 255 of the white background.
    src.Fill(0x0000FF);
    TIEBitmap dst(40, 40, ie24RGB);
    dst.Fill(0xFFFFFF);
    // The 20x10 image grows by min(40 / 20, 40 / 10) = 2 to 40x20. The 20 rows left over are split
    // evenly, which puts the image in rows 10 to 29 across the full width.
    src.RenderToCanvas(dst.Canvas(), TRect{0, 0, 40, 40}, rfNone, 0, clWhite, true);
    for (int y = 0; y < 40; ++y) {
        const bool inside = y >= 10 && y < 30;
        EXPECT_EQ(dst.GetPixels(0, y).b, inside ? 0 : 255) << y;
        EXPECT_EQ(dst.GetPixels(39, y).b, inside ? 0 : 255) << y;
    }
}

TEST(CanvasDraw, TopDownImagesGetTheSamePixels) {
    TIEBitmap src(13, 9, ie24RGB);
    FillPattern(src, 9);
    const auto paint = [&](bool topDown) {
        TIEBitmap dst(30, 20, ie24RGB);
        dst.Fill(0x808080);
        if (topDown) dst.SetOrigin(ieboTOPLEFT);
        src.RenderToCanvas(dst.Canvas(), 2, 3, 26, 15, rfNone, 0, clWhite, false);
        // The origin is put back before reading, so that both results list their rows in the same
        // order.
        if (topDown) dst.SetOrigin(ieboBOTTOMLEFT);
        dst.SetLocation(ieMemory);
        return AllRowBytes(dst);
    };
    EXPECT_EQ(paint(true), paint(false));
}

TEST(CanvasDraw, PlatformBitmapsOfOtherDepthsAreRefused) {
    TIEBitmap src(4, 4, ie24RGB);
    TBitmap eight;
    eight.SetPixelFormat(pf8bit);
    // The target is larger than the 4x4 area drawn, which leaves the depth as the reason for the
    // exception.
    eight.SetSize(8, 8);
    EXPECT_THROW(src.RenderToTBitmapEx(&eight, 0, 0, 4, 4, 0, 0, 4, 4, 255, rfNone, ielNormal, 1.0), EIEException);
    TBitmap sixteen;
    sixteen.SetPixelFormat(pf16bit);
    sixteen.SetSize(8, 8);
    EXPECT_THROW(src.RenderToTBitmapEx(&sixteen, 0, 0, 4, 4, 0, 0, 4, 4, 255, rfNone, ielNormal, 1.0), EIEException);
}

TEST(CanvasDraw, EmptyRectanglesDrawNothing) {
    TIEBitmap src(6, 6, ie24RGB);
    src.Fill(0);
    TIEBitmap dst(10, 10, ie24RGB);
    dst.Fill(0xFFFFFF);
    const auto before = AllRowBytes(dst);
    // Each of the four calls has one side of zero: source width, target height, target width, and
    // the width given to the canvas. The filtered call matters too, since scaling to or from
    // nothing has no ratio.
    src.DrawToTIEBitmap(&dst, 1, 1, TIERectangle{0, 0, 0, 6});
    src.DrawToTIEBitmap(&dst, TIERectangle{1, 1, 5, 0}, TIERectangle{0, 0, 6, 6}, rfTriangle);
    src.StretchRectTo(&dst, 1, 1, 0, 5, 0, 0, 6, 6, rfNone, 255, 1.0);
    src.RenderToCanvas(dst.Canvas(), 1, 1, 0, 4, rfNone, 0, clWhite, false);
    dst.SetLocation(ieMemory);
    EXPECT_EQ(AllRowBytes(dst), before);
}

// A source rectangle reaching past the image repeats its edge pixels instead
// of reading outside its rows.
TEST(CanvasDraw, StretchingPastTheSourceRepeatsTheEdge) {
    TIEBitmap src(4, 3, ie24RGB);
    FillPattern(src, 3);
    TIEBitmap dst(10, 10, ie24RGB);
    dst.Fill(0);
    // Source and target areas are both 8x6, so the scale is 1 and target (x, y) reads source (x +
    // 2, y + 1). The image ends at column 3 and row 2, hence the two limits in the expected pixel.
    src.StretchRectTo(&dst, 0, 0, 8, 6, 2, 1, 8, 6, rfNone, 255, 1.0);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            const TRGB want = src.GetPixels(std::min(x + 2, 3), std::min(y + 1, 2));
            ASSERT_TRUE(IEEqualRGB(dst.GetPixels(x, y), want)) << x << "," << y;
            ASSERT_EQ(dst.GetAlpha(x, y), 255);
        }
    // Far outside: every position is the nearest corner.
    src.StretchRectTo(&dst, 0, 0, 3, 3, -100, 50, 3, 3, rfNone, 255, 1.0);
    EXPECT_TRUE(IEEqualRGB(dst.GetPixels(1, 1), src.GetPixels(0, 2)));
}

TEST(CanvasDraw, StretchingWithAFilterWritesColoursAndScaledAlpha) {
    TIEBitmap src(8, 8, ie24RGB);
    src.Fill(0x00FF00);
    src.AlphaChannel()->Fill(128);
    src.AlphaChannel()->SetFull(false);
    TIEBitmap dst(20, 20, ie24RGB);
    dst.Fill(0);
    // The final factor scales the alpha written: 128 * 0.5 = 64. Pixel (1, 1) lies just outside
    // the area that starts at (2, 2) and keeps 255.
    src.StretchRectTo(&dst, 2, 2, 16, 16, 0, 0, 8, 8, rfTriangle, 255, 0.5);
    EXPECT_TRUE(IEEqualRGB(dst.GetPixels(10, 10), TRGB{0, 255, 0}));
    EXPECT_EQ(dst.GetAlpha(10, 10), 64);
    EXPECT_EQ(dst.GetAlpha(1, 1), 255);
    EXPECT_FALSE(dst.AlphaChannel()->Full());
    // A 1-bit source writes black and white; shrunk, it is averaged to gray.
    TIEBitmap bw(8, 8, ie1g);
    bw.Fill(0.0);
    // Even columns become white and odd ones stay black, so unscaled drawing must alternate 255
    // and 0.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; x += 2) bw.SetPixels_ie1g(x, y, true);
    bw.StretchRectTo(&dst, 0, 0, 8, 8, 0, 0, 8, 8, rfNone, 255, 1.0);
    EXPECT_EQ(dst.GetPixels(0, 0).g, 255);
    EXPECT_EQ(dst.GetPixels(1, 0).g, 0);
    // Halving the size makes each target pixel cover a white and a black column. The exact gray
    // depends on the filter weights, so only a neutral value strictly between the extremes is
    // required.
    bw.StretchRectTo(&dst, 0, 0, 4, 4, 0, 0, 8, 8, rfTriangle, 255, 1.0);
    const TRGB gray = dst.GetPixels(1, 1);
    EXPECT_TRUE(gray.g > 0 && gray.g < 255 && gray.r == gray.g && gray.b == gray.g) << int(gray.g);
}

// Each step of a filtered canvas drawing leaves its line in the diagnostic
// log when one is named.
TEST(CanvasDraw, StepsAreTracedInTheDiagnosticLog) {
    // The process id keeps test runs going on at the same time from sharing a log.
    const auto log = std::filesystem::temp_directory_path() / ("canvaslog-" + std::to_string(::getpid()) + ".txt");
    std::filesystem::remove(log);
    TIEBitmap src(5, 4, ie24RGB), dst(12, 8, ie24RGB);
    // Ten 24-bit pixels take 32 bytes per row, so the threshold is 32 * 4 * 3 = 384 bytes. The 6
    // rows are then drawn as two strips, at y=0 and y=3.
    src.SetMinFileSize(IESize(IEBitmapRowLen(10, 24)) * 4 * 3);  // strips of 3 rows
    IESetPrintLogFile(log.string());
    src.RenderToCanvas(dst.Canvas(), 1, 1, 10, 6, rfTriangle, 2, clWhite, false);
    IESetPrintLogFile("");
    std::vector<std::string> lines;
    std::ifstream f(log);
    // Keeps what follows the first " : " and drops the prefix, which is not compared.
    for (std::string l; std::getline(f, l);) lines.push_back(l.substr(l.find(" : ") + 3));
    std::filesystem::remove(log);
    const std::vector<std::string> want = {
        "TIEBitmap.RenderToCanvas: begin", "TIEBitmap.RenderToCanvas: stripHeight=3",
        "TIEBitmap.RenderToCanvas: allocating 10x6", "TIEBitmap.RenderToCanvas: _ResampleEx",
        "TIEBitmap.RenderToCanvas: gamma", "TIEBitmap.RenderToCanvas: PrintPict y=0",
        "PrintPict: calling _CopyBitmaptoDIBEx", "_CopyBitmaptoDIBEx: begin",
        "_CopyBitmaptoDIBEx: allocate 140 bytes", "_CopyBitmaptoDIBEx: ie24RGB", "PrintPict: calling _DIBDrawTo",
        "PrintPict: calling GlobalFree", "TIEBitmap.RenderToCanvas: PrintPict y=3"};
    // Must stop the test on failure, because the range built next would otherwise run past the end
    // of the lines. The extra one leaves room for the closing line; what the second strip logs in
    // between is not compared.
    ASSERT_GE(lines.size(), want.size() + 1);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + std::ptrdiff_t(want.size())), want);
    EXPECT_EQ(lines.back(), "TIEBitmap.RenderToCanvas: end");
}

}  // namespace
}  // namespace ie
