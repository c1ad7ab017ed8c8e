// The platform canvas, the shape backend's loader and the compositing and
// decoding routines of the text core.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iecopybits.h"
#include "image/buffer/iecanvas.h"
#include "image/buffer/iedrawcanvas.h"
#include "image/buffer/ieexception.h"
#include "image/buffer/iegdiplus.h"
#include "image/buffer/iesettings.h"
#include "platform/text/iecoverage.h"
#include "platform/text/ietextlayout.h"

using namespace ie;

namespace {

// Restores UseGDIPlus at the end of a test.
struct GDIPlusSetting {
    bool saved = IEGlobalSettings().UseGDIPlus();
    ~GDIPlusSetting() { IEGlobalSettings().SetUseGDIPlus(saved); }
};

// A backend that is not started and no request outstanding, as at program
// start (a forced release counts down even from 0, so the count is brought
// back with requests made while switched off).
void ResetLoader() {
    IEGlobalSettings().SetUseGDIPlus(false);
    IEGDIPlusUnload(true);
    while (IEGDIPlusRequestCount() < 0) IEGDIPlusLoad();
    while (IEGDIPlusRequestCount() > 0) IEGDIPlusUnload(false);
}

TEST(ShapeBackendLoader, CanvasesLoadOnceAndTheExecutableKeepsItLoaded) {
    GDIPlusSetting keep;
    ResetLoader();
    IEGlobalSettings().SetUseGDIPlus(true);
    const std::int32_t count0 = 0, starts0 = IEGDIPlusStartCount();
    TCanvas base(nullptr);
    for (int i = 0; i < 2; ++i) {
        auto c = std::make_unique<TIECanvas>(&base);
        EXPECT_TRUE(IEGDIPlusStarted());
        EXPECT_EQ(IEGDIPlusRequestCount(), count0 + 1);
    }
    EXPECT_EQ(IEGDIPlusStartCount(), starts0 + 1);
    EXPECT_TRUE(IEGDIPlusStarted());
    EXPECT_EQ(IEGDIPlusRequestCount(), count0);
}

TEST(ShapeBackendLoader, SwitchedOffOnlyCounts) {
    GDIPlusSetting keep;
    ResetLoader();
    const std::int32_t count0 = 0, starts0 = IEGDIPlusStartCount();
    {
        TCanvas base(nullptr);
        TIECanvas a(&base), b(&base);
        EXPECT_EQ(IEGDIPlusRequestCount(), count0 + 2);
        EXPECT_FALSE(IEGDIPlusStarted());
    }
    EXPECT_EQ(IEGDIPlusRequestCount(), count0);
    EXPECT_EQ(IEGDIPlusStartCount(), starts0);
}

TEST(ShapeBackendLoader, ReleaseWithoutForceAtZeroChangesNothing) {
    GDIPlusSetting keep;
    ResetLoader();
    IEGlobalSettings().SetUseGDIPlus(true);
    IEGDIPlusLoad();
    IEGDIPlusUnload(false);
    ASSERT_EQ(IEGDIPlusRequestCount(), 0);
    IEGDIPlusUnload(false);
    EXPECT_EQ(IEGDIPlusRequestCount(), 0);
    EXPECT_TRUE(IEGDIPlusStarted());
}

TEST(CoverageComposite, EachLayoutBlendsItsOwnWay) {
    text::TCoverageMask mask;
    mask.left = 1;
    mask.top = 0;
    mask.width = 3;
    mask.height = 1;
    mask.cov = {255, 128, 0};
    // 32 bits: colour blended, the fourth byte never touched.
    std::vector<std::uint8_t> row32 = {9, 9, 9, 7, 255, 255, 255, 77, 255, 255, 255, 88, 1, 2, 3, 99};
    text::TCoverageComposite how;
    how.target = text::TCoverageTarget::BGRX32;
    how.color = {255, 0, 0};
    text::CompositeCoverage(mask, [&](std::int64_t) { return row32.data(); }, how);
    EXPECT_EQ(row32, (std::vector<std::uint8_t>{9, 9, 9, 7, 0, 0, 255, 77, 127, 127, 255, 88, 1, 2, 3, 99}));
    // 8 bits: the table entry nearest the blended colour.
    const std::vector<text::TCoverageColor> table = {{0, 0, 0}, {255, 255, 255}, {128, 128, 128}, {250, 0, 0}};
    std::vector<std::uint8_t> row8 = {1, 1, 1, 1};
    how.target = text::TCoverageTarget::Index8;
    how.table = &table;
    text::CompositeCoverage(mask, [&](std::int64_t) { return row8.data(); }, how);
    EXPECT_EQ(row8, (std::vector<std::uint8_t>{1, 3, 2, 1}));
    // 1 bit: half coverage decides, the nearest of black and white is taken.
    std::vector<std::uint8_t> row1 = {0xFF};
    how.target = text::TCoverageTarget::Bits1;
    how.table = nullptr;
    how.color = {10, 10, 10};
    mask.cov = {255, 127, 200};
    text::CompositeCoverage(mask, [&](std::int64_t) { return row1.data(); }, how);
    EXPECT_EQ(row1[0], 0b1010'1111);
}

TEST(TextDecoding, BadUTF8BecomesReplacementCharacters) {
    const struct {
        std::string in;
        std::u32string out;
    } cases[] = {
        {"a\xFF" "b", U"a\uFFFDb"},
        {"\xC0\xAF", U"\uFFFD\uFFFD"},             // overlong lead bytes
        {"x\xE2\x82", U"x\uFFFD"},                 // cut short
        {"\xED\xA0\x80", U"\uFFFD"},               // a surrogate
        {"\xF4\x90\x80\x80", U"\uFFFD"},           // beyond U+10FFFF
        {"\xE2\x82\xAC\xC3\xA9\xF0\x9F\x98\x80", U"\u20AC\u00E9\U0001F600"},
        {std::string("a\0b", 3), std::u32string(U"a\0b", 3)},
    };
    for (const auto& c : cases) EXPECT_EQ(text::DecodeUTF8(c.in), c.out) << c.in;
}

TEST(TextLayout, MissingCharactersComeFromAFaceThatHasThem) {
    text::TTextFont font({"Liberation Sans", false, false, -20});
    // U+2654 and U+0627 are not in the family; another installed face has them.
    for (const char* s : {"\xE2\x99\x94", "\xD8\xA7"}) {
        const text::TTextLayout l = font.Layout(s);
        ASSERT_EQ(l.glyphs.size(), 1u) << s;
        EXPECT_NE(l.glyphs[0].face, 0u) << s;
        EXPECT_NE(l.glyphs[0].glyph, 0u) << s;
        EXPECT_GT(l.width, 0) << s;
    }
    EXPECT_EQ(font.Layout("A").glyphs[0].face, 0u);
}

TEST(TextLayout, RightToLeftRunsAreReversedForDisplay) {
    text::TTextFont font({"DejaVu Sans", false, false, -20});
    // Hebrew alef, bet: the first letter in logical order is drawn rightmost.
    const text::TTextLayout rtl = font.Layout("\xD7\x90\xD7\x91");
    const text::TTextLayout alef = font.Layout("\xD7\x90");
    ASSERT_EQ(rtl.glyphs.size(), 2u);
    EXPECT_EQ(rtl.glyphs[1].glyph, alef.glyphs[0].glyph);
    EXPECT_GT(rtl.glyphs[1].x, rtl.glyphs[0].x);
}

TEST(TextLayout, MixedDirectionsAreDrawnInDisplayOrder) {
    text::TTextFont font({"DejaVu Sans", false, false, -20});
    const std::string lre = "\u202A", rle = "\u202B", pdf = "\u202C";
    const std::string a = "a", c = "c", e = "e", alef = "\u05D0", bet = "\u05D1";
    // The text in logical pieces, and the pieces that draw a glyph in the
    // order they are drawn, left to right. The direction marks draw nothing
    // (the glyphs they may leave are passed over).
    struct Case {
        const char* what;
        std::vector<std::string> pieces;
        std::vector<std::size_t> drawn;
    };
    const Case cases[] = {
        {"right-to-left inside left-to-right", {a, alef, bet, c}, {0, 2, 1, 3}},
        {"digits inside right-to-left keep their order", {alef, "1", "2", bet}, {3, 1, 2, 0}},
        {"left-to-right embedded in an embedding", {a, lre, rle, alef, lre, c, pdf, bet, pdf, pdf, e}, {0, 7, 5, 3, 10}},
        {"an embedding with no odd level stays", {a, lre, "b", c, pdf, e}, {0, 2, 3, 5}},
    };
    for (const Case& k : cases) {
        std::string text;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> glyphOf(k.pieces.size());
        for (std::size_t i = 0; i < k.pieces.size(); ++i) {
            text += k.pieces[i];
            const text::TTextLayout alone = font.Layout(k.pieces[i]);
            if (!alone.glyphs.empty()) glyphOf[i] = {alone.glyphs[0].face, alone.glyphs[0].glyph};
        }
        std::vector<std::size_t> drawn;
        for (const text::TPlacedGlyph& g : font.Layout(text).glyphs) {
            for (std::size_t i : k.drawn) {
                if (glyphOf[i] == std::make_pair(g.face, g.glyph)) drawn.push_back(i);
            }
        }
        EXPECT_EQ(drawn, k.drawn) << k.what;
    }
}

TEST(PlatformCanvas, WithoutABitmapItOnlyMeasures) {
    TCanvas c(nullptr);
    c.Font().SetName("DejaVu Sans");
    c.Font().SetHeight(40);
    EXPECT_EQ(c.TextHeight("x"), 40);
    EXPECT_GT(c.TextWidth("HHH"), 0);
    c.TextOut(0, 0, "HHH");  // nothing to draw on
}

TEST(PlatformCanvas, EmptyImageGetsATwentyFourBitCanvas) {
    TIEBitmap b;
    TCanvas* c = b.Canvas();
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->Bitmap(), nullptr);
    EXPECT_EQ(c->Bitmap()->PixelFormat(), pf24bit);
    EXPECT_EQ(b.Location(), ieTBitmap);
}

TEST(PlatformCanvas, ImagesAPlatformBitmapCannotHoldRaise) {
    TIEBitmap b(4, 4, ieCMYK);
    EXPECT_THROW(b.Canvas(), EIEException);
}

TEST(PlatformCanvas, TextFarOutsideOrHugeStaysInTheBitmap) {
    // Drawing at the edges and beyond, in extreme sizes: only pixels inside
    // change (the sanitizer build checks the writes themselves).
    const struct {
        std::int32_t x, y, height;
    } cases[] = {{-20, 3, 16}, {35, 15, 16}, {INT_MIN, INT_MAX, 16}, {INT_MAX, INT_MIN, -16}, {2, 2, INT_MAX},
                 {2, 2, INT_MIN}, {-50000, -50000, 100000}, {0, 0, -70000}, {5, 5, 1}};
    for (const auto& c : cases) {
        for (TIEPixelFormat pf : {ie1g, ie8g, ie24RGB, ie32RGB}) {
            TIEBitmap b(40, 20, pf);
            b.Fill(0xFFFFFF);
            TCanvas* canvas = b.Canvas();
            canvas->Font().SetName("DejaVu Sans");
            canvas->Font().SetHeight(c.height);
            canvas->Brush().SetStyle(bsSolid);
            canvas->Brush().SetColor(clRed);
            canvas->TextOut(c.x, c.y, "Wg\xFF\xD7\x90");
            EXPECT_EQ(b.Width(), 40);
        }
    }
}

TEST(PlatformCanvas, DrawsOnTheImageRowsWhateverTheOrigin) {
    std::vector<std::uint8_t> rows[2];
    for (int topDown = 0; topDown < 2; ++topDown) {
        TIEBitmap b(60, 30, ie24RGB);
        b.Fill(0xFFFFFF);
        if (topDown) b.SetOrigin(ieboTOPLEFT);
        TCanvas* c = b.Canvas();
        c->Font().SetName("DejaVu Sans");
        c->Font().SetHeight(20);
        c->Brush().SetStyle(bsClear);
        c->TextOut(3, 2, "Ty");
        for (int y = 0; y < b.Height(); ++y) {
            const std::uint8_t* r = b.GetScanLine(y);
            rows[topDown].insert(rows[topDown].end(), r, r + 60 * 3);
        }
        // The top rows hold ink, the bottom row none.
        const std::uint8_t* top = b.GetScanLine(10);
        bool ink = false;
        for (int x = 0; x < 60 * 3; ++x) ink |= top[x] != 255;
        EXPECT_TRUE(ink);
    }
    EXPECT_EQ(rows[0], rows[1]);
}

}  // namespace

namespace {

// An ie24RGB test image whose pixel (x, y) is (x * 20, y * 30, 7).
std::unique_ptr<TIEBitmap> Gradient(int w, int h) {
    auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = b->GetScanLine(y) + 3 * x;
            p[0] = 7, p[1] = std::uint8_t(y * 30), p[2] = std::uint8_t(x * 20);
        }
    return b;
}

TEST(PlatformCanvas, PackedBitmapsStretchToTheNearestPixel) {
    auto src = Gradient(5, 3);
    const std::vector<std::uint8_t> dib = IECopyBitmapToDIBEx(*src, 0, 0, 0, 0, 200, 200);
    for (TIEBitmapOrigin origin : {ieboBOTTOMLEFT, ieboTOPLEFT}) {
        TIEBitmap dst(14, 9, ie24RGB);
        dst.Fill(0xFFFFFF);
        dst.SetOrigin(origin);
        // Doubled at (2, 1): target (x, y) shows source ((x - 2) / 2, (y - 1) / 2).
        IEDrawDIB(*dst.Canvas(), dib, 0, 0, 5, 3, 2, 1, 10, 6);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 14; ++x) {
                const std::uint8_t* p = dst.GetScanLine(y) + 3 * x;
                const bool in = x >= 2 && x < 12 && y >= 1 && y < 7;
                const int sx = (x - 2) / 2, sy = (y - 1) / 2;
                EXPECT_EQ(p[2], in ? sx * 20 : 255) << x << "," << y;
                EXPECT_EQ(p[1], in ? sy * 30 : 255) << x << "," << y;
            }
    }
    // A header that promises more rows than the bitmap holds draws nothing.
    std::vector<std::uint8_t> cut(dib.begin(), dib.end() - 30);
    TIEBitmap dst(14, 9, ie24RGB);
    dst.Fill(0xFFFFFF);
    IEDrawDIB(*dst.Canvas(), cut, 0, 0, 5, 3, 0, 0, 5, 3);
    EXPECT_EQ(dst.GetScanLine(0)[0], 255);
}

TEST(PlatformCanvas, RectanglesAreReadAndWritten) {
    auto src = Gradient(6, 4);
    TIEBitmap dst(8, 8, ie24RGB);
    dst.Fill(0xFFFFFF);
    IEDrawBitmapRect(*dst.Canvas(), 3, 2, *src, 1, 1, 4, 3);
    TIEBitmap copy(8, 8, ie24RGB);
    copy.Fill(0);
    copy.Canvas()->CopyRect(0, 0, 8, 8, *dst.Canvas(), 0, 0, 8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool in = x >= 3 && x < 7 && y >= 2 && y < 5;
            const std::uint8_t* p = dst.GetScanLine(y) + 3 * x;
            EXPECT_EQ(p[2], in ? (x - 2) * 20 : 255);
            EXPECT_EQ(p[1], in ? (y - 1) * 30 : 255);
            EXPECT_EQ(0, std::memcmp(p, copy.GetScanLine(y) + 3 * x, 3));
        }
}

}  // namespace

namespace {

// A 41 x 41 image filled by a shape canvas with a brush gradient from red
// (opaque) to blue, no pen.
std::unique_ptr<TIEBitmap> GradientBox(std::int32_t gradient, bool ellipse) {
    auto b = std::make_unique<TIEBitmap>(41, 41, ie24RGB);
    b->Fill(0xFFFFFF);
    TIECanvas* c = b->IECanvas();
    c->Pen().SetStyle(psClear);
    c->Brush().SetColor(IEMakeColor(255, 0, 0));
    c->Brush().SetBackColor(IEMakeColor(0, 0, 255));
    c->Brush().SetGradient(gradient, 41, 41);
    c->SetSmoothingMode(iesmBestPerformance);
    if (ellipse)
        c->Ellipse(0, 0, 41, 41);
    else
        c->Rectangle(0, 0, 41, 41);
    b->SetLocation(ieMemory);
    return b;
}

}  // namespace

TEST(ShapeCanvas, LinearGradientsRunAcrossTheBox) {
    const auto h = GradientBox(1, false), v = GradientBox(2, false);
    for (int i = 0; i < 41; ++i) {
        const TRGB a = h->GetPixels(i, 7), b = v->GetPixels(7, i);
        EXPECT_EQ(a.b, std::lround(255 * i / 40.0)) << i;
        EXPECT_NEAR(a.r, 255 - a.b, 1) << i;
        EXPECT_TRUE(IEEqualRGB(a, b)) << i;  // the vertical one, turned
        EXPECT_TRUE(IEEqualRGB(h->GetPixels(i, 0), h->GetPixels(i, 40))) << i;
    }
}

TEST(ShapeCanvas, RadialGradientsRunFromTheCentreToTheEdge) {
    const auto r = GradientBox(3, true);
    EXPECT_TRUE(IEEqualRGB(r->GetPixels(20, 20), (TRGB{0, 0, 255})));  // b, g, r: the brush colour
    int last = -1;
    for (int k = 0; k <= 20; ++k) {
        const TRGB p = r->GetPixels(20 + k, 20);
        // Symmetric in both axes, growing bluer outwards, the edge blue.
        EXPECT_TRUE(IEEqualRGB(p, r->GetPixels(20 - k, 20))) << k;
        EXPECT_TRUE(IEEqualRGB(p, r->GetPixels(20, 20 + k))) << k;
        EXPECT_TRUE(IEEqualRGB(p, r->GetPixels(20, 20 - k))) << k;
        EXPECT_GT(int(p.b), last) << k;
        EXPECT_NEAR(p.r, 255 - p.b, 1) << k;
        last = p.b;
    }
    EXPECT_EQ(last, 255);
    // Outside the ellipse the image is untouched; a diagonal point halfway
    // out is halfway along the gradient.
    EXPECT_TRUE(IEEqualRGB(r->GetPixels(1, 1), (TRGB{255, 255, 255})));
    EXPECT_NEAR(r->GetPixels(20 + 7, 20 + 7).b, std::lround(255 * std::hypot(7, 7) / 20), 1);
}
