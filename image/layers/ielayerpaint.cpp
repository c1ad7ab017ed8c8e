// Painting layers onto the page: the pixel effects and the final blend
// shared by every layer, the generic painting of content without a bitmap
// of its own, and the image layer's placement, scaling and rotation.
#include <algorithm>
#include <cmath>

#include "image/buffer/ieexception.h"
#include "image/buffer/iesettings.h"
#include "image/buffer/ievirtualbitmaps.h"
#include "image/layers/ieimagelayer.h"
#include "image/layers/ieinnerglow.h"
#include "image/layers/ielayer.h"
#include "image/layers/ielayerowner.h"
#include "image/layers/ieviewlimits.h"
#include "image/proc/ieflip.h"
#include "image/proc/ieshadow.h"
#include "image/proc/ieresample.h"
#include "image/proc/ierotation.h"

namespace ie {

namespace {

std::int32_t clamp32(std::int64_t v) noexcept {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// The largest copy a paint makes (pixels); a layer shown larger than this,
// or with a shadow that would make it larger, paints nothing rather than
// exhaust memory.
constexpr std::int64_t kMaxPaintCopyPixels = std::int64_t(1) << 31;

bool fastEffect(TIELayerFastDrawingEffect e) { return IEGlobalSettings().LayerFastDrawingEffects().contains(e); }

}  // namespace

// ---- the shared last step -------------------------------------------------------------

void TIELayer::RenderLayerBitmap(TIEBitmap* DstBitmap, std::int32_t LyrIdx, TIEBitmap* Source, bool MayModifySource,
                                 std::vector<std::int32_t>* XLUT, std::vector<std::int32_t>* YLUT,
                                 const TRect* UpdRect, std::int32_t xDst, std::int32_t yDst, std::int32_t dxDst,
                                 std::int32_t dyDst, std::int32_t xSrc, std::int32_t ySrc, std::int32_t dxSrc,
                                 std::int32_t dySrc, bool EnableAlpha, bool SolidBackground, TResampleFilter Filter) {
    if (DstBitmap == nullptr || Source == nullptr) return;
    bool feather = fAlphaEdgeFeathering > 0;
    bool shadow = SoftShadow.Enabled && LyrIdx > 0;  // the background casts no shadow
    bool glow = InnerGlow.Enabled;
    if (FastDrawingActive()) {
        if (fastEffect(ieleNoFeathering)) feather = false;
        if (fastEffect(ieleNoSoftShadows)) shadow = glow = false;
    }
    const bool work = feather || shadow || glow || fFlip != fdNone;
    if (work && !MayModifySource) {
        // One full copy per paint; the layer's own pixels never change.
        TIEBitmap copy(Source);
        RenderLayerBitmap(DstBitmap, LyrIdx, &copy, true, XLUT, YLUT, UpdRect, xDst, yDst, dxDst, dyDst, xSrc, ySrc,
                          dxSrc, dySrc, EnableAlpha, SolidBackground, Filter);
        return;
    }
    if (work) {
        const double zoomX = fOwner != nullptr ? fOwner->ZoomX() : 100, zoomY = fOwner != nullptr ? fOwner->ZoomY() : 100;
        if (fFlip != fdNone) Source->Flip(fFlip);
        if (feather) Source->FeatherAlphaEdges(fAlphaEdgeFeathering, false);
        // The glow works on the flipped and feathered picture; its intensity
        // is not used.
        if (glow) {
            IEAddInnerShadow(*Source, ieTrunc32(InnerGlow.Radius * (zoomX + zoomY) / 200),
                             ieTrunc32(InnerGlow.OffsetX * zoomX / 100), ieTrunc32(InnerGlow.OffsetY * zoomY / 100),
                             InnerGlow.ShadowColor);
        }
        // The shadow comes last, from the alpha that includes the feathering.
        if (shadow) {
            const std::int32_t w0 = Source->Width(), h0 = Source->Height();
            const double radius = std::trunc(SoftShadow.Radius * (zoomX + zoomY) / 200);
            const std::int32_t ox = ieTrunc32(SoftShadow.OffsetX * zoomX / 100);
            const std::int32_t oy = ieTrunc32(SoftShadow.OffsetY * zoomY / 100);
            // A shadow that cannot be made paints nothing of the layer. Its
            // canvas grows with the offset and radius, not with what the page
            // shows of it, and the blur costs up to 200 taps a pixel: it is held
            // to the budget of any layer bitmap, so that a far-flung offset
            // cannot cost minutes and gigabytes for a small page.
            if (!std::isfinite(radius) || w0 < 1 || h0 < 1) return;
            const std::int64_t grow = IESoftShadowGrowth(radius, ox, oy);
            const TIEPixelFormat canvasFormat = Source->PixelFormat() == ie8p ? ie24RGB : Source->PixelFormat();
            if (grow > INT32_MAX / 2 || (w0 + grow) * (h0 + grow) > kMaxPaintCopyPixels ||
                !IELayerBitmapWithAlphaFits(w0 + grow, h0 + grow, canvasFormat))
                return;
            IEAddSoftShadow(*Source, radius, ox, oy, SoftShadow.Intensity, true, SoftShadow.ShadowColor,
                            IEGlobalSettings().LayerShadowAlphaThreshold());
            const std::int64_t gw = std::int64_t(Source->Width()) - w0, gh = std::int64_t(Source->Height()) - h0;
            // The layer's own pixels stay where they were; the shadow spills
            // around them.
            const double lw = Width(), lh = Height();
            xDst = clamp32(xDst - ieRound(gw / 2.0 * lw / w0 * zoomX / 100));
            yDst = clamp32(yDst - ieRound(gh / 2.0 * lh / h0 * zoomY / 100));
            dxDst = clamp32(dxDst + ieRound(lw * gw / w0 * zoomX / 100));
            dyDst = clamp32(dyDst + ieRound(lh * gh / h0 * zoomY / 100));
            xSrc = clamp32(std::max<std::int64_t>(0, xSrc - gw / 2));
            ySrc = clamp32(std::max<std::int64_t>(0, ySrc - gh / 2));
            dxSrc = clamp32(dxSrc + gw);
            dySrc = clamp32(dySrc + gh);
        }
    }
    Source->RenderToTIEBitmap(DstBitmap, XLUT, YLUT, UpdRect, xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc,
                              EnableAlpha, SolidBackground, fTransparency, Filter, true, fOperation, fOpacity);
}

// ---- content without a bitmap of its own -------------------------------------------------

TIEBitmap* TIELayer::Bitmap() {
    const bool caching = fOwner != nullptr && (fOwner->LayersCaching() == -1 || LayerIndex() < fOwner->LayersCaching());
    std::unique_ptr<TIEBitmap>& target = caching ? fLayerCacheBitmap : IESharedLayerBitmap();
    const std::int32_t w = Width(), h = Height();
    if (!caching || !fLayerCacheValid || !target || target->Width() != w || target->Height() != h) {
        CopyToBitmapEx(target, w, h, false, true, false, 1, false);
        if (caching) {
            fLayerCacheValid = true;
            fLayerCachefastDrawn = false;
        }
    }
    if (fIsMask && target) {
        if (fMaskInverted) target->Negative();
        target->SetPixelFormat(ie8g);
    }
    return target.get();
}

void TIELayer::PaintTo(TIEBitmap* DstBitmap, std::int32_t LyrIdx, std::vector<std::int32_t>* XLUT,
                       std::vector<std::int32_t>* YLUT, const TRect* UpdRect, std::int32_t xDst, std::int32_t yDst,
                       std::int32_t dxDst, std::int32_t dyDst, std::int32_t xSrc, std::int32_t ySrc,
                       std::int32_t dxSrc, std::int32_t dySrc, bool EnableAlpha, bool SolidBackground,
                       TResampleFilter Filter, TIEAntialiasMode RotationFilter, bool ResizingLayer) {
    (void)XLUT, (void)YLUT, (void)xDst, (void)yDst, (void)dxDst, (void)dyDst, (void)xSrc, (void)ySrc;
    (void)dxSrc, (void)dySrc, (void)RotationFilter, (void)ResizingLayer;
    if (fOriginalAspectRatio == 0) UpdateAspectRatio();
    CalcClientAreaBox(true);
    const bool fast = fastEffect(ieleNoAntiAlias) && FastDrawingActive();
    const bool caching = fOwner != nullptr && (fOwner->LayersCaching() == -1 || LyrIdx < fOwner->LayersCaching());
    std::int32_t w = Width(), h = Height();
    if (fOwner != nullptr &&
        (caching || fKind == ielkLine || fKind == ielkPolyline || fKind == ielkAngle || !fast)) {
        w = ieRound32(w * fOwner->ZoomX() / 100);
        h = ieRound32(h * fOwner->ZoomY() / 100);
        const std::int64_t boxW = std::int64_t(fClientAreaBox.Right) - fClientAreaBox.Left;
        const std::int64_t boxH = std::int64_t(fClientAreaBox.Bottom) - fClientAreaBox.Top;
        if (std::abs(w - boxW) == 1) w = static_cast<std::int32_t>(boxW);
        if (std::abs(h - boxH) == 1) h = static_cast<std::int32_t>(boxH);
    }
    if (w < 1 || h < 1) return;
    TIEDrawingInfo d = CalcPaintRects(w, h);
    // Anti-aliased shapes are drawn at twice the size and scaled down.
    if (fKind == ielkShape && fAntiAlias && !fast && std::int64_t(w) * h < 1000000) {
        d.XSrc *= 2;
        d.YSrc *= 2;
        d.WidthSrc *= 2;
        d.HeightSrc *= 2;
        w *= 2;
        h *= 2;
        if (Filter == rfNone) Filter = rfFastLinear;
    }
    if (caching) {
        if (!fLayerCacheValid || !fLayerCacheBitmap || fLayerCacheBitmap->Width() != w ||
            fLayerCacheBitmap->Height() != h || (fLayerCachefastDrawn && !fast)) {
            CopyToBitmapEx(fLayerCacheBitmap, w, h, fast, EnableAlpha, false, 1, false);
            fLayerCacheValid = true;
            fLayerCachefastDrawn = fast;
        }
        RenderLayerBitmap(DstBitmap, LyrIdx, fLayerCacheBitmap.get(), false, nullptr, nullptr, UpdRect, d.XDst,
                          d.YDst, d.WidthDst, d.HeightDst, d.XSrc, d.YSrc, d.WidthSrc, d.HeightSrc, EnableAlpha,
                          SolidBackground, Filter);
    } else {
        std::unique_ptr<TIEBitmap>& scratch = IESharedLayerBitmap();
        CopyToBitmapEx(scratch, w, h, fast, EnableAlpha, false, 1, false);
        RenderLayerBitmap(DstBitmap, LyrIdx, scratch.get(), true, nullptr, nullptr, UpdRect, d.XDst, d.YDst,
                          d.WidthDst, d.HeightDst, d.XSrc, d.YSrc, d.WidthSrc, d.HeightSrc, EnableAlpha,
                          SolidBackground, Filter);
    }
}

// ---- the image layer ---------------------------------------------------------------------

namespace {

// Bitmap scaled to w x h by nearest pixel, in its own pixel format; null
// when it cannot be had.
std::unique_ptr<TIEBitmap> scaledCopy(TIEBitmap& bmp, std::int32_t w, std::int32_t h) {
    if (std::int64_t(w) * h > kMaxPaintCopyPixels) return nullptr;
    auto out = std::make_unique<TIEBitmap>();
    if (!out->Allocate(w, h, bmp.PixelFormat())) return nullptr;
    IEResampleBitmap(bmp, *out, rfNone);
    return out;
}

// Gives the stored size and position back after a rotated paint, whatever
// way the paint ends.
class TRotatedPaintRestore {
public:
    TRotatedPaintRestore(double& w, double& h, double& x, double& y)
        : fW(w), fH(h), fX(x), fY(y), fOldW(w), fOldH(h), fOldX(std::trunc(x)), fOldY(std::trunc(y)) {}
    ~TRotatedPaintRestore() {
        if (!fActive) return;
        fW = fOldW;
        fH = fOldH;
        // The position keeps only its whole pixels.
        fX = fOldX;
        fY = fOldY;
    }
    TRotatedPaintRestore(const TRotatedPaintRestore&) = delete;
    TRotatedPaintRestore& operator=(const TRotatedPaintRestore&) = delete;
    void Arm() noexcept { fActive = true; }

private:
    double &fW, &fH, &fX, &fY;
    double fOldW, fOldH, fOldX, fOldY;
    bool fActive = false;
};

}  // namespace

namespace {

// The picture bmp turned by angle a. The filtered turn computes a copy of its
// own and drops scaled; the unfiltered one computes no pixel until the
// renderer reads it, and takes scaled over when bmp is that copy. A picture
// without an alpha channel turns an opaque plane of its own size, so that
// the layer's bitmap gains nothing.
std::unique_ptr<TIEBitmap> TurnedPicture(TIEBitmap* bmp, std::unique_ptr<TIEBitmap>& scaled, double a,
                                         TIEAntialiasMode filter) {
    if (filter == ierBilinear || filter == ierBicubic) {
        bmp->AlphaChannel();
        auto rotated = std::make_unique<TIEBitmap>();
        IERotateFiltered(*bmp, *rotated, a, 0, filter);
        auto alpha = std::make_unique<TIEBitmap>();
        IERotateFiltered8(*bmp->AlphaChannel(), *alpha, a, 0, filter);
        rotated->ReplaceAlphaChannel(std::move(alpha));
        scaled.reset();
        if (TIEBitmap* ra = rotated->AlphaChannelOpt()) ra->SyncFull();
        return rotated;
    }
    TIEBitmap* alphaSource = bmp->AlphaChannelOpt();
    std::unique_ptr<TIEBitmap> opaque;
    if (alphaSource == nullptr) {
        opaque = TIEBitmap::CreateAsAlphaChannel(bmp->Width(), bmp->Height(), ieMemory);
        alphaSource = opaque.get();
    }
    const bool ownsSource = scaled != nullptr, ownsAlpha = opaque != nullptr;
    std::unique_ptr<TIEBitmap> rotated =
        std::make_unique<TIEVirtualRotatedBitmap>(ownsSource ? scaled.release() : bmp, a, 0, ownsSource);
    auto alphaView = std::make_unique<TIEVirtualRotatedBitmap>(alphaSource, a, 0, ownsAlpha);
    (void)opaque.release();
    rotated->ReplaceAlphaChannel(std::move(alphaView));
    if (TIEBitmap* ra = rotated->AlphaChannelOpt()) ra->SetFull(false);
    return rotated;
}

}  // namespace

void TIEImageLayer::PaintTo(TIEBitmap* DstBitmap, std::int32_t LyrIdx, std::vector<std::int32_t>* XLUT,
                            std::vector<std::int32_t>* YLUT, const TRect* UpdRect, std::int32_t xDst,
                            std::int32_t yDst, std::int32_t dxDst, std::int32_t dyDst, std::int32_t xSrc,
                            std::int32_t ySrc, std::int32_t dxSrc, std::int32_t dySrc, bool EnableAlpha,
                            bool SolidBackground, TResampleFilter Filter, TIEAntialiasMode RotationFilter,
                            bool ResizingLayer) {
    (void)ResizingLayer;
    if (fOwner == nullptr) throw EIEException("An image layer is painted only by its view");
    if (DstBitmap == nullptr) return;
    WaitForOwner();
    if (FastDrawingActive()) {
        if (fastEffect(ieleNoImageFilters)) Filter = rfNone;
        if (fastEffect(ieleNoRotationFilter)) RotationFilter = ierNone;
    }
    const double zoomX = fOwner->ZoomX(), zoomY = fOwner->ZoomY();
    const std::int32_t zoomedBorder = ieRound32(fBorderWidth * zoomX / 100);
    TIEBitmap* bmp = fBitmap;

    // The untouched background covers the view's image exactly: the view's
    // own mapping is used, without copies.
    if (LyrIdx == 0 && fResizedWidth == 0 && fResizedHeight == 0 && PosX() == 0 && PosY() == 0 && Rotate() == 0 &&
        !SoftShadow.Enabled && !InnerGlow.Enabled && !fOwner->HasBeforeDrawLayer()) {
        RenderLayerBitmap(DstBitmap, LyrIdx, bmp, false, XLUT, YLUT, UpdRect, xDst, yDst, dxDst, dyDst, xSrc, ySrc,
                          dxSrc, dySrc, EnableAlpha, SolidBackground, Filter);
        fClientAreaBox = TRect{xDst, yDst, clamp32(std::int64_t(xDst) + dxDst), clamp32(std::int64_t(yDst) + dyDst)};
        fDrawingInfo = TIEDrawingInfo{xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc};
        DrawBorder(DstBitmap, xDst, yDst, dxDst, dyDst, zoomedBorder, fBorderColor);
        return;
    }

    // A geometry that is not a number, or a bitmap with nothing in it, paints
    // nothing.
    if (!std::isfinite(fPosX) || !std::isfinite(fPosY) || !std::isfinite(fRotate) || !std::isfinite(fResizedWidth) ||
        !std::isfinite(fResizedHeight) || bmp->IsEmpty())
        return;

    TRotatedPaintRestore restore(fResizedWidth, fResizedHeight, fPosX, fPosY);
    std::unique_ptr<TIEBitmap> scaled;   // display-size copy
    std::unique_ptr<TIEBitmap> rotated;  // the turned picture
    bool borderOnCopy = false;
    bool rotatedIsOwnCopy = false;  // the turned picture holds pixels of its own
    const double a = Rotate();
    const std::int32_t w = Width(), h = Height();
    const auto makeScaledCopy = [&]() -> bool {
        scaled = scaledCopy(*bmp, w, h);
        if (!scaled) return false;
        DrawBorder(scaled.get(), 0, 0, scaled->Width(), scaled->Height(), zoomedBorder, fBorderColor);
        borderOnCopy = true;
        bmp = scaled.get();
        return true;
    };
    if (a == 0) {
        // The shadow is computed at display size.
        if (SoftShadow.Enabled && !(IsOriginalSize() && fBorderWidth < 1) && !makeScaledCopy()) return;
    } else {
        const bool filtered = RotationFilter == ierBilinear || RotationFilter == ierBicubic;
        // The unfiltered turn reads the layer's own pixels in place when the
        // copy would only be a same-sized copy without a visible border.
        const bool borderShows = zoomedBorder > 0 && fBorderColor != IELayerNoColor;
        if ((w != bmp->Width() || h != bmp->Height() || (fBorderWidth > 0 && (filtered || borderShows))) &&
            !makeScaledCopy())
            return;
        rotated = TurnedPicture(bmp, scaled, a, RotationFilter);
        rotatedIsOwnCopy = filtered;
        bmp = rotated.get();
        restore.Arm();
        const double oldX = std::trunc(fPosX), oldY = std::trunc(fPosY);
        fResizedWidth = bmp->Width();
        fResizedHeight = bmp->Height();
        std::array<TPoint, 4> pts{TPoint{0, 0}, TPoint{w, 0}, TPoint{w, h}, TPoint{0, h}};
        IERotatePoints(pts, a, ieTrunc32(fRotateCenterX * w), ieTrunc32(fRotateCenterY * h));
        std::int32_t minX = INT32_MAX, minY = INT32_MAX;
        for (const TPoint& p : pts) {
            minX = std::min(minX, p.x);
            minY = std::min(minY, p.y);
        }
        fPosX = oldX + minX;
        fPosY = oldY + minY;
        for (std::size_t i = 0; i < 4; ++i) {
            RotatedClientAreaPts[i] =
                TPoint{clamp32(ieTrunc((oldX + pts[i].x) * zoomX / 100) + fOwner->OffX() - fOwner->ViewX()),
                       clamp32(ieTrunc((oldY + pts[i].y) * zoomY / 100) + fOwner->OffY() - fOwner->ViewY())};
        }
    }

    DoBeforeDrawLayer(bmp);
    CalcClientAreaBox(true);
    const TIEDrawingInfo d = CalcPaintRects(bmp->Width(), bmp->Height());
    // A copy made for this paint may take the effects in place: one full
    // copy per paint, not two.
    const bool ownCopy = bmp == scaled.get() || (bmp == rotated.get() && rotatedIsOwnCopy);
    RenderLayerBitmap(DstBitmap, LyrIdx, bmp, ownCopy, nullptr, nullptr, UpdRect, d.XDst, d.YDst, d.WidthDst,
                      d.HeightDst, d.XSrc, d.YSrc, d.WidthSrc, d.HeightSrc, EnableAlpha, SolidBackground, Filter);
    if (!borderOnCopy) DrawBorder(DstBitmap, d.XDst, d.YDst, d.WidthDst, d.HeightDst, zoomedBorder, fBorderColor);
    fDrawingInfo = d;
}

}  // namespace ie
