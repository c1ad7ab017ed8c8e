// The imaging component's scaler: exact values of each mode on small rows
// (core), the formats it keeps or turns into 24-bit, the alpha channel and
// progress through the engine's resampler, and that switching the component
// off for files leaves the scaler working.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iesettings.h"
#include "image/proc/ieresample.h"
#include "platform/wic/iewicscaler.h"
#include "tests/buffer/bitmap_helpers.h"

using namespace ie;
using ie::buffertest::AllRowBytes;
using ie::buffertest::FillPattern;

namespace {

// One row of samples scaled to dW x 1 by the core.
template <typename T>
std::vector<T> ScaleLine(const std::vector<T>& in, std::int32_t dW, wic::TScaleMode mode) {
    // Source and destination are one row high, so the row callbacks ignore their index. The layout
    // is one channel of 8 or 16 bits, after the size of T.
    std::vector<T> out(static_cast<std::size_t>(dW));
    const auto* src = reinterpret_cast<const std::uint8_t*>(in.data());
    wic::ScaleRows({1, 8 * static_cast<std::int32_t>(sizeof(T))}, static_cast<std::int32_t>(in.size()), 1,
                   [&](std::int32_t) { return src; }, dW, 1,
                   [&](std::int32_t) { return reinterpret_cast<std::uint8_t*>(out.data()); }, mode);
    return out;
}

TEST(WICScalerCore, ModesOnSmallRows) {
    using M = wic::TScaleMode;
    // Linear puts the four centres at -0.25, 0.25, 0.75 and 1.25, which gives 0, 63.75, 191.25 and
    // 255 before rounding. Reducing six to two weighs the first four samples 2/3, 1, 2/3 and 1/3;
    // their sum 60 over 8/3 is 22.5. Fant shares the middle sample of three: (0 + 90 / 2) / 1.5 =
    // 30.
    struct Case {
        std::vector<std::uint8_t> in;
        std::int32_t dW;
        M mode;
        std::vector<std::uint8_t> want;
    } cases[] = {
        {{0, 255}, 4, M::Linear, {0, 64, 191, 255}},           // centre-aligned, ends held
        {{10, 20, 30, 40, 50, 60}, 2, M::Linear, {22, 48}},     // widened triangle; 22.5, 47.5 to even
        {{0, 90, 180}, 2, M::Fant, {30, 150}},                  // half a pixel shared
        {{10, 20, 30, 41}, 1, M::Fant, {25}},                   // the whole row averaged
        {{1, 2, 3, 4, 5, 6}, 2, M::NearestNeighbor, {2, 5}},    // Trunc((i + 0.5) * 3)
        {{1, 2, 3}, 7, M::NearestNeighbor, {1, 1, 2, 2, 2, 3, 3}},
    };
    for (const Case& c : cases) EXPECT_EQ(ScaleLine(c.in, c.dW, c.mode), c.want) << c.in.size() << "->" << c.dW;
    // 16-bit samples, and a half rounded to even.
    EXPECT_EQ(ScaleLine<std::uint16_t>({0, 65535}, 1, M::Fant), std::vector<std::uint16_t>{32768});
    // The mean 1.5 goes to 2, and 32767.5 above goes to 32768. Rounding halves up would give the
    // same two values; it is 22.5 becoming 22 in the table that tells the two rules apart.
    EXPECT_EQ(ScaleLine<std::uint16_t>({1, 2}, 1, M::Fant), std::vector<std::uint16_t>{2});
}

TEST(WICScalerCore, ColumnsFirstWhenTheyGrowMore) {
    // Rows 0 and 255 across two columns; widened four times, heightened
    // twice: every destination row is flat at the linear value of its row.
    const std::uint8_t rows[2][2] = {{0, 0}, {255, 255}};
    std::uint8_t out[4][8];
    wic::ScaleRows({1, 8}, 2, 2, [&](std::int32_t y) { return rows[y]; }, 8, 4,
                   [&](std::int32_t y) { return out[y]; }, wic::TScaleMode::Linear);
    // The same values as a row of 0 and 255 widened to four, since the heights go from two to four
    // in the same way. Whichever direction is scaled first, the flat rows must stay flat.
    const std::uint8_t want[4] = {0, 64, 191, 255};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(out[y][x], want[y]) << x << "," << y;
}

TEST(WICScalerCore, CubicOvershootIsClampedNotWrapped) {
    // Both a rising and a falling edge are run, so that the curve swings past 0 and past 255 on
    // either side of the step. A wrapped value would jump to the other end of the range and break
    // the steady rise or fall checked below.
    for (const auto& [lo, hi] : {std::pair<std::uint8_t, std::uint8_t>{0, 255}, {255, 0}}) {
        const auto out = ScaleLine<std::uint8_t>({lo, lo, lo, hi, hi, hi}, 17, wic::TScaleMode::Cubic);
        for (std::size_t i = 1; i < out.size(); ++i)
            EXPECT_TRUE(lo < hi ? out[i] >= out[i - 1] : out[i] <= out[i - 1]) << "at " << i;
        EXPECT_EQ(out.front(), lo);
        EXPECT_EQ(out.back(), hi);
    }
}

TEST(WICScalerCore, OneBitRowsAreSampledBitByBit) {
    // 13 pixels, every third one set, doubled and reduced by three.
    std::vector<std::uint8_t> row(2, 0);
    // The leftmost pixel is the highest bit of its byte. Pixels 0, 3, 6, 9 and 12 are set, so the
    // two bytes are 0x92 and 0x48.
    for (int x = 0; x < 13; x += 3) row[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
    for (std::int32_t dW : {26, 4}) {
        // The output starts as 0xAA rather than zero, so bits the scaler leaves unwritten show up,
        // in the pixels as well as in the padding.
        std::vector<std::uint8_t> out((static_cast<std::size_t>(dW) + 7) / 8, 0xAA);
        wic::ScaleRows({1, 1}, 13, 1, [&](std::int32_t) { return row.data(); }, dW, 1,
                       [&](std::int32_t) { return out.data(); }, wic::TScaleMode::Cubic);
        for (std::int32_t x = 0; x < dW; ++x) {
            // Cubic is asked for, yet each bit is expected to be a plain copy of the source pixel
            // under its centre. For a width of 4 those are pixels 1, 4, 8 and 11; none is a
            // multiple of three, so all four bits must be clear.
            const std::int32_t s = static_cast<std::int32_t>((x + 0.5) * 13 / dW);
            EXPECT_EQ((out[x >> 3] >> (7 - (x & 7))) & 1, s % 3 == 0 ? 1 : 0) << dW << " at " << x;
        }
        // A width of 26 uses two bits of its last byte, so the mask is 0x3F; a width of 4 gives
        // 0x0F.
        if (dW % 8 != 0) {
            EXPECT_EQ(out.back() & (0xFF >> (dW % 8)), 0) << "padding bits of " << dW;
        }
    }
}

TEST(WICScalerCore, RejectsLayoutsItCannotRead) {
    // Both callbacks give null rows, so the layout has to be refused before a row is touched.
    auto none = [](std::int32_t) -> const std::uint8_t* { return nullptr; };
    auto sink = [](std::int32_t) -> std::uint8_t* { return nullptr; };
    // Refused are 1-bit samples in three channels, 4-bit samples, five channels and no channel at
    // all.
    for (wic::TScaleLayout l : {wic::TScaleLayout{3, 1}, {1, 4}, {5, 8}, {0, 16}})
        EXPECT_THROW(wic::ScaleRows(l, 2, 2, none, 1, 1, sink, wic::TScaleMode::Linear), std::invalid_argument);
    EXPECT_EQ(wic::ScaleModeFromNumber(3), wic::TScaleMode::Fant);
    EXPECT_EQ(wic::ScaleModeFromNumber(4), wic::TScaleMode::NearestNeighbor);
}

TEST(WICResample, FormatsKeptOrTurnedInto24Bit) {
    const struct {
        TIEPixelFormat in, out;
    } cases[] = {{ie1g, ie1g},       {ie8p, ie8p},       {ie8g, ie8g},          {ie16g, ie16g},
                 {ie24RGB, ie24RGB}, {ie48RGB, ie48RGB}, {ieCMYK, ieCMYK},      {ie32RGB, ie24RGB},
                 {ie32f, ie24RGB},   {ieCIELab, ie24RGB}};
    for (const auto& c : cases) {
        for (TResampleFilter f : {rfWICNearestNeighbor, rfWICCubic}) {
            TIEBitmap src(9, 7, c.in);
            FillPattern(src, 3);
            // Narrower but taller than the source, so one call both reduces and enlarges. The
            // destination gives the size, but its format is only a start: the call may change it,
            // as for ie32RGB.
            TIEBitmap dst(5, 11, c.in);
            IEResampleBitmap(src, dst, f);
            EXPECT_EQ(dst.PixelFormat(), c.out) << IEPixelFormatName(c.in) << " filter " << static_cast<int>(f);
            EXPECT_EQ(dst.Width(), 5);
            EXPECT_EQ(dst.Height(), 11);
        }
    }
}

TEST(WICResample, PaletteImagesAreSampledWithTheirPalette) {
    TIEBitmap src(6, 4, ie8p);
    FillPattern(src, 5);
    src.SetPaletteUsed(256);
    // The initialiser runs blue, green, red: entry i has red i and green 255 - i, which the checks
    // on entry 40 read back as 40 and 215.
    for (std::int32_t i = 0; i < 256; ++i)
        src.SetPalette(i, TRGB{7, static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i)});
    TIEBitmap cubic(3, 2, ie8p), nearest(3, 2, ie8p);
    IEWICResample(src, cubic, nullptr, rfWICCubic);
    IEWICResample(src, nearest, nullptr, rfWICNearestNeighbor);
    // Samples here are palette indices, and a blend of two indices would name an unrelated colour,
    // so cubic has to give the same bytes as nearest.
    EXPECT_EQ(AllRowBytes(cubic), AllRowBytes(nearest));
    // Destination pixel (2, 1) has its centre at 2.5 * 2 = 5 and 1.5 * 2 = 3 in the source, hence
    // row 3, column 5.
    EXPECT_EQ(cubic.GetScanLine(1)[2], src.GetScanLine(3)[5]);
    EXPECT_EQ(cubic.GetPalette(40).r, 40);
    EXPECT_EQ(cubic.GetPalette(40).g, 215);
}

TEST(WICResample, OtherFiltersSampleAndAlphaFollowsThroughTheResampler) {
    TIEBitmap src(12, 9, ie24RGB);
    FillPattern(src, 9);
    TIEBitmap viaOther(4, 3, ie24RGB), sampled(4, 3, ie24RGB);
    // A filter that is not one of the component's own is expected to fall back to nearest
    // sampling.
    IEWICResample(src, viaOther, nullptr, rfLanczos3);
    IEWICResample(src, sampled, nullptr, rfWICNearestNeighbor);
    EXPECT_EQ(AllRowBytes(viaOther), AllRowBytes(sampled));

    // The scaler itself gives no alpha; the resampler scales Src's alpha
    // apart with the same filter.
    TIEBitmap alone(4, 3, ie24RGB);
    IEWICResample(src, alone, src.AlphaChannel(), rfWICCubic);
    EXPECT_FALSE(alone.HasAlphaChannel());
    TIEBitmap withAlpha(4, 3, ie24RGB);
    FillPattern(*src.AlphaChannel(), 11);
    IEResampleBitmap(src, withAlpha, rfWICCubic);
    EXPECT_EQ(AllRowBytes(withAlpha), AllRowBytes(alone));
    ASSERT_TRUE(withAlpha.HasAlphaChannel());
    // The expected alpha is the source's alpha plane scaled by itself as an ordinary gray image.
    // The ASSERT above keeps the comparison from following a missing channel.
    TIEBitmap plane(4, 3, ie8g);
    IEWICResample(*src.AlphaChannel(), plane, nullptr, rfWICCubic);
    EXPECT_EQ(AllRowBytes(*withAlpha.AlphaChannel()), AllRowBytes(plane));
}

bool Absent() { return false; }

TEST(WICResample, WorksWithTheComponentSwitchedOffAndReportsProgress) {
    TIEDirozIzGlobalSettings& s = IEGlobalSettings();
    const TIEWICAvailableFunc saved = s.WICAvailableFunc();
    s.SetWICAvailableFunc(&Absent);
    // Puts the setting back from a destructor, because the ASSERT below returns from the test on
    // failure and later tests in the same program would otherwise run with the component off.
    struct Restore {
        TIEDirozIzGlobalSettings& s;
        TIEWICAvailableFunc f;
        ~Restore() { s.SetWICAvailableFunc(f); }
    } restore{s, saved};
    TIEBitmap src(10, 10, ie8g), dst(5, 400, ie8g);
    FillPattern(src, 2);
    std::vector<std::int32_t> seen;
    int sender = 0;
    // The callback must receive the sender's address unchanged. The destination has 400 rows but
    // exactly 100 reports are expected, 0 to 99 in order, so a percentage is neither repeated nor
    // skipped and 100 itself is not sent.
    IEResampleBitmap(src, dst, rfWICFant, [&](void* who, std::int32_t per) {
        EXPECT_EQ(who, &sender);
        seen.push_back(per);
    }, &sender);
    ASSERT_EQ(seen.size(), 100u);
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], static_cast<std::int32_t>(i));
}

}  // namespace
