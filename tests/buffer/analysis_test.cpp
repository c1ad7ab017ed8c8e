/*
 * Checks what the image buffer works out from its pixels and how it carries an image in a raw
 * record. The analysis tests build images of a few pixels, so the expected rectangles, levels and
 * colours can be worked out by hand. The raw tests save to memory or to a stream, load into a
 * second bitmap and compare rows, settings and alpha. The last one damages copies of a good record
 * and expects each load to fail and leave its target as it was.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iemask.h"
#include "image/buffer/iepixelconv.h"
#include "image/buffer/iestream.h"
#include "tests/buffer/bitmap_helpers.h"

namespace ie {
namespace {

using buffertest::AllRowBytes;
using buffertest::FillPattern;

TEST(Analysis, GrayBlankAndBlack) {
    TIEBitmap rgb(4, 3, ie24RGB);
    rgb.Fill(0x808080);
    EXPECT_TRUE(rgb.IsGrayScale());
    // One pixel whose blue is a single level off is enough: the channels must be equal, not just
    // close.
    rgb.SetPixels(2, 1, IEMakeRGB(10, 10, 11));
    EXPECT_FALSE(rgb.IsGrayScale());

    TIEBitmap red(4, 3, ie24RGB);
    red.Fill(0x0000FF);
    EXPECT_FALSE(red.IsBlank());
    TIEBitmap g(4, 3, ie8g);
    g.Fill(77);
    EXPECT_TRUE(g.IsBlank());
    EXPECT_FALSE(g.IsAllBlack());
    g.Fill(0);
    EXPECT_TRUE(g.IsAllBlack());

    TIEBitmap cmyk(2, 2, ieCMYK);
    // This value is pure red in an RGB image, yet the CMYK image still counts as gray.
    cmyk.Fill(0x0000FF);
    EXPECT_TRUE(cmyk.IsGrayScale());
    TIEBitmap pal(2, 2, ie8p);
    for (int i = 0; i < 256; ++i) pal.SetPalette(i, IEMakeRGB(i, i, i));
    pal.SetPaletteUsed(2);
    EXPECT_TRUE(pal.IsGrayScale());
    pal.SetPalette(200, IEMakeRGB(1, 2, 3));  // beyond the used entries
    EXPECT_FALSE(pal.IsGrayScale());
}

TEST(Analysis, NonTransparentRect) {
    TIEBitmap b(7, 5, ie24RGB);
    EXPECT_EQ(IEGetNonTransparentRect(b), (TRect{0, 0, 6, 4}));
    b.AlphaFill(0);
    // With nothing visible the result is inverted: left and top are the width and height, right
    // and bottom are -1. Callers can tell it by right < left.
    EXPECT_EQ(IEGetNonTransparentRect(b), (TRect{7, 5, -1, -1}));
    // Neither pixel is the top left corner of the result: (2, 3) gives left and bottom, (5, 1)
    // gives right and top.
    b.SetAlpha(2, 3, 9);
    b.SetAlpha(5, 1, 9);
    EXPECT_EQ(IEGetNonTransparentRect(b), (TRect{2, 1, 5, 3}));
}

TEST(Analysis, NormalizeAndStretch) {
    TIEBitmap f(3, 1, ie32f);
    const float vals[] = {0.2f, 0.4f, 0.6f};
    std::memcpy(f.GetScanLine(0), vals, sizeof vals);
    // The lowest value becomes 0 and the highest 1, so the middle one is (0.4 - 0.2) / (0.6 - 0.2)
    // = 0.5.
    f.Normalize();
    EXPECT_NEAR(f.GetPixels_ie32f(1, 0), 0.5f, 1e-6);
    EXPECT_EQ(f.GetPixels_ie32f(0, 0), 0.0f);
    EXPECT_EQ(f.GetPixels_ie32f(2, 0), 1.0f);

    TIEBitmap g(4, 1, ie8g);
    const std::uint8_t gv[] = {50, 100, 150, 200};
    std::memcpy(g.GetScanLine(0), gv, 4);
    g.SetBlackValue(7);
    g.SetWhiteValue(7);
    g.StretchValues();
    EXPECT_EQ(g.BlackValue(), 7);  // an empty range does nothing
    g.AutoCalcBWValues();
    EXPECT_EQ(g.BlackValue(), 50);
    EXPECT_EQ(g.WhiteValue(), 200);
    // Only pixel 1 is selected, so the stretch over 50 to 200 may change it and no other.
    g.AdjustmentsMask()->AllocateBits(4, 1, 1);
    g.AdjustmentsMask()->SetPixel(1, 0, 1);
    g.StretchValues();
    EXPECT_EQ(g.GetPixels_ie8(0, 0), 50);  // outside the mask
    EXPECT_EQ(g.GetPixels_ie8(1, 0), 85);  // Trunc(50 / 150 * 255)
    EXPECT_EQ(g.BlackValue(), 0);
}

TEST(Analysis, ContrastOffsetsAndRGBA) {
    TIEBitmap b(2, 1, ie24RGB);
    b.SetPixels(0, 0, IEMakeRGB(100, 200, 128));
    // The factor works around 128: 100 gives 128 - 28 * 2 = 72, 200 gives 272 and is held at 255,
    // and 128 stays. Fixing writes this into the pixels and sets the contrast back to 0.
    b.SetContrast(10);  // factor 2
    b.FixContrast();
    EXPECT_TRUE(IEEqualRGB(b.GetPixels(0, 0), IEMakeRGB(72, 255, 128)));
    EXPECT_EQ(b.Contrast(), 0);
    // Channel 0 is red, 72 + 10 = 82; channel 2 is blue, 128 - 200 held at 0.
    b.SetChannelOffset(0, 10);
    b.SetChannelOffset(2, -200);
    EXPECT_TRUE(b.EnableChannelOffset());
    b.FixChannelOffset();
    EXPECT_TRUE(IEEqualRGB(b.GetPixels(0, 0), IEMakeRGB(82, 255, 0)));
    EXPECT_FALSE(b.EnableChannelOffset());

    TIEBitmap rgba(2, 1, ie32RGB);
    pixelconv::Store(rgba.GetScanLine(0), TRGBA{1, 2, 3, 40});
    pixelconv::Store(rgba.GetScanLine(0) + 4, TRGBA{1, 2, 3, 255});
    // The first call moves the fourth byte of the pixels into the alpha channel and leaves a
    // 24-bit image; the call with false below puts it back into the pixels.
    rgba.SynchronizeRGBA(true, true);
    EXPECT_EQ(rgba.PixelFormat(), ie24RGB);
    EXPECT_EQ(rgba.GetAlpha(0, 0), 40);
    EXPECT_FALSE(rgba.AlphaChannel()->Full());
    rgba.SynchronizeRGBA(false, true);
    EXPECT_EQ(rgba.GetPixels_ie32RGB(0, 0).a, 40);
}

TEST(Raw, RecordSizeLayoutAndReload) {
    TIEBitmap b(3, 2, ie24RGB);
    FillPattern(b, 7);
    b.SetBlackValue(1.5);
    b.SetContrast(-4);
    b.SetChannelOffset(1, 9);
    EXPECT_EQ(b.RowLen(), 12);
    const bool emptyPalette = b.PaletteLength() == 0;
    // The two sizes differ by 768 bytes, a palette of 256 entries of three bytes each.
    EXPECT_EQ(b.CalcRAWSize(), emptyPalette ? 100 : 868);
    std::vector<std::uint8_t> rec(static_cast<std::size_t>(b.CalcRAWSize()));
    b.SaveRAWToBufferOrStream(rec.data(), nullptr, false);
    EXPECT_EQ(std::memcmp(rec.data(), "TIEBITMAPRAW", 12), 0);
    // The palette count is at byte 16 and its entries start at 20, so the fields behind them shift
    // with its length: width at p, height at p + 4, format at p + 8.
    const std::size_t p = 20 + 3 * static_cast<std::size_t>(b.PaletteLength());
    EXPECT_EQ(pixelconv::Load<std::int32_t>(rec.data() + p), 3);
    EXPECT_EQ(rec[p + 8], static_cast<std::uint8_t>(ie24RGB));
    EXPECT_EQ(rec.back(), 0);  // no alpha channel

    TIEBitmap c(5, 5, ie8g);
    ASSERT_TRUE(c.LoadRAWFromBufferOrStream(rec.data(), static_cast<IESize>(rec.size()), nullptr));
    EXPECT_FALSE(c.Modified());
    EXPECT_EQ(c.PixelFormat(), ie24RGB);
    EXPECT_EQ(AllRowBytes(c), AllRowBytes(b));
    EXPECT_EQ(c.BlackValue(), 1.5);
    EXPECT_EQ(c.Contrast(), -4);
    EXPECT_EQ(c.GetChannelOffset(1), 9);
    EXPECT_FALSE(c.HasAlphaChannel());
}

TEST(Raw, AlphaTravelsThroughAStream) {
    TIEBitmap b(5, 3, ie8p);
    FillPattern(b, 3);
    b.SetPalette(4, IEMakeRGB(9, 8, 7));
    b.AlphaFill(0, 255, gdHorizontal);
    TIEMemoryStream s;
    b.SaveRAWToBufferOrStream(nullptr, &s, true);
    EXPECT_EQ(s.Size(), b.CalcRAWSize());
    // Saving leaves the stream at its end, and loading reads from the current position.
    s.SetPosition(0);
    TIEBitmap c;
    ASSERT_TRUE(c.LoadRAWFromBufferOrStream(nullptr, 0, &s));
    EXPECT_EQ(AllRowBytes(c), AllRowBytes(b));
    EXPECT_EQ(AllRowBytes(*c.AlphaChannel()), AllRowBytes(*b.AlphaChannel()));
    EXPECT_TRUE(IEEqualRGB(c.GetPalette(4), IEMakeRGB(9, 8, 7)));
}

TEST(Raw, ForeignCutAndOversizedRecordsLeaveTheImage) {
    TIEBitmap b(3, 2, ie24RGB);
    FillPattern(b, 5);
    std::vector<std::uint8_t> rec(static_cast<std::size_t>(b.CalcRAWSize()));
    b.SaveRAWToBufferOrStream(rec.data(), nullptr, false);
    const std::size_t p = 20 + 3 * static_cast<std::size_t>(b.PaletteLength());

    TIEBitmap target(2, 2, ie8g);
    target.Fill(42);
    // Cleared after the fill, so that a flag found set later can only come from a load.
    target.SetModified(false);
    const auto unchanged = [&] {
        return target.Width() == 2 && target.PixelFormat() == ie8g && target.GetPixels_ie8(1, 1) == 42 &&
               !target.Modified();
    };
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"foreign signature", rec});
    cases.back().bytes[0] = 'X';
    cases.push_back({"cut short", std::vector<std::uint8_t>(rec.begin(), rec.end() - 2)});
    cases.push_back({"huge height", rec});
    // The height alone is raised; the record holds nowhere near the bytes that such an image would
    // need.
    pixelconv::Store<std::int32_t>(cases.back().bytes.data() + p + 4, 1 << 30);
    cases.push_back({"negative width", rec});
    pixelconv::Store<std::int32_t>(cases.back().bytes.data() + p, -3);
    cases.push_back({"format past the last", rec});
    cases.back().bytes[p + 8] = 11;
    cases.push_back({"palette over 256", rec});
    pixelconv::Store<std::int32_t>(cases.back().bytes.data() + 16, 257);
    // The cases share one target, so a load that changed it would make the later cases fail too.
    for (const Case& c : cases) {
        EXPECT_FALSE(target.LoadRAWFromBufferOrStream(c.bytes.data(), static_cast<IESize>(c.bytes.size()), nullptr))
            << c.what;
        EXPECT_TRUE(unchanged()) << c.what;
    }
}

}  // namespace
}  // namespace ie
