/*
 * Checks how a layer stores, reports and announces its properties, from position, size and angle
 * to masks, selection, hit testing and paint rectangles. Layers without an owner serve where only
 * the stored values matter; TTestOwner is used where a result depends on the page, on other layers
 * or on the notices sent. A typical test adds an image, changes it through its setters and reads
 * back both the value and PendingChanges, which AddImage has just set to zero. Each test builds
 * its own owner and layers, so no state passes from one test to the next.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "image/layers/ieimagelayer.h"
#include "image/layers/ielayer.h"
#include "tests/layers/test_owner.h"

namespace ie {
namespace {

using layerstest::Solid;
using layerstest::TTestOwner;

TEST(LayerPosition, SpecialValuesResolveAgainstLayerZeroOnce) {
    struct Case {
        std::int32_t width;
        std::int32_t value;
        std::int32_t expected;
    };
    // The centre is (1000 - width) / 2 cut to a whole number: width 101 gives 899 / 2 = 449, and
    // width 1200 gives -200 / 2 = -100, so a layer wider than the page starts left of it. The end
    // is 1000 - 100 = 900, and 123 is an ordinary coordinate.
    const Case cases[] = {
        {100, IELayerPosAlignCenter, 450}, {101, IELayerPosAlignCenter, 449}, {1200, IELayerPosAlignCenter, -100},
        {100, IELayerPosAlignStart, 0},    {100, IELayerPosAlignEnd, 900},    {100, 123, 123},
    };
    for (const Case& c : cases) {
        TTestOwner owner(1000, 50);
        // Starting at x = 7 means the 0 expected for IELayerPosAlignStart can only come from the
        // assignment.
        TIEImageLayer* l = owner.AddImage(Solid(c.width, 10, 0), 7, 0);
        l->SetPosX(c.value);
        EXPECT_EQ(l->PosX(), c.expected) << c.width << " " << c.value;
    }
    // Resolved at assignment: a later resize does not move the layer.
    TTestOwner owner(1000, 50);
    TIEImageLayer* l = owner.AddImage(Solid(100, 10, 0), 0, 0);
    l->SetPosX(IELayerPosAlignEnd);
    // If the alignment were worked out again for the new width, x would become 1000 - 200 = 800.
    l->SetWidth(200);
    EXPECT_EQ(l->PosX(), 900);
    // Values from 0x7FFFFFF7 on change nothing at all.
    owner.PendingChanges = 0;
    l->SetPosX(0x7FFFFFF7);
    l->SetPosY(0x7FFFFFFF);
    EXPECT_EQ(l->PosX(), 900);
    EXPECT_EQ(owner.PendingChanges, 0);
    // Without an owner the special values place the layer at 0.
    TIEImageLayer lone(nullptr, 10, 10);
    // A position other than 0 comes first, so the 0 below is a result and not the starting value.
    lone.SetPosX(50);
    lone.SetPosX(IELayerPosAlignCenter);
    EXPECT_EQ(lone.PosX(), 0);
}

// The step is measured from the last stored position, not from the last one announced or from
// rounded values. 0 to 0.4 and 0.4 to 0.6 are both short steps, although 0.6 is more than half a
// pixel from the start; 0.6 to 1.2 is a step of 0.6 and is announced.
TEST(LayerPosition, MovesBelowHalfAPixelAreKeptButNotNotified) {
    TTestOwner owner(100, 100);
    TIEImageLayer* l = owner.AddImage(Solid(10, 10, 0), 0, 0);
    // AddImage resets the owner's counter but not the layer's own modified flag, so the flag is
    // cleared here.
    l->SetModified(false);
    l->SetPosXD(0.4);
    EXPECT_DOUBLE_EQ(l->PosXD(), 0.4);
    l->SetPosXD(0.6);
    EXPECT_DOUBLE_EQ(l->PosXD(), 0.6);
    EXPECT_EQ(owner.PendingChanges, 0);
    EXPECT_FALSE(l->Modified());
    l->SetPosXD(1.2);
    EXPECT_EQ(owner.PendingChanges, 1);
    EXPECT_TRUE(l->Modified());
    // Sizes: 0 shows the bitmap's own size; a fraction still reads at least 1.
    l->SetWidthD(0.3);
    EXPECT_EQ(l->Width(), 1);
    l->SetWidth(0);
    EXPECT_EQ(l->Width(), 10);
}

// The stored angle keeps its sign and the reading adds a full turn to negative ones: -400 is
// stored as -40 and read as 320.
TEST(LayerRotate, StoredWithinOneTurnAndComparedWithTheNormalisedReading) {
    struct Case {
        double set;
        double stored;
        double reading;
    };
    const Case cases[] = {{725, 5, 5}, {-400, -40, 320}, {360.5, 0.5, 0.5}, {-90, -90, 270}, {720, 0, 0},
                          {-360, 0, 0}, {360, 0, 0},     {45, 45, 45}};
    for (const Case& c : cases) {
        TIEImageLayer l(nullptr, 4, 4);
        l.SetRotate(c.set);
        EXPECT_DOUBLE_EQ(l.StoredRotate(), c.stored) << c.set;
        EXPECT_DOUBLE_EQ(l.Rotate(), c.reading) << c.set;
    }
    TTestOwner owner(100, 100);
    TIEImageLayer* l = owner.AddImage(Solid(10, 10, 0), 0, 0);
    // 720 is reduced to 0 before the comparison, so it counts as no change.
    l->SetRotate(720);
    EXPECT_EQ(owner.PendingChanges, 0);
    l->SetRotate(-90);
    // The second -90 is announced again because the signed value -90 is compared with the reading
    // 270. Setting 270 afterwards equals that reading and stays silent.
    l->SetRotate(-90);
    EXPECT_EQ(owner.PendingChanges, 2);
    l->SetRotate(270);
    EXPECT_EQ(owner.PendingChanges, 2);
}

TEST(LayerAssign, CopiesPixelsAndPropertiesButNotIdentity) {
    TTestOwner owner(100, 100);
    TIEImageLayer* src = owner.AddImage(Solid(7, 5, 0x123456), 3.5, 4);
    src->SetTag(17);
    src->SetName("caption");
    src->SetOpacity(0.25);
    src->SetRotate(30);
    src->SetFlip(fdVertical);
    src->SoftShadow.Enabled = true;
    src->SoftShadow.Radius = 9;
    src->UserData = std::malloc(4);
    src->SetUserDataLen(4);
    // This second AddImage also sets PendingChanges back to zero, so the setter calls on src are
    // not part of the count checked at the end.
    TIEImageLayer* dst = owner.AddImage(Solid(2, 2, 0xFFFFFF), 0, 0);
    dst->Assign(src);
    ASSERT_EQ(dst->Bitmap()->Width(), 7);
    // One row is 7 pixels of 3 bytes, so 21 bytes are compared and row padding, if there is any,
    // is left out.
    EXPECT_EQ(std::memcmp(dst->Bitmap()->GetScanLine(2), src->Bitmap()->GetScanLine(2), 21), 0);
    EXPECT_NE(dst->Bitmap(), src->Bitmap());
    EXPECT_DOUBLE_EQ(dst->PosXD(), 3.5);
    EXPECT_EQ(dst->Name(), "caption");
    EXPECT_DOUBLE_EQ(dst->Opacity(), 0.25);
    EXPECT_DOUBLE_EQ(dst->Rotate(), 30);
    EXPECT_EQ(dst->Flip(), fdVertical);
    EXPECT_TRUE(dst->SoftShadow.Enabled);
    EXPECT_DOUBLE_EQ(dst->SoftShadow.Radius, 9);
    EXPECT_EQ(dst->Tag(), 0);
    EXPECT_EQ(dst->UserDataLen(), 0);
    EXPECT_EQ(dst->UserData, nullptr);
    EXPECT_FALSE(IEIsEqualGUID(dst->Guid(), src->Guid()));
    EXPECT_EQ(owner.PendingChanges, 1);  // one notice, at the end
}

TEST(LayerIdentity, EveryLayerGetsItsOwnRandomGuid) {
    TIEImageLayer a(nullptr, 1, 1), b(nullptr, 1, 1);
    EXPECT_FALSE(IEIsEqualGUID(a.Guid(), b.Guid()));
    // The comparison with an all-zero TGUID catches an identifier that was never filled in, which
    // the comparison of two layers alone could miss if just one of them was set.
    EXPECT_FALSE(IEIsEqualGUID(a.Guid(), TGUID{}));
}

TEST(LayerFeatures, AspectRatioOnlyWhenTheShownRatioDiffers) {
    struct Case {
        double w, h;
        bool expected;
    };
    // The bitmap is 100 x 50, a ratio of 2. At width 200 the matching height is 100: 100.5 is
    // still accepted as the same ratio, 101 is not. A size of 0 x 0 shows the bitmap's own size
    // and therefore its own ratio.
    const Case cases[] = {{100, 49, true}, {200, 101, true}, {200, 100.5, false}, {0, 0, false}};
    for (const Case& c : cases) {
        TIEImageLayer l(nullptr, 100, 50);
        l.SetWidthD(c.w);
        l.SetHeightD(c.h);
        EXPECT_EQ(l.SupportsFeature(ielfAspectRatio), c.expected) << c.w << "x" << c.h;
    }
    TIEImageLayer l(nullptr, 100, 50);
    EXPECT_TRUE(l.SupportsFeature(ielfBorder));
    EXPECT_TRUE(l.SupportsFeature(ielfRotation));
    EXPECT_FALSE(l.SupportsFeature(ielfFill));
    EXPECT_FALSE(l.SupportsFeature(ielfFont));
}

TEST(LayerDefaults, ImageLayerStartsWithTheDocumentedValues) {
    TIEImageLayer l(nullptr, 3, 3);
    EXPECT_EQ(l.Kind(), ielkImage);
    EXPECT_TRUE(l.Visible());
    EXPECT_EQ(l.Transparency(), 255);
    EXPECT_DOUBLE_EQ(l.Opacity(), 1.0);
    EXPECT_EQ(l.BorderColor(), IELayerNoColor);
    EXPECT_EQ(l.BorderWidth(), 1);
    EXPECT_EQ(l.ResampleFilter(), rfFastLinear);
    EXPECT_EQ(l.Flip(), fdNone);
    EXPECT_DOUBLE_EQ(l.RotateCenterX(), 0.5);
    EXPECT_FALSE(l.SoftShadow.Enabled);
    EXPECT_EQ(l.SoftShadow.OffsetX, 0);
    EXPECT_EQ(l.SoftShadow.Intensity, 100);
    EXPECT_EQ(l.InnerGlow.Intensity, 0);
    EXPECT_EQ(l.InnerGlow.ShadowColor.r, 255);
    EXPECT_FALSE(l.Magnify.Enabled);
    EXPECT_DOUBLE_EQ(l.Magnify.Rate, 2.0);
    TIEPlainLayer shape(nullptr, ielkShape);
    EXPECT_EQ(shape.Kind(), ielkShape);
    // The text is compared through IEMsg and not with a literal, so rewording the message does not
    // break the test.
    EXPECT_EQ(shape.KindStr(), IEMsg(IEMsg_Shape));
}

TEST(LayerMask, InvertingAMaskNegatesItsPixelsOnlyOnMasks) {
    TIEImageLayer plain(nullptr, 2, 2);
    plain.SetMaskInverted(true);
    EXPECT_FALSE(plain.MaskInverted());
    // This layer starts without a bitmap of its own choosing: the pixels are allocated as ie8g
    // afterwards, which gives the mask one 8-bit value per pixel.
    TIEImageLayer mask(nullptr, nullptr, false);
    mask.Bitmap()->Allocate(2, 2, ie8g);
    mask.Bitmap()->Fill(200.0);
    // The mask flag has to be set before the inversion, since an ordinary layer ignores
    // SetMaskInverted, as the first half of the test shows.
    mask.SetIsMask(true);
    mask.SetMaskInverted(true);
    EXPECT_TRUE(mask.MaskInverted());
    // Inverting rewrites the pixels themselves: 255 - 200 = 55.
    EXPECT_EQ(mask.Bitmap()->GetPixels_ie8(1, 1), 55);
    EXPECT_EQ(mask.KindStr(), IEMsg(IEMsg_Mask));
}

TEST(LayerEditing, ClearCropAlphaAndRestoreSize) {
    TIEImageLayer l(nullptr, 50, 40);
    l.SetPosXD(20);
    l.SetPosYD(30);
    // The old position (20, 30) lies beyond the new 1 x 1 size and is pulled back to (1, 1). In
    // the next call x = 5 lies within the new width of 200 and is kept.
    l.Clear(0xFFFFFF, 1, 1);
    EXPECT_EQ(l.Bitmap()->Width(), 1);
    EXPECT_DOUBLE_EQ(l.PosXD(), 1.0);
    EXPECT_DOUBLE_EQ(l.PosYD(), 1.0);
    l.SetPosXD(5);
    l.Clear(0x00FF00, 200, 100);
    EXPECT_DOUBLE_EQ(l.PosXD(), 5.0);
    EXPECT_EQ(l.Bitmap()->GetPixels_ie24RGB(199, 99).g, 255);

    // A 20 x 10 picture shown twice as large, visible only in (4..11, 2..6).
    TIEImageLayer c(nullptr, 20, 10);
    c.Bitmap()->AlphaFill(0);
    c.Bitmap()->AlphaFillRect(4, 2, 11, 6, 255);
    // The scale is 40 / 20 = 2 on both axes. Cropping keeps columns 4 to 11 and rows 2 to 6, which
    // is 8 x 5 pixels. The layer moves by the removed margin times the scale, to 100 + 4 * 2 = 108
    // and 200 + 2 * 2 = 204, and shrinks to 16 x 10, so the visible part stays where it was on the
    // page.
    c.SetBounds(100, 200, 40, 20);
    EXPECT_TRUE(c.CropAlpha());
    EXPECT_EQ(c.Bitmap()->Width(), 8);
    EXPECT_EQ(c.Bitmap()->Height(), 5);
    EXPECT_DOUBLE_EQ(c.PosXD(), 108);
    EXPECT_DOUBLE_EQ(c.PosYD(), 204);
    EXPECT_DOUBLE_EQ(c.WidthD(), 16);
    EXPECT_DOUBLE_EQ(c.HeightD(), 10);
    c.Bitmap()->AlphaFill(0);
    // With no visible pixel left there is nothing to crop to: the call returns false and leaves
    // the 8 x 5 bitmap alone.
    EXPECT_FALSE(c.CropAlpha());
    EXPECT_EQ(c.Bitmap()->Width(), 8);
    c.RestoreSize();
    EXPECT_TRUE(c.IsOriginalSize());
}

TEST(LayerHostileValues, AreStoredAndPaintNothingWithoutUndefinedArithmetic) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double x, y, w, h, rotate;
    };
    // Besides NaN and infinity the table holds finite values that are awkward in 32 bits: 3e9 does
    // not fit at all, and 2e9 fits but its double does not.
    const Case cases[] = {{nan, 0, 0, 0, 0},   {0, inf, 0, 0, 0},  {0, 0, nan, 0, 0},    {0, 0, 0, -inf, 0},
                          {0, 0, 0, 0, nan},   {0, 0, 0, 0, inf},  {1e300, -1e300, 0, 0, 1e300},
                          {0, 0, 3e9, 3e9, 0}, {0, 0, 1e6, 1e6, 45}, {0, 0, -5, -7, 45}, {2e9, 2e9, 0, 0, 90}};
    for (const Case& c : cases) {
        TTestOwner owner(40, 30);
        TIEImageLayer* l = owner.AddImage(Solid(10, 10, 0), 0, 0);
        l->SetBounds(c.x, c.y, c.w, c.h);
        l->SetRotate(c.rotate);
        (void)l->LayerRect();
        (void)l->GetCornerPoints();
        (void)l->ClientAreaBox();
        // The results of the three calls above are dropped because it only matters that they
        // return. The paint must then still deliver a page of the full width.
        auto out = owner.Paint();
        ASSERT_EQ(out->Width(), 40);
    }
    // Shadows and glows of any size: the layer is drawn or skipped, never
    // an allocation beyond reach.
    for (const double r : {inf, nan, -5.0, 1e12, 3e5}) {
        TTestOwner owner(40, 30);
        TIEImageLayer* l = owner.AddImage(Solid(10, 10, 0), 5, 5);
        l->SoftShadow.Enabled = true;
        l->SoftShadow.Radius = r;
        // Added to the layer's position of 5, this offset no longer fits in 32 bits.
        l->SoftShadow.OffsetX = INT32_MAX;
        l->InnerGlow.Enabled = true;
        l->InnerGlow.Radius = r;
        l->InnerGlow.OffsetY = INT32_MIN;
        auto out = owner.Paint();
        ASSERT_EQ(out->Width(), 40) << r;
    }
}


TEST(LayerPaintRects, CroppedLayerIsClippedToLayerZero) {
    struct Case {
        double x, y;
        TIEDrawingInfo expected;
    };
    // Each expectation lists x, y, width and height on the page, then the same four in the bitmap.
    // At (-10, -5) the page part starts at (0, 0) and the bitmap part at (10, 5), leaving 30 x 25
    // of the 40 x 30 pixels.
    const Case cases[] = {
        {80, 70, {80, 70, 20, 10, 0, 0, 20, 10}},
        {-10, -5, {0, 0, 30, 25, 10, 5, 30, 25}},
        {30, 20, {30, 20, 40, 30, 0, 0, 40, 30}},
    };
    for (const Case& c : cases) {
        TTestOwner owner(100, 80);
        TIEImageLayer* l = owner.AddImage(Solid(40, 30, 0), c.x, c.y);
        // The owner answers false to LayersCropped, so the clipping tested here comes from the
        // layer's own flag.
        l->SetCropped(true);
        l->CalcClientAreaBox(true);
        EXPECT_EQ(l->CalcPaintRects(40, 30), c.expected) << c.x << "," << c.y;
    }
}

TEST(LayerSelection, GroupsAndMultipleSelectionGoThroughTheOwner) {
    TTestOwner owner(10, 10);
    TIEImageLayer* a = owner.AddImage(Solid(2, 2, 0), 0, 0);
    TIEImageLayer* b = owner.AddImage(Solid(2, 2, 0), 0, 0);
    // Index 0 is the page, so a is layer 1 and b is layer 2.
    owner.Current = 1;
    EXPECT_TRUE(a->Selected());  // without multiple selection: the current layer
    EXPECT_FALSE(b->Selected());
    b->SetSelected(true);  // ignored without multiple selection
    // SelectedFlag reads the stored flag. Selected would be false here in any case, because b is
    // not the current layer.
    EXPECT_FALSE(b->SelectedFlag());
    owner.MultiSelect = true;
    a->SetSelected(true);
    EXPECT_TRUE(a->Selected());
    a->SetGroupIndex(3);
    b->SetGroupIndex(3);  // the first layer of the group is selected, so b is too
    EXPECT_TRUE(b->Selected());
    EXPECT_EQ(b->LayerIndex(), 2);
    EXPECT_EQ(b->GetLayerMaskIndex(), -1);
    b->SetIsMask(true);
    // A mask above the layer is found by its index in the list; before b became a mask the answer
    // was -1.
    EXPECT_EQ(a->GetLayerMaskIndex(), 2);
    EXPECT_EQ(a->GetLayerMask(), b);
    TIEImageLayer lone(nullptr, 1, 1);
    EXPECT_FALSE(lone.Selected());
    EXPECT_EQ(lone.LayerIndex(), -1);
}


TEST(LayerGeometry, AspectRatioAndContentCoordinates) {
    TTestOwner owner(400, 400);
    TIEImageLayer* l = owner.AddImage(Solid(100, 50, 0), 10, 10);
    l->SetBounds(10, 10, 100, 100);
    l->RestoreAspectRatio(false);
    // A ratio of 2 fits the 100 x 100 box as 100 x 50, centred vertically: the top is 10 + (100 -
    // 50) / 2 = 35. Right and bottom are exclusive.
    EXPECT_EQ(l->LayerRect(), (TRect{10, 35, 110, 85}));
    // Locking records the bitmap's ratio; unlocking fits it into the box.
    l->SetBounds(0, 0, 80, 80);
    l->SetAspectRatioLocked(true);
    EXPECT_DOUBLE_EQ(l->OriginalAspectRatio(), 2.0);
    l->SetAspectRatioLocked(false);
    EXPECT_EQ(l->LayerRect(), (TRect{0, 20, 80, 60}));
    // A 50 x 50 bitmap shown at 100 x 100 from (10, 10).
    TIEImageLayer* c = owner.AddImage(Solid(50, 50, 0), 10, 10);
    c->SetWidth(100);
    c->SetHeight(100);
    // The layer is shown at twice its size, so 60 maps to (60 - 10) / 2 = 25. The next line gives
    // 50, one past the last row: the result is not limited to the bitmap.
    EXPECT_EQ(c->ConvXScr2Bmp(60), 25);
    EXPECT_EQ(c->ConvYScr2Bmp(110), 50);
    EXPECT_EQ(c->ConvXBmp2Scr(25), 60);
    TIEImageLayer lone(nullptr, 5, 5);
    EXPECT_EQ(lone.ConvXScr2Bmp(3), 0);
}

TEST(LayerGeometry, PointOverLayerFollowsTheTurnedCornersAndTheAlpha) {
    TTestOwner owner(300, 300);
    TIEImageLayer* l = owner.AddImage(Solid(100, 20, 0), 100, 100);
    l->SetRotate(90);
    (void)owner.Paint();
    ASSERT_TRUE(l->ImageDrawingIsRotated());
    // The 100 x 20 layer turns about its centre (150, 110) and then covers roughly x 140 to 160
    // and y 60 to 160. The point (150, 70) is inside that area, while (180, 110) is inside the
    // original box only.
    EXPECT_TRUE(l->PointOverLayer(150, 70, true, 0));    // inside the turned box
    EXPECT_FALSE(l->PointOverLayer(180, 110, true, 0));  // inside the unturned one only
    TIEImageLayer* flat = owner.AddImage(Solid(40, 40, 0), 20, 20);
    flat->Bitmap()->AlphaFill(0);
    flat->Bitmap()->AlphaFillRect(10, 10, 29, 29, 255);
    (void)owner.Paint();
    // The third argument decides whether transparent pixels count as part of the layer. The opaque
    // block starts at bitmap (10, 10), which is page (30, 30), so (25, 25) falls on a transparent
    // pixel.
    EXPECT_TRUE(flat->PointOverLayer(25, 25, true, 0));
    EXPECT_FALSE(flat->PointOverLayer(25, 25, false, 0));  // transparent there
    EXPECT_TRUE(flat->PointOverLayer(35, 35, false, 0));
    // The last argument is a tolerance in pixels: x = 29 is bitmap column 9, and one pixel further
    // column 10 is opaque. The point (70, 70) is more than 5 pixels outside a layer that ends at
    // 59.
    EXPECT_TRUE(flat->PointOverLayer(29, 35, false, 1));  // one pixel away is opaque
    EXPECT_FALSE(flat->PointOverLayer(70, 70, true, 5));
}

}  // namespace
}  // namespace ie
