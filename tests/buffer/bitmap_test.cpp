/*
 * Checks TIEBitmap, largely by one routine: fill pixels with a known pattern, snapshot the rows
 * with AllRowBytes, run the operation and compare the rows afterwards. FillAlphaPattern does the
 * same for the alpha plane, whose bytes encode their own position, so a single value such as 12
 * proves that row 1, column 2 survived. The cases cover resizing, storage moves between memory,
 * file and platform bitmap, ownership of the alpha channel, saved states, copying of whole images
 * and regions, and rows produced by a callback. SetMinFileSize steers where storage goes, so tests
 * that need a file set it to 0 first.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "image/buffer/iebitmap.h"
#include "tests/buffer/bitmap_helpers.h"

using namespace ie;
using ie::buffertest::AllRowBytes;
using ie::buffertest::FillPattern;
using ie::buffertest::RowBytes;

namespace {
// Stores in each alpha byte its own coordinates so that moves show.
void FillAlphaPattern(TIEBitmap& b) {
    // AlphaChannel() creates the plane when the bitmap has none, whereas AlphaChannelOpt() is used
    // below to look without creating. Values are unique while the width stays at 10 or less: row
    // 3, column 1 holds 31.
    TIEBitmap* a = b.AlphaChannel();
    for (int y = 0; y < a->Height(); ++y)
        for (int x = 0; x < a->Width(); ++x) a->GetScanLine(y)[x] = std::uint8_t(10 * y + x);
    // A new plane reports itself as full, that is, 255 everywhere. The bytes above went in through
    // row pointers, so the flag is cleared by hand to match them.
    a->SetFull(false);
}
}  // namespace

TEST(Bitmap, ResizingKeepsOverlapAndPalette) {
    TIEBitmap b(3, 2, ie8p);
    FillPattern(b, 5);
    b.SetPalette(7, CreateRGB(7, 8, 9));
    FillAlphaPattern(b);
    const auto rows = AllRowBytes(b);
    int changes = 0;
    b.SetOnChanged([&](TIEBitmap*) { ++changes; });
    // Setting the width it already has must not notify.
    b.SetWidth(3);
    EXPECT_EQ(changes, 0);
    b.SetWidth(5);
    EXPECT_GT(changes, 0);
    EXPECT_EQ(b.Width(), 5);
    // The comparison runs over the length of the old row, so it covers just the overlap. At one
    // byte per pixel, index 3 is the first column added by growing from 3 to 5.
    for (int y = 0; y < 2; ++y) {
        const auto r = RowBytes(b, y);
        EXPECT_TRUE(std::equal(rows[y].begin(), rows[y].end(), r.begin()));
        EXPECT_EQ(r[3], 0);  // fresh storage is zero
    }
    EXPECT_EQ(b.GetPalette(7), CreateRGB(7, 8, 9));
    ASSERT_NE(b.AlphaChannelOpt(), nullptr);
    EXPECT_EQ(b.AlphaChannelOpt()->Width(), 5);
    EXPECT_EQ(b.AlphaChannelOpt()->GetScanLine(1)[2], 12);
    b.SetHeight(1);
    EXPECT_EQ(b.AlphaChannelOpt()->Height(), 1);
    EXPECT_EQ(RowBytes(b, 0)[1], rows[0][1]);
}

TEST(Bitmap, BitAlignmentChangeKeepsPixels) {
    TIEBitmap b(3, 3, ie24RGB);
    FillPattern(b, 9);
    const auto rows = AllRowBytes(b);
    // Three 24-bit pixels take 72 bits, exactly 9 bytes, so byte alignment leaves no padding. With
    // 32-bit alignment the same row would take 12.
    b.SetBitAlignment(8);
    EXPECT_EQ(b.RowLen(), 9);
    EXPECT_EQ(AllRowBytes(b), rows);
}

TEST(Bitmap, AlphaChannelLifecycle) {
    TIEBitmap b(4, 3, ie24RGB);
    TIEBitmap* a = b.AlphaChannel();
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->IsAlpha());
    EXPECT_EQ(a->PixelFormat(), ie8g);
    EXPECT_TRUE(a->Full());
    EXPECT_EQ(a->GetScanLine(2)[3], 255);
    EXPECT_EQ(a->AlphaChannel(), nullptr);  // an alpha plane has none of its own

    // Assign copies the alpha channel, or removes the destination's.
    FillAlphaPattern(b);
    TIEBitmap c(&b);
    ASSERT_TRUE(c.HasAlphaChannel());
    EXPECT_EQ(AllRowBytes(*c.AlphaChannelOpt()), AllRowBytes(*b.AlphaChannelOpt()));
    TIEBitmap plain(2, 2, ie8g);
    // The source has no alpha channel, so the copy that c received from b has to go.
    c.Assign(&plain);
    EXPECT_FALSE(c.HasAlphaChannel());
    // AssignImage leaves it alone.
    c.AlphaChannel();
    c.AssignImage(&plain);
    EXPECT_TRUE(c.HasAlphaChannel());

    // Allocation with a new size discards it; detaching hands it over.
    c.Allocate(3, 3, ie24RGB);
    EXPECT_FALSE(c.HasAlphaChannel());
    // Ownership leaves the bitmap with the returned pointer, and ReplaceAlphaChannel takes it back
    // by move. The value 12 checked at the end shows that the plane came back with its contents.
    auto detached = b.DetachAlphaChannel(false);
    ASSERT_NE(detached, nullptr);
    EXPECT_FALSE(b.HasAlphaChannel());
    b.ReplaceAlphaChannel(std::move(detached));
    EXPECT_EQ(b.AlphaChannelOpt()->GetScanLine(1)[2], 12);
}

TEST(Bitmap, AlphaFollowsLocationMovesAndFormatChanges) {
    TIEBitmap b(4, 3, ie24RGB);
    FillAlphaPattern(b);
    const auto alpha = AllRowBytes(*b.AlphaChannelOpt());
    // With a threshold of 0 even this tiny image qualifies for file storage.
    b.SetMinFileSize(0);
    b.SetLocation(ieFile);
    ASSERT_EQ(b.Location(), ieFile);
    // AlphaChannel() would replace a lost plane with a new one full of 255. The pattern stops at
    // 23, so a loss still shows as a mismatch.
    EXPECT_EQ(AllRowBytes(*b.AlphaChannel()), alpha);
    b.SetLocation(ieTBitmap);
    EXPECT_EQ(AllRowBytes(*b.AlphaChannel()), alpha);
    b.SetPixelFormat(ie32RGB);
    EXPECT_EQ(AllRowBytes(*b.AlphaChannel()), alpha);
    b.SetLocation(ieMemory);
    b.SetPixelFormat(ie48RGB);
    EXPECT_EQ(AllRowBytes(*b.AlphaChannel()), alpha);
}

TEST(Bitmap, RemoveAlphaChannelMerges) {
    struct Case { std::uint8_t alpha; std::int32_t bg; std::uint8_t in, out; };
    // The results fit (in * alpha + bg * (256 - alpha)) / 256, rounded down. Alpha 255 is
    // therefore not quite opaque: 100 over black gives 25500 / 256 = 99. Alpha 128 with 0 over
    // white gives 255 * 128 / 256 = 127.
    for (const Case c : {Case{0, 0xFFFFFF, 10, 255}, {255, 0xFFFFFF, 10, 10}, {255, 0xFFFFFF, 255, 255},
                         {255, 0x000000, 255, 254}, {255, 0x000000, 100, 99}, {128, 0x000000, 200, 100},
                         {128, 0xFFFFFF, 0, 127}}) {
        TIEBitmap b(2, 1, ie24RGB);
        // Six bytes are both 24-bit pixels. Input and background are gray levels, so channel order
        // does not matter; byte 4 below is the middle channel of the second pixel.
        std::memset(b.GetScanLine(0), c.in, 6);
        b.AlphaChannel()->Fill(c.alpha);
        b.RemoveAlphaChannel(true, c.bg);
        EXPECT_FALSE(b.HasAlphaChannel());
        EXPECT_EQ(b.GetScanLine(0)[4], c.out) << int(c.alpha) << " " << int(c.in);
    }
}

TEST(Bitmap, FeatherLimitsTheRiseOfAlpha) {
    TIEBitmap b(8, 1, ie24RGB);
    TIEBitmap* a = b.AlphaChannel();
    std::memset(a->GetScanLine(0), 255, 8);
    // This single transparent pixel is where the ramp starts. Alpha may climb by 256 / 4 = 64 per
    // pixel, giving 0, 64, 128, 192 and then 255 as the cap. The last pixel stays at 255, so the
    // image border does not start a ramp here.
    a->GetScanLine(0)[0] = 0;
    b.FeatherAlphaEdges(4, true);  // step 64 per pixel
    const std::uint8_t expect[8] = {0, 64, 128, 192, 255, 255, 255, 255};
    for (int x = 0; x < 8; ++x) EXPECT_EQ(b.AlphaChannelOpt()->GetScanLine(0)[x], expect[x]) << x;
}

TEST(Bitmap, SwitchToMovesStorageAndLeavesThisEmpty) {
    TIEBitmap b(6, 4, ie8p);
    FillPattern(b, 21);
    b.SetPalette(1, CreateRGB(9, 9, 9));
    FillAlphaPattern(b);
    const auto rows = AllRowBytes(b);
    // Taken before the switch, so that the address can tell a moved block from a copied one.
    std::uint8_t* mem = b.Memory();
    // The target starts with another size and format, which the switch must replace.
    TIEBitmap t(2, 2, ie24RGB);
    b.SwitchTo(&t);
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_EQ(b.PixelFormat(), ienull);
    EXPECT_FALSE(b.HasAlphaChannel());
    EXPECT_EQ(b.PaletteLength(), 0);
    EXPECT_EQ(t.Memory(), mem);  // the block itself moved
    EXPECT_EQ(AllRowBytes(t), rows);
    EXPECT_EQ(t.GetPalette(1), CreateRGB(9, 9, 9));
    EXPECT_TRUE(t.HasAlphaChannel());
    // The emptied bitmap is ready for new storage.
    EXPECT_TRUE(b.Allocate(3, 3, ie8g));
}

TEST(Bitmap, SaveAndRestoreState) {
    // The huge threshold keeps the image in memory and 0 sends it to a file, so saving and
    // restoring run on both kinds of storage. It is set before Allocate, which chooses the
    // storage.
    for (IESize minFile : {IESize(1) << 40, IESize(0)}) {
        TIEBitmap b;
        b.SetMinFileSize(minFile);
        ASSERT_TRUE(b.Allocate(5, 5, ie24RGB));
        FillPattern(b, 4);
        FillAlphaPattern(b);
        const auto rows = AllRowBytes(b);
        b.SaveState();
        EXPECT_EQ(b.SavedStateCount(), 1);
        EXPECT_EQ(AllRowBytes(b), rows);  // the working copy starts equal
        // Contents, size and format are all changed, so a restore that missed one of them would
        // fail below.
        FillPattern(b, 99);
        b.Allocate(2, 2, ie8g);
        b.RestoreState();
        EXPECT_EQ(b.SavedStateCount(), 0);
        EXPECT_EQ(b.Width(), 5);
        EXPECT_EQ(b.PixelFormat(), ie24RGB);
        EXPECT_EQ(AllRowBytes(b), rows);
        ASSERT_TRUE(b.HasAlphaChannel());
        EXPECT_EQ(b.AlphaChannelOpt()->GetScanLine(3)[1], 31);
        b.RestoreState();  // nothing saved: no change
        EXPECT_EQ(b.Width(), 5);
    }
}

TEST(Bitmap, AssignCopiesAttributesAndSelfAssignIsHarmless) {
    TIEBitmap b(4, 2, ie16g);
    FillPattern(b, 2);
    b.SetBlackValue(10);
    b.SetWhiteValue(20);
    b.SetDefaultDitherMethod(ieOrdered);
    const auto rows = AllRowBytes(b);
    TIEBitmap c;
    // The source is in memory and this target goes to a file, so the copy crosses storage kinds.
    c.SetMinFileSize(0);
    c.Assign(&b);
    EXPECT_EQ(c.Location(), ieFile);
    EXPECT_EQ(AllRowBytes(c), rows);
    EXPECT_EQ(c.BlackValue(), 10);
    EXPECT_EQ(c.WhiteValue(), 20);
    EXPECT_EQ(c.DefaultDitherMethod(), ieOrdered);
    // File to file.
    TIEBitmap d;
    d.SetMinFileSize(0);
    d.Assign(&c);
    EXPECT_EQ(AllRowBytes(d), rows);
    b.Assign(&b);
    EXPECT_EQ(AllRowBytes(b), rows);
}

TEST(Bitmap, RectConstructorAndCopyRect) {
    TIEBitmap b(6, 5, ie24RGB);
    FillPattern(b, 8);
    FillAlphaPattern(b);
    // The corners are inclusive: columns 1 to 3 and rows 2 to 3 make a 3x2 part. Its first alpha
    // value is therefore 10 * 2 + 1 = 21.
    TIEBitmap part(&b, TRect{1, 2, 3, 3});
    EXPECT_EQ(part.Width(), 3);
    EXPECT_EQ(part.Height(), 2);
    for (int y = 0; y < 2; ++y)
        EXPECT_EQ(std::memcmp(part.GetScanLine(y), b.GetScanLine(y + 2) + 3, 9), 0);
    EXPECT_EQ(part.AlphaChannel()->GetScanLine(0)[0], 21);

    // A negative destination offset skips as many source columns.
    TIEBitmap dst(6, 1, ie8g);
    TIEBitmap src(20, 1, ie8g);
    for (int x = 0; x < 20; ++x) src.GetScanLine(0)[x] = std::uint8_t(x);
    // Of the 15 columns asked for, 10 fall left of the target. Source columns 10 to 14 land in
    // columns 0 to 4, and column 5 keeps its zero.
    src.CopyRectTo(&dst, 0, 0, -10, 0, 15, 1, false);
    for (int x = 0; x < 5; ++x) EXPECT_EQ(dst.GetScanLine(0)[x], 10 + x);
    EXPECT_EQ(dst.GetScanLine(0)[5], 0);
}

// A region of a palette image is only readable with the palette: the copy
// must carry it, with the attributes a whole copy carries.
TEST(Bitmap, RectConstructorCarriesPaletteAndAttributes) {
    TIEBitmap b(7, 4, ie8p);
    FillPattern(b, 3);
    // Red is the index itself, so all 256 entries differ and a shifted palette would show.
    for (int i = 0; i < 256; ++i) b.SetPalette(i, CreateRGB(std::uint8_t(i), std::uint8_t(255 - i), 9));
    // Differs from the palette length of 256, so the two counts cannot be mistaken for each other.
    b.SetPaletteUsed(40);
    b.SetBlackValue(12);
    b.SetDefaultDitherMethod(ieOrdered);
    TIEBitmap part(&b, TRect{2, 1, 5, 2});
    ASSERT_EQ(part.PixelFormat(), ie8p);
    ASSERT_EQ(part.PaletteLength(), 256);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(part.GetPalette(i), b.GetPalette(i)) << i;
    EXPECT_EQ(part.PaletteUsed(), 40);
    EXPECT_EQ(part.BlackValue(), 12);
    EXPECT_EQ(part.DefaultDitherMethod(), ieOrdered);
    EXPECT_EQ(part.GetPixels(0, 0), b.GetPixels(2, 1));
    EXPECT_FALSE(part.Modified());
}

// Corners far apart do not fit a 32-bit difference: no allocation, and no
// overflow on the way (the sanitizer build checks the arithmetic).
TEST(Bitmap, RectConstructorWithExtremeCornersIsEmpty) {
    TIEBitmap b(4, 4, ie8g);
    // With inclusive corners the first width would be 2^32, and the third is far below zero. The
    // last rectangle is the nearest empty one: 2 - 3 + 1 = 0 columns.
    for (const TRect r : {TRect{INT32_MIN, 0, INT32_MAX, 1}, TRect{0, INT32_MIN, 1, INT32_MAX},
                          TRect{INT32_MAX, 0, INT32_MIN, 1}, TRect{3, 3, 2, 3}}) {
        TIEBitmap part(&b, r);
        EXPECT_TRUE(part.IsEmpty());
    }
}

TEST(Bitmap, VirtualBitmapProducesRows) {
    TIEBitmap b;
    // The callback must be in place before Allocate, which then makes the bitmap virtual.
    b.SetOnRenderVirtualPixel([](TIEBitmap*, int x, int y, void* out) {
        *static_cast<std::uint8_t*>(out) = std::uint8_t(x + 10 * y);
    });
    ASSERT_TRUE(b.Allocate(4, 3, ie8g));
    EXPECT_TRUE(b.IsVirtual());
    EXPECT_EQ(b.GetScanLine(2)[3], 23);
    // Row 1 from column 2, two pixels long: index 1 is column 3, so the callback yields 3 + 10 =
    // 13.
    EXPECT_EQ(b.GetSegment(1, 2, 2)[1], 13);
}

TEST(Bitmap, NegativeTwiceRestores) {
    for (TIEPixelFormat f : {ie1g, ie8g, ie16g, ie24RGB, ie32RGB, ie48RGB}) {
        // Nine pixels make the 1-bit rows end inside a second byte, which covers the partly used
        // byte too.
        TIEBitmap b(9, 3, f);
        FillPattern(b, 6);
        const auto rows = AllRowBytes(b);
        b.Negative();
        EXPECT_NE(AllRowBytes(b), rows);
        b.Negative();
        EXPECT_EQ(AllRowBytes(b), rows) << IEPixelFormatName(f);
    }
    TIEBitmap p(2, 2, ie8p);
    p.SetPalette(0, CreateRGB(10, 20, 30));
    p.GetScanLine(0)[0] = 0;
    // A palette image is inverted through its colours, 255 - 10 = 245 for red, while the pixel
    // indexes stay as they are.
    p.Negative();
    EXPECT_EQ(p.GetPalette(0), CreateRGB(245, 235, 225));
    EXPECT_EQ(p.GetScanLine(0)[0], 0);
}
