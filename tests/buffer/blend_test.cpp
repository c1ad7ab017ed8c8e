/*
 * Checks IEBlendPixel, which combines a source and a destination pixel and leaves the result in
 * the destination. Operations that treat channels alike are tested with gray pixels through one();
 * those that look at the whole pixel or at the row number get coloured pixels. A last test
 * converts each operation to its name and back.
 */
#include <gtest/gtest.h>

#include "image/buffer/ieblend.h"
#include "image/buffer/iecolor.h"

namespace ie {
namespace {

// Gray in gives gray out for the per-channel operations, so reading red alone is enough.
std::uint8_t one(TIERenderOperation op, int s, int d, std::int32_t row = 0) {
    TRGB src{std::uint8_t(s), std::uint8_t(s), std::uint8_t(s)}, dst{std::uint8_t(d), std::uint8_t(d), std::uint8_t(d)};
    IEBlendPixel(&src, &dst, op, row);
    return dst.r;
}

TEST(Blend, PerChannelOperationsAtTheirEdges) {
    struct Case {
        TIERenderOperation op;
        int s, d, want;
    };
    // These inputs sit where the arithmetic clamps, rounds or would divide by zero. Add stops at
    // 255 for 200 + 100, and ielDiv with source 0 returns the destination. Products fit a division
    // by 256: ielMul gives 128 * 200 / 256 = 100, and ielExclusion gives 510 - 65025 / 128 = 2
    // rather than 0.
    const Case cases[] = {
        {ielAdd, 200, 100, 255},        {ielSubtractive, 100, 100, 0}, {ielSub, 30, 200, 170},
        {ielDiv, 0, 77, 77},            {ielColorEdge, 255, 3, 255},    {ielColorBurn, 0, 200, 0},
        {ielScreen, 0, 123, 123},       {ielScreen, 255, 9, 255},       {ielInterpolation, 255, 255, 255},
        {ielInterpolation, 0, 0, 0},    {ielInterpolation, 128, 0, 64}, {ielMul, 128, 200, 100},
        {ielStamp, 10, 10, 0},          {ielStamp, 200, 200, 255},      {ielExclusion, 255, 255, 2},
        {ielOverlay, 255, 127, 253},    {ielHardLight, 127, 255, 253},  {ielReflect, 254, 16, 255},
        {ielFreeze, 1, 254, 254},       {ielSoftLight, 255, 255, 255},  {ielXFader, 0, 0, 0},
        {ielNegation, 200, 200, 110},   {ielAverage, 255, 0, 127},      {ielMAX, 3, 9, 9},
    };
    for (const Case& c : cases)
        EXPECT_EQ(one(c.op, c.s, c.d), c.want) << IERenderOperationName(c.op) << " s=" << c.s << " d=" << c.d;
}

TEST(Blend, WholePixelOperations) {
    const TRGB src = IEMakeRGB(10, 20, 30), dst = IEMakeRGB(200, 150, 100);
    TRGB d = dst;
    IEBlendPixel(&src, &d, ielGreen, 0);
    EXPECT_TRUE(IEEqualRGB(d, IEMakeRGB(200, 20, 100)));

    d = dst;
    // The last argument is the row: even row 4 takes the source, odd row 5 keeps the destination.
    IEBlendPixel(&src, &d, ielStereoEven, 4);
    EXPECT_TRUE(IEEqualRGB(d, src));
    d = dst;
    IEBlendPixel(&src, &d, ielStereoEven, 5);
    EXPECT_TRUE(IEEqualRGB(d, dst));

    const TRGB white = IEMakeRGB(255, 255, 255);
    d = white;
    IEBlendPixel(&white, &d, ielStereoBW, 0);
    EXPECT_TRUE(IEEqualRGB(d, white));

    // A gray source has hue 0: the result is the destination's saturation
    // and lightness at hue 0 (a red of the same lightness here).
    const TRGB graySrc = IEMakeRGB(90, 90, 90);
    d = IEMakeRGB(0, 0, 255);
    IEBlendPixel(&graySrc, &d, ielHue, 0);
    EXPECT_TRUE(IEEqualRGB(d, IEMakeRGB(255, 0, 0)));

    d = dst;
    IEBlendPixel(&src, &d, static_cast<TIERenderOperation>(44), 0);
    EXPECT_TRUE(IEEqualRGB(d, dst));
}

TEST(Blend, NamesRoundTrip) {
    // Getting the same index back also proves that no two operations share a name.
    for (int i = 0; i < IERenderOperationCount; ++i) {
        TIERenderOperation op{};
        ASSERT_TRUE(IERenderOperationFromName(IERenderOperationName(static_cast<TIERenderOperation>(i)), op));
        EXPECT_EQ(static_cast<int>(op), i);
    }
    TIERenderOperation op{};
    EXPECT_FALSE(IERenderOperationFromName("ielNothing", op));
    // Agrees with the ielInterpolation cases above: 128 with 0 gives 64, while two whites would
    // add up to 256 and are held at 255.
    EXPECT_EQ(IEInterpolationTable()[128], 64);
    EXPECT_EQ(IEInterpolationTable()[255], 128);
}

}  // namespace
}  // namespace ie
