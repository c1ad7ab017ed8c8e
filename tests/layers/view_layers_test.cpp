// The view's layer list and merge: what adding, removing, clearing and
// aligning do to the list, the current bitmap and the objects following it;
// the extent of the layers; what a merge makes of pages and pictures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/buffer/iebitmap.h"
#include "image/buffer/ieexception.h"
#include "image/io/iedirozizio.h"
#include "image/io/ioparams.h"
#include "image/layers/iedirozizview.h"
#include "image/layers/ieimagelayer.h"
#include "image/proc/ieproc.h"
#include "tests/layers/test_owner.h"

using namespace ie;
using ie::layerstest::Noise;
using ie::layerstest::Solid;

namespace {

// Compares the channels one by one, since TRGB values are passed around as plain colour triples.
bool Same(TRGB a, TRGB b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// A view holding a w x h page of seeded noise, white background.
void LoadPage(TDirozIzView& v, std::int32_t w, std::int32_t h, std::uint32_t seed = 1) {
    v.SetBackground(clWhite);
    auto page = Noise(w, h, seed);
    v.Assign(page.get());
}

// Adds a picture as the stamping steps do: a page-sized layer, placed, then
// given the picture's pixels.
std::int32_t Stamp(TDirozIzView& v, TIEBitmap& picture, std::int32_t x, std::int32_t y) {
    // With -1, -1, 0, 0 the new layer takes the page's size at (0, 0). It shrinks to the picture
    // only when the bitmap is assigned below.
    const std::int32_t i = v.LayersAdd(ielkImage, -1, -1, 0, 0);
    TIELayer* l = v.GetLayer(i);
    l->SetPosX(x);
    l->SetPosY(y);
    // The cast picks the Assign overload for TIEBaseBitmap.
    l->Bitmap()->Assign(static_cast<TIEBaseBitmap*>(&picture));
    return i;
}

TEST(ViewLayers, AddedLayerBecomesTheCurrentBitmapOfViewIOAndProc) {
    TDirozIzView v;
    LoadPage(v, 200, 300);
    // The colour is changed after loading so that the new layer's fill can be told from the white
    // set in LoadPage.
    v.SetBackground(0x336699);
    TDirozIzIO& io = v.IO();
    TDirozIzProc& proc = v.Proc();
    const std::int32_t i = v.LayersAdd(ielkImage, -1, -1, 0, 0);
    EXPECT_EQ(i, 1);
    TIELayer* l = v.GetLayer(1);
    EXPECT_EQ(l->Width(), 200);
    EXPECT_EQ(l->Height(), 300);
    EXPECT_EQ(l->PosX(), 0);
    EXPECT_EQ(l->PosY(), 0);
    EXPECT_EQ(v.LayersCurrent(), 1);
    EXPECT_TRUE(l->Selected());
    EXPECT_FALSE(v.GetLayer(0)->Selected());
    EXPECT_EQ(v.IEBitmap(), l->Bitmap());
    EXPECT_EQ(io.AttachedIEBitmap(), l->Bitmap());
    EXPECT_EQ(proc.AttachedIEBitmap(), l->Bitmap());
    EXPECT_FALSE(l->Bitmap()->HasAlphaChannel());
    // TColor has red in the low byte, so 0x336699 reads as red 0x99, green 0x66, blue 0x33. The
    // last pixel is tested to show that the fill reaches the far corner.
    EXPECT_TRUE(Same(l->Bitmap()->GetPixels(199, 299), IEMakeRGB(0x99, 0x66, 0x33)));

    // Removing it, clearing and merging all bring layer 0 back.
    v.LayersRemove(1);
    EXPECT_EQ(v.LayersCount(), 1);
    EXPECT_EQ(io.AttachedIEBitmap(), v.GetLayer(0)->Bitmap());
    EXPECT_EQ(proc.AttachedIEBitmap(), v.GetLayer(0)->Bitmap());
    v.LayersAdd(ielkImage, -1, -1, 0, 0);
    v.LayersAdd(ielkImage, -1, -1, 0, 0);
    // With false the background layer survives and the layers above it go.
    v.LayersClear(false);
    EXPECT_EQ(io.AttachedIEBitmap(), v.GetLayer(0)->Bitmap());
    v.LayersAdd(ielkImage, 5, 5, 10, 10);
    v.LayersMergeAll(false);
    EXPECT_EQ(v.LayersCount(), 1);
    EXPECT_EQ(io.AttachedIEBitmap(), v.IEBitmap());
    EXPECT_EQ(proc.AttachedIEBitmap(), v.IEBitmap());
    // The quarter turn swaps 200 x 300 to 300 x 200. Seeing the new width through the view proves
    // that proc works on the merged bitmap and not on one of the removed layers.
    proc.Rotate(90, ierNone);
    EXPECT_EQ(v.IEBitmap()->Width(), 300);
}

TEST(ViewLayers, InsertionRules) {
    TDirozIzView v;
    LoadPage(v, 50, 40);
    EXPECT_EQ(v.LayersAdd(ielkImage, 10, 20, 300, 100), 1);
    TIELayer* l = v.GetLayer(1);
    EXPECT_EQ(l->Bitmap()->Width(), 300);
    EXPECT_EQ(l->Bitmap()->Height(), 100);
    EXPECT_EQ(l->Bitmap()->PixelFormat(), ie24RGB);
    EXPECT_EQ(l->PosX(), 10);
    EXPECT_EQ(l->PosY(), 20);
    // Only image layers can be the background.
    EXPECT_EQ(v.LayersInsert(0, ielkText, 0, 0, 10, 10), 1);
    EXPECT_EQ(v.GetLayer(1)->Kind(), ielkText);
    // The current layer is now a text layer, which offers no valid bitmap, so IEBitmap falls back
    // to the one of layer 0.
    EXPECT_FALSE(v.IEBitmapValid(false));
    EXPECT_EQ(v.IEBitmap(), v.GetLayer(0)->Bitmap());
    // A kind outside the list inserts nothing.
    try {
        v.LayersAdd(static_cast<TIELayerKind>(9), 0, 0, 0, 0);
        ADD_FAILURE() << "no exception";
    } catch (const EIEException& e) {
        EXPECT_EQ(std::string(e.what()), "Layer insertion error - Invalid Type: 9");
    }
    EXPECT_EQ(v.LayersCount(), 3);
    // Three layers mean indexes 0 to 2, so 3 is the first one out of range.
    EXPECT_THROW(v.GetLayer(3), EIEException);
}

TEST(ViewLayers, LayersRectIsTheUnionInSixtyFourBits) {
    TDirozIzView v;
    LoadPage(v, 1000, 800);
    v.LayersAdd(ielkImage, 900, -50, 200, 100);
    // The layer spans x 900 to 1100 and y -50 to 50. Joined with the page this gives x 0 to 1100
    // and y -50 to 800, hence a height of 850.
    EXPECT_EQ(v.LayersRect(), IEMakeRectangle64(0, -50, 1100, 850));
    // Positions near the 32-bit edge do not wrap.
    v.GetLayer(1)->SetPosX(0x7FFFFFF0);
    // The left edge stays at 0 because of the page, so the width equals the right edge, which is
    // beyond the 32-bit maximum.
    EXPECT_EQ(v.LayersRect().width, std::int64_t{0x7FFFFFF0} + 200);
    // A union wholly above the origin has no height.
    TDirozIzView w;
    LoadPage(w, 10, 10);
    w.GetLayer(0)->SetPosY(-100);
    // The page covers y -100 to -90 here, yet the height is reported as 0 and not as 10.
    EXPECT_EQ(w.LayersRect().height, 0);
}

TEST(ViewLayers, RemovingAndClearingKeepABackground) {
    TDirozIzView v;
    LoadPage(v, 30, 20);
    // The view is never left without a layer: removing the only one puts a 1 x 1 page in the
    // background colour in its place.
    v.LayersRemove(0);
    EXPECT_EQ(v.LayersCount(), 1);
    EXPECT_EQ(v.IEBitmap()->Width(), 1);
    EXPECT_TRUE(Same(v.IEBitmap()->GetPixels(0, 0), IEMakeRGB(255, 255, 255)));

    TDirozIzView c;
    LoadPage(c, 30, 20);
    c.SetBackground(0x0000FF);
    c.LayersAdd(ielkImage, -1, -1, 0, 0);
    c.LayersAdd(ielkImage, -1, -1, 0, 0);
    c.GetLayer(0)->SetPosX(7);
    // With true the page is cleared too. It keeps its 30 x 20 size, but goes back to x = 0 and is
    // filled with the background, where 0x0000FF is red.
    c.LayersClear(true);
    EXPECT_EQ(c.LayersCount(), 1);
    EXPECT_EQ(c.IEBitmap()->Width(), 30);
    EXPECT_EQ(c.GetLayer(0)->PosX(), 0);
    EXPECT_TRUE(Same(c.IEBitmap()->GetPixels(29, 19), IEMakeRGB(255, 0, 0)));

    c.LayersAdd(ielkImage, -1, -1, 0, 0);
    c.LayersAdd(ielkImage, -1, -1, 0, 0);
    // Goes further than LayersClear: the page's size is dropped as well and the view reports that
    // it holds no image.
    c.ClearAll();
    EXPECT_EQ(c.LayersCount(), 1);
    EXPECT_EQ(c.IEBitmap()->Width(), 1);
    EXPECT_FALSE(c.ImageSet());
}

TEST(ViewLayers, AlignMovesTheLayersInTheSet) {
    TDirozIzView v;
    LoadPage(v, 100, 100);
    v.LayersAdd(ielkImage, 10, 10, 20, 20);
    v.LayersAdd(ielkImage, 50, 60, 40, 10);
    // One selected layer (the new current one) has nothing to centre on.
    v.LayersAlign(ilaAlignHorizontalCenters, -2);
    v.LayersAlign(ilaAlignVerticalCenters, -2);
    EXPECT_EQ(v.GetLayer(2)->PosX(), 50);
    EXPECT_EQ(v.GetLayer(2)->PosY(), 60);
    v.GetLayer(1)->SetSelected(true);
    v.LayersAlign(ilaAlignVerticalCenters, -2);
    // Aligning vertical centres moves layers sideways. The centre of layer 1 is 10 + 20 / 2 = 20,
    // so layer 2, which is 40 wide, starts at 0.
    EXPECT_EQ(v.GetLayer(2)->PosX(), 10 + 20 / 2 - 40 / 2);
    v.LayersAlign(ilaAlignToRight, -1);
    // The right edge is that of the 100 wide page: 100 - 20 = 80 here and 100 - 40 = 60 for layer
    // 2.
    EXPECT_EQ(v.GetLayer(1)->PosX(), 80);
    EXPECT_EQ(v.GetLayer(2)->PosX(), 60);
    EXPECT_EQ(v.GetLayer(0)->PosX(), 0);
}

// The picture's size and position, then the size and the layer 0 position expected after the
// merge.
struct MergeCase {
    std::int32_t w, h, x, y;
    std::int64_t ew, eh, ex, ey;
};

TEST(ViewLayers, MergeCoversEveryLayerWithBackgroundElsewhere) {
    // The first picture lies within the page and leaves its size alone. The second reaches 800 +
    // 300 = 1100 and 750 + 100 = 850. The third starts left of and above the page, so the result
    // grows by 50 and 20 and its origin moves to (-50, -20).
    const MergeCase cases[] = {
        {300, 100, 350, 700, 1000, 800, 0, 0},
        {300, 100, 800, 750, 1100, 850, 0, 0},
        {200, 100, -50, -20, 1050, 820, -50, -20},
    };
    for (const MergeCase& c : cases) {
        TDirozIzView v;
        LoadPage(v, 1000, 800, 3);
        v.SetBackground(0x996633);
        auto page = Noise(1000, 800, 3);
        auto pic = Noise(c.w, c.h, 7);
        Stamp(v, *pic, c.x, c.y);
        v.LayersMergeAll(false);
        ASSERT_EQ(v.LayersCount(), 1);
        TIEBitmap* m = v.IEBitmap();
        EXPECT_EQ(m->Width(), c.ew);
        EXPECT_EQ(m->Height(), c.eh);
        EXPECT_EQ(m->PixelFormat(), ie24RGB);
        EXPECT_EQ(v.GetLayer(0)->PosX(), c.ex);
        EXPECT_EQ(v.GetLayer(0)->PosY(), c.ey);
        // Mismatches are counted and reported once, since a failure per pixel could print hundreds
        // of thousands of messages.
        int wrong = 0;
        for (std::int32_t y = 0; y < m->Height(); ++y)
            for (std::int32_t x = 0; x < m->Width(); ++x) {
                // In the third case pixel (0, 0) of the result is page position (-50, -20), which
                // is the first pixel of the picture.
                const std::int64_t px = x + c.ex, py = y + c.ey;  // page coordinates
                TRGB want = IEMakeRGB(0x33, 0x66, 0x99);
                // The order follows the stacking: the picture hides the page, and the background
                // shows only where neither reaches.
                if (px >= c.x && px < c.x + c.w && py >= c.y && py < c.y + c.h)
                    want = pic->GetPixels(static_cast<int>(px - c.x), static_cast<int>(py - c.y));
                else if (px >= 0 && px < 1000 && py >= 0 && py < 800)
                    want = page->GetPixels(static_cast<int>(px), static_cast<int>(py));
                if (!Same(m->GetPixels(x, y), want)) ++wrong;
            }
        EXPECT_EQ(wrong, 0) << c.x << "," << c.y;
    }
}

TEST(ViewLayers, MergeOfOneLayerChangesNothingAndOfMoreGivesColour) {
    TDirozIzView v;
    TIEBitmap bw(64, 10, ie1g);
    bw.Fill(1.0);
    v.Assign(&bw);
    v.LayersMergeAll(false);
    // A lone layer keeps its 1-bit format. Only the merge with a second layer below turns the page
    // into ie24RGB.
    EXPECT_EQ(v.IEBitmap()->PixelFormat(), ie1g);
    auto dot = Solid(4, 4, 0);
    Stamp(v, *dot, 2, 2);
    v.LayersMergeAll(false);
    EXPECT_EQ(v.IEBitmap()->PixelFormat(), ie24RGB);
    EXPECT_TRUE(Same(v.IEBitmap()->GetPixels(3, 3), IEMakeRGB(0, 0, 0)));
    EXPECT_TRUE(Same(v.IEBitmap()->GetPixels(10, 3), IEMakeRGB(255, 255, 255)));
}

TEST(ViewLayers, HiddenLayerWidensButDoesNotPaint) {
    TDirozIzView v;
    LoadPage(v, 100, 50, 4);
    v.SetBackground(0x00FF00);
    auto pic = Solid(10, 10, 0xFF);
    const std::int32_t i = Stamp(v, *pic, 95, 0);
    v.GetLayer(i)->SetVisible(false);
    v.LayersMergeAll(false);
    // The hidden picture still counts for the extent: 95 + 10 = 105. Columns 100 to 104 lie beyond
    // the page and show the green background, while column 97 shows the page itself.
    EXPECT_EQ(v.IEBitmap()->Width(), 105);
    for (std::int32_t x = 100; x < 105; ++x)
        EXPECT_TRUE(Same(v.IEBitmap()->GetPixels(x, 0), IEMakeRGB(0, 255, 0)));
    auto page = Noise(100, 50, 4);
    EXPECT_TRUE(Same(v.IEBitmap()->GetPixels(97, 5), page->GetPixels(97, 5)));
}

TEST(ViewLayers, TurnedPageSizedLayerKeepsThePageSize) {
    TDirozIzView v;
    LoadPage(v, 120, 80);
    auto pic = Solid(120, 80, 0);
    const std::int32_t i = Stamp(v, *pic, 0, 0);
    v.GetLayer(i)->SetRotate(45);
    v.LayersMergeAll(false);
    // The extent is taken from the unturned bounds. The corners of a 120 x 80 picture turned by 45
    // degrees would need about 141 pixels each way.
    EXPECT_EQ(v.IEBitmap()->Width(), 120);
    EXPECT_EQ(v.IEBitmap()->Height(), 80);
    EXPECT_TRUE(Same(v.IEBitmap()->GetPixels(60, 40), IEMakeRGB(0, 0, 0)));
}

TEST(ViewLayers, ExtentsTheEngineCannotHoldAreRefusedWithLayersIntact) {
    TDirozIzView v;
    LoadPage(v, 10, 10);
    auto pic = Solid(4, 4, 0);
    const std::int32_t i = Stamp(v, *pic, 0, 0);
    struct Place {
        std::int32_t x, y;
    } places[] = {{0x7FFFFFF0, 0}, {-0x7FFFFFF0, 0}, {0, 0x7FFFFFF0}, {3000000, 3000000}};
    for (const Place& p : places) {
        v.GetLayer(i)->SetPosX(p.x);
        v.GetLayer(i)->SetPosY(p.y);
        EXPECT_THROW(v.LayersMergeAll(false), EIEException) << p.x << "," << p.y;
        // The same view is used for the next place, so a refused merge must leave both layers and
        // their pixels as they were.
        ASSERT_EQ(v.LayersCount(), 2);
        EXPECT_EQ(v.GetLayer(0)->Bitmap()->Width(), 10);
        EXPECT_EQ(v.GetLayer(i)->Bitmap()->Width(), 4);
    }
    // A bitmap of 10^10 pixels is refused, and no half-made layer stays in the list.
    EXPECT_THROW(v.LayersAdd(ielkImage, 0, 0, 100000, 100000), EIEException);
    EXPECT_EQ(v.LayersCount(), 2);
}

TEST(ViewLayers, AssignCopiesLayersAndKeepsBackground) {
    TDirozIzView source, target;
    LoadPage(source, 60, 40, 5);
    source.IO().Params().SetDpiX(150);
    source.SetBackground(clBtnFace);
    auto a = Noise(10, 10, 8);
    Stamp(source, *a, 5, 6);
    source.GetLayer(1)->SetOpacity(0.5);
    source.GetLayer(1)->SetRotate(30);
    source.LayersAdd(ielkShape, 1, 2, 3, 4);
    target.SetBackground(clWhite);
    target.Assign(&source);
    ASSERT_EQ(target.LayersCount(), 3);
    // The source's clBtnFace is not carried over, unlike its resolution.
    EXPECT_EQ(target.Background(), clWhite);
    EXPECT_EQ(target.DpiX(), 150);
    for (std::int32_t i = 0; i < 3; ++i) {
        TIELayer* s = source.GetLayer(i);
        TIELayer* t = target.GetLayer(i);
        EXPECT_EQ(t->Kind(), s->Kind());
        EXPECT_EQ(t->PosX(), s->PosX());
        EXPECT_EQ(t->PosY(), s->PosY());
        EXPECT_EQ(t->Width(), s->Width());
        EXPECT_EQ(t->Opacity(), s->Opacity());
        EXPECT_EQ(t->Rotate(), s->Rotate());
    }
    // Layer 2 is a shape, so pixels are compared for the two image layers only. Different
    // addresses with equal pixels show that each bitmap was copied and not shared.
    for (std::int32_t i = 0; i < 2; ++i) {
        TIEBitmap* s = source.GetLayer(i)->Bitmap();
        TIEBitmap* t = target.GetLayer(i)->Bitmap();
        EXPECT_NE(s, t);
        EXPECT_TRUE(Same(t->GetPixels(3, 4), s->GetPixels(3, 4)));
    }
}

TEST(ViewLayers, FollowersOfADeadViewWithLayersTouchNothingFreed) {
    // Both are declared outside the inner block so that they outlive the view they follow.
    TDirozIzIO io;
    TDirozIzProc proc;
    {
        TDirozIzView v;
        LoadPage(v, 20, 20);
        io.SetAttachedDirozIz(&v);
        proc.SetAttachedDirozIz(&v);
        v.LayersAdd(ielkImage, -1, -1, 0, 0);
        EXPECT_EQ(io.AttachedIEBitmap(), v.GetLayer(1)->Bitmap());
        EXPECT_EQ(proc.AttachedIEBitmap(), v.GetLayer(1)->Bitmap());
    }
    // The bitmap they followed belonged to a layer that died with the view, so the view has to
    // detach them on its way out. Afterwards io still answers with a bitmap.
    EXPECT_EQ(io.AttachedDirozIz(), nullptr);
    EXPECT_EQ(proc.AttachedDirozIz(), nullptr);
    EXPECT_NE(io.IEBitmap(), nullptr);
}

}  // namespace
