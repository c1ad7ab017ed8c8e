/*
 * Tests the bit-level and raw-memory side of bitmaps: copying bit runs, inverting pixels, building
 * packed DIBs, the row layout of TIEWorkBitmap, and what happens when memory or a temporary file
 * cannot be had. The fast bit copy is compared with a bit-by-bit one over a full range of offsets
 * and lengths. Allocation failures are forced through a hook that picks which kind of request
 * fails. The hook and the global settings outlive a single bitmap, so tests save them and put them
 * back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iebufferalloc.h"
#include "image/buffer/iecopybits.h"
#include "image/buffer/iesettings.h"
#include "image/buffer/ieworkbitmap.h"
#include "tests/buffer/bitmap_helpers.h"

using namespace ie;

TEST(CopyBits, EqualsBitByBitCopy) {
    std::mt19937 rng(1234);
    // The longest run ends at bit 15 + 64 = 79, so it needs 10 of the 24 bytes; the rest shows
    // stray writes.
    std::uint8_t src[24], dst[24], ref[24];
    for (int s = 0; s <= 15; ++s)
        for (int d = 0; d <= 15; ++d)
            for (int n = 0; n <= 64; ++n) {
                for (auto& v : src) v = std::uint8_t(rng());
                for (auto& v : dst) v = std::uint8_t(rng());
                // Both copies start from the same random destination, so bits outside the run are
                // compared as well as those inside it.
                std::memcpy(ref, dst, sizeof dst);
                IECopyBitsByBit(ref, src, d, s, n);
                IECopyBits(dst, src, d, s, n, sizeof src);
                ASSERT_EQ(std::memcmp(dst, ref, sizeof dst), 0) << "s=" << s << " d=" << d << " n=" << n;
            }
}

TEST(CopyBits, TouchesOnlyTheRun) {
    std::uint8_t dst[3] = {0xAA, 0x55, 0xAA};
    const std::uint8_t src[2] = {0xFF, 0xFF};
    IECopyBits(dst, src, 6, 3, 5, 2);  // bits 6..10
    // Bits count from the highest one down. Bits 6 and 7 turn 0xAA into 0xAB, and bits 8 to 10 are
    // the top three of the next byte, turning 0x55 into 0xF5.
    EXPECT_EQ(dst[0], 0xAB);
    EXPECT_EQ(dst[1], 0xF5);
    EXPECT_EQ(dst[2], 0xAA);
    // A length of zero or a negative offset on either side must leave the destination as it is.
    const std::uint8_t before[3] = {dst[0], dst[1], dst[2]};
    IECopyBits(dst, src, 0, 0, 0, 2);
    IECopyBits(dst, src, -1, 0, 8, 2);
    IECopyBits(dst, src, 0, -1, 8, 2);
    EXPECT_EQ(std::memcmp(dst, before, 3), 0);
    // Bits past the source row read as zero.
    std::uint8_t z[2] = {0xFF, 0xFF};
    // The source has 16 bits and the run starts at bit 8, so eight real bits are followed by eight
    // zeros. These are written, not skipped: the second byte loses its 0xFF.
    IECopyBits(z, src, 0, 8, 16, 2);
    EXPECT_EQ(z[0], 0xFF);
    EXPECT_EQ(z[1], 0x00);
    // The result is the position after the run, 3 + 4 = 7.
    EXPECT_EQ(IECopyBitsByBit(z, src, 3, 0, 4), 7);
}

TEST(CopyBits, InvertBitmapBitsIncludingOddRows) {
    TIEBitmap b;
    // Has to be set before Allocate. Twenty pixels then take 3 bytes a row, a length that is not a
    // multiple of a 32-bit word.
    b.SetBitAlignment(8);
    ASSERT_TRUE(b.Allocate(20, 2, ie1g));  // 3-byte rows
    for (int y = 0; y < 2; ++y) std::memset(b.GetScanLine(y), 0x0F, 3);
    IEInvertBitmapBits(b);
    for (int y = 0; y < 2; ++y)
        for (int i = 0; i < 3; ++i) EXPECT_EQ(b.GetScanLine(y)[i], 0xF0);
}

TEST(CopyBits, NegativeRect) {
    TIEBitmap b(8, 2, ie1g);
    IENegativeBitmapRect(b, 2, 0, 5, 100, nullptr, nullptr);
    // The right edge is exclusive: columns 2, 3 and 4 are inverted, which is 0x38. The bottom edge
    // of 100 is cut to the two rows of the image.
    EXPECT_EQ(b.GetScanLine(0)[0], 0x38);
    EXPECT_EQ(b.GetScanLine(1)[0], 0x38);
    TIEBitmap w(1, 1, ie48RGB);
    const std::uint16_t px[3] = {0, 1000, 65535};
    std::memcpy(w.GetScanLine(0), px, 6);
    std::vector<int> progress;
    IENegativeBitmapRect(w, 0, 0, 1, 1, [&](void*, int p) { progress.push_back(p); }, nullptr);
    std::uint16_t out[3];
    std::memcpy(out, w.GetScanLine(0), 6);
    EXPECT_EQ(out[0], 65535);
    EXPECT_EQ(out[1], 64535);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(progress, std::vector<int>{200});
    TIEBitmap f(1, 1, ie32f);
    const float q = 0.25f;
    std::memcpy(f.GetScanLine(0), &q, 4);
    f.Negative();
    float r;
    std::memcpy(&r, f.GetScanLine(0), 4);
    // Float samples are inverted as 1 - v, and 16-bit ones above as 65535 - v.
    EXPECT_EQ(r, 0.75f);
}

TEST(CopyBits, PackedBitmapLayout) {
    TIEBitmap b(10, 3, ie24RGB);
    for (int y = 0; y < 3; ++y) b.GetScanLine(y)[0] = std::uint8_t(y + 1);
    const auto dib = IECreateDIB(b);
    // A 40-byte header, three rows of 30 bytes padded to 32, and four more bytes make 40 + 96 + 4
    // = 140.
    ASSERT_EQ(dib.size(), 140u);
    EXPECT_EQ(dib[0], 40);
    EXPECT_EQ(dib[4], 10);
    EXPECT_EQ(dib[8], 3);
    EXPECT_EQ(dib[14], 24);
    // The horizontal resolution is stored low byte first; 11811 pixels per metre is 300 per inch.
    const std::uint32_t ppm = dib[24] | (dib[25] << 8) | (dib[26] << 16) | (dib[27] << 24);
    EXPECT_EQ(ppm, 11811u);
    EXPECT_EQ(dib[40], 3);  // first stored row is image row 2

    TIEBitmap m(9, 2, ie1g);
    m.GetScanLine(1)[0] = 0x80;
    m.GetScanLine(1)[1] = 0x80;
    // Columns 1 to 8 are taken, so the set pixel in column 0 drops out and the one in column 8
    // becomes the last bit of the byte. The two palette entries come before the rows, which puts
    // white at byte 44 and the first row at 48.
    const auto d1 = IECopyBitmapToDIBEx(m, 1, 0, 9, 2, 72, 72);
    ASSERT_EQ(d1.size(), 40u + 8 + 2 * 4 + 4);
    EXPECT_EQ(d1[44], 0xFF);
    EXPECT_EQ(d1[48], 0x01);  // bits 1..8 of row 1 start the first stored row

    TIEBitmap g(2, 1, ie16g);
    EXPECT_EQ(IECreateDIB(g).size(), 40u + 8 + 4);  // converted to 24 bits
}

TEST(WorkBitmap, LayoutAndBits) {
    TIEWorkBitmap e(0, 10, 24);
    EXPECT_FALSE(e.HasStorage());
    TIEWorkBitmap w(3, 2, 24);
    EXPECT_EQ(w.RowLen(), 12);
    // Nine bytes of pixels are padded to 12, and rows are stored bottom-up: the last row comes
    // first in memory, which is why the alignment is checked on row 1.
    EXPECT_EQ(w.GetScanline(0), w.GetScanline(1) + 12);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(w.GetPDouble(1, 0)) % 64, 0u);
    TIEWorkBitmap b(16, 1, 1);
    b.SetBit(0, 9, 1);
    // Pixel 9 is the second bit of byte 1, counted from the top, hence 64.
    EXPECT_EQ(*b.GetPByte(0, 1), 64);
    b.SetBit(0, 9, 0);
    EXPECT_EQ(*b.GetPByte(0, 1), 0);
    *w.GetPByte(1, 2) = 7;
    // Asking again for the same size and depth keeps the pixels.
    w.AllocateBits(3, 2, 24);
    EXPECT_EQ(*w.GetPByte(1, 2), 7);
}

TEST(WorkBitmap, FragmentsWhenOneBlockFails) {
    // Only requests for one whole block fail; the smaller fragments can still be allocated.
    auto prev = IESetAllocFailHook([](TIEAllocKind k, std::int64_t) { return k == ieakBlock; });
    {
        TIEWorkBitmap w(5, 9, 8);
        EXPECT_EQ(w.FragmentCount(), 4);
        EXPECT_EQ(w.RowsPerFragment(), 3);
        // Rows are top-down across fragments and do not overlap.
        for (int y = 0; y < 9; ++y) *w.GetPByte(y, 0) = std::uint8_t(y);
        for (int y = 0; y < 9; ++y) EXPECT_EQ(*w.GetPByte(y, 0), y);
        IESetAllocFailHook([](TIEAllocKind, std::int64_t) { return true; });
        EXPECT_THROW(w.AllocateBits(6, 9, 8), std::bad_alloc);
        // The new width is already recorded when the exception leaves, but there is no storage
        // behind it. Code that catches it must ask HasStorage and not go by the size.
        EXPECT_EQ(w.Width(), 6);
        EXPECT_FALSE(w.HasStorage());
    }
    IESetAllocFailHook(prev);
}

TEST(BitmapSettings, FallbacksFollowTheProcessSwitches) {
    auto& s = IEGlobalSettings();
    const bool frag = s.AutoFragmentBitmap(), disk = s.AutoLocateOnDisk();
    auto prev = IESetAllocFailHook([](TIEAllocKind k, std::int64_t) { return k == ieakBlock; });
    // With fragments off, a failed block leaves the disk as the next choice; with that off too,
    // Allocate returns false and the bitmap stays empty.
    s.SetAutoFragmentBitmap(false);
    {
        TIEBitmap b;
        // The high limit rules out a file chosen for size, so ending up on disk can only come from
        // the failed block.
        b.SetMinFileSize(IESize(1) << 40);
        ASSERT_TRUE(b.Allocate(4, 4, ie8g));
        EXPECT_EQ(b.Location(), ieFile);
    }
    s.SetAutoLocateOnDisk(false);
    {
        TIEBitmap b;
        b.SetMinFileSize(IESize(1) << 40);
        EXPECT_FALSE(b.Allocate(4, 4, ie8g));
        EXPECT_TRUE(b.IsEmpty());
    }
    IESetAllocFailHook(prev);
    s.SetAutoFragmentBitmap(frag);
    s.SetAutoLocateOnDisk(disk);

    // A temporary file that cannot be created sends the image to memory.
    const std::string tmp = s.DefTempPath();
    s.SetDefTempPath("/nonexistent-folder-for-tests/");
    {
        TIEBitmap b;
        // A limit of 0 asks for a file, which cannot be created in a folder that does not exist.
        b.SetMinFileSize(0);
        ASSERT_TRUE(b.Allocate(4, 4, ie8g));
        EXPECT_EQ(b.Location(), ieMemory);
    }
    s.SetDefTempPath(tmp);

    const std::int64_t def = s.DefMinFileSize();
    s.SetDefMinFileSize(1234);
    // A bitmap takes the default limit when it is constructed, so a new one is needed to see the
    // change.
    EXPECT_EQ(TIEBitmap().MinFileSize(), 1234);
    s.SetDefMinFileSize(def);
    EXPECT_GT(TIEBitmap().MinFileSize(), 0);
}
