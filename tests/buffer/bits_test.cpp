/*
 * Checks the bit, byte-order and row-length helpers against tables of inputs with results worked
 * out by hand, weighted towards zero, the top bit and values just around a power of two. Reversal
 * is compared with a plain loop over the bits instead. The last two tests tie pixel formats to the
 * bytes a row occupies, including lengths whose bit counts exceed 32 bits.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "image/buffer/iebits.h"
#include "image/buffer/ieexception.h"

using namespace ie;

TEST(Bits, MaskWidthAndLowestBit) {
    struct Case { std::uint32_t mask; int width, lowest; };
    // Positions count from 1, so 0x00FF0000, whose lowest set bit is bit 16, gives 17; 0 is left
    // to mean an empty mask. The width stops at the first gap: 0x0000FF0F gives 4, not 12.
    for (const Case c : {Case{0, 0, 0}, {0x00FF0000, 8, 17}, {0x1F, 5, 1}, {0x7E0, 6, 6}, {0xF800, 5, 12},
                         {0xFFFFFFFF, 32, 1}, {0x80000000, 1, 32}, {0xC0000000, 2, 31}, {0x0000FF0F, 4, 1},
                         {0xFF000000, 8, 25}}) {
        EXPECT_EQ(IEBitMaskWidth(c.mask), c.width) << std::hex << c.mask;
        EXPECT_EQ(IELowestBitPosition(c.mask), c.lowest) << std::hex << c.mask;
    }
}

TEST(Bits, BitsForCountIsCeilLog2) {
    struct Case { std::uint32_t n; int bits; };
    // The result is the number of bits needed to number n items: 5 needs 3, since 4 < 5 <= 8. A
    // count of 0 gives -1, apart from the 0 for a single item.
    for (const Case c : {Case{0, -1}, {1, 0}, {2, 1}, {3, 2}, {5, 3}, {16, 4}, {17, 5}, {255, 8}, {256, 8}, {257, 9},
                         {0x80000000u, 31}, {0x80000001u, 32}, {0xFFFFFFFFu, 32}}) {
        EXPECT_EQ(IEBitsForCount(c.n), c.bits) << c.n;
    }
}

TEST(Bits, ReversalMatchesBitByBitReversal) {
    EXPECT_EQ(IEBitReverseTable[1], 128);
    EXPECT_EQ(IEBitReverseTable[2], 64);
    EXPECT_EQ(IEBitReverseTable[128], 1);
    for (int i = 0; i < 256; ++i) {
        std::uint8_t b = static_cast<std::uint8_t>(i);
        // Works in place, so reversing twice must give the byte back.
        IEReverseByteBits(b);
        IEReverseByteBits(b);
        EXPECT_EQ(b, i);
    }
    for (const std::uint32_t v : {0x1u, 0x80000000u, 0x12345678u, 0xF0F00001u, 0u, 0xFFFFFFFFu}) {
        std::uint32_t expected = 0;
        for (int bit = 0; bit < 32; ++bit)
            if (v & (1u << bit)) expected |= 1u << (31 - bit);
        std::uint32_t r = v;
        IEReverseDWordBits(r);
        EXPECT_EQ(r, expected) << std::hex << v;
    }
    // Pixel 0 of a 1-bit row is the highest bit of its byte.
    for (int x = 0; x < 8; ++x) EXPECT_EQ(IEBitMaskTable[x], 0x80 >> x);
}

TEST(Bits, ByteOrder) {
    EXPECT_EQ(IESwapWord(0x1234), 0x3412);
    EXPECT_EQ(IESwapDWord(0x12345678u), 0x78563412u);
    EXPECT_EQ(IESwapInt64(0x0102030405060708ull), 0x0807060504030201ull);

    // Arrays need not be aligned: start one byte into the buffer.
    const unsigned char src[] = {0xAA, 1, 2, 3, 4, 5, 6, 7, 8, 0xBB};
    unsigned char words[sizeof src], dwords[sizeof src];
    std::memcpy(words, src, sizeof src);
    std::memcpy(dwords, src, sizeof src);
    // Counts are in elements: 4 words and 2 double words both span 8 bytes. The 0xAA and 0xBB at
    // the ends must survive, which shows that nothing outside the range is touched.
    IESwapWordArray(words + 1, 4);
    IESwapDWordArray(dwords + 1, 2);
    EXPECT_EQ(std::vector<unsigned char>(words, words + sizeof words),
              (std::vector<unsigned char>{0xAA, 2, 1, 4, 3, 6, 5, 8, 7, 0xBB}));
    EXPECT_EQ(std::vector<unsigned char>(dwords, dwords + sizeof dwords),
              (std::vector<unsigned char>{0xAA, 4, 3, 2, 1, 8, 7, 6, 5, 0xBB}));
}

TEST(Bits, RowLengths) {
    struct Case { std::int64_t width, bpp; int alignment; std::int64_t rowLen; };
    // Bits are rounded up to the alignment, then to whole bytes: 5 * 24 = 120 becomes 128 bits, or
    // 16 bytes. For 58 * 32 = 1856 bits at alignment 14 the next multiple is 1862, which needs 233
    // bytes. A width or depth of zero or less gives 0.
    for (const Case c : {Case{5, 1, 32, 4}, {5, 24, 8, 15}, {5, 24, 32, 16}, {33, 1, 32, 8}, {32, 1, 32, 4},
                         {9, 1, 8, 2}, {3, 8, 16, 4}, {4, 8, 16, 4}, {1, 48, 32, 8}, {7, 4, 8, 4}, {0, 24, 32, 0},
                         {-5, 24, 32, 0}, {5, 0, 32, 0},
                         // Alignments that are not whole bytes still hold every pixel.
                         {58, 32, 14, 233}, {3, 8, 12, 3}, {1, 1, 1, 1}, {9, 1, 3, 2},
                         // Beyond 32-bit products the length is still exact.
                         {100000000, 48, 32, 600000000}, {0x7FFFFFFF, 32, 8, 0x1FFFFFFFCll}}) {
        EXPECT_EQ(IEBitmapRowLen(c.width, c.bpp, c.alignment), c.rowLen)
            << c.width << "x" << c.bpp << " align " << c.alignment;
    }
    // Zero alignment has no multiple to round up to, and the second product does not fit 64 bits.
    // Both throw instead of returning a wrong length.
    EXPECT_THROW(IEBitmapRowLen(5, 24, 0), EIEException);
    EXPECT_THROW(IEBitmapRowLen(INT64_MAX / 2, 24, 32), EIEException);
}

TEST(Bits, PlatformBitmapFormats) {
    struct Case { TPixelFormat pf; int bits; TIEPixelFormat format; std::int64_t rowLen5; };
    // Rows are padded to 32 bits, so five 15-bit pixels, 75 bits, take 12 bytes. The device and
    // custom formats have no fixed depth and report 0. Four-bit images map to the 8-bit palette
    // format.
    for (const Case c : {Case{pfDevice, 0, ie24RGB, 0}, {pf1bit, 1, ie1g, 4}, {pf4bit, 4, ie8p, 4},
                         {pf8bit, 8, ie8p, 8}, {pf15bit, 15, ie24RGB, 12}, {pf16bit, 16, ie24RGB, 12},
                         {pf24bit, 24, ie24RGB, 16}, {pf32bit, 32, ie24RGB, 20}, {pfCustom, 0, ie24RGB, 0}}) {
        EXPECT_EQ(IETBitmapBitCount(c.pf), c.bits);
        EXPECT_EQ(IETBitmapPixelFormat(c.pf), c.format);
        EXPECT_EQ(IETBitmapRowLen(5, c.pf), c.rowLen5);
    }
}
