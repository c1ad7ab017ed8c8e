/*
 * Tests conversion between pixel formats, both into another bitmap with CopyAndConvertFormat and
 * in place with SetPixelFormat. A matrix runs each pair of differing formats on random images,
 * held in memory and in temporary files, and compares pixels, alpha and a snapshot of the source.
 * The tests after it pin down single values and special rules: clamping, gray stretch, dithering,
 * palette reduction and refused copies. Conversion parameters such as the dither method, the gray
 * range and the palette size belong to the destination and must be set before the call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "tests/buffer/formula_cmyk.h"
#include "image/buffer/iebitmap.h"
#include "image/buffer/iecolorspace.h"
#include "image/buffer/iesettings.h"

namespace ie {
namespace {

// Ten formats make 90 ordered pairs once equal ones are left out. A format added here is tested
// both as a source and as a destination, and needs a suitable limit in tolerance().
constexpr std::array<TIEPixelFormat, 10> kFormats = {ie1g,  ie8p,   ie8g,    ie16g,    ie24RGB,
                                                     ie32f, ieCMYK, ie48RGB, ieCIELab, ie32RGB};

// Every byte of an image that a conversion could touch, to prove the
// source unchanged.
struct Snapshot {
    std::vector<std::vector<std::uint8_t>> rows, alpha;
    std::vector<TRGB> palette;
    TIEPixelFormat format = ienull;
    double black = 0, white = 0;
    explicit Snapshot(TIEBitmap& b) {
        format = b.PixelFormat();
        black = b.BlackValue();
        white = b.WhiteValue();
        for (std::int32_t y = 0; y < b.Height(); ++y) {
            const std::uint8_t* r = b.GetScanLine(y);
            rows.emplace_back(r, r + b.RowLen());
        }
        // Without an alpha channel or palette the matching vector stays empty, so a conversion
        // that added or dropped one on the source would also make the snapshots differ.
        if (TIEBitmap* a = b.AlphaChannelOpt())
            for (std::int32_t y = 0; y < a->Height(); ++y) {
                const std::uint8_t* r = a->GetScanLine(y);
                alpha.emplace_back(r, r + a->RowLen());
            }
        if (b.PaletteBuffer() != nullptr) palette.assign(b.PaletteBuffer(), b.PaletteBuffer() + b.PaletteLength());
    }
    // Compares all members, so the format and the gray range count as well as the bytes.
    bool operator==(const Snapshot&) const = default;
};

// An image of the format with at most 40 distinct pixel values, gray range
// off, and a random alpha channel.
std::unique_ptr<TIEBitmap> sampleImage(TIEPixelFormat f, std::int32_t w, std::int32_t h, std::uint32_t seed,
                                       IESize minFileSize) {
    auto b = std::make_unique<TIEBitmap>();
    // Must come before Allocate, which decides from this limit whether the pixels go to memory or
    // to a file.
    b->SetMinFileSize(minFileSize);
    b->Allocate(w, h, f);
    std::mt19937 rng(seed);
    // One-bit images give 1 / 8 = 0 here, so the size is raised to one byte.
    const int bytes = std::max(1, IEBitsPerPixelOf(f) / 8);
    // Few distinct values keep the number of colours well below 256, so a palette destination can
    // hold them all and be compared as strictly as the others.
    std::vector<std::vector<std::uint8_t>> values(40, std::vector<std::uint8_t>(static_cast<std::size_t>(bytes)));
    for (auto& v : values) {
        for (auto& byte : v) byte = static_cast<std::uint8_t>(rng());
        // Random bytes could form NaN or values far outside the range, so float samples are
        // replaced by steps of 0.001 from 0 to 1.
        if (f == ie32f) {
            const float fv = static_cast<float>(rng() % 1001) / 1000.0f;
            std::memcpy(v.data(), &fv, 4);
        }
        // Indices stay below 16, although all 256 palette entries are filled with random colours.
        if (f == ie8p) v[0] %= 16;
    }
    if (f == ie8p)
        for (int i = 0; i < 256; ++i)
            b->SetPalette(i, IEMakeRGB(static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()),
                                       static_cast<std::uint8_t>(rng())));
    for (std::int32_t y = 0; y < h; ++y) {
        std::uint8_t* row = b->GetScanLine(y);
        for (std::int32_t x = 0; x < w; ++x) {
            if (f == ie1g) {
                // The leftmost pixel is the highest bit of its byte: x = 10 is in byte 1 under
                // mask 0x20. Both branches write the bit, so the result does not depend on what
                // the row held before.
                if (rng() & 1) row[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
                else row[x >> 3] &= static_cast<std::uint8_t>(~(0x80 >> (x & 7)));
                continue;
            }
            const auto& v = values[rng() % values.size()];
            std::memcpy(row + static_cast<std::size_t>(x) * bytes, v.data(), v.size());
        }
    }
    TIEBitmap* a = b->AlphaChannel();
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x) a->SetPixels_ie8(x, y, static_cast<std::uint8_t>(rng()));
    return b;
}

// How far the colour a destination reads back may be from the source colour.
int tolerance(TIEPixelFormat dest) {
    switch (dest) {
        case ieCIELab: return 16;   // truncated 8-bit L*a*b* steps are coarse in saturated darks
        case ieCMYK: return 2;      // two truncating divisions
        case ie16g:
        case ie32f: return 2;       // luminance weights differ from the gray weights
        default: return 1;
    }
}

void expectConverted(TIEBitmap& src, TIEBitmap& dst) {
    // Reads both images through GetPixels, so deeper samples are compared as 8-bit colours. For
    // the three gray destinations the wanted colour is first reduced to gray, as the hue cannot
    // survive. One-bit destinations are not suitable here, because dithering changes single pixels
    // too much.
    const TIEPixelFormat df = dst.PixelFormat();
    const bool gray = df == ie8g || df == ie16g || df == ie32f;
    const int tol = tolerance(df);
    for (std::int32_t y = 0; y < src.Height(); ++y)
        for (std::int32_t x = 0; x < src.Width(); ++x) {
            TRGB want = src.GetPixels(x, y);
            if (gray) {
                const std::uint8_t g = IEGrayOf(want);
                want = TRGB{g, g, g};
            }
            const TRGB got = dst.GetPixels(x, y);
            ASSERT_LE(std::abs(got.r - want.r), tol) << x << "," << y;
            ASSERT_LE(std::abs(got.g - want.g), tol) << x << "," << y;
            ASSERT_LE(std::abs(got.b - want.b), tol) << x << "," << y;
        }
}

// Every source and destination format, in memory and in temporary files:
// the pixels convert, the alpha channel comes along, the source stays as it was.
class ConversionMatrix : public ::testing::TestWithParam<bool> {};

TEST_P(ConversionMatrix, EveryPairConvertsKeepsAlphaAndLeavesTheSource) {
    const buffertest::FormulaCMYK formulas;
    // A limit of 0 sends the images to temporary files; 2^40 bytes is far above their size and
    // keeps them in memory.
    const IESize minFile = GetParam() ? 0 : (IESize(1) << 40);
    std::uint32_t seed = 1;
    for (const TIEPixelFormat sf : kFormats)
        for (const TIEPixelFormat df : kFormats) {
            // Equal formats are left out because CopyAndConvertFormat does nothing for them.
            if (sf == df) continue;
            SCOPED_TRACE(std::string(IEPixelFormatName(sf)) + " -> " + IEPixelFormatName(df));
            // A width of 13 ends one-bit rows in the middle of a byte, and a new seed gives each
            // pair its own pixels.
            auto src = sampleImage(sf, 13, 7, seed++, minFile);
            const Snapshot before(*src);
            TIEBitmap dst;
            dst.SetMinFileSize(minFile);
            dst.Allocate(13, 7, df);
            // The seed has already moved on by one. With nine pairs for each source it changes
            // parity from one source to the next, so the one-bit destinations are reached by both
            // dither methods in turn.
            dst.SetDefaultDitherMethod(seed % 2 ? ieOrdered : ieThreshold);
            dst.CopyAndConvertFormat(src.get());
            EXPECT_TRUE(Snapshot(*src) == before) << "source changed";
            // The destination was allocated without being given an alpha channel, so the
            // conversion itself must create one.
            ASSERT_NE(dst.AlphaChannelOpt(), nullptr);
            for (std::int32_t y = 0; y < 7; ++y)
                for (std::int32_t x = 0; x < 13; ++x)
                    ASSERT_EQ(dst.AlphaChannelOpt()->GetPixels_ie8(x, y), src->AlphaChannelOpt()->GetPixels_ie8(x, y));
            if (df != ie1g) expectConverted(*src, dst);

            // The in-place form gives the same pixels.
            if (df != ie1g) {
                TIEBitmap copy(src.get());
                copy.SetDefaultDitherMethod(dst.DefaultDitherMethod());
                copy.SetPixelFormat(df);
                // Below, only the bytes that hold pixels are compared, 13 * 24 / 8 = 39 for 24
                // bits, since padding at the end of a row carries no meaning.
                EXPECT_EQ(copy.PixelFormat(), df);
                for (std::int32_t y = 0; y < 7; ++y)
                    ASSERT_EQ(0, std::memcmp(copy.GetRow(y), dst.GetScanLine(y), static_cast<std::size_t>((13 * IEBitsPerPixelOf(df) + 7) / 8)));
                ASSERT_NE(copy.AlphaChannelOpt(), nullptr);
            }
        }
}

INSTANTIATE_TEST_SUITE_P(Storage, ConversionMatrix, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "File" : "Memory"; });

// Makes a one-pixel image from raw bytes in the layout of the format. The size is rounded up, so a
// one-bit pixel still takes a whole byte.
std::unique_ptr<TIEBitmap> onePixel(TIEPixelFormat f, const void* bytes) {
    auto b = std::make_unique<TIEBitmap>(1, 1, f);
    std::memcpy(b->GetScanLine(0), bytes, static_cast<std::size_t>((IEBitsPerPixelOf(f) + 7) / 8));
    return b;
}

// Converts one pixel and returns its raw bytes as a T. T has to be trivially copyable and exactly
// as large as a pixel of the destination format, because its size decides how much is read from
// the row.
template <typename T>
T convertOne(TIEPixelFormat from, const void* bytes, TIEPixelFormat to) {
    auto src = onePixel(from, bytes);
    TIEBitmap dst(1, 1, to);
    dst.CopyAndConvertFormat(src.get());
    T out{};
    std::memcpy(&out, dst.GetScanLine(0), sizeof out);
    return out;
}

TEST(Conversion, DocumentedPixelValues) {
    const TRGB red = IEMakeRGB(255, 0, 0);
    auto& s = IEGlobalSettings();
    const bool savedProfile = s.UseCMYKProfile();
    // The CMYK values below are those of the formulas, so the profile path is switched off until
    // they are done.
    s.SetUseCMYKProfile(false);
    EXPECT_EQ(convertOne<std::uint8_t>(ie24RGB, &red, ie8g), 53);
    // The 16-bit gray is calculated from the colour and not widened from the 8-bit result, which
    // would be 53 * 257 = 13621.
    EXPECT_EQ(convertOne<std::uint16_t>(ie24RGB, &red, ie16g), 13893);
    const auto cmyk = convertOne<TCMYK>(ie24RGB, &red, ieCMYK);
    EXPECT_EQ(cmyk, (TCMYK{255, 0, 0, 255}));
    EXPECT_EQ(convertOne<TRGB>(ieCMYK, &cmyk, ie24RGB), red);
    s.SetUseCMYKProfile(savedProfile);
    const TRGB black{};
    EXPECT_EQ(convertOne<TCIELab>(ie24RGB, &black, ieCIELab), (TCIELab{0, 0, 0}));
    const TRGB48 red48{65535, 0, 0};
    EXPECT_EQ(convertOne<TRGB>(ie48RGB, &red48, ie24RGB), red);
    EXPECT_EQ(convertOne<std::uint16_t>(ie48RGB, &red48, ie16g), 13893);
    const std::uint8_t v200 = 200;
    EXPECT_EQ(convertOne<std::uint16_t>(ie8g, &v200, ie16g), 200 * 257);
    // The source has no alpha, so the fourth byte is filled with 255.
    EXPECT_EQ(convertOne<TRGBA>(ie8g, &v200, ie32RGB), (TRGBA{200, 200, 200, 255}));
    EXPECT_FLOAT_EQ(convertOne<float>(ie8g, &v200, ie32f), 200.0f / 255.0f);
}

TEST(Conversion, FloatSamplesAreClampedAndNaNIsBlack) {
    const std::array<float, 4> samples{-0.5f, 1.5f, std::numeric_limits<float>::quiet_NaN(), 0.5f};
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const float f = samples[i];
        // Results are cut, not rounded: 0.5 * 255 = 127.5 gives 127 and 0.5 * 65535 = 32767.5
        // gives 32767. Samples below 0 and above 1 stop at the ends of the range.
        const std::array<std::uint8_t, 4> want8{0, 255, 0, 127};
        const std::array<std::uint16_t, 4> want16{0, 65535, 0, 32767};
        EXPECT_EQ(convertOne<std::uint8_t>(ie32f, &f, ie8g), want8[i]) << i;
        EXPECT_EQ(convertOne<std::uint16_t>(ie32f, &f, ie16g), want16[i]) << i;
        EXPECT_EQ(convertOne<TRGB>(ie32f, &f, ie24RGB).g, want8[i]) << i;
        EXPECT_EQ(convertOne<TRGB48>(ie32f, &f, ie48RGB).g, want16[i]) << i;
        // For a palette destination the byte read is the index, which here equals the 8-bit gray
        // level.
        EXPECT_EQ(convertOne<std::uint8_t>(ie32f, &f, ie8p), want8[i]) << i;
    }
}

TEST(Conversion, OneBitToPaletteUsesBlackAndWhiteEntries) {
    TIEBitmap src(9, 1, ie1g);
    // 0xA0 sets pixels 0 and 2, and 0x80 in the second byte sets pixel 8, so the row also covers
    // the step from one byte to the next.
    src.GetScanLine(0)[0] = 0xA0;
    src.GetScanLine(0)[1] = 0x80;
    TIEBitmap dst(9, 1, ie8p);
    dst.CopyAndConvertFormat(&src);
    EXPECT_EQ(dst.GetPalette(0), IEMakeRGB(0, 0, 0));
    EXPECT_EQ(dst.GetPalette(1), IEMakeRGB(255, 255, 255));
    const std::uint8_t* row = dst.GetScanLine(0);
    EXPECT_EQ(std::vector<std::uint8_t>(row, row + 9), (std::vector<std::uint8_t>{1, 0, 1, 0, 0, 0, 0, 0, 1}));
}

TEST(Conversion, GrayStretchOfTheDestinationAppliesOnceAndResets) {
    TIEBitmap src(4, 1, ie8g);
    const std::array<std::uint8_t, 4> v{20, 50, 75, 120};
    std::memcpy(src.GetScanLine(0), v.data(), 4);
    TIEBitmap dst(4, 1, ie24RGB);
    // The range 50 to 100 is stretched over 0 to 255: 75 becomes 25 * 255 / 50 = 127.5, cut to
    // 127, while 20 and 120 fall outside and stop at 0 and 255.
    dst.SetBlackValue(50);
    dst.SetWhiteValue(100);
    dst.CopyAndConvertFormat(&src);
    EXPECT_EQ(dst.GetPixels(0, 0).r, 0);
    EXPECT_EQ(dst.GetPixels(1, 0).r, 0);
    EXPECT_EQ(dst.GetPixels(2, 0).r, 127);
    EXPECT_EQ(dst.GetPixels(3, 0).r, 255);
    // The range is cleared once it has been applied to the pixels; if it stayed, later use of the
    // bitmap could stretch them a second time.
    EXPECT_EQ(dst.BlackValue(), 0);
    EXPECT_EQ(dst.WhiteValue(), 0);
    // The source's own range applies when the destination has none, and
    // the source keeps it.
    src.SetBlackValue(50);
    src.SetWhiteValue(100);
    TIEBitmap dst2(4, 1, ie24RGB);
    dst2.CopyAndConvertFormat(&src);
    EXPECT_EQ(dst2.GetPixels(2, 0).r, 127);
    EXPECT_EQ(src.WhiteValue(), 100);
    // In place the bitmap is its own destination: stretched, then reset.
    src.SetPixelFormat(ie24RGB);
    EXPECT_EQ(src.GetPixels(2, 0).r, 127);
    // Unlike the copy above, which left the source's range alone, the in-place form clears it.
    EXPECT_EQ(src.WhiteValue(), 0);
}

TEST(Conversion, OneBitToLabGoesThroughTwentyFourBits) {
    TIEBitmap src(10, 3, ie1g);
    // Each row gets its own pattern, so rows that were swapped or repeated would show.
    for (std::int32_t y = 0; y < 3; ++y) src.GetScanLine(y)[0] = static_cast<std::uint8_t>(0x5A + y);
    TIEBitmap direct(10, 3, ieCIELab), rgb(10, 3, ie24RGB), twoStep(10, 3, ieCIELab);
    direct.CopyAndConvertFormat(&src);
    rgb.CopyAndConvertFormat(&src);
    twoStep.CopyAndConvertFormat(&rgb);
    // Ten pixels of three bytes make the 30 bytes compared in each row.
    for (std::int32_t y = 0; y < 3; ++y) EXPECT_EQ(0, std::memcmp(direct.GetScanLine(y), twoStep.GetScanLine(y), 30));
}

TEST(Conversion, SixteenBitSourceSurvivesConversionToCMYK) {
    const buffertest::FormulaCMYK formulas;
    TIEBitmap src(3, 1, ie16g);
    const std::array<std::uint16_t, 3> w{0x1234, 0xFFFF, 0x0001};
    std::memcpy(src.GetScanLine(0), w.data(), 6);
    TIEBitmap dst(3, 1, ieCMYK);
    dst.CopyAndConvertFormat(&src);
    EXPECT_EQ(src.PixelFormat(), ie16g);
    // The source must keep both its format and its full 16-bit samples, even though the CMYK
    // result carries only eight bits: 0x1234 reads back as 0x12.
    EXPECT_EQ(0, std::memcmp(src.GetScanLine(0), w.data(), 6));
    EXPECT_EQ(dst.GetPixels(0, 0).r, 0x12);
}

TEST(Conversion, OrderedDitherOfMidGray) {
    TIEBitmap src(2, 2, ie24RGB);
    src.Fill(static_cast<double>(IEMakeColor(128, 128, 128)));
    TIEBitmap dst(2, 2, ie1g);
    dst.SetDefaultDitherMethod(ieOrdered);
    dst.CopyAndConvertFormat(&src);
    // The source is one flat gray, so a plain threshold would give four equal pixels. The ordered
    // pattern depends on position and sets one diagonal, half of the pixels.
    EXPECT_TRUE(dst.GetPixels_ie1g(0, 0));
    EXPECT_FALSE(dst.GetPixels_ie1g(1, 0));
    EXPECT_FALSE(dst.GetPixels_ie1g(0, 1));
    EXPECT_TRUE(dst.GetPixels_ie1g(1, 1));
}

TEST(Conversion, ThresholdToOneBitUsesTheAverageGray) {
    // Every row half black, half white: average 127, threshold 127.
    TIEBitmap src(8, 3, ie8g);
    // Only the right half is written; the left half relies on a new image starting at zero. The
    // white pixels then fill the low four bits, 0x0F.
    for (std::int32_t y = 0; y < 3; ++y) std::memset(src.GetScanLine(y) + 4, 255, 4);
    TIEBitmap dst(8, 3, ie1g);
    dst.SetDefaultDitherMethod(ieThreshold);
    dst.CopyAndConvertFormat(&src);
    for (std::int32_t y = 0; y < 3; ++y) EXPECT_EQ(dst.GetScanLine(y)[0], 0x0F);
}

TEST(Conversion, TwentyFourBitToPaletteQuantises) {
    TIEBitmap src(20, 10, ie24RGB);
    for (std::int32_t y = 0; y < 10; ++y)
        for (std::int32_t x = 0; x < 20; ++x)
            src.SetPixels_ie24RGB(x, y, IEMakeRGB(static_cast<std::uint8_t>(x * 12), static_cast<std::uint8_t>(y * 25), 7));
    // The source has 20 * 10 = 200 different colours, since 19 * 12 = 228 and 9 * 25 = 225 stay
    // within a byte. They fit into 256 entries, so each colour must come back exactly.
    TIEBitmap exact(20, 10, ie8p);
    exact.CopyAndConvertFormat(&src);
    for (std::int32_t y = 0; y < 10; ++y)
        for (std::int32_t x = 0; x < 20; ++x) ASSERT_EQ(exact.GetPixels(x, y), src.GetPixels(x, y));
    // 200 colours into 16: indices inside the palette.
    TIEBitmap reduced(20, 10, ie8p);
    // Has to be set before the conversion, which takes it as the largest number of colours it may
    // use.
    reduced.SetPaletteUsed(16);
    reduced.CopyAndConvertFormat(&src);
    for (std::int32_t y = 0; y < 10; ++y)
        for (std::int32_t x = 0; x < 20; ++x) ASSERT_LT(reduced.GetPixels_ie8(x, y), 16);
}

TEST(Conversion, MismatchedSizesAndEqualFormatsCopyNothing) {
    TIEBitmap src(3, 3, ie8g), dst(4, 3, ie24RGB), same(3, 3, ie8g);
    src.Fill(200);
    dst.Fill(0);
    same.Fill(1);
    // The widths differ, 4 against 3, so the destination keeps its black. The next call has equal
    // sizes but also equal formats, and it likewise copies nothing.
    dst.CopyAndConvertFormat(&src);
    same.CopyAndConvertFormat(&src);
    EXPECT_EQ(dst.GetPixels(0, 0).r, 0);
    EXPECT_EQ(same.GetPixels_ie8(0, 0), 1);
}

TEST(Conversion, CheckFormatPicksTheFirstAllowedCandidate) {
    struct Case {
        TIEPixelFormat from;
        TIEPixelFormatSet allowed;
        bool autoConvert;
        bool result;
        TIEPixelFormat after;
    };
    // The choice depends on the source: from the same pair, one-bit takes ie8g while Lab takes
    // ie24RGB. An empty set accepts any format, and one already allowed is left alone. Without
    // autoConvert a format outside the set gives false and no change. A set holding just ienull
    // succeeds and leaves the bitmap with that format.
    for (const Case& c : {Case{ie1g, {ie24RGB, ie8g}, true, true, ie8g}, Case{ieCIELab, {ie24RGB, ie8g}, true, true, ie24RGB},
                          Case{ieCIELab, {}, true, true, ieCIELab}, Case{ie8g, {ie24RGB}, false, false, ie8g},
                          Case{ie24RGB, {ie32RGB, ie1g}, true, true, ie32RGB}, Case{ie8g, {ie8g}, true, true, ie8g},
                          Case{ie24RGB, {ienull}, true, true, ienull}}) {
        TIEBitmap b(2, 2, c.from);
        EXPECT_EQ(b.CheckFormat(c.allowed, c.autoConvert), c.result) << IEPixelFormatName(c.from);
        EXPECT_EQ(b.PixelFormat(), c.after) << IEPixelFormatName(c.from);
    }
}

}  // namespace
}  // namespace ie
