#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "image/buffer/iebits.h"
#include "image/buffer/iebitmap.h"
#include "image/buffer/iebufferalloc.h"
#include "image/buffer/ieexception.h"
#include "image/buffer/iesettings.h"
#include "tests/buffer/bitmap_helpers.h"

using namespace ie;
using ie::buffertest::AllRowBytes;
using ie::buffertest::FillPattern;

namespace {

// Fails chosen kinds of allocation for the life of the object.
struct FailAllocs {
    explicit FailAllocs(std::initializer_list<TIEAllocKind> kinds) : kinds_(kinds) {
        prev_ = IESetAllocFailHook([this](TIEAllocKind k, std::int64_t) {
            for (auto x : kinds_)
                if (x == k) return true;
            return false;
        });
    }
    ~FailAllocs() { IESetAllocFailHook(prev_); }
    std::vector<TIEAllocKind> kinds_;
    TIEAllocFailHook prev_;
};

const TIEPixelFormat kAllFormats[] = {ie1g, ie8p, ie8g, ie16g, ie24RGB, ie32f, ieCMYK, ie48RGB, ieCIELab, ie32RGB};

}  // namespace

TEST(BitmapRows, RowLengthForEveryFormat) {
    struct Case { TIEPixelFormat f; int w, align; std::int64_t len; };
    for (const Case c : {Case{ie1g, 1, 32, 4}, {ie1g, 32, 32, 4}, {ie1g, 33, 32, 8}, {ie1g, 10, 8, 2},
                         {ie8p, 3, 32, 4}, {ie8g, 5, 32, 8}, {ie8g, 5, 8, 5}, {ie16g, 3, 32, 8}, {ie16g, 3, 16, 6},
                         {ie24RGB, 1, 32, 4}, {ie24RGB, 3, 32, 12}, {ie24RGB, 3, 8, 9}, {ie24RGB, 5, 32, 16},
                         {ie32f, 3, 32, 12}, {ieCMYK, 3, 32, 12}, {ie48RGB, 1, 32, 8}, {ie48RGB, 3, 8, 18},
                         {ieCIELab, 3, 32, 12}, {ie32RGB, 7, 32, 28}, {ienull, 7, 32, 0}}) {
        EXPECT_EQ(IEBitmapRowLen(c.w, IEBitsPerPixelOf(c.f), c.align), c.len)
            << IEPixelFormatName(c.f) << " w=" << c.w << " align=" << c.align;
        TIEBitmap b;
        b.SetBitAlignment(c.align);
        if (c.f != ienull) {
            ASSERT_TRUE(b.Allocate(c.w, 2, c.f));
            EXPECT_EQ(b.RowLen(), c.len) << IEPixelFormatName(c.f);
            EXPECT_EQ(b.BitCount(), IEBitsPerPixelOf(c.f));
            EXPECT_EQ(b.ChannelCount(), IEChannelsPerPixelOf(c.f));
        }
    }
    // Wide rows do not wrap in 32 bits.
    EXPECT_EQ(IEBitmapRowLen(100000000, 48), 600000000);
    EXPECT_EQ(IEBitmapRowLen(0x7FFFFFFF, 48), ((0x7FFFFFFFLL * 48 + 31) >> 5) * 4);
}

TEST(BitmapStorage, NewBitmapIsEmpty) {
    TIEBitmap b;
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_EQ(b.AlphaChannelOpt(), nullptr);
    EXPECT_EQ(b.PixelFormat(), ienull);
    EXPECT_EQ(b.Location(), ieFile);
    EXPECT_FALSE(b.Allocate(0, 5, ie24RGB));
    EXPECT_FALSE(b.Allocate(5, 5, ienull));
    EXPECT_TRUE(b.IsEmpty());
}

TEST(BitmapStorage, NewStorageIsZeroInEveryLocation) {
    for (IESize minFile : {IESize(0), IESize(1) << 40}) {
        for (TIEPixelFormat f : kAllFormats) {
            TIEBitmap b;
            b.SetMinFileSize(minFile);
            ASSERT_TRUE(b.Allocate(13, 7, f));
            for (auto& row : AllRowBytes(b))
                for (auto v : row) ASSERT_EQ(v, 0) << IEPixelFormatName(f);
        }
    }
}

TEST(BitmapStorage, PlacementRuleFollowsSize) {
    struct Case { IESize minFile; TIELocation requested, expected; };
    // 10 x 10 ie32RGB = 400 bytes.
    for (const Case c : {Case{0, ieMemory, ieFile}, {0, ieFile, ieFile}, {399, ieMemory, ieFile},
                         {400, ieFile, ieMemory}, {1 << 20, ieFile, ieMemory}, {1 << 20, ieMemory, ieMemory}}) {
        TIEBitmap b;
        b.SetMinFileSize(c.minFile);
        b.SetLocation(c.requested);
        ASSERT_TRUE(b.Allocate(10, 10, ie32RGB));
        EXPECT_EQ(b.Location(), c.expected) << "min " << c.minFile;
        FillPattern(b, 7);
        const auto before = AllRowBytes(b);
        EXPECT_EQ(AllRowBytes(b), before);
    }
}

TEST(BitmapStorage, FallsBackToFragmentsThenToFile) {
    TIEBitmap b;
    b.SetMinFileSize(IESize(1) << 40);
    {
        FailAllocs fail{ieakBlock};
        ASSERT_TRUE(b.Allocate(37, 11, ie24RGB));
    }
    EXPECT_EQ(b.Location(), ieMemory);
    EXPECT_EQ(b.FragmentsCount(), 4);
    EXPECT_EQ(b.RowsPerFragment(), 3);
    FillPattern(b, 3);
    const auto rows = AllRowBytes(b);
    // The fragments hold the rows top-down: copying to a one-block bitmap keeps them.
    TIEBitmap copy(&b);
    EXPECT_EQ(copy.FragmentsCount(), 0);
    EXPECT_EQ(AllRowBytes(copy), rows);

    TIEBitmap c;
    c.SetMinFileSize(IESize(1) << 40);
    {
        FailAllocs fail{ieakBlock, ieakFragment};
        ASSERT_TRUE(c.Allocate(37, 11, ie24RGB));
    }
    EXPECT_EQ(c.Location(), ieFile);
    FillPattern(c, 3);
    EXPECT_EQ(AllRowBytes(c), rows);
}

TEST(BitmapStorage, FileRowsPersistAndGetRowPointersCoexist) {
    TIEBitmap b;
    b.SetMinFileSize(0);
    ASSERT_TRUE(b.Allocate(5, 4, ie8g));
    ASSERT_EQ(b.Location(), ieFile);
    b.GetScanLine(1)[2] = 77;
    EXPECT_EQ(b.GetScanLine(3)[2], 0);
    EXPECT_EQ(b.GetScanLine(1)[2], 77);
    std::uint8_t* r0 = b.GetRow(0);
    std::uint8_t* r2 = b.GetRow(2);
    r0[0] = 10;
    r2[0] = 20;
    EXPECT_EQ(r0[0], 10);
    b.FreeRow(0);
    b.FreeRow(2);
    EXPECT_EQ(b.GetScanLine(0)[0], 10);
    EXPECT_EQ(b.GetScanLine(2)[0], 20);
    // The temporary file is mapped whole, so rows are the image's bytes as
    // in memory: a second pointer to a row sees a write at once, and an
    // access mode that only reads neither reads nor zeroes anything.
    std::uint8_t* again = b.GetRow(0);
    b.GetScanLine(0)[1] = 55;
    EXPECT_EQ(again[1], 55);
    b.FreeRow(0);
    {
        TIEAccessGuard g(b, {});
        EXPECT_EQ(b.GetScanLine(2)[0], 20);
    }
    EXPECT_EQ(b.GetScanLine(2)[0], 20);
}

// Rows read, written and filled through a viewed file rather than its
// view are the rows GetScanLine shows, in either origin; a place outside the
// rows, or any other storage, is refused with nothing done.
TEST(BitmapStorage, RowsThroughTheFileMatchTheView) {
    for (const TIEBitmapOrigin origin : {ieboBOTTOMLEFT, ieboTOPLEFT}) {
        const std::string how = origin == ieboTOPLEFT ? "top-left" : "bottom-left";
        TIEBitmap b;
        b.SetOrigin(origin);
        b.SetMinFileSize(0);
        ASSERT_TRUE(b.Allocate(7, 9, ie24RGB));
        ASSERT_TRUE(b.FileViewed()) << how;
        FillPattern(b, 5);
        const auto rows = AllRowBytes(b);
        const auto len = static_cast<std::size_t>(b.RowLen());
        std::vector<std::uint8_t> got(len * 4);
        ASSERT_TRUE(b.ReadRowsBesideView(3, 4, got.data())) << how;
        for (std::size_t r = 0; r < 4; ++r)
            EXPECT_TRUE(std::equal(rows[3 + r].begin(), rows[3 + r].end(), got.begin() + r * len)) << how << r;
        EXPECT_FALSE(b.ReadRowsBesideView(6, 4, got.data())) << how;
        EXPECT_FALSE(b.ReadRowsBesideView(-1, 2, got.data())) << how;

        // Rows 2 and 3 written through the file at the place GetScanLine
        // gives the lower of them in memory.
        std::vector<std::uint8_t> two(len * 2, 0xA5);
        const std::uint8_t* a = b.GetScanLine(2);
        const std::uint8_t* c = b.GetScanLine(3);
        ASSERT_TRUE(b.WriteFileViewBytes(std::min(a, c), two.data(), two.size())) << how;
        EXPECT_EQ(b.GetScanLine(2)[0], 0xA5) << how;
        EXPECT_EQ(b.GetScanLine(3)[len - 1], 0xA5) << how;
        EXPECT_EQ(AllRowBytes(b)[4], rows[4]) << how;
        const std::uint8_t* last = std::max(b.GetScanLine(0), b.GetScanLine(8));
        EXPECT_FALSE(b.WriteFileViewBytes(last, two.data(), two.size())) << how;

        // Filled as the same image in memory is.
        TIEBitmap inMemory;
        ASSERT_TRUE(inMemory.Allocate(7, 9, ie24RGB));
        ASSERT_EQ(inMemory.Location(), ieMemory);
        inMemory.Fill(static_cast<double>(0x102030));
        b.Fill(static_cast<double>(0x102030));
        EXPECT_EQ(AllRowBytes(b), AllRowBytes(inMemory)) << how;
    }
    TIEBitmap m;
    ASSERT_TRUE(m.Allocate(4, 4, ie8g));
    ASSERT_EQ(m.Location(), ieMemory);
    std::uint8_t buf[16];
    EXPECT_FALSE(m.ReadRowsBesideView(0, 1, buf));
    EXPECT_FALSE(m.WriteFileViewBytes(m.GetScanLine(0), buf, 4));
}

// A file-held image filled twice over with one colour is written once; a
// fill after anything that may have changed a row writes it again.
TEST(BitmapStorage, AFillAfterAnyWriteFillsAgain) {
    const double colour = static_cast<double>(0x203040);
    TIEBitmap expected;
    ASSERT_TRUE(expected.Allocate(7, 9, ie24RGB));
    expected.Fill(colour);
    const auto filled = AllRowBytes(expected);
    const std::size_t len = static_cast<std::size_t>(expected.RowLen());
    const std::vector<std::uint8_t> marks(len * 2, 0x5A);
    struct Case {
        const char* name;
        std::function<void(TIEBitmap&)> write;
    };
    const Case cases[] = {
        {"nothing", [](TIEBitmap&) {}},
        {"a row through GetScanLine", [](TIEBitmap& b) { b.GetScanLine(4)[2] = 0x5A; }},
        {"rows through GetRow",
         [](TIEBitmap& b) {
             b.GetRow(1)[0] = 0x5A;
             b.GetRow(6)[3] = 0x5A;
         }},
        {"rows written through the file",
         [&](TIEBitmap& b) {
             const std::uint8_t* a = b.GetScanLine(2);
             const std::uint8_t* c = b.GetScanLine(3);
             ASSERT_TRUE(b.WriteFileViewBytes(std::min(a, c), marks.data(), marks.size()));
         }},
        {"a page allocated again and drawn",
         [](TIEBitmap& b) {
             ASSERT_TRUE(b.Allocate(7, 9, ie24RGB));
             for (std::int32_t y = 0; y < 9; ++y) std::memset(b.GetScanLine(y), 0x5A, 21);
         }},
        {"another image's pixels",
         [](TIEBitmap& b) {
             TIEBitmap other;
             other.SetMinFileSize(0);
             ASSERT_TRUE(other.Allocate(7, 9, ie24RGB));
             other.Fill(static_cast<double>(0x5A5A5A));
             b.Assign(&other);
         }},
        {"another colour", [](TIEBitmap& b) { b.Fill(static_cast<double>(0x5A5A5A)); }},
    };
    for (const Case& c : cases) {
        TIEBitmap b;
        b.SetMinFileSize(0);
        ASSERT_TRUE(b.Allocate(7, 9, ie24RGB));
        ASSERT_TRUE(b.FileViewed()) << c.name;
        b.Fill(colour);
        EXPECT_EQ(AllRowBytes(b), filled) << c.name << ": the first fill";
        c.write(b);
        b.Fill(colour);
        EXPECT_EQ(AllRowBytes(b), filled) << c.name;
    }
}

TEST(BitmapStorage, AllocateSameSizeKeepsPixels) {
    TIEBitmap b(4, 4, ie8g);
    b.GetScanLine(2)[1] = 42;
    EXPECT_TRUE(b.Allocate(4, 4, ie8g));
    EXPECT_EQ(b.GetScanLine(2)[1], 42);
    EXPECT_TRUE(b.Allocate(4, 5, ie8g));
    EXPECT_EQ(b.GetScanLine(2)[1], 0);
}

TEST(BitmapStorage, FreeImageKeepsFormat) {
    TIEBitmap b(4, 4, ie48RGB);
    b.FreeImage(true);
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_EQ(b.PixelFormat(), ie48RGB);
}

TEST(BitmapStorage, MovesBetweenLocationsKeepPixels) {
    const TIELocation order[] = {ieMemory, ieFile, ieTBitmap, ieMemory, ieTBitmap, ieFile, ieMemory};
    for (TIEPixelFormat f : {ie1g, ie8p, ie8g, ie24RGB, ie32RGB}) {
        TIEBitmap b;
        b.SetMinFileSize(IESize(1) << 40);
        ASSERT_TRUE(b.Allocate(19, 5, f));
        FillPattern(b, 11);
        if (f == ie8p) b.SetPalette(3, CreateRGB(1, 2, 3));
        const auto rows = AllRowBytes(b);
        for (TIELocation loc : order) {
            // The size rule decides between memory and file.
            b.SetMinFileSize(loc == ieFile ? 0 : (IESize(1) << 40));
            b.SetLocation(loc);
            EXPECT_EQ(b.Location(), loc) << IEPixelFormatName(f);
            EXPECT_EQ(b.PixelFormat(), f);
            EXPECT_EQ(AllRowBytes(b), rows) << IEPixelFormatName(f) << " at " << int(loc);
            if (f == ie8p) {
                EXPECT_EQ(b.GetPalette(3), CreateRGB(1, 2, 3));
            }
        }
    }
}

TEST(BitmapStorage, SizeRuleCanRefuseAMove) {
    TIEBitmap b;
    b.SetMinFileSize(0);
    ASSERT_TRUE(b.Allocate(3, 3, ie8g));
    ASSERT_EQ(b.Location(), ieFile);
    b.GetScanLine(0)[0] = 5;
    b.SetLocation(ieMemory);
    EXPECT_EQ(b.Location(), ieFile);
    EXPECT_EQ(b.GetScanLine(0)[0], 5);
}

TEST(BitmapStorage, PlatformLocationFormats) {
    TIEBitmap b;
    b.SetLocation(ieTBitmap);
    ASSERT_TRUE(b.Allocate(5, 3, ie16g));
    EXPECT_EQ(b.PixelFormat(), ie8g);
    struct Case { TIEPixelFormat f; const char* msg; };
    for (const Case c : {Case{ieCMYK, "ieCMYK pixel format not allowed when IEBitmap.Location=ieTBitmap"},
                         {ie32f, "ie32f pixel format not allowed when IEBitmap.Location=ieTBitmap"},
                         {ie48RGB, "ieRGB48 pixel format not allowed when IEBitmap.Location=ieTBitmap"},
                         {ieCIELab, "ieCIELab pixel format not allowed when IEBitmap.Location=ieTBitmap"}}) {
        TIEBitmap t;
        t.SetLocation(ieTBitmap);
        try {
            t.Allocate(2, 2, c.f);
            ADD_FAILURE() << c.msg;
        } catch (const EIEException& e) {
            EXPECT_STREQ(e.what(), c.msg);
        }
        EXPECT_TRUE(t.IsEmpty());
    }
    // A 16-bit gray image moved into a platform bitmap keeps its high bytes.
    TIEBitmap g(2, 1, ie16g);
    const std::uint16_t words[2] = {0x1234, 0xABCD};
    std::memcpy(g.GetScanLine(0), words, 4);
    g.SetLocation(ieTBitmap);
    EXPECT_EQ(g.PixelFormat(), ie8g);
    EXPECT_EQ(g.GetScanLine(0)[0], 0x12);
    EXPECT_EQ(g.GetScanLine(0)[1], 0xAB);
}

TEST(BitmapStorage, OriginMapsRowsAndFlipsContent) {
    TIEBitmap b(3, 4, ie8g);
    for (int y = 0; y < 4; ++y) b.GetScanLine(y)[0] = std::uint8_t(y + 1);
    std::uint8_t* block = b.Memory();
    EXPECT_EQ(block[0], 4);  // bottom-up: the last row first
    b.SetOrigin(ieboTOPLEFT);
    for (int y = 0; y < 4; ++y) EXPECT_EQ(b.GetScanLine(y)[0], y + 1);
    EXPECT_EQ(block[0], 1);  // now top-down
    b.SetOrigin(ieboBOTTOMLEFT);
    EXPECT_EQ(block[0], 4);
}

TEST(BitmapStorage, EncapsulatedMemoryIsNeverFreed) {
    std::vector<std::uint8_t> mem(8 * 3, 0);
    mem[0] = 9;  // bottom row in the default origin
    {
        TIEBitmap b;
        b.EncapsulateMemory(mem.data(), 2, 3, ie24RGB, true);
        EXPECT_EQ(b.RowLen(), 8);
        EXPECT_EQ(b.GetScanLine(2)[0], 9);
        b.GetScanLine(0)[1] = 7;
    }
    EXPECT_EQ(mem[16 + 1], 7);
    TIEBitmap c;
    c.CopyFromMemory(mem.data(), 2, 3, ie24RGB, ieboTOPLEFT, 8);
    EXPECT_EQ(c.GetScanLine(0)[0], 9);
    EXPECT_EQ(c.GetScanLine(2)[1], 7);
}

namespace ie::buffertest {
namespace {

// TakeImage leaves the image as AssignEx(&Source, false) leaves it, taking
// the pixels without a copy, in memory and in a temporary file.
TEST(BitmapStorage, TakeImageEqualsACopyAndEmptiesTheSource) {
    for (const IESize minFile : {IESize(0), IESize(1) << 40})
        for (const TIEPixelFormat f : {ie1g, ie8p, ie24RGB}) {
            SCOPED_TRACE(std::string(IEPixelFormatName(f)) + (minFile == 0 ? " file" : " memory"));
            const auto make = [&] {
                auto s = std::make_unique<TIEBitmap>();
                s->SetMinFileSize(minFile);
                EXPECT_TRUE(s->Allocate(21, 9, f));
                FillPattern(*s, 3);
                s->AlphaChannel()->SetPixels_ie8(2, 3, 77);
                s->SetBlackValue(4);
                s->SetDefaultDitherMethod(ieOrdered);
                if (f == ie8p) s->SetPalette(5, TRGB{1, 2, 3});
                return s;
            };
            TIEBitmap copied, taken;
            for (TIEBitmap* d : {&copied, &taken}) {
                d->SetMinFileSize(minFile);
                d->Allocate(3, 3, ie24RGB);
                d->SetWhiteValue(9);
            }
            int notices = 0;
            taken.SetOnChanged([&](TIEBitmap*) { ++notices; });
            auto s1 = make(), s2 = make();
            copied.AssignEx(s1.get(), false);
            taken.TakeImage(*s2);
            EXPECT_TRUE(s2->IsEmpty());
            EXPECT_EQ(notices, 1);
            EXPECT_EQ(taken.PixelFormat(), copied.PixelFormat());
            EXPECT_EQ(taken.Location(), copied.Location());
            EXPECT_EQ(AllRowBytes(taken), AllRowBytes(copied));
            ASSERT_NE(taken.AlphaChannelOpt(), nullptr);
            EXPECT_EQ(AllRowBytes(*taken.AlphaChannelOpt()), AllRowBytes(*copied.AlphaChannelOpt()));
            EXPECT_EQ(taken.BlackValue(), copied.BlackValue());
            EXPECT_EQ(taken.WhiteValue(), copied.WhiteValue());
            EXPECT_EQ(taken.DefaultDitherMethod(), copied.DefaultDitherMethod());
            EXPECT_EQ(taken.PaletteLength(), copied.PaletteLength());
            if (f == ie8p) { EXPECT_EQ(taken.GetPalette(5), copied.GetPalette(5)); }
            EXPECT_EQ(taken.MinFileSize(), minFile);
        }
}

}  // namespace
}  // namespace ie::buffertest

namespace {
// The pixel memory budget and the temporary folder for the life of the object.
struct BudgetScope {
    BudgetScope(std::int64_t budget, std::string tempFolder = {})
        : budget_(IEGlobalSettings().PixelMemoryBudget()), folder_(IEGlobalSettings().DefTempPath()) {
        IEGlobalSettings().SetPixelMemoryBudget(budget);
        if (!tempFolder.empty()) IEGlobalSettings().SetDefTempPath(tempFolder);
    }
    ~BudgetScope() {
        IEGlobalSettings().SetPixelMemoryBudget(budget_);
        IEGlobalSettings().SetDefTempPath(folder_);
    }
    std::int64_t budget_;
    std::string folder_;
};
}  // namespace

// Past the budget an image lives in a temporary file whatever its own
// threshold asks, counting what other images already hold; with no file to
// be had it is not allocated at all, rather than taking the memory.
TEST(BitmapStorage, PixelMemoryBudgetSendsImagesToFilesOrRefusesThem) {
    // Blocks kept for reuse count as held: none are kept while counting.
    IEReleaseCachedPixelBlocks();
    const std::int64_t held = IEPixelMemoryHeld();
    BudgetScope scope(held + 2500 * 1000);
    const auto make = [](TIEBitmap& b, TIEPixelFormat f) {
        b.SetMinFileSize(IESize(1) << 40);
        return b.Allocate(1000, 1000, f);
    };
    TIEBitmap colour, gray, words, again;
    ASSERT_TRUE(make(colour, ie24RGB));  // 3 MB: past the budget
    EXPECT_EQ(colour.Location(), ieFile);
    ASSERT_TRUE(make(gray, ie8g));  // 1 MB: fits
    EXPECT_EQ(gray.Location(), ieMemory);
    ASSERT_TRUE(make(words, ie16g));  // 2 MB: fits only without the gray image
    EXPECT_EQ(words.Location(), ieFile);
    gray.FreeImage(true);
    IEReleaseCachedPixelBlocks();
    ASSERT_TRUE(make(again, ie16g));
    EXPECT_EQ(again.Location(), ieMemory);
    again.FreeImage(true);
    IEReleaseCachedPixelBlocks();
    {
        // What a decoder claims for itself counts while it works: an image
        // that would fit goes to a file meanwhile.
        const TIEPixelMemoryClaim decoder(2000 * 1000);
        TIEBitmap beside;
        ASSERT_TRUE(make(beside, ie8g));
        EXPECT_EQ(beside.Location(), ieFile);
    }
    EXPECT_EQ(IEPixelMemoryHeld(), held) << "freed images and ended claims are taken off the count";

    BudgetScope nowhere(0, "/nonexistent-folder-for-pages/");
    TIEBitmap refused;
    EXPECT_FALSE(refused.Allocate(64, 64, ie8g));
    EXPECT_TRUE(refused.IsEmpty());
}

// A page that passes the budget is refused only when the temporary folder
// cannot take it either, and then says how big it is, what it needs and
// what the budget is.
TEST(BitmapStorage, PageMemoryRefusalNamesSizeNeedAndBudget) {
    const auto dir = std::filesystem::temp_directory_path().string() + "/";
    BudgetScope scope(1 << 20, dir);
    EXPECT_EQ(IEPageMemoryRefusal(100, 100, 30000), "");
    EXPECT_EQ(IEPageMemoryRefusal(4000, 4000, 48000000), "") << "goes to a temporary file";
    const std::string why = IEPageMemoryRefusal(4000000, 4000000, std::uint64_t(48) << 40);
    EXPECT_NE(why.find("the page's 4000000 x 4000000 pixels need 52776558133248 bytes, more than the memory "
                       "budget of 1048576 bytes and the "),
              std::string::npos)
        << why;
    EXPECT_NE(why.find(" bytes free for temporary files in " + dir), std::string::npos) << why;

    // What the decoder takes for itself cannot go to a file: past what is
    // left of the budget the page is refused however much disk there is,
    // and the images get what it leaves.
    EXPECT_EQ(IEPageMemoryRefusal(100, 100, 30000, 500000), "");
    EXPECT_EQ(IEPageMemoryRefusal(4000, 4000, 48000000, 500000), "") << "the images go to a temporary file";
    const std::string own = IEPageMemoryRefusal(100, 100, 30000, 2 << 20);
    EXPECT_NE(own.find("the page's 100 x 100 pixels need 2097152 bytes in the decoder's own memory, more than the "
                       "memory budget of 1048576 bytes"),
              std::string::npos)
        << own;
    const std::string both = IEPageMemoryRefusal(4000000, 4000000, std::uint64_t(48) << 40, 500000);
    EXPECT_NE(both.find("the page's 4000000 x 4000000 pixels need 52776558633248 bytes, more than the memory budget"),
              std::string::npos)
        << both;
}
