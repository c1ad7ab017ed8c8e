#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iecolor.h"
#include "image/buffer/ieprogress.h"
#include "image/proc/iecolordepth.h"
#include "image/proc/iequantizer.h"

namespace ie {
namespace {

TEST(ColourDepth, OrderedDitherKeepsWhiteAndTheAlphaChannel) {
    TIEBitmap page(13, 5, ie24RGB);
    page.Fill(static_cast<double>(clWhite));
    page.SetPixels_ie24RGB(0, 0, IEMakeRGB(251, 251, 251));
    page.AlphaChannel()->Fill(77);
    std::vector<std::int32_t> percents;
    TProgressRec rec;
    rec.fOnProgress = [&](void*, std::int32_t per) { percents.push_back(per); };
    IEConvertTo1BitOrdered(page, &rec);
    ASSERT_EQ(page.PixelFormat(), ie1g);
    for (std::int32_t y = 0; y < 5; ++y)
        for (std::int32_t x = 0; x < 13; ++x) ASSERT_TRUE(page.GetPixels_ie1g(x, y));
    ASSERT_NE(page.AlphaChannelOpt(), nullptr);
    EXPECT_EQ(page.GetAlpha(12, 4), 77);
    EXPECT_EQ(percents, (std::vector<std::int32_t>{18, 36, 54, 72, 90}));  // 100 / 5.5 per row
    // Other formats are left alone.
    TIEBitmap gray(3, 3, ie8g);
    IEConvertTo1BitOrdered(gray, nullptr);
    EXPECT_EQ(gray.PixelFormat(), ie8g);
}

TEST(ColourDepth, ThresholdsFixedAutomaticAndEntropy) {
    // Left half dark (40), right half light (220), one odd pixel of 135;
    // the average gray is 132.
    TIEBitmap src(8, 4, ie8g);
    for (std::int32_t y = 0; y < 4; ++y) {
        std::memset(src.GetScanLine(y), 40, 4);
        std::memset(src.GetScanLine(y) + 4, 220, 4);
    }
    src.SetPixels_ie8(0, 0, 135);
    struct Case {
        std::int32_t threshold;
        bool oddPixelWhite;
    };
    for (const Case c : {Case{-1, true}, Case{-2, false}, Case{136, false}, Case{135, true}}) {
        TIEBitmap dst(8, 4, ie1g);
        IEConvertTo1BitThreshold(src, dst, c.threshold, nullptr);
        EXPECT_EQ(dst.GetPixels_ie1g(0, 0), c.oddPixelWhite) << c.threshold;
        EXPECT_FALSE(dst.GetPixels_ie1g(1, 3)) << c.threshold;
        EXPECT_TRUE(dst.GetPixels_ie1g(7, 3)) << c.threshold;
    }
    // Into a destination of the wrong shape: it is made to fit.
    TIEBitmap odd(1, 1, ie24RGB);
    IEConvertTo1BitThreshold(src, odd, -1, nullptr);
    EXPECT_EQ(odd.PixelFormat(), ie1g);
    EXPECT_EQ(odd.Width(), 8);
}

TEST(ColourDepth, ThresholdInPlaceOnlyForTwentyFourBits) {
    TIEBitmap page(6, 2, ie24RGB);
    page.Fill(static_cast<double>(clBlack));
    page.FillRect(3, 0, 5, 1, static_cast<double>(clWhite));
    IEConvertTo1BitThresholdInPlace(page, -1, nullptr);
    ASSERT_EQ(page.PixelFormat(), ie1g);
    EXPECT_EQ(page.GetScanLine(1)[0] & 0xFC, 0x1C);
    TIEBitmap gray(2, 2, ie8g);
    IEConvertTo1BitThresholdInPlace(gray, -1, nullptr);
    EXPECT_EQ(gray.PixelFormat(), ie8g);
}

TEST(ColourDepth, AverageAndHistogram) {
    TIEBitmap empty;
    std::int32_t r = 0, g = 0, b = 0;
    IEAverageRGB(empty, r, g, b);
    EXPECT_EQ(r, 128);
    EXPECT_EQ(b, 128);
    TIEBitmap bits(11, 2, ie1g);
    bits.Fill(0);
    bits.FillRect(0, 0, 9, 0, 1);  // 10 white pixels in row 0, none in row 1
    std::array<std::uint64_t, 256> h{};
    IEGrayHistogram(bits, h);
    EXPECT_EQ(h[1], 10u);
    EXPECT_EQ(h[0], 12u);
    IEAverageRGB(bits, r, g, b);
    EXPECT_EQ(r, (255 * 10 / 11) / 2);
}

TEST(ColourDepth, RowsToTwentyFourBits) {
    TIEBitmap g(3, 1, ie8g);
    const std::uint8_t v[3] = {10, 50, 200};
    std::memcpy(g.GetScanLine(0), v, 3);
    g.SetBlackValue(50);
    g.SetWhiteValue(100);
    std::vector<TRGB> out(3);
    EXPECT_EQ(IEConvertRowTo24(g, 0, out.data(), false), out.data());
    EXPECT_EQ(out[0], (TRGB{0, 0, 0}));
    EXPECT_EQ(out[2], (TRGB{255, 255, 255}));
    TIEBitmap rgb(3, 1, ie24RGB);
    rgb.Fill(static_cast<double>(IEMakeColor(1, 2, 3)));
    std::vector<TRGB> copy(3);
    const TRGB* own = IEConvertRowTo24(rgb, 0, copy.data(), true);
    EXPECT_EQ(own, reinterpret_cast<const TRGB*>(rgb.GetScanLine(0)));
    EXPECT_EQ(copy[2], IEMakeRGB(1, 2, 3));
    TIEBitmap cmyk(3, 1, ieCMYK);
    std::vector<TRGB> untouched(3, TRGB{9, 9, 9});
    IEConvertRowTo24(cmyk, 0, untouched.data(), true);
    EXPECT_EQ(untouched[0], (TRGB{9, 9, 9}));
}

TEST(ColourDepth, QuantiserOnBitmapsSeesGrayAndPalettes) {
    TIEBitmap gray(4, 4, ie24RGB);
    gray.Fill(static_cast<double>(IEMakeColor(90, 90, 90)));
    std::vector<TRGB> map(256);
    TIEQuantizer q(gray, map, 16);
    EXPECT_TRUE(q.GrayScale());
    EXPECT_EQ(q.Strategy(), iqsGrayRamp);
    gray.SetPixels_ie24RGB(0, 0, IEMakeRGB(90, 90, 91));
    TIEQuantizer q2(gray, map, 16);
    EXPECT_FALSE(q2.GrayScale());
    EXPECT_EQ(q2.Strategy(), iqsExact);
    EXPECT_EQ(q2.FoundColors(), 2);
}

}  // namespace
}  // namespace ie
