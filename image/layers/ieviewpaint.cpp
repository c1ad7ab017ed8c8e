// Painting the view's layers into a bitmap and merging them into the page.
// The view has no window: it always paints at 100 % from the origin, so a
// page pixel (x, y) lands at (x + OffX, y + OffY) of the destination.
#include <algorithm>

#include "image/buffer/iebitmap.h"
#include "image/buffer/ieexception.h"
#include "image/buffer/iesettings.h"
#include "image/layers/iedirozizview.h"
#include "image/layers/ieimagelayer.h"
#include "image/layers/ieviewlimits.h"
#include "image/buffer/iemask.h"
#include "image/proc/iekernelmode.h"
#include "image/proc/ieproc.h"

namespace ie {

namespace {

// Destination takes Width x Height; the old content stays at the top-left
// corner and the new area is Colour (alpha 255 where there is alpha).
void ResizeCanvas(TIEBitmap& Destination, std::int32_t Width, std::int32_t Height, TColor Colour) {
    if (Destination.Width() == Width && Destination.Height() == Height) return;
    const TIEPixelFormat format = Destination.PixelFormat() == ienull ? ie24RGB : Destination.PixelFormat();
    TIEBitmap grown;
    if (!grown.Allocate(Width, Height, format)) throw EIEException("Cannot allocate the merged image");
    grown.Fill(static_cast<double>(Colour));
    const std::int32_t w = std::min(Width, Destination.Width()), h = std::min(Height, Destination.Height());
    if (Destination.HasAlphaChannel()) grown.AlphaChannel()->Fill(255.0);
    if (w > 0 && h > 0) Destination.CopyRectTo(&grown, 0, 0, 0, 0, w, h, Destination.HasAlphaChannel());
    Destination.Assign(static_cast<TIEBaseBitmap*>(&grown));
}

// The area outside layer 0's rectangle (x1, y1)-(x2, y2): a grey grid, or
// every channel raised by Value.
void SoftCropOutside(TIEBitmap& b, TIESoftCropMode Mode, std::int64_t x1, std::int64_t y1, std::int64_t x2,
                     std::int64_t y2, std::int32_t Value) {
    if (b.PixelFormat() != ie24RGB) return;
    const bool grid = Mode == iesfGrid;
    for (std::int32_t y = 0; y < b.Height(); ++y) {
        TRGB* row = reinterpret_cast<TRGB*>(b.GetScanLine(y));
        if (row == nullptr) continue;
        for (std::int32_t x = 0; x < b.Width(); ++x) {
            if (grid) {
                if ((y < y1 || y > y2 || x < x1 || x > x2) && (x + y) % 2 == 0) row[x] = TRGB{128, 128, 128};
            } else if (y < y1 || y >= y2 || x < x1 || x >= x2) {
                row[x].r = ieClampByte(std::int64_t{row[x].r} + Value);
                row[x].g = ieClampByte(std::int64_t{row[x].g} + Value);
                row[x].b = ieClampByte(std::int64_t{row[x].b} + Value);
            }
        }
    }
}

}  // namespace

// ---- coordinates --------------------------------------------------------------------------

std::int32_t TDirozIzView::XScr2Bmp(std::int32_t x) { return ieClamp32(std::int64_t{x} - fOffX); }
std::int32_t TDirozIzView::YScr2Bmp(std::int32_t y) { return ieClamp32(std::int64_t{y} - fOffY); }
std::int32_t TDirozIzView::XBmp2Scr(std::int32_t x) { return ieClamp32(std::int64_t{x} + fOffX); }
std::int32_t TDirozIzView::YBmp2Scr(std::int32_t y) { return ieClamp32(std::int64_t{y} + fOffY); }

void TDirozIzView::DoBeforeDrawLayer(TIEBitmap* Bitmap, std::int32_t LayerIndex) {
    if (fOnBeforeDrawLayer) fOnBeforeDrawLayer(this, Bitmap, LayerIndex);
}

// Nothing is ever being moved, resized or created interactively here, so
// only the fixed modes decide.
bool TDirozIzView::LayersFastDrawingActive() { return fLayersFastDrawing == iefFast; }

// ---- painting -------------------------------------------------------------------------------

void TDirozIzView::PaintToEx(TIEBitmap* ABitmap, const TRect* UpdRect, bool drawBackground, bool drawGadgets) {
    (void)drawGadgets;  // boxes and grips are drawn only on screen
    if (ABitmap == nullptr) return;
    SyncLayersRect();
    if (!fDrawingTo) {
        // Painted as it stands: the whole of layer 0 from the origin.
        fOffX = fOffY = 0;
        fExtX = LayerBitmap(0) != nullptr ? LayerBitmap(0)->Width() : 0;
        fExtY = LayerBitmap(0) != nullptr ? LayerBitmap(0)->Height() : 0;
    }
    if (LayersCount() <= 1 && (CurrentImageWidth() == 0 || CurrentImageHeight() == 0)) return;
    if (IEBitmapValid(false)) {
        const TIEBitmap* a = fIEBitmap->AlphaChannelOpt();
        if (a != nullptr && (a->Width() != fIEBitmap->Width() || a->Height() != fIEBitmap->Height())) return;
    }
    const TRGB background = IEColorToRGB(fBackground);
    const double backgroundValue = static_cast<double>(IERGBToColor(background));
    auto drawBackgroundArea = [&]() {
        if (UpdRect != nullptr)
            ABitmap->FillRect(UpdRect->Left, UpdRect->Top, UpdRect->Right - 1, UpdRect->Bottom - 1, backgroundValue);
        else
            ABitmap->Fill(backgroundValue);
    };
    bool firstVisible = true;
    const std::int32_t count = LayersCount();
    for (std::int32_t i = 0; i < count; ++i) {
        TIELayer* l = fLayers[static_cast<std::size_t>(i)].get();
        if (!l->Visible()) continue;
        if (l->Kind() == ielkImage) {
            const TIEBitmap* b = l->Bitmap();
            if (b->Width() < fMinBitmapSize && b->Height() < fMinBitmapSize) continue;
        }
        if (firstVisible && drawBackground) {
            const bool transparent =
                l->Kind() != ielkImage || (l->Bitmap()->HasAlphaChannel() && !l->Bitmap()->AlphaChannelOpt()->Full());
            // A first layer that covers the destination opaquely leaves
            // nothing of the background to see.
            const bool covers = l->PosX() == 0 && l->PosY() == 0 && l->Rotate() == 0 && fOffX <= 0 && fOffY <= 0 &&
                                std::int64_t{fOffX} + fExtX >= ABitmap->Width() &&
                                std::int64_t{fOffY} + fExtY >= ABitmap->Height() &&
                                !(transparent && fEnableAlphaChannel) && l->Operation() == ielNormal &&
                                l->Transparency() == 255 && l->Opacity() >= 1 &&
                                fLayersRect.width == LayerBitmap(0)->Width() &&
                                fLayersRect.height == LayerBitmap(0)->Height();
            if (!covers) drawBackgroundArea();
        }
        TResampleFilter filter = fZoomFilter;
        if (l->IsOriginalSize())
            filter = rfNone;
        else if (l->Kind() == ielkImage && l->UseResampleFilter())
            filter = l->ResampleFilter();
        const TIEAntialiasMode rotationFilter = fLayersRotationUseFilterOnPreview ? fLayersRotationFilter : ierNone;
        const TRect* clip = UpdRect;
        if (fMergeClips != nullptr && static_cast<std::size_t>(i) < fMergeClips->size()) {
            clip = &(*fMergeClips)[static_cast<std::size_t>(i)];
            if (clip->Left > clip->Right || clip->Top > clip->Bottom) {
                firstVisible = false;
                continue;
            }
        }
        l->PaintTo(ABitmap, i, nullptr, nullptr, clip, fOffX, fOffY, fExtX, fExtY, 0, 0, fExtX, fExtY,
                   fEnableAlphaChannel, fBackgroundStyle == iebsSolid && firstVisible, filter, rotationFilter, false);
        if (fOnDrawLayer) fOnDrawLayer(this, ABitmap, i);
        firstVisible = false;
    }
    if (fSoftCrop == iesfGrid || fSoftCrop == iesfAdd) {
        const TIEDrawingInfo& d = fLayers[0]->DrawingInfo();
        SoftCropOutside(*ABitmap, fSoftCrop, d.XDst, d.YDst, std::int64_t{d.XDst} + d.WidthDst,
                        std::int64_t{d.YDst} + d.HeightDst, fSoftCropValue);
    }
    if (firstVisible && drawBackground) drawBackgroundArea();
}

void TDirozIzView::LayersDrawTo(TIEBitmap* Destination, bool AdjustBitmap) {
    if (Destination == nullptr) return;
    const TIERectangle64 r = LayersRect(false, false);
    if (AdjustBitmap) {
        IECheckLayerBitmapSize(r.width, r.height, ie24RGB);
        ResizeCanvas(*Destination, static_cast<std::int32_t>(r.width), static_cast<std::int32_t>(r.height),
                     IERGBToColor(IEColorToRGB(fBackground)));
    }
    TIEBitmap* l0 = LayerBitmap(0);
    const std::int32_t saved[4] = {fOffX, fOffY, fExtX, fExtY};
    const TIERectangle64 savedRect = fLayersRect;
    struct TRestore {
        TDirozIzView& v;
        const std::int32_t* s;
        TIERectangle64 rect;
        ~TRestore() {
            v.fOffX = s[0];
            v.fOffY = s[1];
            v.fExtX = s[2];
            v.fExtY = s[3];
            v.fLayersRect = rect;
            v.fDrawingTo = false;
        }
    } restore{*this, saved, savedRect};
    fDrawingTo = true;
    fOffX = ieClamp32(-r.x);
    fOffY = ieClamp32(-r.y);
    fExtX = l0 != nullptr ? l0->Width() : 0;
    fExtY = l0 != nullptr ? l0->Height() : 0;
    PaintToEx(Destination, nullptr, false, false);
    fLayersRect.width = fExtX;
    fLayersRect.height = fExtY;
}

// The extent of a merge must make a bitmap the engine can hold, and the
// painting must not be skipped: otherwise the page would be replaced by
// background. Checked before anything changes.
TIERectangle64 TDirozIzView::CheckedMergeExtent() {
    const TIERectangle64 r = LayersRect(false, false);
    IECheckLayerBitmapSize(r.width, r.height, ie24RGB);
    if (r.x < INT32_MIN || r.y < INT32_MIN) throw EIEException("Layer position out of range");
    TIEBitmap* l0 = LayerBitmap(0);
    if (l0 == nullptr || l0->IsEmpty()) throw EIEException("The background layer holds no image");
    if (const TIEBitmap* a = l0->AlphaChannelOpt(); a != nullptr && (a->Width() != l0->Width() || a->Height() != l0->Height()))
        throw EIEException("The background layer's alpha channel does not match its image");
    return r;
}

bool TDirozIzView::Layer0MakesMerge(const TIERectangle64& R) {
    TIELayer* l = fLayers[0].get();
    TIEBitmap* b = LayerBitmap(0);
    if (l->Kind() != ielkImage || b == nullptr || !l->Visible() || b->IsVirtual() || b->Location() == ieTBitmap)
        return false;
    if (b->Width() < fMinBitmapSize && b->Height() < fMinBitmapSize) return false;
    if (R.x != 0 || R.y != 0 || R.width != b->Width() || R.height != b->Height()) return false;
    if (!l->IsOriginalSize() || l->PosXD() != 0 || l->PosYD() != 0 || l->Rotate() != 0 || l->SoftShadow.Enabled ||
        l->InnerGlow.Enabled || l->Flip() != fdNone || l->AlphaEdgeFeathering() > 0 || l->Operation() != ielNormal ||
        l->Transparency() != 255 || !(l->Opacity() >= 1))
        return false;
    if (l->BorderWidth() > 0 && l->BorderColor() != IELayerNoColor) return false;
    if (fOnBeforeDrawLayer || fOnDrawLayer || fSoftCrop != iesfNone) return false;
    if (const TIEMask* m = b->AdjustmentsMaskOpt(); m != nullptr && !m->IsEmpty()) return false;
    const TIEBitmap* a = b->AlphaChannelOpt();
    if (fEnableAlphaChannel && a != nullptr && !a->Full()) return false;
    // Formats whose every pixel the painting writes.
    const TIEPixelFormat f = b->PixelFormat();
    return f == ie1g || f == ie24RGB;
}

TRect TDirozIzView::MergeClip(std::int32_t i, const TIERectangle64& R) {
    const TRect whole{0, 0, ieClamp32(R.width - 1), ieClamp32(R.height - 1)};
    TIELayer* l = fLayers[static_cast<std::size_t>(i)].get();
    if (l->Kind() != ielkImage || !l->IsOriginalSize() || l->Rotate() != 0 || l->SoftShadow.Enabled ||
        l->InnerGlow.Enabled || l->Flip() != fdNone || l->AlphaEdgeFeathering() > 0 || l->Operation() != ielNormal)
        return whole;
    if (l->BorderWidth() > 0 && l->BorderColor() != IELayerNoColor) return whole;
    TIEBitmap* b = l->Bitmap();
    if (b == nullptr || b->IsVirtual()) return whole;
    // Where the alpha is 0 the layer leaves the page's pixel untouched.
    TRect inside{0, 0, b->Width() - 1, b->Height() - 1};
    const TIEBitmap* a = b->AlphaChannelOpt();
    if (fEnableAlphaChannel && a != nullptr && !a->Full()) {
        inside = IEGetNonTransparentRect(*b);
        if (inside.Left > inside.Right || inside.Top > inside.Bottom) return TRect{0, 0, -1, -1};
    }
    // One pixel of slack each side: outside the visible pixels the painting
    // changes nothing, so a wider rectangle paints the same.
    const std::int64_t x0 = std::int64_t{l->PosX()} - R.x, y0 = std::int64_t{l->PosY()} - R.y;
    TRect c;
    c.Left = ieClamp32(std::max<std::int64_t>(0, x0 + inside.Left - 1));
    c.Top = ieClamp32(std::max<std::int64_t>(0, y0 + inside.Top - 1));
    c.Right = ieClamp32(std::min<std::int64_t>(R.width - 1, x0 + inside.Right + 1));
    c.Bottom = ieClamp32(std::min<std::int64_t>(R.height - 1, y0 + inside.Bottom + 1));
    return c;
}

void TDirozIzView::LayersMergeAll(bool AlphaCompositing) {
    if (LayersCount() < 2) return;
    if (AlphaCompositing) throw EIEException("Merging layers by alpha compositing is not supported");
    WaitForImageReady();
    if (fLayerOptions.contains(loAutoUndoChangesByCode) && Proc().AutoUndo())
        Proc().SaveUndo("Merge layers", ieuLayer, true, 0);
    SetLayersCurrent(0);
    const TIERectangle64 r = CheckedMergeExtent();
    if (!IEReferenceKernels() && Layer0MakesMerge(r)) {
        MergeOverLayer0(r);
        return;
    }
    TIEBitmap merged;
    if (!merged.Allocate(static_cast<std::int32_t>(r.width), static_cast<std::int32_t>(r.height), ie24RGB))
        throw EIEException("Cannot allocate the merged image");
    FillBackground(merged);
    LayersDrawTo(&merged, true);
    // Layer 0 is reset as LayersClear(true) resets it; its pixels are
    // replaced right after, so they are not filled first.
    LayersClearEx(true, false);
    TIELayer* l0 = fLayers[0].get();
    LayerBitmap(0)->AssignEx(&merged, false);
    l0->SetPosXD(static_cast<double>(r.x));
    l0->SetPosYD(static_cast<double>(r.y));
    Update();
}

// The merge when the page itself is its whole extent: the other layers are
// painted only where they show, into the page itself when it is 24-bit
// already, otherwise into a 24-bit page made where the page is kept, which
// then takes the page's place without a copy. The same pixels and bitmap
// attributes as painting everything into a new image and copying it over.
void TDirozIzView::MergeOverLayer0(const TIERectangle64& r) {
    TIEBitmap* l0 = LayerBitmap(0);
    std::vector<TRect> clips(static_cast<std::size_t>(LayersCount()));
    for (std::int32_t i = 1; i < LayersCount(); ++i) clips[static_cast<std::size_t>(i)] = MergeClip(i, r);
    const TRGB bg = IEColorToRGB(fBackground);
    // What a fill with the background leaves in the merged image's flag.
    const bool fullAfterFill = bg.r == 255 && bg.g == 255 && bg.b == 255;
    struct TClipsScope {
        TDirozIzView& v;
        ~TClipsScope() { v.fMergeClips = nullptr; }
    } scope{*this};
    const bool inPlace = l0->PixelFormat() == ie24RGB && l0->BitAlignment() == 32 && l0->Origin() == ieboBOTTOMLEFT &&
                         !l0->EnableChannelOffset() && l0->Contrast() == 0 && l0->BlackValue() == 0 &&
                         l0->WhiteValue() == 0;
    if (inPlace) {
        l0->RemoveAlphaChannel(false);
        clips[0] = TRect{0, 0, -1, -1};  // the page is its own pixels
        fMergeClips = &clips;
        LayersDrawTo(l0, false);
        fMergeClips = nullptr;
        LayersClearEx(true, false);
        const TIEBitmap fresh;  // what a copy from a new image leaves
        fresh.CopyPaletteTo(l0);
        l0->SetDefaultDitherMethod(fresh.DefaultDitherMethod());
        l0->SetFull(fullAfterFill);
        l0->Changed();
        Update();
        return;
    }
    TIEBitmap merged;
    merged.SetMinFileSize(l0->MinFileSize());
    merged.SetMemoryAllocator(l0->MemoryAllocator());
    if (!merged.Allocate(static_cast<std::int32_t>(r.width), static_cast<std::int32_t>(r.height), ie24RGB))
        throw EIEException("Cannot allocate the merged image");
    clips[0] = TRect{0, 0, ieClamp32(r.width - 1), ieClamp32(r.height - 1)};
    fMergeClips = &clips;
    LayersDrawTo(&merged, false);
    fMergeClips = nullptr;
    merged.SetFull(fullAfterFill);
    LayersClearEx(true, false);
    LayerBitmap(0)->TakeImage(merged);
    fLayers[0]->SetPosXD(0);
    fLayers[0]->SetPosYD(0);
    Update();
}

}  // namespace ie
