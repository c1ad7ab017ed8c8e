// The off-screen view as an image holder: its first state, clearing,
// assignment, the update lock, legacy mode, and how the I/O object, the
// processor and listeners follow its current bitmap, including when the
// view goes away before them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iemask.h"
#include "image/buffer/ietbitmap.h"
#include "image/io/iedirozizio.h"
#include "image/io/ioparams.h"
#include "image/layers/iedirozizview.h"
#include "image/proc/ieproc.h"
#include "tests/buffer/bitmap_helpers.h"
#include "tests/io/io_test_env.h"

using namespace ie;
using ie::buffertest::AllRowBytes;
using ie::buffertest::FillPattern;

namespace {

// Drives a TDirozIzView through its public calls and checks the bitmap, flags and attached objects
// that result. Each test builds its own view, so no state passes between tests; the ones that need
// a load get their file from WritePage. Pixels are compared singly through Pixel and IsColour, or
// as whole images through AllRowBytes. The bitmap is asked for again after each step instead of
// being kept, so the checks hold whether or not a step swaps the object.
TRGB Pixel(TIEBitmap& b, int x, int y) { return b.GetPixels(x, y); }

bool IsColour(TRGB c, std::uint8_t r, std::uint8_t g, std::uint8_t b) { return c.r == r && c.g == g && c.b == b; }

// A page written by the engine to a TIFF file, for loads through IO.
std::string WritePage(folio::test::TTempDir& dir, int w, int h, std::uint32_t seed) {
    TIEBitmap b(w, h, ie24RGB);
    FillPattern(b, seed);
    // The I/O object is given the address of b, so b is declared first and destroyed last.
    auto io = TDirozIzIO::CreateFromBitmap(&b);
    // The seed names the file as well as the pattern: seed 5 gives page5.tif, and a second page of
    // that seed in the same folder would take the same name.
    const std::string file = dir.File("page" + std::to_string(seed) + ".tif");
    io->SaveToFile(file);
    return file;
}

TEST(View, StartsWithOneEmptyLayerAndNothingAttached) {
    TDirozIzView v;
    EXPECT_EQ(v.LayersCount(), 1);
    EXPECT_EQ(v.LayersCurrent(), 0);
    // Asserted, since the lines below dereference the pointer.
    ASSERT_NE(v.IEBitmap(), nullptr);
    EXPECT_EQ(v.IEBitmap()->Width(), 1);
    EXPECT_EQ(v.IEBitmap()->Height(), 1);
    EXPECT_EQ(v.IEBitmap()->PixelFormat(), ie24RGB);
    EXPECT_TRUE(v.IsEmpty());
    EXPECT_FALSE(v.HasIO());
    EXPECT_FALSE(v.HasProc());
    EXPECT_TRUE(v.EnableAlphaChannel());
    EXPECT_EQ(v.Background(), clBtnFace);
    EXPECT_FALSE(v.LegacyBitmap());
    EXPECT_EQ(v.ClientWidth(), 50);
    EXPECT_EQ(v.ClientHeight(), 50);
}

TEST(View, EmptyMeansBelowTwoPixelsBothWays) {
    // Both sides must be small for a view to count as empty: 1x600 has a side of 1 and is still
    // not empty, so testing one side alone would fail the middle rows.
    struct Case {
        int w, h;
        bool empty;
    } cases[] = {{1, 1, true}, {1, 600, false}, {600, 1, false}, {2, 2, false}};
    for (const Case& c : cases) {
        TDirozIzView v;
        TIEBitmap b(c.w, c.h, ie24RGB);
        v.Assign(&b);
        EXPECT_EQ(v.IsEmpty(), c.empty) << c.w << "x" << c.h;
    }
}

TEST(View, IOAndProcWorkOnTheViewsBitmap) {
    folio::test::TTempDir dir;
    const std::string file = WritePage(dir, 37, 23, 5);
    TDirozIzView v;
    std::vector<TIEChangeType> heard;
    TIEViewListener listener(v, [&](TIEChangeType k) { heard.push_back(k); });
    ASSERT_TRUE(v.IO().LoadFromFile(file, false));
    EXPECT_EQ(v.IO().AttachedIEBitmap(), v.IEBitmap());
    EXPECT_EQ(v.IEBitmap()->Width(), 37);
    EXPECT_EQ(v.IEBitmap()->Height(), 23);
    EXPECT_FALSE(v.IsEmpty());
    EXPECT_TRUE(v.ImageSet());
    // Searched for anywhere in the list, so a load may announce other kinds of change before or
    // after it.
    EXPECT_NE(std::find(heard.begin(), heard.end(), iectImageChange), heard.end());
    EXPECT_EQ(v.DpiX(), v.IO().Params().DpiX());

    // A quarter turn swaps the unequal sides, 37x23 to 23x37, which a square page would not show.
    v.Proc().Rotate(90, ierNone);
    EXPECT_EQ(v.Proc().AttachedIEBitmap(), v.IEBitmap());
    EXPECT_EQ(v.IEBitmap()->Width(), 23);
    EXPECT_EQ(v.IEBitmap()->Height(), 37);
}

TEST(View, ClearAllLeavesOneBlankBackgroundPixel) {
    TDirozIzView v;
    v.SetBackground(0x336699);
    TIEBitmap b(40, 30, ie24RGB);
    FillPattern(b);
    b.AlphaChannel()->Fill(7.0);
    v.Assign(&b);
    // Checked beforehand, so that the false results after ClearAll prove a change.
    ASSERT_TRUE(v.HasAlphaChannel());
    ASSERT_TRUE(v.ImageSet());
    v.ClearAll();
    EXPECT_EQ(v.LayersCount(), 1);
    EXPECT_EQ(v.LayersCurrent(), 0);
    EXPECT_EQ(v.IEBitmap()->Width(), 1);
    EXPECT_EQ(v.IEBitmap()->Height(), 1);
    // Red sits in the lowest byte of the background: 0x336699 reads as red 0x99, green 0x66, blue
    // 0x33.
    EXPECT_TRUE(IsColour(Pixel(*v.IEBitmap(), 0, 0), 0x99, 0x66, 0x33));
    EXPECT_FALSE(v.HasAlphaChannel());
    EXPECT_FALSE(v.ImageSet());
    EXPECT_EQ(v.LockUpdateCount(), 0);
}

TEST(View, ClearFillsWithTheResolvedSystemColour) {
    TDirozIzView v;  // Background clBtnFace
    TIEBitmap b(5, 4, ie24RGB);
    v.Assign(&b);
    v.Clear();
    // The far corner of the 5x4 image, so the fill has to reach the last pixel.
    EXPECT_TRUE(IsColour(Pixel(*v.IEBitmap(), 4, 3), 0xF0, 0xF0, 0xF0));
}

TEST(View, AssignFromPlatformBitmapKeepsOneBitAndWidensTheRest) {
    struct Case {
        TPixelFormat pf;
        TIEPixelFormat expected;
    } cases[] = {{pf1bit, ie1g}, {pf4bit, ie24RGB}, {pf8bit, ie24RGB}, {pf24bit, ie24RGB}, {pf32bit, ie24RGB}};
    for (const Case& c : cases) {
        TBitmap p;
        p.SetPixelFormat(c.pf);
        p.SetSize(9, 5);
        // White on black can be held exactly in one bit as in 32, so the same pixel checks serve
        // every format.
        p.SetPixelRGB(3, 2, TRGB{255, 255, 255});
        TDirozIzView v;
        v.Assign(&p);
        EXPECT_EQ(v.IEBitmap()->PixelFormat(), c.expected) << static_cast<int>(c.pf);
        EXPECT_EQ(v.IEBitmap()->Width(), 9);
        EXPECT_TRUE(IsColour(Pixel(*v.IEBitmap(), 3, 2), 255, 255, 255));
        EXPECT_TRUE(IsColour(Pixel(*v.IEBitmap(), 0, 0), 0, 0, 0));
    }
}

TEST(View, AssignFromViewCopiesPixelsAndParametersButNotBackground) {
    TDirozIzView source, target;
    source.SetBackground(clBtnFace);
    target.SetBackground(clWhite);
    TIEBitmap b(17, 11, ie8g);
    FillPattern(b, 3);
    source.Assign(&b);
    // The two resolutions differ, so swapped axes would show.
    source.IO().Params().SetDpiX(123);
    source.IO().Params().SetDpiY(77);
    target.Assign(&source);
    EXPECT_EQ(AllRowBytes(*target.IEBitmap()), AllRowBytes(*source.IEBitmap()));
    EXPECT_EQ(target.IEBitmap()->PixelFormat(), ie8g);
    EXPECT_EQ(target.DpiX(), 123);
    EXPECT_EQ(target.DpiY(), 77);
    EXPECT_EQ(target.Background(), clWhite);
}

TEST(View, UpdateUnderTheLockWaitsForTheLastUnlock) {
    TDirozIzView v;
    TIEBitmap b(20, 10, ie24RGB);
    v.Assign(&b);
    // Two locks need two unlocks: the first brings the count to one and the 3x3 alpha must still
    // be there, the second lets the waiting update run.
    v.LockUpdate();
    v.LockUpdate();
    // An alpha channel that no longer fits the image is rebuilt opaque at
    // the next update.
    v.IEBitmap()->ReplaceAlphaChannel(TIEBitmap::CreateAsAlphaChannel(3, 3, ieMemory));
    // Zero everywhere, so the 255 found at the end can only come from a rebuilt channel.
    v.IEBitmap()->AlphaChannel()->Fill(0.0);
    v.Update();
    EXPECT_EQ(v.IEBitmap()->AlphaChannel()->Width(), 3);
    v.UnlockUpdate();
    EXPECT_EQ(v.IEBitmap()->AlphaChannel()->Width(), 3);
    v.UnlockUpdate();
    TIEBitmap* a = v.IEBitmap()->AlphaChannel();
    EXPECT_EQ(a->Width(), 20);
    EXPECT_EQ(a->Height(), 10);
    EXPECT_EQ(a->GetPixels_ie8(19, 9), 255);
    EXPECT_EQ(v.SelectionMask()->Width(), 20);
}

TEST(View, LegacyModeRoundTripKeepsThePixels) {
    TDirozIzView v;
    TIEBitmap b(13, 7, ie24RGB);
    FillPattern(b, 9);
    v.Assign(&b);
    TIEProcViewHost& host = v;
    host.SetLegacyBitmap(true);
    ASSERT_NE(v.Bitmap(), nullptr);
    EXPECT_EQ(v.IEBitmap()->Location(), ieTBitmap);
    // Compared with b, which the view's mode switches do not involve, so a loss in either
    // direction shows.
    EXPECT_EQ(AllRowBytes(*v.IEBitmap()), AllRowBytes(b));
    host.SetLegacyBitmap(false);
    EXPECT_FALSE(v.LegacyBitmap());
    EXPECT_NE(v.IEBitmap()->Location(), ieTBitmap);
    EXPECT_EQ(AllRowBytes(*v.IEBitmap()), AllRowBytes(b));
    // Nothing happens when it is already off.
    host.SetLegacyBitmap(false);
    EXPECT_EQ(AllRowBytes(*v.IEBitmap()), AllRowBytes(b));
}

TEST(View, ObjectsOutlivingTheViewTouchNothingFreed) {
    folio::test::TTempDir dir;
    const std::string file = WritePage(dir, 9, 8, 2);
    // Declared outside the block so that they outlive the view; heard must too, because the view's
    // destruction still calls the lambda that appends to it.
    TDirozIzIO io;
    TDirozIzProc proc;
    TIEViewListener listener;
    std::vector<TIEChangeType> heard;
    {
        TDirozIzView v;
        io.SetAttachedDirozIz(&v);
        proc.SetAttachedDirozIz(&v);
        listener = TIEViewListener(v, [&](TIEChangeType k) { heard.push_back(k); });
        ASSERT_TRUE(io.LoadFromFile(file, false));
        EXPECT_EQ(v.IEBitmap()->Width(), 9);
        // The load went through io, yet proc sees the same bitmap, as both are attached to one
        // view.
        EXPECT_EQ(proc.AttachedIEBitmap(), v.IEBitmap());
    }
    // Asserted, because back() on an empty vector is undefined.
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back(), iectDestroying);
    EXPECT_EQ(io.AttachedDirozIz(), nullptr);
    EXPECT_EQ(proc.AttachedDirozIz(), nullptr);
    // Both work on buffers of their own now.
    ASSERT_TRUE(io.LoadFromFile(file, false));
    EXPECT_EQ(io.IEBitmap()->Width(), 9);
    // The listener still refers to a view that has gone, and letting go of it must not reach back
    // there.
    listener.Reset();
}

TEST(View, ListenerMayLeaveWhileTold) {
    TDirozIzView v;
    int calls = 0;
    // Both exist before either is registered, since the first lambda captures second by reference.
    TIEViewListener first, second;
    first = TIEViewListener(v, [&](TIEChangeType) {
        ++calls;
        second.Reset();
    });
    second = TIEViewListener(v, [&](TIEChangeType) { ++calls; });
    v.ImageChange(0);
    // One call means that first was told first and that second, removed during that round, was
    // skipped; a round run over a list copied beforehand would give 2.
    EXPECT_EQ(calls, 1);
}

}  // namespace
