// Resampling: the size rule, the nearest-pixel and fast linear maps, the
// filter table on flat and edge cases, format outcomes of the dispatch, and
// the same bytes whatever the thread count and storage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "image/buffer/iebitmap.h"
#include "image/buffer/ieexception.h"
#include "image/buffer/iesettings.h"
#include "image/proc/iekernelmode.h"
#include "image/proc/ieresample.h"
#include "tests/buffer/bitmap_helpers.h"

using namespace ie;
using ie::buffertest::AllRowBytes;
using ie::buffertest::FillPattern;

namespace {

// One request (w, h) against a source of sw by sh, with the sides expected back in ew and eh.
// Negative and zero requests have meanings of their own, shown by the table below.
struct SizeCase {
    std::int32_t w, h, sw, sh;
    bool aspect;
    std::int32_t ew, eh;
};

TEST(ResampleSize, RuleTable) {
    // A side of -1 follows from the other one: 1240 * 3508 / 2480 = 1754, and 500 * 800 / 600 =
    // 666.67 is cut to 666. A zero takes the source side, and -300 beside a zero counts as 300. In
    // {-1, 0} the width follows from the zero before that is replaced, so it ends at the minimum
    // of 1. With aspect set, 1000x1000 is a box to fit into, giving 1000x750. Two negative sides
    // come back unchanged.
    const SizeCase cases[] = {
        {1240, -1, 2480, 3508, false, 1240, 1754}, {-1, 1754, 2480, 3508, false, 1240, 1754},
        {0, 500, 800, 600, false, 800, 500},       {-300, 0, 800, 600, false, 300, 600},
        {-1, 500, 800, 600, false, 666, 500},      {-1, 0, 800, 600, false, 1, 600},
        {1000, 1000, 800, 600, true, 1000, 750},   {1000, 1000, 600, 800, true, 750, 1000},
        {-1, -1, 800, 600, false, -1, -1},         {-5, -7, 800, 600, true, -5, -7},
        {1000, -1, 800, 600, true, 1000, 750},
    };
    for (const SizeCase& c : cases) {
        std::int32_t w = c.w, h = c.h;
        IECalcResampleSize(w, h, c.sw, c.sh, c.aspect);
        EXPECT_EQ(w, c.ew) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.eh) << c.w << "x" << c.h;
    }
}

TEST(ResampleSize, SidesPastThirtyTwoBitsRaise) {
    // The missing width would be 2000000000 * 2000 / 1, far beyond a 32-bit side, so the call must
    // raise instead of returning a truncated number.
    std::int32_t w = -1, h = 2000000000;
    EXPECT_THROW(IECalcResampleSize(w, h, 2000, 1, false), EIEException);
    // The absolute value of INT32_MIN is 2147483648, one more than a signed 32-bit side can hold.
    w = INT32_MIN, h = 10;
    EXPECT_THROW(IECalcResampleSize(w, h, 10, 10, false), EIEException);
}

// Copies exactly Width() bytes, so row padding never enters a comparison. It holds only for
// formats with one byte per pixel.
std::vector<std::uint8_t> Gray8Row(TIEBitmap& b, std::int32_t y) {
    const std::uint8_t* r = b.GetScanLine(y);
    return {r, r + b.Width()};
}

// The width is the length of v, which makes a test's literal list the whole image.
std::unique_ptr<TIEBitmap> Gray8Line(std::vector<std::uint8_t> v) {
    auto b = std::make_unique<TIEBitmap>(static_cast<std::int32_t>(v.size()), 1, ie8g);
    std::memcpy(b->GetScanLine(0), v.data(), v.size());
    return b;
}

TEST(ResampleFastLinear, ColumnMaps) {
    struct Case {
        std::vector<std::uint8_t> src;
        std::int32_t dw;
        std::vector<std::uint8_t> want;
    };
    // Two columns to four step by 2/4 = 0.5: column 1 lies halfway, 127.5 rounded to 128, while
    // columns 2 and 3 have no pixel to their right and take 255. Three to five step by 0.6: column
    // 2 sits at 1.2, so 100 + 0.2 * 50 = 110, and column 3 at 1.8 already belongs to the last
    // pixel, 150. In the third case (10 + 20 + 60) / 3 = 30.
    const Case cases[] = {
        {{0, 255}, 4, {0, 128, 255, 255}},
        // Column 1 extends the segment to its right: Round(100 - 0.4 * 50) = 80.
        {{0, 100, 150}, 5, {0, 80, 110, 150, 150}},
        // Column 0 averages p0..p2, column 1 is p2 alone.
        {{10, 20, 60, 200}, 2, {30, 60}},
    };
    for (const Case& c : cases) {
        auto src = Gray8Line(c.src);
        TIEBitmap dst(c.dw, 1, ie8g);
        IEResampleBitmap(*src, dst, rfFastLinear);
        EXPECT_EQ(dst.PixelFormat(), ie8g);
        EXPECT_EQ(Gray8Row(dst, 0), c.want);
    }
}

TEST(ResampleNearest, ColumnMapsAndPalette) {
    // Column i reads source column i * sw / dw rounded down. For 4 to 3 that is 0, 1, 2, so the
    // value 40 is never picked; for 3 to 6 each column appears twice.
    auto src = Gray8Line({10, 20, 30, 40});
    TIEBitmap d3(3, 1, ie8g);
    IEStretchNearest(*src, d3);
    EXPECT_EQ(Gray8Row(d3, 0), (std::vector<std::uint8_t>{10, 20, 30}));
    auto s3 = Gray8Line({1, 2, 3});
    TIEBitmap d6(6, 1, ie8g);
    IEStretchNearest(*s3, d6);
    EXPECT_EQ(Gray8Row(d6, 0), (std::vector<std::uint8_t>{1, 1, 2, 2, 3, 3}));

    TIEBitmap pal(5, 4, ie8p);
    FillPattern(pal, 7);
    pal.SetPalette(3, CreateRGB(1, 2, 3));
    TIEBitmap big(9, 9, ie8p);
    // Nearest-pixel copying moves indices, so the result can stay ie8p as long as the palette
    // comes along; entry 3 proves that it did.
    IEResampleBitmap(pal, big, rfNone);
    EXPECT_EQ(big.PixelFormat(), ie8p);
    EXPECT_EQ(big.GetPalette(3).g, 2);
    TIEBitmap smooth(9, 9, ie8p);
    // Blended colours need not exist in the palette, so a smoothing filter turns the destination
    // from ie8p into ie24RGB.
    IEResampleBitmap(pal, smooth, rfLanczos3);
    EXPECT_EQ(smooth.PixelFormat(), ie24RGB);
}

TEST(ResampleNearest, OneBitKeepsPaddingBits) {
    TIEBitmap src(13, 1, ie1g);
    FillPattern(src, 3);
    TIEBitmap dst(7, 1, ie1g);
    // Seven pixels use bits 7 down to 1 of the only byte, which leaves bit 0 as padding. It is set
    // beforehand so that the last check can tell whether the stretch preserved it.
    dst.GetScanLine(0)[0] = 0x01;  // the padding bit after pixel 6
    IEStretchNearest(src, dst);
    const std::uint8_t* s = src.GetScanLine(0);
    const std::uint8_t d = dst.GetScanLine(0)[0];
    for (int i = 0; i < 7; ++i) {
        // The expected column is worked out independently: i = 6 gives 78 / 7 = 11, which is bit 4
        // of source byte 1.
        const int c = (i * 13) / 7;
        EXPECT_EQ((d >> (7 - i)) & 1, (s[c >> 3] >> (7 - (c & 7))) & 1) << i;
    }
    EXPECT_EQ(d & 1, 1);
}

// A white page with black bars at odd bit offsets, junk in the padding bits
// of every row, or plain noise.
void BarsPage(TIEBitmap& b, std::uint32_t seed) {
    const std::int32_t w = b.Width();
    // Bytes are rounded up, so 13 pixels take 2 bytes and the last one holds 3 padding bits.
    const std::size_t bytes = static_cast<std::size_t>((w + 7) / 8);
    for (std::int32_t y = 0; y < b.Height(); ++y) {
        std::uint8_t* row = b.GetScanLine(y);
        std::memset(row, 0xFF, bytes);
        seed = seed * 1103515245u + 12345u;
        const std::int32_t from = static_cast<std::int32_t>((seed >> 8) % static_cast<std::uint32_t>(w));
        // Seven rows out of every 21 get a bar just over half the page wide and the others one of
        // 3 pixels, so both long runs and tiny marks occur. Bars are drawn only in alternate
        // groups of five rows and are cut at the right edge.
        const std::int32_t len = (y / 7) % 3 == 0 ? w / 2 + 1 : 3;
        if ((y / 5) % 2 == 0)
            for (std::int32_t x = from; x < std::min(w, from + len); ++x) row[x >> 3] &= static_cast<std::uint8_t>(~(0x80u >> (x & 7)));
        // The mask reaches only the padding: for w = 13 it is 0xFF >> 5 = 0x07. The real pixels
        // stay as drawn, so junk that leaks into the result shows up as a difference.
        if (w % 8 != 0) row[bytes - 1] ^= static_cast<std::uint8_t>((seed >> 4) & (0xFFu >> (w % 8)));
    }
}

TEST(ResampleNearest, OneBitBytewiseMatchesThePixelReference) {
    struct Case {
        std::int32_t sw, sh, dw, dh;
    };
    // The widths mix whole ratios (4096 to 1024), equal sizes (64 to 64), enlarging (37 to 100),
    // near-equal sizes (700 to 699) and rows whose ends fall inside a byte (2481 to 597).
    const Case cases[] = {
        {2480, 40, 595, 10}, {2481, 9, 597, 9}, {13, 3, 7, 3},   {64, 4, 64, 4},    {100, 5, 37, 5},
        {37, 5, 100, 5},     {1, 2, 9, 2},      {9, 1, 1, 1},    {200, 4, 63, 4},   {1000, 3, 129, 3},
        {513, 3, 64, 3},     {130, 3, 65, 3},   {700, 3, 699, 3}, {4096, 2, 1024, 2}, {63, 2, 130, 2},
    };
    for (const Case& c : cases)
        for (std::uint32_t kind = 0; kind < 3; ++kind) {
            TIEBitmap src(c.sw, c.sh, ie1g);
            // Kind 0 is the bars page, kind 1 is noise and kind 2 is all zero bits.
            if (kind == 0) BarsPage(src, 11 + c.sw);
            else if (kind == 1) FillPattern(src, 5 + c.dw);
            else
                for (std::int32_t y = 0; y < c.sh; ++y) std::memset(src.GetScanLine(y), 0, static_cast<std::size_t>((c.sw + 7) / 8));
            TIEBitmap fast(c.dw, c.dh, ie1g), ref(c.dw, c.dh, ie1g);
            // Both destinations start with the same noise. The comparison covers whole bytes, so
            // padding bits that the stretch leaves alone have to be equal from the start.
            FillPattern(fast, 9);
            FillPattern(ref, 9);
            IEStretchNearest(src, fast);
            // The switch stays on until it is turned off, so it goes back before the assertions: a
            // failing row leaves the test at once, and later tests would otherwise run on the
            // reference kernels.
            IESetReferenceKernels(true);
            IEStretchNearest(src, ref);
            IESetReferenceKernels(false);
            const std::size_t bytes = static_cast<std::size_t>((c.dw + 7) / 8);
            for (std::int32_t y = 0; y < c.dh; ++y)
                ASSERT_EQ(std::memcmp(fast.GetScanLine(y), ref.GetScanLine(y), bytes), 0)
                    << c.sw << "->" << c.dw << " kind " << kind << " row " << y;
        }
}

void Flat(TIEBitmap& b, TRGB c) {
    for (std::int32_t y = 0; y < b.Height(); ++y)
        for (std::int32_t x = 0; x < b.Width(); ++x) b.SetPixels_ie24RGB(x, y, c);
}

TEST(ResampleTable, FlatColourStaysExactThroughEveryFilter) {
    const TRGB c = CreateRGB(37, 150, 220);
    TIEBitmap src(60, 60, ie24RGB);
    Flat(src, c);
    // Walks the filters by their enumerator numbers, so rfTriangle to rfLinear has to remain one
    // unbroken range. The sides cover halving (30), enlarging by 1.5 (90) and the uneven ratio 60
    // / 7.
    for (int f = static_cast<int>(rfTriangle); f <= static_cast<int>(rfLinear); ++f)
        for (std::int32_t side : {30, 90, 7}) {
            TIEBitmap dst(side, side, ie24RGB);
            IEResampleBitmap(src, dst, static_cast<TResampleFilter>(f));
            for (std::int32_t y = 0; y < side; ++y)
                for (std::int32_t x = 0; x < side; ++x) {
                    const TRGB p = dst.GetPixels_ie24RGB(x, y);
                    ASSERT_TRUE(p.r == c.r && p.g == c.g && p.b == c.b) << "filter " << f << " side " << side;
                }
        }
}

TEST(ResampleTable, TriangleKeepsEndPixels) {
    TIEBitmap src(100, 1, ie24RGB);
    FillPattern(src, 11);
    TIEBitmap dst(200, 1, ie24RGB);
    IEResampleBitmap(src, dst, rfTriangle);
    // The outermost pixels have no neighbour beyond them to blend with, so pixel 0 must equal
    // source pixel 0, and pixel 199 must equal source pixel 99, in all three bytes.
    EXPECT_EQ(std::memcmp(dst.GetScanLine(0), src.GetScanLine(0), 3), 0);
    EXPECT_EQ(std::memcmp(dst.GetScanLine(0) + 3 * 199, src.GetScanLine(0) + 3 * 99, 3), 0);
}

// Shrunk so far that a filter's rounded weights vanish or go negative, a
// pixel takes the average of the span it covers: a flat page keeps its
// value (within a level) at every filter and every tiny size.
TEST(ResampleTable, StrongShrinkKeepsAFlatPage) {
    struct Source {
        std::int32_t w, h;
        TIEPixelFormat format;
    } sources[] = {{2480, 3, ie24RGB}, {640, 480, ie24RGB}, {3, 2480, ie8g}, {5000, 2, ie16g}};
    for (const Source& s : sources) {
        TIEBitmap src(s.w, s.h, s.format);
        for (std::int32_t y = 0; y < s.h; ++y) {
            std::uint8_t* row = src.GetScanLine(y);
            if (s.format == ie24RGB)
                for (std::int32_t x = 0; x < s.w; ++x) src.SetPixels_ie24RGB(x, y, CreateRGB(255, 200, 37));
            else if (s.format == ie8g)
                std::memset(row, 255, static_cast<std::size_t>(s.w));
            else
                for (std::int32_t x = 0; x < s.w; ++x) reinterpret_cast<std::uint16_t*>(row)[x] = 60000;
        }
        for (int f = static_cast<int>(rfTriangle); f <= static_cast<int>(rfLinear); ++f)
            for (std::int32_t side = 1; side <= 8; ++side) {
                // The longer side shrinks to 1..8. The other one keeps its size, except that a
                // height above 8 shrinks too: 2480x3 becomes side x 3, 3x2480 becomes 3 x side and
                // 640x480 becomes side x side.
                const std::int32_t dw = s.w > s.h ? side : s.w, dh = s.w > s.h ? (s.h > 8 ? side : s.h) : side;
                TIEBitmap dst(dw, dh, s.format);
                IEResampleBitmap(src, dst, static_cast<TResampleFilter>(f));
                // This has to hold before the rows are read, because the checks below interpret
                // the bytes according to the source format.
                ASSERT_EQ(dst.PixelFormat(), s.format);
                for (std::int32_t y = 0; y < dh; ++y)
                    for (std::int32_t x = 0; x < dw; ++x) {
                        const std::uint8_t* row = dst.GetScanLine(y);
                        const std::string at = std::to_string(s.w) + "x" + std::to_string(s.h) + " to " +
                                               std::to_string(dw) + "x" + std::to_string(dh) + ", filter " +
                                               std::to_string(f) + ", pixel " + std::to_string(x);
                        if (s.format == ie24RGB) {
                            const TRGB p = dst.GetPixels_ie24RGB(x, y);
                            ASSERT_NEAR(p.r, 255, 1) << at;
                            ASSERT_NEAR(p.g, 200, 1) << at;
                            ASSERT_NEAR(p.b, 37, 1) << at;
                        } else if (s.format == ie8g) {
                            ASSERT_NEAR(row[x], 255, 1) << at;
                        } else {
                            ASSERT_NEAR(reinterpret_cast<const std::uint16_t*>(row)[x], 60000, 1) << at;
                        }
                    }
            }
    }
}

TEST(ResampleTable, NegativeLobesClampNotWrap) {
    // A hard edge enlarged with Lanczos overshoots on both sides.
    TIEBitmap src(8, 1, ie8g);
    std::memcpy(src.GetScanLine(0), std::vector<std::uint8_t>{0, 0, 0, 0, 255, 255, 255, 255}.data(), 8);
    TIEBitmap dst(40, 1, ie8g);
    IEResampleBitmap(src, dst, rfLanczos3);
    const std::vector<std::uint8_t> r = Gray8Row(dst, 0);
    // Each source pixel spreads over 40 / 8 = 5 columns, which puts the edge between columns 19
    // and 20. Columns 15..24 are the transition and are not checked. An undershoot that wrapped
    // would appear on the dark side as a value near 255, an overshoot on the bright side as one
    // near 0.
    for (std::size_t i = 0; i < 15; ++i) EXPECT_LT(r[i], 20) << i;
    for (std::size_t i = 25; i < 40; ++i) EXPECT_GT(r[i], 235) << i;
}

TEST(ResampleDispatch, FormatOutcomes) {
    struct Case {
        TIEPixelFormat in;
        TResampleFilter f;
        TIEPixelFormat out;
    };
    // The two gray formats keep their depth under every filter listed, even rfProjectBW, while
    // colour, float and palette sources come out as ie24RGB once a filter blends. With rfNone
    // nothing is blended and ie48RGB survives. Each destination starts in the input format, so a
    // different format afterwards was set by the call.
    const Case cases[] = {
        {ie8g, rfLanczos3, ie8g},       {ie16g, rfMitchell, ie16g},   {ie16g, rfFastLinear, ie16g},
        {ie8g, rfProjectBW, ie8g},      {ie32RGB, rfLanczos3, ie24RGB}, {ie48RGB, rfTriangle, ie24RGB},
        {ieCMYK, rfFastLinear, ie24RGB}, {ie32f, rfHermite, ie24RGB}, {ie8p, rfBilinear, ie24RGB},
        {ie48RGB, rfNone, ie48RGB},
    };
    for (const Case& c : cases) {
        TIEBitmap src(9, 7, c.in);
        FillPattern(src, 5);
        TIEBitmap dst(5, 11, c.in);
        IEResampleBitmap(src, dst, c.f);
        EXPECT_EQ(dst.PixelFormat(), c.out) << IEPixelFormatName(c.in) << " filter " << static_cast<int>(c.f);
        EXPECT_EQ(dst.Width(), 5);
        EXPECT_EQ(dst.Height(), 11);
    }
}

TEST(ResampleBilinear, DoublingAveragingAndEdges) {
    TIEBitmap q(2, 2, ie8g);
    q.GetScanLine(0)[0] = 0, q.GetScanLine(0)[1] = 100, q.GetScanLine(1)[0] = 200, q.GetScanLine(1)[1] = 255;
    TIEBitmap d(4, 4, ie8g);
    IEResampleBitmap(q, d, rfBilinear);
    // Pixel (0, 0) is the mean of all four: 555 / 4 = 138.75, so 139. Further right only the
    // second column counts, (100 + 255) / 2 = 177.5, so 178. From row 1 on only the lower source
    // row is left: (200 + 255) / 2 gives 228, then 255.
    EXPECT_EQ(Gray8Row(d, 0), (std::vector<std::uint8_t>{139, 178, 178, 178}));
    for (std::int32_t y = 1; y < 4; ++y) EXPECT_EQ(Gray8Row(d, y), (std::vector<std::uint8_t>{228, 255, 255, 255}));
    // Three columns to two: pieces 1, 0.5, 0.5, 1.
    auto line = Gray8Line({0, 90, 180});
    TIEBitmap two(2, 1, ie8g);
    IEResampleBitmap(*line, two, rfBilinear);
    // Each result column covers 1.5 source columns: (0 + 0.5 * 90) / 1.5 = 30 and (0.5 * 90 + 180)
    // / 1.5 = 150.
    EXPECT_EQ(Gray8Row(two, 0), (std::vector<std::uint8_t>{30, 150}));
    // A hard edge enlarged bicubically stays inside 0..255 (no wrap).
    auto edge = Gray8Line({0, 0, 255, 255});
    TIEBitmap wide(13, 1, ie8g);
    IEResampleBitmap(*edge, wide, rfBicubic);
    const auto r = Gray8Row(wide, 0);
    EXPECT_EQ(r.front(), 0);
    EXPECT_EQ(r.back(), 255);
    // Rising order is the wrap test: an overshoot past 255 that wrapped would drop to a small
    // value in the middle of the bright side.
    for (std::size_t i = 1; i < r.size(); ++i) EXPECT_LE(r[i - 1], r[i]);
}

TEST(ResampleBilinear, AlphaEdgePicksAnOpaqueNeighbour) {
    TIEBitmap src(4, 2, ie24RGB);
    for (std::int32_t y = 0; y < 2; ++y)
        for (std::int32_t x = 0; x < 4; ++x) src.SetPixels_ie24RGB(x, y, x < 2 ? CreateRGB(255, 0, 0) : CreateRGB(0, 0, 255));
    // The alpha edge lies exactly on the colour edge: red is fully clear and blue fully opaque. An
    // ordinary bilinear blend would produce purple columns there.
    TIEBitmap* a = src.AlphaChannel();
    for (std::int32_t y = 0; y < 2; ++y)
        for (std::int32_t x = 0; x < 4; ++x) a->GetScanLine(y)[x] = x < 2 ? 0 : 255;
    TIEBitmap dst(16, 8, ie24RGB);
    IEResampleBitmap(src, dst, rfBilinear);
    // No blend of red and blue anywhere: every pixel is one of the two.
    for (std::int32_t y = 0; y < 8; ++y)
        for (std::int32_t x = 0; x < 16; ++x) {
            const TRGB p = dst.GetPixels_ie24RGB(x, y);
            EXPECT_TRUE((p.r == 255 && p.b == 0) || (p.r == 0 && p.b == 255)) << x << "," << y;
        }
    EXPECT_EQ(dst.PixelFormat(), ie24RGB);
}

// The banded, vectorised form against the one-pass scalar reference: every
// format, both modes, each way of enlarging and reducing, ratios that leave
// a source boundary inside a destination pixel, one-row and one-column
// sources, the alpha-edge rule, and pages large enough for worker threads.
TEST(ResampleBilinear, FastFormMatchesTheReferenceByteForByte) {
    struct Case {
        TIEPixelFormat f;
        std::int32_t sw, sh, dw, dh;
    };
    const Case cases[] = {
        {ie24RGB, 310, 240, 620, 480}, {ie24RGB, 300, 211, 451, 317}, {ie24RGB, 97, 61, 40, 150},
        {ie24RGB, 61, 97, 150, 40},    {ie24RGB, 90, 70, 31, 23},     {ie24RGB, 1, 1, 7, 5},
        {ie24RGB, 9, 1, 25, 4},        {ie24RGB, 1, 9, 4, 25},        {ie8g, 400, 300, 1001, 703},
        {ie8g, 37, 29, 36, 30},        {ie32RGB, 50, 40, 123, 77},    {ie16g, 80, 60, 203, 151},
        {ie48RGB, 70, 50, 33, 121},    {ie48RGB, 260, 200, 520, 400},
    };
    for (const Case& c : cases)
        for (const TResampleFilter filter : {rfBilinear, rfBicubic})
            for (const bool alpha : {false, true}) {
                // The alpha rule is exercised on ie24RGB only; the other formats run once per
                // filter without a mask.
                if (alpha && c.f != ie24RGB) continue;
                TIEBitmap src(c.sw, c.sh, c.f);
                FillPattern(src, 3 + static_cast<std::uint32_t>(c.dw));
                if (alpha) {
                    // Opaque, clear and half-clear blocks: edges inside the page.
                    TIEBitmap* a = src.AlphaChannel();
                    // Blocks of 5 by 3 pixels cycle through 0, 127 and 254: in row 0, x = 0 gives
                    // 0, x = 5 gives 127 and x = 10 gives 254. Steps between blocks therefore run
                    // in both directions.
                    for (std::int32_t y = 0; y < c.sh; ++y)
                        for (std::int32_t x = 0; x < c.sw; ++x)
                            a->GetScanLine(y)[x] = static_cast<std::uint8_t>(((x / 5 + y / 3) % 3) * 127);
                }
                TIEBitmap fast(c.dw, c.dh, c.f), ref(c.dw, c.dh, c.f);
                std::vector<std::int32_t> fastProgress, refProgress;
                const auto fastEvent = [&](void*, std::int32_t p) { fastProgress.push_back(p); };
                const auto refEvent = [&](void*, std::int32_t p) { refProgress.push_back(p); };
                // The two-pass routine is called directly, with the mask passed as an argument, so
                // both forms get identical input and only the kernel switch differs between the
                // two calls.
                IEResampleTwoPass(src, fast, src.AlphaChannelOpt(), filter, fastEvent, nullptr, nullptr);
                IESetReferenceKernels(true);
                IEResampleTwoPass(src, ref, src.AlphaChannelOpt(), filter, refEvent, nullptr, nullptr);
                IESetReferenceKernels(false);
                const std::string what = std::string(IEPixelFormatName(c.f)) + " " + std::to_string(c.sw) + "x" +
                                         std::to_string(c.sh) + " to " + std::to_string(c.dw) + "x" +
                                         std::to_string(c.dh) + (filter == rfBicubic ? " bicubic" : " bilinear") +
                                         (alpha ? " with alpha" : "");
                const auto fastRows = AllRowBytes(fast), refRows = AllRowBytes(ref);
                const auto differs = std::mismatch(fastRows.begin(), fastRows.end(), refRows.begin());
                // The rows are compared as whole byte vectors, so the distance to the first
                // mismatch is the number of the first differing row.
                ASSERT_TRUE(differs.first == fastRows.end()) << what << ": row " << (differs.first - fastRows.begin());
                // While its own band is done and the others go on, the
                // calling thread tells its last row again now and then, so
                // that a stop is heard: how often depends on the machine.
                for (auto* seen : {&fastProgress, &refProgress})
                    seen->erase(std::unique(seen->begin(), seen->end()), seen->end());
                EXPECT_EQ(fastProgress, refProgress) << what;
            }
}

// A 1-bit image whose row `black` is black, the rest white.
std::unique_ptr<TIEBitmap> BitsWithBlackRow(std::int32_t w, std::int32_t h, std::int32_t black) {
    auto b = std::make_unique<TIEBitmap>(w, h, ie1g);
    b->Fill(1.0);
    for (std::int32_t x = 0; x < w; ++x) b->SetPixels_ie1g(x, black, false);
    return b;
}

TEST(ResampleOneBit, ProjectionsKeepThinLinesWithinTheirBands) {
    // Row 9 of the result looks at source rows 80..90; rows 91..99 are not seen.
    for (auto [row, wantBlackRow] : {std::pair{90, 9}, std::pair{95, -1}}) {
        auto src = BitsWithBlackRow(10, 100, row);
        TIEBitmap dst(10, 10, ie1g);
        IEResampleBitmap(*src, dst, rfProjectBW);
        ASSERT_EQ(dst.PixelFormat(), ie1g);
        for (std::int32_t y = 0; y < 10; ++y)
            EXPECT_EQ(dst.GetPixels_ie1g(4, y), y != wantBlackRow) << "line " << row << " row " << y;
    }
    // White wins on black for the other projection, from 24-bit sources too.
    TIEBitmap rgb(12, 12, ie24RGB);
    rgb.Fill(0.0);
    // This is the only white pixel on a black page. Result pixel (2, 2) has to pick it up, while
    // (0, 0) sees just the off-white pixel set below and must stay black.
    rgb.SetPixels_ie24RGB(5, 5, CreateRGB(200, 200, 200));
    rgb.SetPixels_ie24RGB(0, 0, CreateRGB(128, 200, 200));  // neither white nor black
    TIEBitmap wb(4, 4, ie24RGB);
    IEResampleBitmap(rgb, wb, rfProjectWB);
    ASSERT_EQ(wb.PixelFormat(), ie1g);
    EXPECT_FALSE(wb.GetPixels_ie1g(0, 0));
    EXPECT_TRUE(wb.GetPixels_ie1g(2, 2));
}

TEST(ResampleOneBit, SmoothingFiltersGiveGray) {
    TIEBitmap pair(2, 1, ie1g);
    pair.SetPixels_ie1g(0, 0, true);
    pair.SetPixels_ie1g(1, 0, false);
    TIEBitmap four(4, 1, ie1g);
    IEResampleBitmap(pair, four, rfFastLinear);
    ASSERT_EQ(four.PixelFormat(), ie24RGB);
    // The midpoint 127.5 is cut to 127 here, whereas the 8-bit gray map rounds the same midpoint
    // to 128.
    const std::uint8_t want[] = {255, 127, 0, 0};
    for (int x = 0; x < 4; ++x) EXPECT_EQ(four.GetPixels_ie24RGB(x, 0).g, want[x]) << x;

    // Halving both ways averages overlapping blocks: pixel (1, 1) covers 1..3.
    TIEBitmap chk(8, 8, ie1g);
    for (std::int32_t y = 0; y < 8; ++y)
        for (std::int32_t x = 0; x < 8; ++x) chk.SetPixels_ie1g(x, y, x == 2 && y == 2);
    TIEBitmap half(4, 4, ie1g);
    IEResampleBitmap(chk, half, rfBilinear);
    // The block is 3 by 3 source pixels with a single white one at (2, 2), so the level is 255 / 9
    // = 28. Pixel (0, 0) does not reach that far and stays 0.
    EXPECT_EQ(half.GetPixels_ie24RGB(1, 1).r, 255 / 9);
    EXPECT_EQ(half.GetPixels_ie24RGB(0, 0).r, 0);

    auto lines = BitsWithBlackRow(30, 30, 10);
    TIEBitmap lz(20, 20, ie1g);
    IEResampleBitmap(*lines, lz, rfLanczos3);
    EXPECT_EQ(lz.PixelFormat(), ie24RGB);
    // The black line at source row 10 lands near result row 10 * 20 / 30 = 6.7, so the top row
    // must remain pure white.
    EXPECT_EQ(lz.GetPixels_ie24RGB(3, 0).r, 255);
}

TEST(ResampleDispatch, SinglePixelFillsAndEqualSizesCopy) {
    TIEBitmap one(1, 1, ie24RGB);
    one.SetPixels_ie24RGB(0, 0, CreateRGB(9, 80, 200));
    TIEBitmap five(5, 5, ie24RGB);
    IEResampleBitmap(one, five, rfMitchell);
    for (std::int32_t y = 0; y < 5; ++y)
        for (std::int32_t x = 0; x < 5; ++x) EXPECT_EQ(five.GetPixels_ie24RGB(x, y).g, 80);
    TIEBitmap p(1, 1, ie8p);
    p.GetScanLine(0)[0] = 4;
    p.SetPalette(4, CreateRGB(200, 100, 50));
    TIEBitmap p5(3, 2, ie8p);
    IEResampleBitmap(p, p5, rfLanczos3);
    // The single pixel holds index 4, so the enlarged image has to show that entry's red value,
    // 200, in its far corner.
    EXPECT_EQ(p5.GetPixels(2, 1).r, 200);

    TIEBitmap src(6, 4, ie16g);
    FillPattern(src, 2);
    TIEBitmap same(6, 4, ie16g);
    // With equal sizes the filter plays no part: even a black and white projection must leave the
    // 16-bit gray bytes as they are.
    IEResampleBitmap(src, same, rfProjectWB);
    EXPECT_EQ(AllRowBytes(same), AllRowBytes(src));
}

TEST(ResampleDispatch, AlphaFollowsWithItsFullFlag) {
    TIEBitmap src(20, 10, ie24RGB);
    FillPattern(src, 1);
    src.AlphaChannel()->Fill(255.0);
    src.AlphaChannel()->SetFull(true);
    TIEBitmap dst(7, 13, ie24RGB);
    // The alpha plane is opaque throughout, so after scaling it must have the new size, still read
    // 255 and still carry the full flag.
    IEResampleBitmap(src, dst, rfLanczos3);
    ASSERT_TRUE(dst.HasAlphaChannel());
    EXPECT_TRUE(dst.AlphaChannelOpt()->Full());
    EXPECT_EQ(dst.AlphaChannelOpt()->Width(), 7);
    EXPECT_EQ(dst.GetAlpha(3, 5), 255);
}

// Thread count and storage must not change a byte.
TEST(ResampleThreads, SameBytesForEveryThreadCountAndStorage) {
    TIEDirozIzGlobalSettings& s = IEGlobalSettings();
    // These settings are shared by the whole process, so they are saved here and put back after
    // the loops. The pages are only 17 rows high, hence the minimum size of 1, and the core count
    // is fixed at 8 whatever the machine has.
    const auto savedMin = s.ImageProcThreadsMinSize();
    const auto savedMax = s.ImageProcMaxThreads();
    const auto savedCores = s.DefaultCoresCount();
    s.SetImageProcThreadsMinSize(1);
    s.SetDefaultCoresCount(8);
    for (TResampleFilter f : {rfLanczos3, rfFastLinear, rfBell})
        for (std::int32_t w : {1, 2, 31, 257})
            for (auto [dw, dh] : {std::pair{w * 3 / 2 + 1, 23}, std::pair{w / 3 + 1, 9}}) {
                TIEBitmap src(w, 17, ie24RGB);
                FillPattern(src, static_cast<std::uint32_t>(w));
                std::vector<std::vector<std::uint8_t>> first;
                for (std::int32_t threads : {1, 2, 4, 8}) {
                    s.SetImageProcMaxThreads(threads);
                    TIEBitmap dst(dw, dh, ie24RGB);
                    IEResampleBitmap(src, dst, f);
                    // The single-threaded run comes first and becomes the baseline for the other
                    // thread counts and for the file-backed run below.
                    if (first.empty())
                        first = AllRowBytes(dst);
                    else
                        EXPECT_EQ(AllRowBytes(dst), first) << "threads " << threads << " width " << w;
                }
                TIEBitmap fileSrc;
                fileSrc.Assign(&src);
                // The size threshold drops to 0 before the move to file storage, since these
                // bitmaps are tiny; the assertion confirms that the move took place.
                fileSrc.SetMinFileSize(0);
                fileSrc.SetLocation(ieFile);
                ASSERT_EQ(fileSrc.Location(), ieFile);
                TIEBitmap fileDst;
                fileDst.SetMinFileSize(0);
                fileDst.Allocate(dw, dh, ie24RGB);
                IEResampleBitmap(fileSrc, fileDst, f);
                EXPECT_EQ(AllRowBytes(fileDst), first) << "file storage, width " << w;
            }
    s.SetImageProcThreadsMinSize(savedMin);
    s.SetImageProcMaxThreads(savedMax);
    s.SetDefaultCoresCount(savedCores);
}

TEST(ResampleProgress, LastReportOfTheVerticalPassIsBelowHundred) {
    TIEBitmap src(300, 300, ie24RGB);
    FillPattern(src, 9);
    TIEBitmap dst(150, 150, ie24RGB);
    std::vector<std::int32_t> seen;
    IEResampleBitmap(src, dst, rfTriangle, [&](void*, std::int32_t p) { seen.push_back(p); });
    ASSERT_FALSE(seen.empty());
    // Repeated percentages are allowed but a step back is not, and the sequence has to end at 99,
    // never at 100.
    EXPECT_EQ(seen.back(), 99);
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_LE(seen[i - 1], seen[i]);
}

}  // namespace
