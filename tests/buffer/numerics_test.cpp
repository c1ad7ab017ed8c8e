/*
 * Fixes the rounding, saturation and NaN results of the numeric conversions, one input and
 * expected output at a time.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "image/buffer/ienumerics.h"

using namespace ie;

TEST(Numerics, RoundHalvesToEven) {
    struct Case { double in; std::int64_t out; };
    // Ties go to the even neighbour, so 1.5 and 2.5 both give 2; values outside the 64-bit range
    // stop at its ends.
    for (const Case c : {Case{0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2}, {-2.5, -2}, {2.4999, 2},
                         {2.5001, 3}, {1e30, std::numeric_limits<std::int64_t>::max()},
                         {-1e30, std::numeric_limits<std::int64_t>::min()}}) {
        EXPECT_EQ(ieRound(c.in), c.out) << c.in;
    }
    EXPECT_EQ(ieRound(std::nan("")), 0);
    EXPECT_EQ(ieRound32(3e9), std::numeric_limits<std::int32_t>::max());
}

TEST(Numerics, TruncFloorCeil) {
    EXPECT_EQ(ieTrunc(-2.7), -2);
    EXPECT_EQ(ieTrunc(2.7), 2);
    EXPECT_EQ(ieFloor(-2.1), -3);
    EXPECT_EQ(ieCeil(-2.9), -2);
    EXPECT_EQ(ieCeil(2.1), 3);
}

TEST(Numerics, MulDivRoundsHalvesAwayFromZero) {
    struct Case { int a, b, c, out; };
    // The product may pass 32 bits as long as the quotient fits: 0x7FFFFFFF * 2 / 2 is exact,
    // while * 4 / 2 does not fit and gives -1, as does a zero divisor. -1 can also be a true
    // quotient.
    for (const Case c : {Case{1, 1, 2, 1}, {3, 1, 2, 2}, {-1, 1, 2, -1}, {-3, 1, 2, -2}, {1, -1, 2, -1},
                         {10, 10, 3, 33}, {5, 5, 0, -1}, {0x7FFFFFFF, 2, 2, 0x7FFFFFFF}, {0x7FFFFFFF, 4, 2, -1},
                         {100000, 100000, 100000, 100000}}) {
        EXPECT_EQ(IEMulDiv(c.a, c.b, c.c), c.out) << c.a << "*" << c.b << "/" << c.c;
    }
}

TEST(Numerics, ClampsBeforeConversion) {
    EXPECT_EQ(ieFloatToByte(255.6), 255);
    EXPECT_EQ(ieFloatToByte(-3), 0);
    EXPECT_EQ(ieFloatToByte(std::nan("")), 0);
    EXPECT_EQ(ieFloatToWord(70000), 65535);
    EXPECT_EQ(ieClampToInt<std::uint8_t>(1e9), 255);
    EXPECT_EQ(ieClampToInt<std::int64_t>(9.3e18), std::numeric_limits<std::int64_t>::max());
}
