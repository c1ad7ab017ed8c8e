/*
 * Checks row-level pixel conversions and histogram thresholds on small arrays, without a bitmap
 * object. Each test builds a raw row or a 256-level histogram, hands it to one core and compares
 * the outcome with worked values or a per-pixel formula. The row cores get bare pointers and a
 * pixel count, so the caller must provide buffers that hold the whole row. The tests share no
 * state and can run in any order.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <utility>
#include <vector>

#include "image/proc/ierowcores.h"

namespace ie {
namespace {

// Widths 1 to 17 cover part of a byte, whole bytes and a single bit in the third byte. The
// leftmost pixel is the high bit: x = 9 reads byte 1 with mask 0x40, and 0x3C has that bit clear,
// so it is black.
TEST(RowCores, OneBitRowsExpandForEveryWidth) {
    const std::array<std::uint8_t, 3> bits{0xA5, 0x3C, 0x80};
    for (std::int32_t w = 1; w <= 17; ++w) {
        // One extra element holds a marker colour that must survive the call.
        std::vector<TRGB> out(static_cast<std::size_t>(w) + 1, TRGB{7, 7, 7});
        IEExpand1BitRowTo24(bits.data(), out.data(), w);
        for (std::int32_t x = 0; x < w; ++x) {
            const std::uint8_t v = (bits[static_cast<std::size_t>(x / 8)] & (0x80 >> (x % 8))) ? 255 : 0;
            EXPECT_EQ(out[static_cast<std::size_t>(x)], (TRGB{v, v, v})) << "w " << w << " x " << x;
        }
        EXPECT_EQ(out.back(), (TRGB{7, 7, 7})) << "wrote past the row, w " << w;
    }
}

TEST(RowCores, GrayStretchHoldsAndMapsTheRange) {
    const std::array<std::uint8_t, 5> row{0, 50, 75, 100, 255};
    std::array<TRGB, 5> out{};
    IEGray8RowTo24(row.data(), out.data(), 5, TIEGrayStretch{50, 100});
    // Level 75 maps to (75 - 50) * 255 / 50 = 127.5, cut to 127. Levels outside 50 to 100 are held
    // at 0 or 255 instead of wrapping.
    const std::array<std::uint8_t, 5> expect{0, 0, 127, 255, 255};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(out[i].g, expect[i]) << i;
    IEGray8RowTo24(row.data(), out.data(), 5, TIEGrayStretch{});
    EXPECT_EQ(out[2], (TRGB{75, 75, 75}));

    const std::array<std::uint16_t, 3> words{0x1234, 1000, 3000};
    std::array<TRGB, 3> out16{};
    // Without a stretch a 16-bit level keeps its high byte, so 0x1234 becomes 0x12.
    IEGray16RowTo24(words.data(), out16.data(), 3, TIEGrayStretch{});
    EXPECT_EQ(out16[0].r, 0x12);
    IEGray16RowTo24(words.data(), out16.data(), 3, TIEGrayStretch{1000, 3000});
    EXPECT_EQ(out16[1].r, 0);
    EXPECT_EQ(out16[2].r, 255);
}

TEST(RowCores, OrderedDitherSetsPixelsAboveTheMatrix) {
    const TIEGrayWeights w;
    // Gray 128 has level 32: set exactly where the matrix entry is below 32.
    std::vector<TRGB> row(8, TRGB{128, 128, 128});
    int set = 0;
    for (std::int32_t y = 0; y < 8; ++y) {
        // The byte starts with mixed bits, so the core has to clear pixels as well as set them.
        std::uint8_t bits = 0x55;
        IEOrderedDitherRow24(row.data(), &bits, 8, y, w);
        for (int x = 0; x < 8; ++x) {
            const bool on = bits & (0x80 >> x);
            EXPECT_EQ(on, IEOrderedDitherMatrix[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)] < 32);
            set += on;
        }
    }
    EXPECT_EQ(set, 32);
    // Near white is always white; (250, 255, 255) is level 63 and dithers.
    std::array<TRGB, 8> bright{};
    bright.fill(TRGB{251, 251, 251});
    // One channel at 250 takes the pixel out of the near-white case although the other two are
    // 255.
    bright[7] = IEMakeRGB(250, 255, 255);
    std::uint8_t bits = 0;
    IEOrderedDitherRow24(bright.data(), &bits, 8, 0, w);
    EXPECT_EQ(bits, 0xFE);  // the entry of (7, 0) is 63, and 63 is not above it
}

TEST(RowCores, PixelsOfEveryFormatReadAsColours) {
    const std::array<TRGB, 2> palette{IEMakeRGB(1, 2, 3), IEMakeRGB(4, 5, 6)};
    std::array<std::uint8_t, 16> row{};
    // The row is captured by reference, so each rewrite below is seen by the next call.
    auto at = [&](TIEPixelFormat f, std::int32_t x) { return IERowPixelToRGB(row.data(), f, x, palette); };

    row[0] = 0x40;
    EXPECT_EQ(at(ie1g, 1), IEMakeRGB(255, 255, 255));
    EXPECT_EQ(at(ie1g, 0), IEMakeRGB(0, 0, 0));
    row[1] = 1;
    EXPECT_EQ(at(ie8p, 1), palette[1]);
    row[1] = 9;
    EXPECT_EQ(at(ie8p, 1), IEMakeRGB(0, 0, 0));  // index past the palette
    EXPECT_EQ(at(ie8g, 1), IEMakeRGB(9, 9, 9));
    // Assigning a short list also zeroes the rest of the 16 bytes. Pixel 1 is bytes 2 and 3, low
    // byte first, which makes 0x1234.
    row = {0x00, 0x00, 0x34, 0x12};
    EXPECT_EQ(at(ie16g, 1), IEMakeRGB(0x12, 0x12, 0x12));
    row = {0, 0, 0, 30, 20, 10};
    EXPECT_EQ(at(ie24RGB, 1), IEMakeRGB(10, 20, 30));
    // 0.5 gives 127.5, cut to 127. Values outside 0 to 1 are held at the ends, and NaN must come
    // out black.
    const std::array<float, 4> floats{0.5f, 2.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()};
    std::memcpy(row.data(), floats.data(), 16);
    EXPECT_EQ(at(ie32f, 0), IEMakeRGB(127, 127, 127));
    EXPECT_EQ(at(ie32f, 1), IEMakeRGB(255, 255, 255));
    EXPECT_EQ(at(ie32f, 2), IEMakeRGB(0, 0, 0));
    EXPECT_EQ(at(ie32f, 3), IEMakeRGB(0, 0, 0));
    // The words are 0xFF00, 0x8000 and 0x1234 in the order red, green, blue, unlike the 8-bit
    // colour rows, which store blue first.
    row = {0, 0xFF, 0x00, 0x80, 0x34, 0x12};
    EXPECT_EQ(at(ie48RGB, 0), IEMakeRGB(0xFF, 0x80, 0x12));
    row = {0, 0, 0, 0, 30, 20, 10, 99};
    EXPECT_EQ(at(ie32RGB, 1), IEMakeRGB(10, 20, 30));
    row = {255, 0, 0, 255};
    EXPECT_EQ(at(ieCMYK, 0), IECMYKToRGB(TCMYK{255, 0, 0, 255}));
    EXPECT_EQ(at(ienull, 0), IEMakeRGB(0, 0, 0));
}

TEST(RowCores, ThresholdAndClampAdd) {
    const TIEGrayWeights w;
    // The threshold is inclusive: a gray equal to it sets the bit.
    EXPECT_FALSE(IEThresholdPixelToBit(IEMakeRGB(126, 126, 126), 127, w));
    EXPECT_TRUE(IEThresholdPixelToBit(IEMakeRGB(127, 127, 127), 127, w));
    std::uint8_t c = 250;
    IEClampAdd(c, 10);
    EXPECT_EQ(c, 255);
    // The amount is wider than a byte, so 255 - 300 = -45 is held at 0.
    IEClampAdd(c, -300);
    EXPECT_EQ(c, 0);
}

TEST(RowCores, TwoToneThresholdSplitsTheMainTones) {
    const auto hist = [](std::initializer_list<std::pair<int, std::uint64_t>> levels) {
        std::array<std::uint64_t, 256> h{};
        for (const auto& [level, count] : levels) h[static_cast<std::size_t>(level)] += count;
        return h;
    };
    struct Case {
        const char* what;
        std::array<std::uint64_t, 256> h;
        std::int32_t low, high;  // the threshold lies in [low, high]
    };
    // The bounds count a level equal to the threshold as light. With a tint at 224, any threshold
    // from 1 to 224 leaves 0 dark and the tint light; in the dark scan, 51 to 235 parts 50 from
    // 235.
    const Case cases[] = {
        // Black and white split in the middle of the gap between them.
        {"black and white", hist({{0, 10}, {255, 10}}), 128, 128},
        {"black and white, mostly white", hist({{0, 1}, {255, 1000}}), 128, 128},
        // Text on a light tint on paper: the tint sides with the paper.
        {"text on a tint", hist({{0, 5}, {224, 10}, {255, 85}}), 1, 224},
        {"little text on a wide tint", hist({{0, 1}, {224, 30}, {255, 69}}), 1, 224},
        // A dark scan with light text: the text's side from the background's.
        {"dark scan", hist({{30, 40}, {40, 40}, {50, 10}, {235, 8}, {245, 2}}), 51, 235},
        // One tone, or none: the middle of the scale.
        {"one light tone", hist({{200, 99}}), 128, 128},
        {"one dark tone", hist({{20, 99}}), 128, 128},
        {"nothing", hist({}), 128, 128},
    };
    for (const Case& c : cases) {
        const std::int32_t t = IEOtsuThreshold(c.h);
        EXPECT_GE(t, c.low) << c.what;
        EXPECT_LE(t, c.high) << c.what;
    }
    // A flat histogram splits in the middle.
    std::array<std::uint64_t, 256> flat{};
    flat.fill(7);
    EXPECT_EQ(IEOtsuThreshold(flat), 128);
}

TEST(RowCores, MaximumEntropyThreshold) {
    std::array<std::uint64_t, 256> h{};
    for (int i = 20; i < 40; ++i) h[static_cast<std::size_t>(i)] = 50;
    for (int i = 180; i < 220; ++i) h[static_cast<std::size_t>(i)] = 30;
    const std::int32_t t = IEMaxEntropyThreshold(h);
    // The threshold must clear the whole dark block, which ends at 39, but may fall inside the
    // light one.
    EXPECT_GT(t, 39);
    EXPECT_LT(t, 220);
    // A flat histogram splits in the middle.
    std::array<std::uint64_t, 256> flat{};
    flat.fill(7);
    EXPECT_EQ(IEMaxEntropyThreshold(flat), 128);
    // At most two levels never score above 0.
    std::array<std::uint64_t, 256> two{};
    two[0] = 10;
    two[255] = 10;
    // With one level on each side of a split both entropies are 0, so no split wins and -2 comes
    // back. It is not a gray level, so callers must test for it; IEOtsuThreshold answers 128 for
    // such input.
    EXPECT_EQ(IEMaxEntropyThreshold(two), -2);
    EXPECT_EQ(IEMaxEntropyThreshold(std::array<std::uint64_t, 256>{}), -2);
}

}  // namespace
}  // namespace ie
