/*
 * Checks that drawing a bitmap at another size gives the same pixels as resampling it into a
 * temporary bitmap and drawing that 1:1 with rfNone. Each test builds both pictures and compares
 * them pixel by pixel; for a shrunk 1-bit source the expected picture comes straight from the
 * averaging routine. The fixture installs the render resamplers before each test, ahead of the
 * first scaled draw.
 */
#include <gtest/gtest.h>

#include <string>

#include "image/buffer/iebitmap.h"
#include "image/buffer/ieexception.h"
#include "image/proc/ierenderresamplers.h"
#include "image/proc/ieresample.h"

namespace ie {
namespace {

// Fills whole rows of bytes, whatever the format: 23 pixels of 24 bits give 69 bytes, 16 pixels of
// 1 bit give 2. Bits 16..23 of the generator are used because its low bits repeat quickly.
void pattern(TIEBitmap& b, std::uint32_t seed) {
    for (std::int32_t y = 0; y < b.Height(); ++y) {
        std::uint8_t* r = b.GetScanLine(y);
        for (IESize i = 0; i < (IESize(b.Width()) * b.BitCount() + 7) / 8; ++i) {
            seed = seed * 1103515245u + 12345u;
            r[i] = static_cast<std::uint8_t>(seed >> 16);
        }
    }
}

// The range comes from a alone, so b must be at least as large.
bool samePixels(TIEBitmap& a, TIEBitmap& b) {
    for (std::int32_t y = 0; y < a.Height(); ++y)
        for (std::int32_t x = 0; x < a.Width(); ++x)
            if (!IEEqualRGB(a.GetPixels(x, y), b.GetPixels(x, y))) return false;
    return true;
}

class RenderFilter : public ::testing::Test {
protected:
    void SetUp() override { IEInstallRenderResamplers(); }
};

TEST_F(RenderFilter, ScaledDrawingIsTheResampledImageDrawnOneToOne) {
    for (TResampleFilter f : {rfLanczos3, rfTriangle, rfFastLinear}) {
        TIEBitmap src(23, 17, ie24RGB);
        pattern(src, 5);
        TIEBitmap dst(60, 50, ie24RGB), want(60, 50, ie24RGB);
        dst.Fill(0x204060);
        // Both pictures start from the same background, so the pixels around the 46x34 rectangle
        // are compared too and a draw that strays outside it fails.
        want.Fill(0x204060);
        src.RenderToTIEBitmapEx(&dst, 3, 4, 46, 34, 0, 0, 23, 17, false, 255, f, ielNormal, 1.0);
        TIEBitmap tmp(46, 34, ie24RGB);
        IEResampleBitmap(src, tmp, f);
        tmp.RenderToTIEBitmapEx(&want, 3, 4, 46, 34, 0, 0, 46, 34, false, 255, rfNone, ielNormal, 1.0);
        EXPECT_TRUE(samePixels(dst, want)) << static_cast<int>(f);
    }
}

TEST_F(RenderFilter, PartOfTheSourceAndItsAlphaAreResampledThroughAView) {
    TIEBitmap src(40, 30, ie24RGB);
    pattern(src, 8);
    src.AlphaFill(0, 255, gdHorizontal);
    TIEBitmap dst(30, 30, ie24RGB), want(30, 30, ie24RGB);
    dst.Fill(0);
    want.Fill(0);
    // Source columns 10..19, rows 5..14 doubled.
    src.RenderToTIEBitmapEx(&dst, 0, 0, 20, 20, 10, 5, 10, 10, true, 255, rfTriangle, ielNormal, 1.0);
    // The rectangle has inclusive corners while the draw call takes offset and size: 10 + 10 - 1 =
    // 19 and 5 + 10 - 1 = 14.
    TIEBitmap part(&src, TRect{10, 5, 19, 14});
    TIEBitmap tmp(20, 20, ie24RGB);
    IEResampleBitmap(part, tmp, rfTriangle);
    tmp.RenderToTIEBitmapEx(&want, 0, 0, 20, 20, 0, 0, 20, 20, true, 255, rfNone, ielNormal, 1.0);
    EXPECT_TRUE(samePixels(dst, want));
}

TEST_F(RenderFilter, OneBitSourcesAreAveragedWhenShrunkAndResampledWhenEnlarged) {
    TIEBitmap src(16, 12, ie1g);
    pattern(src, 4);
    // Shrunk: the covered pixels averaged into gray levels.
    TIEBitmap dst(8, 6, ie24RGB), want(8, 6, ie24RGB);
    dst.Fill(0x102030);
    src.RenderToTIEBitmapEx(&dst, 0, 0, 8, 6, 0, 0, 16, 12, false, 255, rfTriangle, ielNormal, 1.0);
    // Corners are inclusive here as well, hence 15 and 11 for a 16x12 source.
    IEResample1BitToRGBAveraged(src, 0, 0, 15, 11, want);
    EXPECT_TRUE(samePixels(dst, want));
    // Enlarged: the 1-bit resampler, then drawn 1:1.
    TIEBitmap big(32, 24, ie24RGB), bigWant(32, 24, ie24RGB);
    src.RenderToTIEBitmapEx(&big, 0, 0, 32, 24, 0, 0, 16, 12, false, 255, rfProjectBW, ielNormal, 1.0);
    TIEBitmap tmp(32, 24, ie1g);
    IEResample1Bit(src, tmp, rfProjectBW);
    tmp.RenderToTIEBitmapEx(&bigWant, 0, 0, 32, 24, 0, 0, 32, 24, false, 255, rfNone, ielNormal, 1.0);
    EXPECT_TRUE(samePixels(big, bigWant));
}

TEST_F(RenderFilter, MergeAtAnotherSizeResamplesFirst) {
    TIEBitmap src(10, 10, ie24RGB), dst(30, 30, ie24RGB), want(30, 30, ie24RGB);
    pattern(src, 2);
    dst.Fill(0);
    want.Fill(0);
    dst.MergeWithAlpha(&src, 2, 2, 20, 20, 255, rfLanczos3, ielNormal, true, 0, 0, 1.0);
    TIEBitmap tmp(20, 20, ie24RGB);
    IEResampleBitmap(src, tmp, rfLanczos3);
    want.MergeWithAlpha(&tmp, 2, 2, -1, -1, 255, rfNone, ielNormal, false, 0, 0, 1.0);
    EXPECT_TRUE(samePixels(dst, want));
}

}  // namespace
}  // namespace ie
