/*
 * Keeps one bitmap as a layer's content and lets the base class supply position, size, masking and
 * change notices. The constructors build on one another, so a finished layer holds a bitmap object
 * even when it has no pixels. The shown size lives apart from the pixels: a resized side of 0
 * means the bitmap's own side, and the editing methods keep the two in step. Methods that read or
 * replace pixels first wait for the owner, then change the bitmap, then call LayerChange.
 * CopyToBitmapEx renders a separate copy with the border drawn in and leaves the layer's own
 * pixels alone.
 */
#include "image/layers/ieimagelayer.h"

#include <algorithm>
#include <cmath>

#include "image/buffer/iedrawcanvas.h"
#include "image/buffer/ieexception.h"
#include "image/buffer/iegeometry.h"
#include "image/layers/ielayerowner.h"

namespace ie {

// ---- construction -------------------------------------------------------------------

void TIEImageLayer::InitImageLayer() {
    // LayerChange returns at once while this is set, so a half-built layer sends no notice to its
    // owner. The constructor clears it as its last step.
    fUpdating = true;
    fKind = ielkImage;
    // The marker for "no rotated paint yet", which ImageDrawingIsRotated tests before the corners
    // are used for hit testing.
    RotatedClientAreaPts[0] = TPoint{-1, -1};
}

TIEImageLayer::TIEImageLayer(TIELayerOwner* Owner, TIEBitmap* TemplateBitmap, bool JustAssign) : TIELayer(Owner) {
    InitImageLayer();
    // JustAssign without a template falls through to the other branch, so fBitmap is set either
    // way and later methods can use it without a null test.
    if (JustAssign && TemplateBitmap != nullptr) {
        fBitmap = TemplateBitmap;
    } else {
        auto b = std::make_unique<TIEBitmap>();
        if (TemplateBitmap != nullptr && !TemplateBitmap->IsEmpty()) {
            // The template's size, format and storage, not its pixels.
            b->SetLocation(TemplateBitmap->Location());
            b->Allocate(TemplateBitmap->Width(), TemplateBitmap->Height(), TemplateBitmap->PixelFormat());
        }
        fBitmap = b.release();
    }
    fFreeBitmapOnDestroy = true;
    SetDefaults();
    fUpdating = false;
}

// The pointer is released only after the delegated constructor has returned. If that constructor
// throws, the layer's destructor does not run and the unique_ptr still frees the bitmap, so there
// is one owner at any moment.
TIEImageLayer::TIEImageLayer(TIELayerOwner* Owner, std::unique_ptr<TIEBitmap> Bitmap)
    : TIEImageLayer(Owner, Bitmap ? Bitmap.get() : nullptr, Bitmap != nullptr) {
    (void)Bitmap.release();
}

TIEImageLayer::TIEImageLayer(TIELayerOwner* Owner, std::int32_t Width, std::int32_t Height)
    : TIEImageLayer(Owner, nullptr, false) {
    fBitmap->Allocate(Width, Height, ie24RGB);
}

TIEImageLayer::TIEImageLayer(TIELayerOwner* Owner, TIELayer* TemplateLayer, double QualityFactor, bool CropAlpha)
    : TIEImageLayer(Owner, nullptr, false) {
    if (TemplateLayer == nullptr) return;
    fUpdating = true;
    // A factor above 1 only pays off for large layers.
    if (QualityFactor > 1.0 && std::int64_t(TemplateLayer->Width()) * TemplateLayer->Height() < 1000000)
        QualityFactor = 1.0;
    // The rendering size, cut to whole pixels: a 1500 x 1000 layer with factor 1.5 gives 2250 x
    // 1500. An 800 x 600 layer has only 480000 pixels, so a factor of 2 has already been reset to
    // 1 here.
    const std::int32_t w = ieTrunc32(TemplateLayer->Width() * QualityFactor);
    const std::int32_t h = ieTrunc32(TemplateLayer->Height() * QualityFactor);
    std::unique_ptr<TIEBitmap> temp;
    TemplateLayer->CopyToBitmap(temp, w, h, true, false);
    if (temp) {
        delete fBitmap;
        fBitmap = temp.release();
    }
    fUpdating = false;
    Assign(TemplateLayer);
    // The base Assign has switched fUpdating off and sent its notice, so it is set again around
    // the direct field writes.
    fUpdating = true;
    fRotate = 0;
    // Cleared first because SetMaskInverted returns early when the value is unchanged. For a mask
    // the call below then inverts the pixels as well as setting the flag.
    fMaskInverted = false;
    fUpdating = false;
    SetMaskInverted(TemplateLayer->MaskInverted());
    // The border is now part of the pixels.
    SetBorderColor(IELayerNoColor);
    // Assign brought over the template's resized size. Dropping it makes the layer take its size
    // from its bitmap.
    if (QualityFactor == 1.0) RestoreSize();
    if (CropAlpha) this->CropAlpha();
}

TIEImageLayer::~TIEImageLayer() {
    // The flag alone decides ownership: with it off, whoever else holds the bitmap must free it.
    if (fFreeBitmapOnDestroy) delete fBitmap;
    fBitmap = nullptr;
}

// Reached through SetDefaults, which the constructor calls from its own body. By then virtual
// calls resolve to this class, which they would not do inside TIELayer's constructor.
void TIEImageLayer::SetKindDefaults() {
    fBorderColor = IELayerNoColor;
    fBorderWidth = 1;
    Magnify = TIELayerMagnification{};
    fResampleFilter = rfFastLinear;
    fUseResampleFilter = false;
}

// ---- geometry ------------------------------------------------------------------------

double TIEImageLayer::WidthD() const { return fResizedWidth != 0 ? fResizedWidth : double(fBitmap->Width()); }
// Each axis is decided separately, so a layer can have a resized width and still take its height
// from the bitmap.
double TIEImageLayer::HeightD() const { return fResizedHeight != 0 ? fResizedHeight : double(fBitmap->Height()); }
std::int32_t TIEImageLayer::OriginalWidth() const { return fBitmap->Width(); }
std::int32_t TIEImageLayer::OriginalHeight() const { return fBitmap->Height(); }
bool TIEImageLayer::IsOriginalSize() const { return fResizedWidth == 0 && fResizedHeight == 0; }
TIESize TIEImageLayer::GetUnrotatedSize() const { return TIESize{Width(), Height()}; }

bool TIEImageLayer::ImageDrawingIsRotated() const {
    // A nonzero angle is not enough: the corner points are filled by a rotated paint, and before
    // that they would describe no real polygon.
    return Rotate() != 0 && fBitmap->Width() >= 1 && fBitmap->Height() >= 1 &&
           !(RotatedClientAreaPts[0] == TPoint{-1, -1});
}

double TIEImageLayer::PreferredAspectRatio() const {
    // 0 stands for "no preferred ratio". Otherwise the division is sound because Height() is at
    // least 1.
    if (Magnify.Enabled) return 0;
    return double(Width()) / Height();
}

// ---- copying -------------------------------------------------------------------------

void TIEImageLayer::Assign(TIELayer* Source) {
    if (Source == nullptr || Source == this) return;
    auto* img = Source->Kind() == ielkImage ? static_cast<TIEImageLayer*>(Source) : nullptr;
    // Another kind of layer has no bitmap to take over, so only the common properties are copied
    // and this layer keeps its pixels.
    if (img == nullptr) {
        TIELayer::Assign(Source);
        return;
    }
    // The base copy ends with the change notice; the pixels go first so that
    // the notice covers them.
    WaitForOwner();
    fBitmap->AssignEx(img->fBitmap, false);
    Magnify = img->Magnify;
    fResampleFilter = img->fResampleFilter;
    fUseResampleFilter = img->fUseResampleFilter;
    TIELayer::Assign(Source);
}

void TIEImageLayer::CopyToBitmapEx(std::unique_ptr<TIEBitmap>& Dest, std::int32_t CreateWidth,
                                   std::int32_t CreateHeight, bool FastDrawing, bool EnableAlpha, bool UseDisplayAR,
                                   std::uint8_t Purpose, bool Flag) {
    (void)FastDrawing, (void)Flag;
    // For these two purposes nothing is rendered and Dest stays as it came, possibly null.
    if (Purpose == 2 || Purpose == 3) return;
    WaitForOwner();
    if (CreateWidth < 1) CreateWidth = OriginalWidth();
    if (CreateHeight < 1) CreateHeight = OriginalHeight();
    if (!Dest) {
        Dest = std::make_unique<TIEBitmap>(1, 1, ie24RGB);
        Dest->Fill(double(0xFFFFFF));
    }
    if (fBitmap->IsEmpty()) {
        Dest->Allocate(0, 0, ie24RGB);
    } else {
        Dest->Assign(fBitmap);
    }
    // The border is drawn on the copy before resampling, so it is scaled together with the
    // picture.
    if (!Dest->IsEmpty() && OriginalWidth() > 0 && OriginalHeight() > 0) {
        const double s = std::min(double(Dest->Width()) / OriginalWidth(), double(Dest->Height()) / OriginalHeight());
        DrawBorder(Dest.get(), 0, 0, Dest->Width(), Dest->Height(), ieRound32(fBorderWidth * s), fBorderColor);
    }
    if (!Dest->IsEmpty()) {
        if (UseDisplayAR) {
            std::int32_t w2 = 0, h2 = 0;
            // The proportions come from the shown size, not from the bitmap's own, so a layer
            // stretched on screen stays stretched in the copy.
            IEGetFitSize(Width(), Height(), CreateWidth, CreateHeight, true, false, w2, h2);
            Dest->Resample(w2, h2, fResampleFilter, false, false);
            // The alpha channel has to exist before Resize adds the margins, since they are to be
            // transparent.
            if (EnableAlpha) Dest->AlphaChannel();
            // The box around the fitted picture: white, transparent.
            Dest->Resize(CreateWidth, CreateHeight, 16777215.0, 0, iehCenter, ievCenter);
        } else {
            Dest->Resample(CreateWidth, CreateHeight, fResampleFilter, false, false);
        }
    }
    // Runs after all the scaling and before the owner's hook, so the hook receives the bitmap in
    // its final size and format.
    if (!EnableAlpha) Dest->RemoveAlphaChannel(false);
    DoBeforeDrawLayer(Dest.get());
}

// ---- drawing the border ------------------------------------------------------------------

void TIEImageLayer::DrawBorder(TIEBitmap* Target, std::int32_t X, std::int32_t Y, std::int32_t Width,
                               std::int32_t Height, std::int32_t BorderWidth, TColor BorderColor) {
    if (Target == nullptr || BorderWidth <= 0 || BorderColor == IELayerNoColor || Width <= 0 || Height <= 0) return;
    TIECanvas* c = Target->IECanvas();
    if (c == nullptr) return;
    c->Pen().SetColor(BorderColor);
    c->Pen().SetWidth(BorderWidth);
    c->Pen().SetStyle(psSolid);
    // With a clear brush the rectangle's interior is left unpainted and only the outline covers
    // pixels.
    c->Brush().SetStyle(bsClear);
    // Moves the pen's centre line inward by half its width, rounded down: 2 for a width of 4 or 5.
    const std::int64_t half = BorderWidth / 2;
    const auto c32 = [](std::int64_t v) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
    };
    c->Rectangle(c32(X + half), c32(Y + half), c32(std::int64_t(X) + Width - half + 1),
                 c32(std::int64_t(Y) + Height - half + 1));
}

// ---- editing -------------------------------------------------------------------------------

void TIEImageLayer::Clear(TColor FillColor, std::int32_t Width, std::int32_t Height) {
    WaitForOwner();
    // A failed allocation throws before the size and position fields are touched.
    if (!fBitmap->Allocate(std::max(Width, 1), std::max(Height, 1), ie24RGB))
        throw EIEException("Cannot allocate the layer's bitmap");
    fBitmap->Fill(double(FillColor));
    fResizedWidth = 0;
    fResizedHeight = 0;
    if (Width <= 1) fPosX = 1.0;
    if (Height <= 1) fPosY = 1.0;
    LayerChange(true);
}

bool TIEImageLayer::CropAlpha() {
    WaitForOwner();
    // The sizes before the crop are kept because the scale factors and the new shown size are all
    // relative to them.
    const std::int32_t w0 = fBitmap->Width(), h0 = fBitmap->Height();
    if (w0 < 1 || h0 < 1) return false;
    const TRect r = IEGetNonTransparentRect(*fBitmap);
    if (r.Right < 0 || r.Bottom < 0) return false;
    fBitmap->Crop(r, 0xFFFFFF);
    // Shown pixels per bitmap pixel, needed to move the layer by what was cut off. A bitmap 100
    // wide shown at 200 gives 2, so cutting 10 columns on the left moves the layer right by 20 and
    // the rest stays in place.
    const double sx = fResizedWidth > 0 ? fResizedWidth / w0 : 1;
    const double sy = fResizedHeight > 0 ? fResizedHeight / h0 : 1;
    fPosX += r.Left * sx;
    fPosY += r.Top * sy;
    // Keeps the scale unchanged: when 80 of 100 columns remain, a shown width of 200 becomes 160.
    // A side that was not resized stays at 0 and follows the cropped bitmap.
    if (fResizedWidth > 0) fResizedWidth = fResizedWidth * fBitmap->Width() / w0;
    if (fResizedHeight > 0) fResizedHeight = fResizedHeight * fBitmap->Height() / h0;
    LayerChange(true);
    return true;
}

void TIEImageLayer::RestoreSize() noexcept {
    fResizedWidth = 0;
    fResizedHeight = 0;
}

}  // namespace ie
