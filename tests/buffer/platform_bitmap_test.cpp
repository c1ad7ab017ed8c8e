/*
 * Checks how TBitmap and TIEBitmap exchange images: by copying in either direction, by sharing one
 * block of pixels, and by moving an image's pixels into a platform bitmap. The source pixels come
 * from seeded fills or hand-set bytes, so a failure repeats exactly. Results are then compared as
 * raw rows or as colours read through both objects. Format and size are set before the pixels are
 * written, because the row length that the fill relies on follows from them.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "image/buffer/iebitmap.h"
#include "image/buffer/ieexception.h"
#include "tests/buffer/bitmap_helpers.h"

using namespace ie;
using ie::buffertest::AllRowBytes;
using ie::buffertest::FillPattern;

namespace {
// Writes whole rows, padding included, so that a later PlatformBytes comparison has known contents
// up to the last byte.
void FillPlatform(TBitmap& b, std::uint32_t seed) {
    for (int y = 0; y < b.Height(); ++y)
        for (std::int64_t i = 0; i < b.BytesPerRow(); ++i) {
            seed = seed * 1103515245u + 12345u;
            b.ScanLine(y)[i] = std::uint8_t(seed >> 16);
        }
}
// Walks ScanLine from the top row down, so the result does not depend on the order in which rows
// lie in memory.
std::vector<std::uint8_t> PlatformBytes(const TBitmap& b) {
    std::vector<std::uint8_t> v;
    for (int y = 0; y < b.Height(); ++y) v.insert(v.end(), b.ScanLine(y), b.ScanLine(y) + b.BytesPerRow());
    return v;
}
}  // namespace

TEST(PlatformBitmap, LayoutIsBottomUpWithFourByteRows) {
    TBitmap b;
    b.SetPixelFormat(pf24bit);
    b.SetSize(3, 2);
    // Three pixels of 3 bytes make 9, rounded up to the next multiple of four.
    EXPECT_EQ(b.BytesPerRow(), 12);
    // Row 1 is the lower of the two rows and starts the pixel block; row 0 follows one row length
    // later.
    EXPECT_EQ(b.ScanLine(1), b.Bits());
    EXPECT_EQ(b.ScanLine(0), b.Bits() + 12);
    b.SetPixelFormat(pf1bit);
    EXPECT_TRUE(b.Monochrome());
    EXPECT_EQ(b.ColorTableSize(), 2);
    b.SetPixelFormat(pf8bit);
    EXPECT_EQ(b.ColorTableSize(), 256);
    EXPECT_TRUE(IEHasGrayColorTable(b));
}

TEST(PlatformBitmap, CopyFromEveryDepth) {
    struct Case { TPixelFormat pf; TIEPixelFormat expect; };
    for (const Case c : {Case{pf1bit, ie1g}, {pf4bit, ie8p}, {pf8bit, ie8p}, {pf15bit, ie24RGB}, {pf16bit, ie24RGB},
                         {pf24bit, ie24RGB}, {pf32bit, ie32RGB}, {pfDevice, ie24RGB}}) {
        TBitmap src;
        src.SetPixelFormat(c.pf);
        // With a width of 7, a 1-bit or 4-bit row ends inside a byte, so unpacking has to stop
        // partway through it.
        src.SetSize(7, 3);
        FillPlatform(src, 5);
        const auto srcBytes = PlatformBytes(src);
        for (TIELocation loc : {ieMemory, ieFile, ieTBitmap}) {
            TIEBitmap b;
            // Set before the copy allocates anything: 0 for the file case, and 2^40 otherwise, a
            // size that 7 by 3 pixels cannot reach.
            b.SetMinFileSize(loc == ieFile ? 0 : (IESize(1) << 40));
            b.SetLocation(loc);
            b.CopyFromTBitmap(&src);
            // An image held in a platform bitmap gets 24-bit pixels where the other locations keep
            // a palette.
            const TIEPixelFormat expect = loc == ieTBitmap && c.expect == ie8p ? ie24RGB : c.expect;
            EXPECT_EQ(b.PixelFormat(), expect) << int(c.pf) << " loc " << int(loc);
            ASSERT_EQ(b.Width(), 7);
            // The caller's bitmap never changes.
            EXPECT_EQ(src.PixelFormat(), c.pf);
            EXPECT_EQ(PlatformBytes(src), srcBytes);
            // Every pixel shows the same colour as in the source.
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 7; ++x) {
                    const TRGB want = src.GetPixelRGB(x, y);
                    const TRGB got = b.GetPixels(x, y);
                    if (c.pf == pf1bit) {
                        EXPECT_EQ(got.r != 0, want.r != 0);
                    } else {
                        ASSERT_EQ(got, want) << int(c.pf) << " loc " << int(loc) << " " << x << "," << y;
                    }
                }
        }
    }
}

TEST(PlatformBitmap, CopyFromExactValues) {
    TBitmap w;
    w.SetPixelFormat(pf16bit);
    w.SetSize(1, 1);
    w.ScanLine(0)[0] = 0xFF;
    w.ScanLine(0)[1] = 0xFF;
    TIEBitmap b;
    b.CopyFromTBitmap(&w);
    // All bits set give 31 in the five-bit channels and 63 in the six-bit one; shifted left by 3
    // and 2 they become 248 and 252, not 255.
    EXPECT_EQ(b.GetPixels(0, 0), CreateRGB(248, 252, 248));

    TBitmap n;
    n.SetPixelFormat(pf4bit);
    n.SetSize(3, 1);
    // The high half of a byte is the left pixel: 0x12 holds indexes 1 and 2, and 0x30 starts with
    // 3.
    n.ScanLine(0)[0] = 0x12;
    n.ScanLine(0)[1] = 0x30;
    TIEBitmap c;
    c.CopyFromTBitmap(&n);
    ASSERT_EQ(c.PixelFormat(), ie8p);
    EXPECT_EQ(c.GetScanLine(0)[0], 1);
    EXPECT_EQ(c.GetScanLine(0)[1], 2);
    EXPECT_EQ(c.GetScanLine(0)[2], 3);
}

TEST(PlatformBitmap, CopyToEveryFormat) {
    struct Case { TIEPixelFormat f; TPixelFormat pf; };
    for (const Case c : {Case{ie1g, pf1bit}, {ie8p, pf8bit}, {ie8g, pf8bit}, {ie24RGB, pf24bit}, {ie32RGB, pf32bit}}) {
        TIEBitmap b(9, 4, c.f);
        FillPattern(b, 17);
        if (c.f == ie8p) b.SetPalette(200, CreateRGB(1, 2, 3));
        TBitmap dst;
        b.CopyToTBitmap(&dst);
        EXPECT_EQ(dst.PixelFormat(), c.pf);
        EXPECT_EQ(dst.Width(), 9);
        TIEBitmap back;
        back.CopyFromTBitmap(&dst);
        // A gray image travels as 8-bit pixels with a gray colour table, so the way back yields a
        // palette image with the same row bytes.
        const TIEPixelFormat backFormat = c.f == ie8g ? ie8p : c.f;
        EXPECT_EQ(back.PixelFormat(), backFormat);
        EXPECT_EQ(AllRowBytes(back), AllRowBytes(b)) << IEPixelFormatName(c.f);
        if (c.f == ie8p) {
            EXPECT_EQ(back.GetPalette(200), CreateRGB(1, 2, 3));
        }
        if (c.f == ie8g) {
            EXPECT_TRUE(IEHasGrayColorTable(dst));
        }
        if (c.f == ie1g) {
            EXPECT_TRUE(dst.Monochrome());
        }
    }
    TIEBitmap g(2, 1, ie16g);
    const std::uint16_t words[2] = {0x1234, 0x1234};
    std::memcpy(g.GetScanLine(0), words, 4);
    TBitmap d;
    g.CopyToTBitmap(&d);
    EXPECT_EQ(d.PixelFormat(), pf8bit);
    // The high byte of the 16-bit gray value is kept: 0x1234 becomes 0x12.
    EXPECT_EQ(d.ScanLine(0)[0], 0x12);
    EXPECT_TRUE(IEHasGrayColorTable(d));

    TIEBitmap f(1, 1, ie32f);
    const float v = 0.5f;
    std::memcpy(f.GetScanLine(0), &v, 4);
    f.CopyToTBitmap(&d);
    // 0.5 * 255 is 127.5, and the fraction is dropped.
    EXPECT_EQ(d.ScanLine(0)[0], 127);

    for (TIEPixelFormat bad : {ieCMYK, ie48RGB, ieCIELab}) {
        TIEBitmap x(2, 2, bad);
        EXPECT_THROW(x.CopyToTBitmap(&d), EIEException);
        // The refused copy must leave the destination as it was, still one pixel wide from the
        // float copy above.
        EXPECT_EQ(d.Width(), 1);
    }
}

TEST(PlatformBitmap, EncapsulationSharesPixels) {
    TBitmap p;
    p.SetPixelFormat(pf24bit);
    p.SetSize(4, 2);
    {
        TIEBitmap b;
        b.EncapsulateTBitmap(&p, true);
        EXPECT_EQ(b.Location(), ieTBitmap);
        EXPECT_EQ(b.PixelFormat(), ie24RGB);
        b.GetScanLine(1)[0] = 33;
        EXPECT_EQ(b.Memory(), p.Bits());
    }
    EXPECT_EQ(p.ScanLine(1)[0], 33);  // still alive and written
    // A platform bitmap resized behind the image's back is picked up.
    TIEBitmap b;
    b.EncapsulateTBitmap(&p, true);
    p.SetSize(6, 3);
    // No call on the image comes between the resize and this read, so the size has to be taken
    // from the platform bitmap itself.
    EXPECT_EQ(b.Width(), 6);
    EXPECT_EQ(b.Height(), 3);
    EXPECT_EQ(b.GetScanLine(1)[0], 33);
}

TEST(PlatformBitmap, VclBitmapMovesTheImage) {
    TIEBitmap b(5, 3, ie8g);
    FillPattern(b, 3);
    const auto rows = AllRowBytes(b);
    TBitmap* p = b.VclBitmap();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(b.Location(), ieTBitmap);
    EXPECT_EQ(p->PixelFormat(), pf8bit);
    EXPECT_TRUE(IEHasGrayColorTable(*p));
    // The image stays gray here, unlike a copy read back from a platform bitmap, which becomes
    // ie8p.
    EXPECT_EQ(b.PixelFormat(), ie8g);
    EXPECT_EQ(AllRowBytes(b), rows);
    // Growing the image keeps its pixels in the platform bitmap too.
    b.SetWidth(8);
    // Reads through the pointer obtained before the resize, so the image must keep using the same
    // platform bitmap object.
    EXPECT_EQ(p->Width(), 8);
    EXPECT_EQ(std::memcmp(b.GetScanLine(2), rows[2].data(), 5), 0);
}

TEST(PlatformBitmap, DuplicateAndGrayTable) {
    TBitmap p;
    p.SetPixelFormat(pf8bit);
    p.SetSize(3, 3);
    FillPlatform(p, 1);
    auto d = IEDuplicateTBitmap(p);
    EXPECT_EQ(PlatformBytes(*d), PlatformBytes(p));
    // One entry with unequal channels is enough to make the table count as not gray.
    p.SetColorTableEntry(5, CreateRGB(1, 1, 2));
    EXPECT_FALSE(IEHasGrayColorTable(p));
    IEMakeGrayPalette(p);
    EXPECT_TRUE(IEHasGrayColorTable(p));
    TIEBitmap b(1, 1, ie8p);
    p.SetColorTableEntry(4, CreateRGB(9, 8, 7));
    IECopyColorTableToPalette(p, b);
    EXPECT_EQ(b.GetPalette(4), CreateRGB(9, 8, 7));
}
