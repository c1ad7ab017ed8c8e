/*
 * Pins down small numeric, GPS, GUID and pixel-format helpers against tables of inputs and
 * expected results. Output arguments often start with values no case expects, so a helper that
 * leaves one unwritten is caught. The rational conversion also gets 20000 generated values,
 * checked against an error bound instead of a known answer. Where a conversion has an inverse, the
 * outputs of the first call go straight into the second.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "image/buffer/ienumerics.h"
#include "image/buffer/iepixelformat.h"

using namespace ie;

TEST(NumericRoutines, ClampsAndOrdering) {
    EXPECT_EQ(IEClampInt(5, 10, 0), 10);  // the lower bound is tested first
    EXPECT_EQ(IEClampInt(-5, 0, 10), 0);
    EXPECT_EQ(IEClampInt(50, 0, 10), 10);
    EXPECT_EQ(IEClampWord(70000), 65535);
    EXPECT_EQ(IEClampWord(-1), 0);
    EXPECT_EQ(IEClampByte(256), 255);
    EXPECT_EQ(IEClampByte(-300), 0);
    EXPECT_EQ(IEMin(-3, 2), -3);
    EXPECT_EQ(IEMax64(std::int64_t{1} << 40, 3), std::int64_t{1} << 40);
    // With a NaN the second argument is the answer.
    EXPECT_EQ(IEMinDouble(std::nan(""), 1.0), 1.0);
    EXPECT_EQ(IEMaxDouble(std::nan(""), 1.0), 1.0);
    EXPECT_DOUBLE_EQ(IEPower(2, 0.5), std::sqrt(2.0));
    const int buf[2] = {};
    EXPECT_EQ(IEMinPointer(&buf[1], &buf[0]), &buf[0]);

    struct Case { int x1, y1, x2, y2, ox1, oy1, ox2, oy2; };
    for (Case c : {Case{1, 2, 3, 4, 1, 2, 3, 4}, {3, 4, 1, 2, 1, 2, 3, 4}, {3, 2, 1, 4, 1, 2, 3, 4},
                   {1, 4, 3, 2, 1, 2, 3, 4}, {5, 5, 5, 5, 5, 5, 5, 5}}) {
        // Each axis is sorted on its own: {3, 2, 1, 4} swaps only the x values. The call writes
        // through its arguments, so the loop takes each case by value.
        IEOrderCoords(c.x1, c.y1, c.x2, c.y2);
        EXPECT_EQ((std::array{c.x1, c.y1, c.x2, c.y2}), (std::array{c.ox1, c.oy1, c.ox2, c.oy2}));
    }
}

TEST(NumericRoutines, RationalApproximation) {
    constexpr double kTol = 5e-9;
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    struct Case { double v; std::int32_t n, d; };
    // Pi passes over 355/113, which is off by about 2.7e-7, and settles on 103993/33102, off by
    // about 5.8e-10 and so inside kTol. 1e-12 is already that close to 0/1. NaN yields 0/1, so the
    // denominator stays usable.
    for (const Case c : {Case{0.5, 1, 2}, {-2.0, -2, 1}, {300.0, 300, 1}, {1e-20, 1, 999999999},
                         {-1e-20, -1, 999999999}, {72.5, 145, 2}, {0.0, 0, 1}, {-0.0, 0, 1}, {0.1, 1, 10},
                         {1.0 / 3, 1, 3}, {-2.0 / 7, -2, 7}, {M_PI, 103993, 33102}, {1e-12, 0, 1},
                         // No 32-bit fraction reaches these: the nearest one is used.
                         {2147483648.0, kMax, 1}, {3e9, kMax, 1}, {-3e9, -kMax, 1}, {1e20, kMax, 1},
                         {2147483647.25, kMax, 1}, {2147483646.75, kMax, 1},
                         {std::numeric_limits<double>::infinity(), kMax, 1},
                         {-std::numeric_limits<double>::infinity(), -kMax, 1}, {std::nan(""), 0, 1}}) {
        std::int32_t n = 12345, d = 12345;
        IEDoubleToRational(c.v, n, d, kTol);
        EXPECT_EQ(n, c.n) << c.v;
        EXPECT_EQ(d, c.d) << c.v;
    }
    // Every result is within the tolerance, or else as close as a convergent
    // can get before the next one leaves 32 bits: the next denominator q then
    // exceeds 2^31 / max(1, |v|), and a convergent n/d is within 1/(d q).
    std::mt19937_64 rng(20240611);
    std::uniform_real_distribution<double> exponent(-6, 9);
    for (int i = 0; i < 20000; ++i) {
        const double v = (i % 2 ? -1 : 1) * std::pow(10.0, exponent(rng));
        std::int32_t n, d;
        IEDoubleToRational(v, n, d, kTol);
        ASSERT_GT(d, 0) << v;
        const double error = std::fabs(v - static_cast<double>(n) / d);
        // Large values may miss kTol by far: near 1e9 with d = 1 the bound is about 0.47, so the
        // tolerance alone would reject good answers.
        const double bound = std::max(1.0, std::fabs(v)) / (d * 2147483648.0);
        EXPECT_TRUE(error < kTol || error <= bound) << v << " ~ " << n << "/" << d;
    }
    // A looser tolerance stops at an earlier convergent.
    std::int32_t n, d;
    // 3/1 is off by 0.14, more than 1e-2; the next convergent, 22/7, is off by 0.0013 and ends the
    // search.
    IEDoubleToRational(M_PI, n, d, 1e-2);
    EXPECT_EQ(n, 22);
    EXPECT_EQ(d, 7);
}

TEST(NumericRoutines, GpsDegrees) {
    EXPECT_DOUBLE_EQ(IEGPSToDegrees(10, 30, 0, "S"), -10.5);
    EXPECT_DOUBLE_EQ(IEGPSToDegrees(10, 30, 36, "W"), -10.51);
    EXPECT_DOUBLE_EQ(IEGPSToDegrees(10, 30, 36, "E"), 10.51);
    // Lower case, a longer string and an empty one leave the value positive, so the reference has
    // to match exactly to negate it.
    for (const char* ref : {"s", "SW", "", "N"}) EXPECT_DOUBLE_EQ(IEGPSToDegrees(1, 0, 0, ref), 1) << ref;

    struct Case { const char* pair; double value; const char* ref; double deg, min, sec; };
    // The first letter of the pair stands for negative values and the second for the rest, zero
    // included. 48.8584 splits into 48 degrees, 0.8584 * 60 = 51.504 minutes, and 0.504 * 60 =
    // 30.24 seconds.
    for (const Case c : {Case{"SN", -10.5, "S", 10, 30, 0}, {"SN", 10.5, "N", 10, 30, 0},
                         {"WE", -0.25, "W", 0, 15, 0}, {"WE", 0.0, "E", 0, 0, 0}, {"SN", 48.8584, "N", 48, 51, 30.24}}) {
        double deg = -1, min = -1, sec = -1;
        std::string ref = "?";
        IEDegreesToGPS(c.pair, c.value, deg, min, sec, ref);
        EXPECT_EQ(ref, c.ref) << c.value;
        EXPECT_EQ(deg, c.deg) << c.value;
        EXPECT_EQ(min, c.min) << c.value;
        EXPECT_NEAR(sec, c.sec, 1e-9) << c.value;
        // The parts give the value back.
        EXPECT_NEAR(IEGPSToDegrees(deg, min, sec, ref), c.value, 1e-12);
    }
    // Without a reference pair there is no letter to give.
    double deg, min, sec;
    std::string ref = "?";
    IEDegreesToGPS("", -1.5, deg, min, sec, ref);
    EXPECT_EQ(ref, "");
    EXPECT_EQ(deg, 1);
}

TEST(NumericRoutines, GuidAndPoint) {
    TGUID a;
    a.D1 = 0x12345678;
    // The last byte is the one that will differ, so a comparison that stopped early would call the
    // two equal.
    a.D4[7] = 9;
    TGUID b = a;
    EXPECT_TRUE(IEIsEqualGUID(a, b));
    b.D4[7] = 8;
    EXPECT_FALSE(IEIsEqualGUID(a, b));
    const TDPoint p = IEMakeDPoint(1.5, -2);
    double raw[2];
    std::memcpy(raw, &p, sizeof raw);
    EXPECT_EQ(raw[0], 1.5);
    EXPECT_EQ(raw[1], -2.0);
}

TEST(NumericRoutines, PixelFormatDescriptors) {
    struct Case { TIEPixelFormat f; int bps, spp; std::uint32_t depth; int channels; TIEPixelFormat back; };
    // The way back is not one to one: ie8p returns as ie8g, ieCMYK as ie32RGB and ieCIELab as
    // ie24RGB, because each pair shares one depth and channel count.
    for (const Case c : {Case{ienull, 8, 3, 0, 0, ienull}, {ie1g, 1, 1, 0xA0000001, 1, ie1g},
                         {ie8p, 8, 1, 0, 1, ie8g}, {ie8g, 8, 1, 0, 1, ie8g}, {ie16g, 16, 1, 2, 1, ie16g},
                         {ie24RGB, 8, 3, 0, 3, ie24RGB}, {ie32f, 8, 3, 5, 1, ie32f}, {ieCMYK, 8, 3, 0, 4, ie32RGB},
                         {ie48RGB, 8, 3, 2, 3, ie48RGB}, {ieCIELab, 8, 3, 0, 3, ie24RGB},
                         {ie32RGB, 8, 4, 0, 4, ie32RGB}}) {
        int bps = -1, spp = -1;
        IEPixelFormatToBitsAndSamples(c.f, bps, spp);
        EXPECT_EQ(bps, c.bps) << IEPixelFormatName(c.f);
        EXPECT_EQ(spp, c.spp) << IEPixelFormatName(c.f);
        std::uint32_t depth = 99;
        int channels = -1;
        IEPixelFormatToLibImageType(c.f, depth, channels);
        EXPECT_EQ(depth, c.depth) << IEPixelFormatName(c.f);
        EXPECT_EQ(channels, c.channels) << IEPixelFormatName(c.f);
        EXPECT_EQ(IECodecLibImageTypeToPixelFormat(depth, channels), c.back) << IEPixelFormatName(c.f);
    }
    struct Pair { std::uint32_t depth; int channels; };
    // Depth and channel count are judged together: depth 2 is known with 1 or 3 channels but not
    // with 4.
    for (const Pair p : {Pair{0, 2}, {1, 1}, {2, 4}, {5, 3}, {0xA0000001, 3}, {0xFFFFFFFF, 1}, {0, -1}})
        EXPECT_EQ(IECodecLibImageTypeToPixelFormat(p.depth, p.channels), ienull) << p.depth << "/" << p.channels;
}
