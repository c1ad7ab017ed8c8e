/*
 * Converts small images between pixel formats and checks the pixels, palettes and raw row bytes
 * that come out: to one bit by dither, threshold or two colours, to reduced palettes, and back up
 * to 24 bits. Inputs are drawn in memory, so the expected values can be worked out by hand or
 * taken from a second, slower path over the same page. Two settings outlive the bitmaps they act
 * on, the reference kernel switch and the installed format converter. A test that changes either
 * must put it back, or the tests after it run on the wrong path.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iecolor.h"
#include "image/buffer/ieprogress.h"
#include "image/buffer/ietwocolors.h"
#include "image/proc/iecolordepth.h"
#include "image/proc/iekernelmode.h"
#include "image/proc/iequantizer.h"
#include "image/buffer/ietbitmap.h"
#include "image/proc/ieformatconverter.h"
#include "image/proc/ieproc.h"
#include "tests/buffer/bitmap_helpers.h"

namespace ie {
namespace {

// The pixel of 251 is nearly white and must not leave a black dot in the dithered page. The width
// of 13 makes each row end inside a byte, and the alpha value is read at the last pixel, (12, 4),
// to show that the channel outlived the change of format.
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
    // There is one report for each of the five rows, and the last says 90: a finished run does not
    // report 100 itself.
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
    // The odd pixel replaces a dark one, so the sum is 15 * 40 + 135 + 16 * 220 = 4255, and over
    // 32 pixels that is 132. Its value lies just above the average, where a small shift of the
    // threshold changes its colour.
    src.SetPixels_ie8(0, 0, 135);
    struct Case {
        std::int32_t threshold;
        bool oddPixelWhite;
    };
    // A gray equal to the threshold turns white: 135 is white at 135 and black at 136. The
    // negative values ask for a computed threshold. With -1 it comes out at 135 or less, with -2
    // above 135, so the odd pixel tells the two methods apart, while 40 and 220 fall on the same
    // sides in all four cases.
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

// Pages as a reader sees them, turned to one bit by the automatic
// threshold: what each region must still show (black or white), judged
// pixel by pixel, on the fast 24-bit rows and on the reference path.
TEST(ColourDepth, AutomaticThresholdKeepsWhatAReaderSees) {
    // 61 columns are seven full bytes of one-bit pixels and five pixels more, so the end of a row
    // is judged too.
    constexpr std::int32_t W = 61, H = 40;
    using Paint = TRGB (*)(std::int32_t x, std::int32_t y);
    // -1: either; 0: black; 1: white.
    using Want = int (*)(std::int32_t x, std::int32_t y);
    // The paint gives the colour of a pixel and the want gives the verdict on it, both from the
    // coordinates alone. They are plain function pointers, so the lambdas in the table cannot
    // capture; the helpers below are static for that reason, since a static can be used without a
    // capture.
    struct Case {
        const char* what;
        Paint paint;
        Want want;
    };
    static constexpr auto inBox = [](std::int32_t x, std::int32_t y) { return x >= 6 && x < 55 && y >= 8 && y < 32; };
    // Strokes of text: two lines of bars inside the box.
    static constexpr auto stroke = [](std::int32_t x, std::int32_t y) {
        // Leaving out every third column gives bars two pixels wide with gaps of one, so a
        // threshold that loses the thin gaps or the bars is counted as wrong at once.
        return x >= 10 && x < 51 && x % 3 != 0 && ((y >= 12 && y < 18) || (y >= 22 && y < 28));
    };
    static constexpr auto level = [](int v) {
        const auto b = static_cast<std::uint8_t>(v);
        return TRGB{b, b, b};
    };
    // The remainder runs from 0 to 16, so the result is -8 to 8 and depends only on the position.
    // The levels it is added to leave room for that: 246 + 8 is 254, which still fits the byte
    // that level() casts to.
    static constexpr auto noise = [](std::int32_t x, std::int32_t y) {
        return static_cast<int>((x * 7 + y * 13) % 17) - 8;
    };
    // In the gray ramp only the outer quarters are judged: columns 0 to 14 hold grays up to 59 and
    // must be black, columns from 45 hold 191 and more and must be white. The uniform pages have a
    // single gray and so nothing to separate; 200 must still come out all white and 50 all black.
    const Case cases[] = {
        {"black text on a light gray tint",
         [](std::int32_t x, std::int32_t y) {
             return stroke(x, y) ? level(0) : inBox(x, y) ? level(0xE0) : level(255);
         },
         [](std::int32_t x, std::int32_t y) { return stroke(x, y) ? 0 : 1; }},
        {"black text on a yellow highlight",
         [](std::int32_t x, std::int32_t y) {
             // The braces list blue first, so this is full green and red without blue: yellow. It
             // has to go white although one of its channels is as dark as the text.
             return stroke(x, y) ? level(0) : inBox(x, y) ? TRGB{0, 255, 255} : level(255);
         },
         [](std::int32_t x, std::int32_t y) { return stroke(x, y) ? 0 : 1; }},
        {"gray text on a tint on off-white paper",
         [](std::int32_t x, std::int32_t y) {
             return stroke(x, y)  ? level(60 + noise(x, y))
                    : inBox(x, y) ? level(215 + noise(x, y))
                                  : level(246 + noise(x, y));
         },
         [](std::int32_t x, std::int32_t y) { return stroke(x, y) ? 0 : 1; }},
        {"a dark scan with light text",
         [](std::int32_t x, std::int32_t y) {
             return stroke(x, y) ? level(230 + noise(x, y)) : level(40 + noise(x, y));
         },
         [](std::int32_t x, std::int32_t y) { return stroke(x, y) ? 1 : 0; }},
        {"a photo (gray ramp)", [](std::int32_t x, std::int32_t) { return level(x * 255 / (W - 1)); },
         [](std::int32_t x, std::int32_t) { return x < W / 4        ? 0
                                                   : x >= W * 3 / 4 ? 1
                                                                    : -1; }},
        {"half black, half white", [](std::int32_t x, std::int32_t) { return level(x < W / 2 ? 0 : 255); },
         [](std::int32_t x, std::int32_t) { return x < W / 2 ? 0 : 1; }},
        {"a uniform light page", [](std::int32_t, std::int32_t) { return level(200); },
         [](std::int32_t, std::int32_t) { return 1; }},
        {"a uniform dark page", [](std::int32_t, std::int32_t) { return level(50); },
         [](std::int32_t, std::int32_t) { return 0; }},
        {"a nearly all white page: a word and light specks",
         [](std::int32_t x, std::int32_t y) {
             // The word is 6 pixels out of 2440, too few to weigh much in an average. The
             // threshold must keep it black and still not fall between 235 and 255, which would
             // blacken the specks.
             if (y == 20 && x >= 20 && x < 26) return level(0);
             return (x * y) % 11 == 3 ? level(235) : level(255);
         },
         [](std::int32_t x, std::int32_t y) { return y == 20 && x >= 20 && x < 26 ? 0 : 1; }},
    };
    for (const Case& c : cases)
        for (const bool reference : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (reference ? ", reference path" : ""));
            TIEBitmap page(W, H, ie24RGB);
            for (std::int32_t y = 0; y < H; ++y)
                for (std::int32_t x = 0; x < W; ++x) page.SetPixels_ie24RGB(x, y, c.paint(x, y));
            TIEBitmap bits(W, H, ie1g);
            IESetReferenceKernels(reference);
            IEConvertTo1BitThreshold(page, bits, -1, nullptr);
            // Switched back before the result is judged, so that the next round starts on the fast
            // path again.
            IESetReferenceKernels(false);
            std::int32_t wrong = 0;
            for (std::int32_t y = 0; y < H; ++y)
                for (std::int32_t x = 0; x < W; ++x) {
                    const int want = c.want(x, y);
                    // A want of -1 is skipped, since either colour will do there. Mistakes are
                    // counted and reported once for the page instead of once for each pixel.
                    if (want >= 0 && bits.GetPixels_ie1g(x, y) != (want == 1)) ++wrong;
                }
            EXPECT_EQ(wrong, 0);
        }
}

TEST(ColourDepth, ThresholdInPlaceOnlyForTwentyFourBits) {
    TIEBitmap page(6, 2, ie24RGB);
    page.Fill(static_cast<double>(clBlack));
    page.FillRect(3, 0, 5, 1, static_cast<double>(clWhite));
    IEConvertTo1BitThresholdInPlace(page, -1, nullptr);
    ASSERT_EQ(page.PixelFormat(), ie1g);
    // The rectangle includes its far corner, so columns 3 to 5 are white. With the leftmost pixel
    // in the highest bit that is 00011100, or 0x1C. The mask drops the two lowest bits, which lie
    // beyond the six pixels and may hold anything.
    EXPECT_EQ(page.GetScanLine(1)[0] & 0xFC, 0x1C);
    TIEBitmap gray(2, 2, ie8g);
    IEConvertTo1BitThresholdInPlace(gray, -1, nullptr);
    EXPECT_EQ(gray.PixelFormat(), ie8g);
}

TEST(ColourDepth, AverageAndHistogram) {
    TIEBitmap empty;
    std::int32_t r = 0, g = 0, b = 0;
    // An image without pixels has no average; the answer is middle gray, 128, and not a division
    // by zero.
    IEAverageRGB(empty, r, g, b);
    EXPECT_EQ(r, 128);
    EXPECT_EQ(b, 128);
    TIEBitmap bits(11, 2, ie1g);
    bits.Fill(0);
    bits.FillRect(0, 0, 9, 0, 1);  // 10 white pixels in row 0, none in row 1
    std::array<std::uint64_t, 256> h{};
    IEGrayHistogram(bits, h);
    // A one-bit image is counted by its bit values, in entries 0 and 1, not at grays 0 and 255.
    // The 22 pixels are 10 white and 12 black.
    EXPECT_EQ(h[1], 10u);
    EXPECT_EQ(h[0], 12u);
    IEAverageRGB(bits, r, g, b);
    // The average is taken by rows, in whole numbers: 2550 / 11 is 231 for row 0, row 1 gives 0,
    // and half of their sum is 115.
    EXPECT_EQ(r, (255 * 10 / 11) / 2);
}

TEST(ColourDepth, RowsToTwentyFourBits) {
    TIEBitmap g(3, 1, ie8g);
    const std::uint8_t v[3] = {10, 50, 200};
    std::memcpy(g.GetScanLine(0), v, 3);
    // The black and white values stretch the grays between them over the full range. Here 10 lies
    // below 50 and is held at 0, and 200 lies above 100 and is held at 255.
    g.SetBlackValue(50);
    g.SetWhiteValue(100);
    std::vector<TRGB> out(3);
    EXPECT_EQ(IEConvertRowTo24(g, 0, out.data(), false), out.data());
    EXPECT_EQ(out[0], (TRGB{0, 0, 0}));
    EXPECT_EQ(out[2], (TRGB{255, 255, 255}));
    TIEBitmap rgb(3, 1, ie24RGB);
    rgb.Fill(static_cast<double>(IEMakeColor(1, 2, 3)));
    std::vector<TRGB> copy(3);
    // A 24-bit row needs no conversion, so the pointer returned is the bitmap's own row and is
    // good only as long as that bitmap is. The last argument asks for the pixels in the caller's
    // buffer as well.
    const TRGB* own = IEConvertRowTo24(rgb, 0, copy.data(), true);
    EXPECT_EQ(own, reinterpret_cast<const TRGB*>(rgb.GetScanLine(0)));
    EXPECT_EQ(copy[2], IEMakeRGB(1, 2, 3));
    // A format the function does not convert leaves the buffer as it was, so a caller has to fill
    // it beforehand or check the format.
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
    // One channel of one pixel off by one is enough to end the gray case. Two colours fit into the
    // 16 asked for, so they are kept exactly.
    gray.SetPixels_ie24RGB(0, 0, IEMakeRGB(90, 90, 91));
    TIEQuantizer q2(gray, map, 16);
    EXPECT_FALSE(q2.GrayScale());
    EXPECT_EQ(q2.Strategy(), iqsExact);
    EXPECT_EQ(q2.FoundColors(), 2);
}

}  // namespace
}  // namespace ie

namespace ie {
namespace {

TEST(ColourReduction, PaletteFormsAndTheirOutputs) {
    TIEBitmap b(16, 8, ie24RGB);
    ie::buffertest::FillPattern(b, 3);
    TDirozIzProc proc;
    proc.SetAttachedIEBitmap(&b);
    // Both entries start as the same dark gray, so the black and white found afterwards were
    // written by the call. The sum of 765 is 3 * 255.
    TRGB pal[2] = {IEMakeRGB(9, 9, 9), IEMakeRGB(9, 9, 9)};
    proc.ConvertToPalette(2, pal, ieOrdered);
    EXPECT_EQ(b.PixelFormat(), ie1g);
    EXPECT_EQ(pal[0].r + pal[0].g + pal[0].b, 0);
    EXPECT_EQ(pal[1].r + pal[1].g + pal[1].b, 765);

    TIEBitmap c(16, 8, ie24RGB);
    ie::buffertest::FillPattern(c, 4);
    proc.SetAttachedIEBitmap(&c);
    std::vector<TRGB> out(8);
    // More than two colours leave the bitmap in 24 bits: the reduction shows only in its pixels,
    // each of which must be one of the eight colours handed back.
    proc.ConvertToPalette(8, out.data(), ieDithering);
    ASSERT_EQ(c.PixelFormat(), ie24RGB);
    for (std::int32_t y = 0; y < 8; ++y)
        for (std::int32_t x = 0; x < 16; ++x) {
            const TRGB p = c.GetPixels(x, y);
            EXPECT_TRUE(std::any_of(out.begin(), out.end(),
                                    [&](TRGB q) { return q.r == p.r && q.g == p.g && q.b == p.b; }));
        }
    proc.ConvertToPalette(0, nullptr, ieOrdered);
    EXPECT_EQ(c.PixelFormat(), ie24RGB);
}

TEST(ColourReduction, ErrorDiffusionSpreadsTheError) {
    // Three colours asked for three: the palette is exact and nothing is
    // left to spread.
    TIEBitmap src(3, 2, ie24RGB);
    src.Fill(0.0);
    src.SetPixels(1, 0, IEMakeRGB(255, 0, 0));
    src.SetPixels(2, 1, IEMakeRGB(0, 100, 200));
    TIEBitmap dst;
    IEErrorDiffusionToPalette(src, dst, 3);
    ASSERT_EQ(dst.PixelFormat(), ie8p);
    EXPECT_EQ(dst.PaletteUsed(), 3);
    for (std::int32_t y = 0; y < 2; ++y)
        for (std::int32_t x = 0; x < 3; ++x) {
            const TRGB want = src.GetPixels(x, y), got = dst.GetPixels(x, y);
            EXPECT_TRUE(want.r == got.r && want.g == got.g && want.b == got.b) << x << "," << y;
        }
    // Other formats and counts leave the destination alone.
    TIEBitmap gray(3, 2, ie8g), untouched;
    // The three calls share one destination, so a single one that wrote to it would show. An 8-bit
    // index reaches 256 entries, which makes 257 the first count too many.
    IEErrorDiffusionToPalette(gray, untouched, 16);
    IEErrorDiffusionToPalette(src, untouched, 0);
    IEErrorDiffusionToPalette(src, untouched, 257);
    EXPECT_TRUE(untouched.IsEmpty());
}

// Stands in for a real converter and paints the options it was given into the image, as ten times
// the palette type plus the dither type, so that a test can read from one pixel what arrived. When
// only the parameters are to be checked it returns before it touches the destination.
bool fakeConverter(TIEBitmap& Source, TIEBitmap& Dest, TIEPixelFormat f, const TIEFormatConversion& o) {
    if (o.CheckParametersOnly) return true;
    Dest.Allocate(Source.Width(), Source.Height(), f);
    Dest.Fill(static_cast<double>(o.PaletteType * 10 + o.DitherType));
    return true;
}

TEST(ColourReduction, FormatConverterSeam) {
    // The engine installs the imaging component's converter when it starts;
    // this test needs the seam empty first.
    const TIEFormatConvertFunc installed = IEFormatConverter();
    IESetFormatConverter(nullptr);
    TIEBitmap b(4, 4, ie24RGB);
    TDirozIzProc proc;
    proc.SetAttachedIEBitmap(&b);
    // With no converter installed the call must say so by returning false and leave the bitmap as
    // it was.
    EXPECT_FALSE(proc.ConvertTo(ie8g, ieptFixedGray256, iedtSolid));
    EXPECT_EQ(b.PixelFormat(), ie24RGB);
    IESetFormatConverter(&fakeConverter);
    EXPECT_TRUE(proc.ConvertTo(ie8g, ieptFixedGray256, iedtSolid, true));
    EXPECT_EQ(b.PixelFormat(), ie24RGB);
    EXPECT_TRUE(proc.ConvertTo(ie8g, ieptFixedGray256, iedtErrorDiffusion));
    EXPECT_EQ(b.PixelFormat(), ie8g);
    EXPECT_EQ(b.GetPixels_ie8(0, 0), 128);
    EXPECT_TRUE(proc.ConvertTo(ie8g, std::vector<TRGB>{IEMakeRGB(1, 1, 1)}, iedtOrdered4x4));
    // A value of 1 is palette type 0 with dither type 1: a call with colours of its own passes no
    // fixed palette type.
    EXPECT_EQ(b.GetPixels_ie8(0, 0), 1);
    // The checks above are EXPECTs, which carry on after a failure, so the engine's converter is
    // put back even when one of them fails.
    IESetFormatConverter(installed);
}

TEST(ColourReduction, PlatformOneBitToTwentyFour) {
    TBitmap src, dst;
    src.SetPixelFormat(pf1bit);
    src.SetSize(11, 2);
    src.ScanLine(1)[0] = 0x80;
    // Bit 0x20 of the second byte is its third pixel, column 8 + 2 = 10, the last of the row. In
    // the 24-bit row that column starts at byte 3 * 10 = 30.
    src.ScanLine(1)[1] = 0x20;
    IEConvertTBitmap1To24(src, dst, nullptr);
    ASSERT_EQ(dst.PixelFormat(), pf24bit);
    ASSERT_EQ(dst.Width(), 11);
    EXPECT_EQ(dst.ScanLine(1)[0], 255);
    EXPECT_EQ(dst.ScanLine(1)[3], 0);
    EXPECT_EQ(dst.ScanLine(1)[30], 255);
    EXPECT_EQ(dst.ScanLine(0)[30], 0);
}

}  // namespace
}  // namespace ie

namespace ie {
namespace {

// 24-bit pages as a stamped page has them: long runs of black and white, a
// band of many colours, widths that end inside a byte.
std::unique_ptr<TIEBitmap> StampedLikePage(std::int32_t w, std::int32_t h, std::uint32_t seed) {
    auto made = std::make_unique<TIEBitmap>(w, h, ie24RGB);
    TIEBitmap& page = *made;
    page.Fill(static_cast<double>(clWhite));
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x) {
            // Unsigned arithmetic wraps around on overflow, so the same size and seed draw the
            // same page on every platform. The tests below use different bits of the one number to
            // choose black, to choose a coloured pixel and to make its colour.
            seed = seed * 1103515245u + 12345u;
            if ((seed >> 20) % 5 == 0) page.SetPixels_ie24RGB(x, y, TRGB{0, 0, 0});
            if (y >= h / 2 && y < h / 2 + 3 && (seed >> 12) % 3 == 0)
                page.SetPixels_ie24RGB(x, y, TRGB{static_cast<std::uint8_t>(seed >> 8), static_cast<std::uint8_t>(seed >> 16),
                                                  static_cast<std::uint8_t>(seed >> 24)});
        }
    return made;
}

TEST(ColourDepth, TwentyFourBitRowsGiveTheReferenceBitsAndAverage) {
    for (const std::int32_t w : {1, 7, 8, 13, 64, 301})
        for (const std::int32_t threshold : {-1, -2, 0, 128, 255}) {
            SCOPED_TRACE(std::to_string(w) + " " + std::to_string(threshold));
            const auto made = StampedLikePage(w, 9, 3 + w);
            TIEBitmap& page = *made;
            TIEBitmap fast(w, 9, ie1g), ref(w, 9, ie1g);
            // Both destinations start with the same pattern, so bits that neither path writes are
            // equal in the comparison, and a path that alone disturbs the padding is caught.
            buffertest::FillPattern(fast, 4);
            buffertest::FillPattern(ref, 4);
            IEConvertTo1BitThreshold(page, fast, threshold, nullptr);
            std::int32_t r = 0, g = 0, b = 0, rr = 0, rg = 0, rb = 0;
            IEAverageRGB(page, r, g, b);
            IESetReferenceKernels(true);
            IEConvertTo1BitThreshold(page, ref, threshold, nullptr);
            IEAverageRGB(page, rr, rg, rb);
            // This has to come before the ASSERT below, which leaves the test at its first failure
            // and would leave the switch on.
            IESetReferenceKernels(false);
            // The whole rows, padding bits included.
            for (std::int32_t y = 0; y < 9; ++y)
                ASSERT_EQ(std::memcmp(fast.GetScanLine(y), ref.GetScanLine(y), static_cast<std::size_t>(fast.RowLen())), 0)
                    << "row " << y;
            EXPECT_EQ(std::tie(r, g, b), std::tie(rr, rg, rb));
        }
}

TEST(ColourDepth, TwoColoursOfTwentyFourBitRowsMatchTheSameColoursReadAnotherWay) {
    // The 32-bit copy takes the pixel-by-pixel path: the reference.
    for (const std::int32_t w : {1, 5, 8, 19, 300})
        for (const bool third : {false, true}) {
            SCOPED_TRACE(std::to_string(w) + (third ? " three colours" : " two colours"));
            TIEBitmap page(w, 6, ie24RGB);
            page.Fill(static_cast<double>(clWhite));
            // Odd rows stay white: runs of eight like pixels and more.
            for (std::int32_t y = 0; y < 6; y += 2)
                for (std::int32_t x = (y * 3) % 4; x < w; x += 3 + y) page.SetPixels_ie24RGB(x, y, TRGB{10, 20, 30});
            // The third colour sits in the last column of a row that is otherwise white. At width
            // 19 that is among the three pixels left after two groups of eight, at width 8 inside
            // a full group, so a scan that skips either part would miss it.
            if (third) page.SetPixels_ie24RGB(w - 1, 3, TRGB{1, 2, 3});
            TIEBitmap wide(w, 6, ie32RGB);
            wide.CopyAndConvertFormat(&page);
            TRGB f0{}, f1{}, r0{}, r1{};
            const auto fast = IETwoColorsTo1Bit(page, f0, f1);
            const auto ref = IETwoColorsTo1Bit(wide, r0, r1);
            EXPECT_EQ(f0, r0);
            EXPECT_EQ(f1, r1);
            ASSERT_EQ(fast == nullptr, ref == nullptr);
            // A third colour makes the function return null; with two it returns the one-bit image
            // and the colours, which both paths must give in the same order.
            ASSERT_EQ(fast == nullptr, third);
            if (fast) { EXPECT_EQ(buffertest::AllRowBytes(*fast), buffertest::AllRowBytes(*ref)); }
        }
}

TEST(ColourDepth, OneBitImagesRenderAtTheirOwnSizeAsTheirBlackAndWhite) {
    // Every start column within a byte and run lengths ending inside one.
    TIEBitmap bits(37, 5, ie1g);
    buffertest::FillPattern(bits, 11);
    for (std::int32_t x0 = 0; x0 < 9; ++x0) {
        TIEBitmap out(40, 5, ie24RGB);
        // A background that is neither black nor white shows which pixels were drawn and which
        // were left alone.
        out.Fill(static_cast<double>(0x123456));
        bits.RenderToTIEBitmap(&out, nullptr, nullptr, nullptr, 2, 0, 37 - x0, 5, x0, 0, 37 - x0, 5, false, false, 255,
                               rfNone, true, ielNormal, 1.0);
        for (std::int32_t y = 0; y < 5; ++y)
            for (std::int32_t x = 0; x < 40; ++x) {
                const TRGB got = out.GetPixels_ie24RGB(x, y);
                // The image is drawn from column 2 on, starting at its own column x0. With x0 = 3,
                // output column 2 shows column 3 and output column 35 shows column 36, the last;
                // from 36 on the background must remain.
                const std::int32_t sx = x - 2 + x0;
                const TRGB want = x < 2 || sx >= 37 ? IEColorToRGB(0x123456)
                                  : bits.GetPixels_ie1g(sx, y) ? TRGB{255, 255, 255} : TRGB{0, 0, 0};
                ASSERT_EQ(got, want) << x0 << " " << x << "," << y;
            }
    }
}

}  // namespace
}  // namespace ie
