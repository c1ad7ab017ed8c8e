// Painting image layers onto a page: placement, rotation, mirroring, the
// blend values and operations, judged by pixel and, where a reference tool
// composites the same thing, against ImageMagick.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <filesystem>
#include <string>

#include "image/buffer/iesettings.h"
#include "image/layers/ieimagelayer.h"
#include "image/layers/ielayer.h"
#include "tests/layers/test_owner.h"
#include "tests/support/pam.h"

namespace ie {
namespace {

namespace fs = std::filesystem;
using folio::test::PamImage;
using layerstest::InkBox;
using layerstest::Noise;
using layerstest::Solid;
using layerstest::TTestOwner;

::testing::AssertionResult Shell(const std::string& cmd) {
    // Error output is joined to normal output, so a complaint from the tool lands in the test's
    // own output. Only exit status 0 counts as success, and a failure carries the command so that
    // it can be repeated by hand.
    if (std::system((cmd + " 2>&1").c_str()) == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "failed: " << cmd;
}

// A folder of its own for each test, so files of tests that run at the same time cannot collide.
// It is removed with everything in it when the object goes.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "layers-XXXXXX").string();
        // mkdtemp writes the chosen name over the X characters of the string it is given, which is
        // why it gets a writable buffer. A failure throws, as no test could go on without the
        // folder.
        if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp");
        fPath = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        // The overload with an error code is used so that a failed removal does not throw out of
        // the destructor.
        fs::remove_all(fPath, ec);
    }
    // The slash binds tighter than the plus, so dir / "page.ppm" can stand inside a concatenated
    // command without brackets. A plain string is returned for the same reason.
    std::string operator/(const std::string& name) const { return (fPath / name).string(); }

private:
    fs::path fPath;
};

void WriteRGB(TIEBitmap& b, const std::string& path) {
    PamImage img;
    img.width = b.Width();
    img.height = b.Height();
    img.depth = 3;
    img.tupltype = "RGB";
    // The width is widened before multiplying, so the product is formed in size_t and not in int.
    img.samples.resize(std::size_t(img.width) * img.height * 3);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            const TRGB p = b.GetPixels_ie24RGB(x, y);
            img.at(x, y, 0) = p.r;
            img.at(x, y, 1) = p.g;
            img.at(x, y, 2) = p.b;
        }
    folio::test::WritePam(path, img);
}

// Number of pixels of b that differ from the RGB image at path.
std::int64_t Differences(TIEBitmap& b, const std::string& path) {
    const PamImage img = folio::test::ReadPam(path);
    // A different size or too few channels gives -1. Callers compare with 0, so a reference
    // picture of the wrong shape fails the test instead of being read out of bounds.
    if (img.width != b.Width() || img.height != b.Height() || img.depth < 3) return -1;
    std::int64_t n = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            const TRGB p = b.GetPixels_ie24RGB(x, y);
            if (p.r != img.at(x, y, 0) || p.g != img.at(x, y, 1) || p.b != img.at(x, y, 2)) ++n;
        }
    return n;
}

bool SameRGB(TRGB a, TRGB b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// The 100 x 50 picture at (100, 100) has its centre at (150, 125). Turned about it, the picture is
// 50 x 100 and covers 125 to 174 across and 75 to 174 down. Turned counter-clockwise about its top
// left corner it rises above that corner instead: 100 to 149 across and 0 to 99 down.
TEST(LayerRotation, QuarterTurnLandsInTheTurnedBoxAndKeepsThePosition) {
    struct Case {
        double cx, cy;
        TRect box;
    };
    const Case cases[] = {{0.5, 0.5, {125, 75, 174, 174}}, {0, 0, {100, 0, 149, 99}}};
    for (const Case& c : cases) {
        TTestOwner owner(300, 300);
        TIEImageLayer* l = owner.AddImage(Solid(100, 50, 0), 100, 100);
        l->SetRotateCenterX(c.cx);
        l->SetRotateCenterY(c.cy);
        l->SetRotate(90);
        auto out = owner.Paint();
        EXPECT_EQ(InkBox(*out), c.box) << c.cx;
        // The box alone would also fit an outline or a few scattered pixels, so every pixel inside
        // it is checked for black.
        for (std::int32_t y = c.box.Top; y <= c.box.Bottom; ++y)
            for (std::int32_t x = c.box.Left; x <= c.box.Right; ++x)
                ASSERT_TRUE(SameRGB(out->GetPixels_ie24RGB(x, y), TRGB{})) << x << "," << y;
        // The turn applies while painting. Position and width still describe the picture before it
        // was turned.
        EXPECT_EQ(l->PosX(), 100);
        EXPECT_EQ(l->PosY(), 100);
        EXPECT_DOUBLE_EQ(l->WidthD(), 100);
        EXPECT_TRUE(l->ImageDrawingIsRotated());
        EXPECT_FALSE(l->Bitmap()->HasAlphaChannel());  // the layer's own bitmap gains nothing
    }
}

TEST(LayerRotation, FilteredTurnPaintsTheSameBoxAndAFractionalPositionIsCut) {
    TTestOwner owner(300, 300);
    // The turn uses the whole part of the position: 100.6 becomes 100 and is not rounded to 101,
    // as the last checks on this layer show.
    TIEImageLayer* l = owner.AddImage(Solid(100, 50, 0), 100.6, 100.2);
    l->SetRotate(90);
    auto out = owner.Paint(rfNone, ierBilinear);
    const TRect box = InkBox(*out);
    // Filtering can soften the outline, so the edges may be off by one pixel and the sizes by two.
    EXPECT_NEAR(box.Left, 125, 1);
    EXPECT_NEAR(box.Top, 75, 1);
    EXPECT_NEAR(box.Right - box.Left + 1, 50, 2);
    EXPECT_NEAR(box.Bottom - box.Top + 1, 100, 2);
    EXPECT_DOUBLE_EQ(l->PosXD(), 100);
    EXPECT_DOUBLE_EQ(l->PosYD(), 100);
    // At 45 degrees a page-sized picture stays inside the page it is drawn on.
    TTestOwner page(120, 80);
    page.AddImage(Solid(120, 80, 0), 0, 0)->SetRotate(45);
    auto turned = page.Paint();
    EXPECT_EQ(turned->Width(), 120);
    EXPECT_TRUE(SameRGB(turned->GetPixels_ie24RGB(60, 40), TRGB{}));
    // The page corner lies 60 left of and 40 above the centre. Along one axis of the turned
    // picture that is 100 / 1.414, about 71, more than its half width of 60, so the corner stays
    // white.
    EXPECT_TRUE(SameRGB(turned->GetPixels_ie24RGB(0, 0), TRGB{255, 255, 255}));
}

TEST(LayerFlip, MirrorsThePaintedCopyLikeTheReferenceTool) {
    TempDir dir;
    for (const auto& [flip, option] : {std::pair{fdHorizontal, "-flop"}, std::pair{fdVertical, "-flip"}}) {
        TTestOwner owner(80, 60);
        TIEImageLayer* l = owner.AddImage(Noise(37, 23, 5), 11, 7);
        // A copy taken before mirroring. It feeds the reference tool and is compared with the
        // layer's bitmap at the end, to show that painting mirrored a copy and left the stored
        // picture alone.
        TIEBitmap before(l->Bitmap());
        l->SetFlip(flip);
        auto out = owner.Paint();
        auto page = Solid(80, 60, 0xFFFFFF);
        WriteRGB(*page, dir / "page.ppm");
        WriteRGB(before, dir / "pic.ppm");
        ASSERT_TRUE(Shell("convert " + dir / "page.ppm" + " \\( " + dir / "pic.ppm" + " " + option +
                          " \\) -geometry +11+7 -composite " + dir / "ref.ppm"));
        EXPECT_EQ(Differences(*out, dir / "ref.ppm"), 0) << option;
        for (int y = 0; y < 23; ++y)
            ASSERT_EQ(std::memcmp(before.GetScanLine(y), l->Bitmap()->GetScanLine(y), 37 * 3), 0);
    }
}

TEST(LayerFlip, TurnedAndMirroredKeepsItsTransparentCorners) {
    TTestOwner plainOwner(200, 200), flippedOwner(200, 200);
    plainOwner.AddImage(Solid(80, 80, 0), 60, 60)->SetRotate(45);
    TIEImageLayer* f = flippedOwner.AddImage(Solid(80, 80, 0), 60, 60);
    f->SetRotate(45);
    f->SetFlip(fdHorizontal);
    auto plain = plainOwner.Paint(), flipped = flippedOwner.Paint();
    // A black square turned by 45 degrees is symmetric left to right.
    EXPECT_TRUE(SameRGB(flipped->GetPixels_ie24RGB(65, 65), TRGB{255, 255, 255}));
    EXPECT_TRUE(SameRGB(flipped->GetPixels_ie24RGB(100, 100), TRGB{}));
    EXPECT_EQ(InkBox(*plain), InkBox(*flipped));
}

TEST(LayerFlip, QuarterTurnThenMirrorLikeTheReferenceTool) {
    TempDir dir;
    auto pic = Noise(30, 20, 8);
    WriteRGB(*pic, dir / "pic.ppm");
    auto page = Solid(120, 100, 0xFFFFFF);
    WriteRGB(*page, dir / "page.ppm");
    // Our positive angles turn counter-clockwise, the tool's clockwise.
    ASSERT_TRUE(Shell("convert " + dir / "page.ppm" + " \\( " + dir / "pic.ppm" +
                      " -rotate -90 -flop \\) -geometry +55+45 -composite " + dir / "ref.ppm"));
    // Holds the unfiltered result for the second round, so ierNone has to come first in the list
    // of modes.
    std::unique_ptr<TIEBitmap> exact;
    for (const TIEAntialiasMode mode : {ierNone, ierBilinear}) {
        TTestOwner owner(120, 100);
        // The owner is given a fresh copy in each round, so the original picture is still there
        // for the next one.
        TIEImageLayer* l = owner.AddImage(std::make_unique<TIEBitmap>(pic.get()), 50, 50);
        l->SetRotate(90);
        l->SetFlip(fdHorizontal);
        auto out = owner.Paint(rfNone, mode);
        if (mode == ierNone) {
            // The 30 x 20 picture at (50, 50) has its centre at (65, 60). After the quarter turn
            // it is 20 x 30, so its corner is at (55, 45), the offset given to the tool.
            EXPECT_EQ(Differences(*out, dir / "ref.ppm"), 0);
            exact = std::move(out);
            continue;
        }
        // The filtered turn interpolates (values may move by one), but the
        // mirror applies to its turned copy the same way.
        for (std::int32_t y = 45; y < 75; ++y)
            for (std::int32_t x = 55; x < 75; ++x) {
                const TRGB a = out->GetPixels_ie24RGB(x, y), b = exact->GetPixels_ie24RGB(x, y);
                // The limit is on the sum over three channels, which leaves room for a step of one
                // in each.
                ASSERT_LE(std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b), 3) << x << "," << y;
            }
    }
}

// Black over white shows directly how much of the page is left: transparency 128 leaves 255 - 128
// = 127, and opacity 0.5 leaves about half. Applying either of them twice would leave more of the
// white.
TEST(LayerBlend, TransparencyAndOpacityAreTheRenderersOnce) {
    struct Case {
        std::int32_t transparency;
        double opacity;
        std::uint8_t expected;
    };
    const Case cases[] = {{128, 1.0, 127}, {255, 0.5, 128}, {255, 1.0, 0}, {0, 1.0, 255}};
    for (const Case& c : cases) {
        TTestOwner owner(20, 20);
        TIEImageLayer* l = owner.AddImage(Solid(10, 10, 0), 5, 5);
        l->SetTransparency(c.transparency);
        l->SetOpacity(c.opacity);
        auto out = owner.Paint();
        EXPECT_EQ(out->GetPixels_ie24RGB(9, 9).g, c.expected) << c.transparency << " " << c.opacity;
        // A pixel outside the layer, which covers 5 to 14, must keep the white of the page.
        EXPECT_EQ(out->GetPixels_ie24RGB(2, 2).g, 255);
    }
}

TEST(LayerBlend, OperationsMatchTheReferenceComposites) {
    TempDir dir;
    struct Case {
        TIERenderOperation op;
        const char* compose;
    };
    // ielSub is matched with the tool's Difference, the distance between two values and not a
    // subtraction that stops at 0. Plus stops at the highest value.
    const Case cases[] = {{ielMAX, "Lighten"}, {ielMIN, "Darken"}, {ielSub, "Difference"}, {ielAdd, "Plus"}};
    auto pic = Noise(41, 29, 9);
    WriteRGB(*pic, dir / "pic.ppm");
    for (const Case& c : cases) {
        TTestOwner owner(90, 70);
        auto pageNoise = Noise(90, 70, 3);
        // The background layer gets noise in place of its plain fill, so that every operation
        // meets many different pairs of values.
        owner.Image(0)->Bitmap()->Assign(pageNoise.get());
        WriteRGB(*pageNoise, dir / "page.ppm");
        owner.AddImage(std::make_unique<TIEBitmap>(pic.get()), 13, 17)->SetOperation(c.op);
        auto out = owner.Paint();
        ASSERT_TRUE(Shell("convert " + dir / "page.ppm" + " " + dir / "pic.ppm" + " -geometry +13+17 -compose " +
                          c.compose + " -composite " + dir / "ref.ppm"));
        EXPECT_EQ(Differences(*out, dir / "ref.ppm"), 0) << c.compose;
    }
}

TEST(LayerEffects, FastDrawingDropsFeathering) {
    auto paint = [](bool fast, std::int32_t feather) {
        TTestOwner owner(60, 60);
        TIEImageLayer* l = owner.AddImage(Solid(30, 30, 0), 15, 15);
        // First the whole picture is made transparent, then an inner square opaque. That puts the
        // edge to be feathered inside the picture.
        l->Bitmap()->AlphaFill(0);
        l->Bitmap()->AlphaFillRect(8, 8, 21, 21, 255);
        l->SetAlphaEdgeFeathering(feather);
        owner.Fast = fast;
        return owner.Paint();
    };
    auto plain = paint(false, 0), feathered = paint(false, 6), fast = paint(true, 6);
    // Page position (23, 30) is picture position (8, 15), in the first opaque column. It is solid
    // black without feathering and lighter with it.
    EXPECT_EQ(plain->GetPixels_ie24RGB(23, 30).g, 0);
    EXPECT_NE(feathered->GetPixels_ie24RGB(23, 30).g, 0);  // the edge fades
    for (int y = 0; y < 60; ++y)
        ASSERT_EQ(std::memcmp(plain->GetScanLine(y), fast->GetScanLine(y), 60 * 3), 0) << y;
}

TEST(LayerPaint, UntouchedBackgroundIsCopiedAndBordersAreDrawnInside) {
    TTestOwner owner(50, 40, 0x336699);
    // One pixel of another colour shows that the background was copied pixel by pixel and not just
    // filled with its main colour.
    owner.Image(0)->Bitmap()->SetPixels_ie24RGB(7, 9, TRGB{1, 2, 3});
    auto out = owner.Paint();
    EXPECT_TRUE(SameRGB(out->GetPixels_ie24RGB(7, 9), TRGB{1, 2, 3}));
    EXPECT_EQ(owner.Image(0)->DrawingInfo(), (TIEDrawingInfo{0, 0, 50, 40, 0, 0, 50, 40}));

    TIEImageLayer* l = owner.AddImage(Solid(20, 10, 0xFFFFFF), 10, 10);
    l->SetBorderColor(0x0000FF);
    l->SetBorderWidth(2);
    out = owner.Paint();
    // Colour values hold red in the lowest byte, so 0x0000FF is red. The layer covers columns 10
    // to 29 and the border takes its outermost pixels, which leaves column 9 in the page's colour.
    EXPECT_TRUE(SameRGB(out->GetPixels_ie24RGB(10, 15), IEMakeRGB(255, 0, 0)));
    EXPECT_TRUE(SameRGB(out->GetPixels_ie24RGB(29, 15), IEMakeRGB(255, 0, 0)));
    EXPECT_TRUE(SameRGB(out->GetPixels_ie24RGB(20, 15), IEMakeRGB(255, 255, 255)));
    EXPECT_TRUE(SameRGB(out->GetPixels_ie24RGB(9, 15), IEMakeRGB(0x99, 0x66, 0x33)));
    // Right and bottom here are one past the last pixel, 10 + 20 and 10 + 10, unlike the inclusive
    // boxes used elsewhere in these tests.
    EXPECT_EQ(l->ClientAreaBox(), (TRect{10, 10, 30, 20}));
}


TEST(LayerCopy, CopyToBitmapAtOwnSizeOrFittedIntoABox) {
    TIEImageLayer l(nullptr, nullptr, false);
    l.Bitmap()->Assign(Noise(100, 50, 4).get());
    std::unique_ptr<TIEBitmap> dest;
    // The destination starts out null and is created by the call. A width and height of 0 ask for
    // the layer's own size.
    l.CopyToBitmap(dest, 0, 0, false, false);
    ASSERT_TRUE(dest);
    EXPECT_EQ(dest->Width(), 100);
    EXPECT_EQ(dest->Height(), 50);
    EXPECT_FALSE(dest->HasAlphaChannel());
    EXPECT_EQ(std::memcmp(dest->GetScanLine(10), l.Bitmap()->GetScanLine(10), 300), 0);
    // Fitted into a square box: centred on white, the margins transparent.
    l.CopyToBitmap(dest, 100, 100, true, true);
    ASSERT_EQ(dest->Width(), 100);
    ASSERT_EQ(dest->Height(), 100);
    EXPECT_EQ(dest->GetAlpha(50, 10), 0);
    EXPECT_TRUE(SameRGB(dest->GetPixels_ie24RGB(50, 10), TRGB{255, 255, 255}));
    EXPECT_EQ(dest->GetAlpha(50, 50), 255);
    EXPECT_TRUE(SameRGB(dest->GetPixels_ie24RGB(3, 25), l.Bitmap()->GetPixels_ie24RGB(3, 0)));
}

TEST(LayerOtherKinds, HaveNoContentAndBecomeTransparentImageLayers) {
    TTestOwner owner(40, 40, 0x808080);
    auto shape = IECreateLayer(&owner, ielkText);
    shape->SetBounds(5, 5, 20, 20);
    // The layer moves into the list behind the background, which is why it is read back as index 1
    // below. The local pointer is empty from here on.
    owner.Layers.push_back(std::move(shape));
    auto out = owner.Paint();
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) ASSERT_EQ(out->GetPixels_ie24RGB(x, y).g, 0x80) << x << "," << y;
    // Converting takes over the position and the size of 20 x 20, but as there is nothing to draw,
    // the new bitmap is transparent.
    TIEImageLayer converted(&owner, owner.Layers[1].get(), 1.0, false);
    EXPECT_EQ(converted.Kind(), ielkImage);
    EXPECT_EQ(converted.Bitmap()->Width(), 20);
    EXPECT_DOUBLE_EQ(converted.PosXD(), 5);
    EXPECT_EQ(converted.Bitmap()->GetAlpha(10, 10), 0);
    EXPECT_FALSE(converted.CropAlpha());
    // The list holds two layers, so index 7 must raise an error and not return null.
    EXPECT_THROW(owner.GetLayer(7), EIEException);
}


// Pixels that differ between two paints of the same size, as a box
// (inclusive; Right = -1 when none differ).
TRect DiffBox(TIEBitmap& a, TIEBitmap& b) {
    // Starts as an inside-out box: the first differing pixel pulls all four sides to itself, and
    // if there is none, Right stays at -1, which callers test for.
    TRect r{a.Width(), a.Height(), -1, -1};
    for (std::int32_t y = 0; y < a.Height(); ++y)
        for (std::int32_t x = 0; x < a.Width(); ++x) {
            if (SameRGB(a.GetPixels_ie24RGB(x, y), b.GetPixels_ie24RGB(x, y))) continue;
            r.Left = std::min(r.Left, x);
            r.Top = std::min(r.Top, y);
            r.Right = std::max(r.Right, x);
            r.Bottom = std::max(r.Bottom, y);
        }
    return r;
}

// A 60 x 40 noise picture at (100, 100) over a white 300 x 250 page, with
// the shadow set up by setup, painted at zoom.
std::unique_ptr<TIEBitmap> PaintShadowed(const std::function<void(TIEImageLayer&, TTestOwner&)>& setup,
                                         double zoom = 100) {
    TTestOwner owner(300, 250);
    owner.Zoom = zoom;
    TIEImageLayer* l = owner.AddImage(Noise(60, 40, 21), 100, 100);
    // The setup gets the owner as well as the layer, so that it can also reach the background
    // layer and the fast drawing flag. It runs last, after the zoom is set.
    setup(*l, owner);
    return owner.Paint();
}

void Shadow(TIEImageLayer& l, double r, std::int32_t ox, std::int32_t oy) {
    l.SoftShadow.Enabled = true;
    l.SoftShadow.Radius = r;
    l.SoftShadow.OffsetX = ox;
    l.SoftShadow.OffsetY = oy;
}

// The picture covers 100 to 159 across and 100 to 139 down. Radius 2 may reach 5 pixels beyond it
// on each side, and an offset of 3 widens that to 8 on all sides, not only the side the shadow
// falls on.
TEST(LayerShadow, SpillsAroundThePictureAndLeavesItsPixels) {
    struct Case {
        double r;
        std::int32_t ox, oy;
        TRect bound;
    };
    const Case cases[] = {{2, 0, 0, {95, 95, 164, 144}}, {2, 3, 3, {92, 92, 167, 147}}};
    auto plain = PaintShadowed([](TIEImageLayer&, TTestOwner&) {});
    for (const Case& c : cases) {
        auto shadowed = PaintShadowed([&](TIEImageLayer& l, TTestOwner&) { Shadow(l, c.r, c.ox, c.oy); });
        const TRect d = DiffBox(*plain, *shadowed);
        EXPECT_GE(d.Left, c.bound.Left);
        EXPECT_GE(d.Top, c.bound.Top);
        EXPECT_LE(d.Right, c.bound.Right);
        EXPECT_LE(d.Bottom, c.bound.Bottom);
        // The bounds above would also hold if no shadow were drawn at all, so this asks for at
        // least one changed pixel left of the picture.
        EXPECT_LT(d.Left, 100);
        // The shadow lies behind the opaque picture, so none of the picture's own pixels may
        // change or move.
        for (std::int32_t y = 100; y < 140; ++y)
            for (std::int32_t x = 100; x < 160; ++x)
                ASSERT_TRUE(SameRGB(plain->GetPixels_ie24RGB(x, y), shadowed->GetPixels_ie24RGB(x, y)))
                    << x << "," << y;
    }
}

TEST(LayerShadow, AnOddGrowthMovesThePictureByOnePixel) {
    // Radius 3 grows the canvas by 15: the picture sits 7 pixels in, while
    // the destination moves out by Round(7.5) = 8.
    auto pic = Noise(60, 40, 21);
    auto out = PaintShadowed([](TIEImageLayer& l, TTestOwner&) { Shadow(l, 3, 0, 0); });
    for (std::int32_t y = 0; y < 40; ++y)
        for (std::int32_t x = 0; x < 60; ++x)
            ASSERT_TRUE(SameRGB(out->GetPixels_ie24RGB(99 + x, 99 + y), pic->GetPixels_ie24RGB(x, y))) << x << "," << y;
}

TEST(LayerShadow, ScalesWithTheZoom) {
    // The plain picture is painted at the same zoom, where it covers 200 to 319 across and 200 to
    // 279 down, so only the shadow can make a difference.
    auto plain = PaintShadowed([](TIEImageLayer&, TTestOwner&) {}, 200);
    auto shadowed = PaintShadowed([](TIEImageLayer& l, TTestOwner&) { Shadow(l, 2, 0, 0); }, 200);
    const TRect d = DiffBox(*plain, *shadowed);
    // Radius 4 at display size grows the picture by 20 pixels, drawn twice
    // as large: 20 view pixels on each side.
    EXPECT_EQ(d.Left < 190, true);
    EXPECT_GE(d.Left, 180);
    EXPECT_LE(d.Right, 339);
    EXPECT_GE(d.Top, 180);
    EXPECT_LE(d.Bottom, 299);
}

TEST(LayerShadow, NoEffectsOnTheBackgroundOrWhileDrawingFast) {
    auto plain = PaintShadowed([](TIEImageLayer&, TTestOwner&) {});
    const std::function<void(TIEImageLayer&, TTestOwner&)> setups[] = {
        [](TIEImageLayer&, TTestOwner& o) {
            // Index 0 is the background. A shadow enabled there must leave the page as it was.
            TIEImageLayer* bg = o.Image(0);
            bg->SoftShadow.Enabled = true;
        },
        [](TIEImageLayer& l, TTestOwner& o) {
            Shadow(l, 2, 3, 3);
            l.InnerGlow.Enabled = true;
            // Shadow and glow are both on, so one fast painting shows that both are dropped.
            o.Fast = true;
        },
    };
    for (const auto& setup : setups) {
        auto out = PaintShadowed(setup);
        EXPECT_EQ(DiffBox(*plain, *out).Right, -1);
    }
}

// A shadow's canvas grows with its offset however little of it the page
// shows: one beyond the layer budget is not made, and the layer then paints
// nothing, as for any shadow that cannot be made.
TEST(LayerShadow, FarOffsetsBeyondTheLayerBudgetAreNotMade) {
    // The budget is a global setting shared with other tests, so it is saved here and put back as
    // soon as the three paintings are done, before any check.
    const std::int64_t saved = IEGlobalSettings().MaxDecodedBytes();
    IEGlobalSettings().SetMaxDecodedBytes(std::int64_t{1} << 20);
    auto plain = PaintShadowed([](TIEImageLayer&, TTestOwner&) {});
    // The nearer offset keeps the canvas within the lowered budget, which shows that the limit
    // refuses only the large canvas. At 3000 the canvas would be some 6000 pixels each way, far
    // over 1 MiB.
    auto near = PaintShadowed([](TIEImageLayer& l, TTestOwner&) { Shadow(l, 2, 100, 100); });
    auto far = PaintShadowed([](TIEImageLayer& l, TTestOwner&) { Shadow(l, 2, 3000, 3000); });
    IEGlobalSettings().SetMaxDecodedBytes(saved);
    EXPECT_NE(DiffBox(*plain, *near).Right, -1);
    // Nothing of the layer: the page is as white as without it.
    TTestOwner empty(300, 250);
    auto page = empty.Paint();
    // The comparison is with a page that never had the layer, not with the plain picture: the
    // picture itself is missing too, not just its shadow.
    EXPECT_EQ(DiffBox(*page, *far).Right, -1);
}

TEST(LayerGlow, GlowsInsideTheEdgesEvenAtIntensityZero) {
    TTestOwner owner(80, 80);
    TIEImageLayer* l = owner.AddImage(Solid(40, 40, 0), 20, 20);
    l->InnerGlow.Enabled = true;
    l->InnerGlow.Radius = 4;
    // The glow is expected at intensity 0, so the test first makes sure that this is what a new
    // layer has.
    ASSERT_EQ(l->InnerGlow.Intensity, 0);
    auto out = owner.Paint();
    // Column 20 is the first column of the layer, which covers 20 to 59, so the glow should be
    // strong there. The centre lies beyond the reach of radius 4.
    EXPECT_GT(out->GetPixels_ie24RGB(20, 40).g, 60);   // the edge glows white
    EXPECT_EQ(out->GetPixels_ie24RGB(40, 40).g, 0);    // the middle stays black
    EXPECT_EQ(out->GetPixels_ie24RGB(10, 40).g, 255);  // nothing outside
    // The glow belongs to the painting alone; the layer's stored bitmap is still black at its
    // edge.
    EXPECT_EQ(l->Bitmap()->GetPixels_ie24RGB(0, 20).g, 0);
}

}  // namespace
}  // namespace ie
