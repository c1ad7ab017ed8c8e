/*
 * Holds the state that layers of different kinds share and turns it into screen boxes, source and
 * target rectangles, hit tests and change notices. Setters store a value and call LayerChange,
 * which marks the layer modified, may drop the cache and leaves a pending change with the owner.
 * Positions and sizes are kept as doubles in the owner's bitmap coordinates, and the owner
 * converts them to view coordinates. CalcClientAreaBox fills the stored view box that
 * CalcPaintRects and PointOverLayer then read, so it has to be up to date before them. Much of the
 * code also accepts a layer without an owner.
 */
#include "image/layers/ielayer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>

#include "image/buffer/iecopybits.h"
#include "image/buffer/ieexception.h"
#include "image/buffer/iesettings.h"
#include "image/layers/ieimagelayer.h"
#include "image/layers/ielayerowner.h"

namespace ie {

namespace {

// Saturates instead of wrapping. Coordinate sums in this file are formed in 64 bits and brought
// back through here, so positions near the 32-bit limits stay ordered.
std::int32_t clamp32(std::int64_t v) noexcept {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

// ---- point arrays ---------------------------------------------------------------

void TDPointArrayRec::SetCount(std::int32_t n) {
    if (n == PtCount) return;
    PtCount = n;
    // Growing replaces the block without copying the old points, so the caller has to fill them
    // again. Twice the count is reserved: asking for 10 allocates 20, and later counts up to 20
    // reuse the block.
    if (n > AllocPtCount) {
        Pts.reset();
        const std::int64_t alloc = std::int64_t(n) * 2;
        if (alloc > INT32_MAX) throw EIEException("Point list too long");
        Pts = std::make_unique<TDPoint[]>(static_cast<std::size_t>(alloc));
        AllocPtCount = static_cast<std::int32_t>(alloc);
    }
}

void TDPointArrayRec::Free() noexcept {
    Pts.reset();
    PtCount = 0;
    AllocPtCount = 0;
}

// ---- identity and the shared scratch bitmap ----------------------------------------

TGUID IENewLayerGuid() {
    std::random_device rd;
    // Four random words fill the 128 bits: the first goes to D1, the halves of the second to D2
    // and D3, and the last two byte by byte into the two halves of D4.
    std::array<std::uint32_t, 4> w{rd(), rd(), rd(), rd()};
    TGUID g;
    g.D1 = w[0];
    g.D2 = static_cast<std::uint16_t>(w[1]);
    g.D3 = static_cast<std::uint16_t>(w[1] >> 16);
    for (std::size_t i = 0; i < 4; ++i) {
        g.D4[i] = static_cast<std::uint8_t>(w[2] >> (8 * i));
        g.D4[i + 4] = static_cast<std::uint8_t>(w[3] >> (8 * i));
    }
    return g;
}

std::unique_ptr<TIEBitmap>& IESharedLayerBitmap() noexcept {
    // One a thread: a run's thread and the window's both paint and end
    // views, and neither may free the bitmap the other paints into.
    thread_local std::unique_ptr<TIEBitmap> shared;
    return shared;
}

// Frees the bitmap of the calling thread only; another thread's bitmap stays until that thread
// calls this or ends.
void IEFreeSharedLayerBitmap() noexcept { IESharedLayerBitmap().reset(); }

// ---- construction -------------------------------------------------------------------

TIELayer::TIELayer(TIELayerOwner* Owner) : fGuid(IENewLayerGuid()), fOwner(Owner) {
    fCachedShapePoints.Free();
    fDrawnPoints.Free();
}

TIELayer::~TIELayer() {
    fDrawnPoints.Free();
    InvalidateCache();
    FreeUserData();
}

void TIELayer::FreeUserData() noexcept {
    // A length above 0 is what marks the data as owned by the layer. Such a block must come from
    // malloc, as it is returned with free; with length 0 the pointer is left to the caller.
    if (fUserDataLen > 0 && UserData != nullptr) std::free(UserData);
    if (fUserDataLen > 0) UserData = nullptr;
}

void TIELayer::InvalidateCache() noexcept {
    // Both go together, because the cached shape points are derived from the same properties as
    // the cached rendering.
    fLayerCacheValid = false;
    fCachedShapePoints.Free();
}

void TIELayer::SetDefaults() {
    fVisible = true;
    fTransparency = 255;
    fOpacity = 1.0;
    fPosX = fPosY = 0;
    fClientAreaBox = TRect{};
    fResizedWidth = fResizedHeight = 0;
    fCropped = false;
    fVisibleBox = true;
    fSelectable = true;
    fLocked = false;
    fOperation = ielNormal;
    UserData = nullptr;
    fUserDataLen = 0;
    fIsMask = false;
    fMaskInverted = false;
    fDrawOuter = false;
    fDrawingInfo = TIEDrawingInfo{};
    fRotate = 0;
    fRotateCenterX = fRotateCenterY = 0.5;
    fFlip = fdNone;
    fSelected = false;
    fAlphaEdgeFeathering = 0;
    fGroupIndex = 0;
    fAspectRatioLocked = false;
    fAntiAlias = true;
    fLayerCacheValid = false;
    fFillOpacity = 1.0;
    SoftShadow = TIEVSoftShadow{false, 3.0, 0, 0, 100, TRGB{0, 0, 0}};
    InnerGlow = TIEVSoftShadow{false, 3.0, 0, 0, 0, TRGB{255, 255, 255}};
    // Virtual, so SetDefaults is called from the constructors of the derived classes. Called from
    // TIELayer's own constructor, it could not reach their overrides.
    SetKindDefaults();
}

// ---- change notice -------------------------------------------------------------------

void TIELayer::LayerChange(bool ClearCache) {
    // During a batch of changes nothing at all is recorded, not even the modified flag. Code that
    // sets fUpdating must clear it and call LayerChange itself if the batch is to be noticed.
    if (fUpdating) return;
    fModified = true;
    if (ClearCache) InvalidateCache();
    if (fOwner != nullptr) fOwner->SetPendingLayersChange();
}

bool TIELayer::Modified() const {
    if (fModified) return true;
    // Pixels can be edited through Bitmap() without the layer hearing of it, so the bitmap's own
    // flag counts too.
    if (fKind == ielkImage) {
        const auto* self = static_cast<const TIEImageLayer*>(this);
        TIEBitmap* b = const_cast<TIEImageLayer*>(self)->Bitmap();
        return b != nullptr && b->Modified();
    }
    return false;
}

void TIELayer::SetModified(bool v) {
    fModified = v;
    // The bitmap's flag is cleared as well, otherwise Modified() would go on returning true.
    if (!v && fKind == ielkImage) {
        if (TIEBitmap* b = static_cast<TIEImageLayer*>(this)->Bitmap()) b->SetModified(false);
    }
    if (v) fLayerCacheValid = false;
}

// ---- plain properties ----------------------------------------------------------------

#define IE_LAYER_SETTER(Name, Type, Field, Clear) \
    void TIELayer::Set##Name(Type v) {            \
        Field = v;                                \
        LayerChange(Clear);                       \
    }

// The last argument tells whether the cached rendering and shape points are dropped. A new
// property that alters what is cached needs true there. These setters send the notice even when
// the value stays the same.
IE_LAYER_SETTER(Visible, bool, fVisible, false)
IE_LAYER_SETTER(VisibleBox, bool, fVisibleBox, false)
IE_LAYER_SETTER(Transparency, std::int32_t, fTransparency, false)
IE_LAYER_SETTER(Opacity, double, fOpacity, false)
IE_LAYER_SETTER(FillOpacity, double, fFillOpacity, true)
IE_LAYER_SETTER(Cropped, bool, fCropped, false)
IE_LAYER_SETTER(Locked, bool, fLocked, false)
IE_LAYER_SETTER(Selectable, bool, fSelectable, false)
IE_LAYER_SETTER(Operation, TIERenderOperation, fOperation, false)
IE_LAYER_SETTER(UserDataLen, std::int32_t, fUserDataLen, false)
IE_LAYER_SETTER(DrawOuter, bool, fDrawOuter, false)
IE_LAYER_SETTER(Guid, const TGUID&, fGuid, false)
IE_LAYER_SETTER(Tag, std::int32_t, fTag, false)
IE_LAYER_SETTER(Flip, TFlipDir, fFlip, false)
IE_LAYER_SETTER(RotateCenterX, double, fRotateCenterX, true)
IE_LAYER_SETTER(RotateCenterY, double, fRotateCenterY, true)
IE_LAYER_SETTER(IsMask, bool, fIsMask, true)
IE_LAYER_SETTER(BorderColor, TColor, fBorderColor, true)
IE_LAYER_SETTER(BorderWidth, std::int32_t, fBorderWidth, true)
IE_LAYER_SETTER(FillColor, TColor, fFillColor, true)
IE_LAYER_SETTER(FillColor2, TColor, fFillColor2, true)
IE_LAYER_SETTER(FillGradient, TIELayerGradient, fFillGradient, true)

#undef IE_LAYER_SETTER

void TIELayer::SetName(std::string v) {
    fName = std::move(v);
    LayerChange(false);
}

void TIELayer::SetAlphaEdgeFeathering(std::int32_t v) {
    fAlphaEdgeFeathering = v;
    if (fKind == ielkImage) {
        // Feathering works on the alpha channel, so the bitmap must have one.
        if (TIEBitmap* b = static_cast<TIEImageLayer*>(this)->Bitmap()) b->AlphaChannel();
    }
    LayerChange(false);
}

void TIELayer::SetMaskInverted(bool v) {
    // An image layer that is not a mask cannot be inverted, so IsMask has to be set before this
    // call.
    if (fKind == ielkImage && !fIsMask) v = false;
    if (v == fMaskInverted) return;
    fMaskInverted = v;
    if (fKind == ielkImage && fIsMask) {
        // For an image mask the inversion is done in the pixels, not at paint time. The early
        // return above matters for this reason: a repeated call with the same value must not
        // invert them again.
        if (TIEBitmap* b = static_cast<TIEImageLayer*>(this)->Bitmap(); b != nullptr && !b->IsEmpty())
            IENegativeBitmapRect(*b, 0, 0, b->Width(), b->Height(), {}, nullptr);
    }
    LayerChange(true);
}

void TIELayer::SetGroupIndex(std::int32_t v) {
    fGroupIndex = v;
    if (fOwner != nullptr && v != 0) {
        // A selected layer that joins a group makes the owner select by that group index. An
        // unselected one takes its state from the first layer found with the index, and later ones
        // are not looked at.
        if (fSelected) {
            fOwner->LayersSelectByGroupIndex(v, true, false);
        } else {
            const std::int32_t n = fOwner->LayersCount();
            for (std::int32_t i = 0; i < n; ++i) {
                TIELayer* l = fOwner->GetLayer(i);
                if (l->fGroupIndex != v) continue;
                if (l->Selected()) fSelected = true;
                break;
            }
        }
    }
    if (fOwner != nullptr) fOwner->Update();
    LayerChange(false);
}

bool TIELayer::Selected() const {
    if (fOwner == nullptr) return false;
    // With multiple selection each layer's own flag counts. Without it the flag is ignored and the
    // owner's current layer is the selected one.
    if (fOwner->AllowMultiSelect()) return fSelected;
    const std::int32_t idx = fOwner->LayerIndexOf(this);
    return idx >= 0 && idx == fOwner->LayersCurrent();
}

void TIELayer::SetSelected(bool v) {
    // In single selection mode this does nothing, since the selection then follows the owner's
    // current layer.
    if (fOwner == nullptr || !fOwner->AllowMultiSelect() || v == fSelected) return;
    fSelected = v;
    fOwner->BitmapChangeNotify();
    fOwner->Update();
    fOwner->LayerSelectionChange(this);
}

std::int32_t TIELayer::LayerIndex() const { return fOwner != nullptr ? fOwner->LayerIndexOf(this) : -1; }

void TIELayer::SetLayerIndex(std::int32_t v) {
    if (fOwner != nullptr) fOwner->LayersArrange(LayerIndex(), v, false);
}

std::int32_t TIELayer::GetLayerMaskIndex() const {
    if (fKind != ielkImage || fOwner == nullptr) return -1;
    const std::int32_t own = LayerIndex();
    if (own < 0) return -1;
    // A mask belongs to the image layer directly below it: the mask of layer 2 can only be layer
    // 3. If layer 3 is not a mask the result is -1, even when a higher layer is one.
    const std::int32_t idx = own + 1;
    if (idx < fOwner->LayersCount() && fOwner->GetLayer(idx)->IsMask()) return idx;
    return -1;
}

TIELayer* TIELayer::GetLayerMask() const {
    const std::int32_t idx = GetLayerMaskIndex();
    // An index of 0 or more also proves that fOwner is set, so it needs no test of its own.
    return idx >= 0 ? fOwner->GetLayer(idx) : nullptr;
}

std::string TIELayer::KindStr() const {
    // Indexed by fKind, so the order must match the values of TIELayerKind, and a new kind needs
    // an entry here.
    static constexpr TMsgLanguageWords words[] = {IEMsg_Image,    IEMsg_Shape, IEMsg_Line,
                                                  IEMsg_Polyline, IEMsg_Text,  IEMsg_Angle};
    const std::string kind = IEMsg(words[static_cast<std::size_t>(fKind)]);
    if (!fIsMask) return kind;
    const std::string mask = IEMsg(IEMsg_Mask);
    if (fKind == ielkImage) return mask;
    return mask + " (" + kind + ")";
}

bool TIELayer::SupportsFeature(TIELayerFeatures Feature) const {
    if (fKind != ielkImage) return false;
    switch (Feature) {
        case ielfBorder:
        case ielfRotation:
        case ielfMoveRotationCenter: return true;
        case ielfAspectRatio: {
            const std::int32_t oh = OriginalHeight();
            if (oh <= 0 || !(fResizedHeight > 0)) return false;
            // Ratios are compared in steps of 1/50 so that rounding of the sides does not count as
            // distortion. A 300 x 200 view of a 1500 x 1000 bitmap gives 75 on both sides and no
            // offer to restore; at 320 x 200 it is 80 against 75.
            const std::int64_t shown = ieRound(fResizedWidth / fResizedHeight * 50);
            const std::int64_t own = ieRound(double(OriginalWidth()) / oh * 50);
            return shown != own;
        }
        default: return false;
    }
}

// ---- geometry ------------------------------------------------------------------------

std::int32_t TIELayer::PosX() const noexcept { return ieTrunc32(fPosX); }
// Cuts toward zero: 10.9 gives 10 and -0.5 gives 0. The exact value stays available in fPosY.
std::int32_t TIELayer::PosY() const noexcept { return ieTrunc32(fPosY); }

namespace {

// Resolves a special position value against layer 0 (start, size of layer
// 0 and the layer's own size on that axis). Returns false to ignore it.
bool resolveSpecialPos(std::int32_t v, TIELayerOwner* owner, bool xAxis, std::int32_t ownSize, double& out) {
    // Values below the first special one are ordinary coordinates, negative ones included.
    if (v < IELayerPosAlignStart) {
        out = v;
        return true;
    }
    if (v >= IELayerPosIgnoredFrom) return false;
    // With no layer to align to, the special values fall back to the origin.
    if (owner == nullptr || owner->LayersCount() < 1) {
        out = 0;
        return true;
    }
    TIELayer* l0 = owner->GetLayer(0);
    const std::int64_t start = xAxis ? l0->PosX() : l0->PosY();
    const std::int64_t size0 = xAxis ? l0->Width() : l0->Height();
    // With layer 0 starting at 10 and 100 long, a layer of 40 goes to 10 at the start, to 10 + 60
    // / 2 = 40 in the centre and to 70 at the end.
    switch (v) {
        case IELayerPosAlignStart: out = double(start); break;
        case IELayerPosAlignCenter: out = double(start + (size0 - ownSize) / 2); break;
        default: out = double(start + size0 - ownSize); break;
    }
    return true;
}

}  // namespace

void TIELayer::SetPosX(std::int32_t v) {
    double x;
    if (resolveSpecialPos(v, fOwner, true, Width(), x)) SetPosition(true, x, false, 0);
}

void TIELayer::SetPosY(std::int32_t v) {
    double y;
    if (resolveSpecialPos(v, fOwner, false, Height(), y)) SetPosition(false, 0, true, y);
}

double TIELayer::WidthD() const { return fResizedWidth; }
double TIELayer::HeightD() const { return fResizedHeight; }

// The lower bound of 1 lets other code divide by the size, also for a layer whose size was never
// set.
std::int32_t TIELayer::Width() const { return std::max<std::int32_t>(1, ieRound32(WidthD())); }
std::int32_t TIELayer::Height() const { return std::max<std::int32_t>(1, ieRound32(HeightD())); }

// Without a bitmap there is no separate natural size, so the shown size stands in and conversions
// between the two have a scale of 1. Image layers override this.
std::int32_t TIELayer::OriginalWidth() const { return Width(); }
std::int32_t TIELayer::OriginalHeight() const { return Height(); }
bool TIELayer::IsOriginalSize() const { return false; }
TIESize TIELayer::GetUnrotatedSize() const { return fUnrotatedSize; }

void TIELayer::SetPosition(bool SetX, double X, bool SetY, double Y) {
    std::int64_t dx = 0, dy = 0;
    if (SetX) {
        // The difference is taken before the field is overwritten and rounded to whole pixels.
        // Moving from 10.0 to 10.3 stores 10.3 but sends no notice.
        dx = ieRound(X - fPosX);
        fPosX = X;
    }
    if (SetY) {
        dy = ieRound(Y - fPosY);
        fPosY = Y;
    }
    if (dx == 0 && dy == 0) return;
    LayerChange(false);
}

void TIELayer::SetSize(bool SetW, double W, bool SetH, double H) {
    std::int64_t dw = 0, dh = 0;
    if (SetW) {
        // Same rule as in SetPosition: the new size is always stored, but only a change that
        // rounds to at least one pixel is announced.
        dw = ieRound(W - fResizedWidth);
        fResizedWidth = W;
    }
    if (SetH) {
        dh = ieRound(H - fResizedHeight);
        fResizedHeight = H;
    }
    if (dw == 0 && dh == 0) return;
    LayerChange(false);
}

void TIELayer::SetBounds(double NewPosX, double NewPosY, double NewWidth, double NewHeight) {
    // Position and size are announced separately, so a caller that wants a single notice has to
    // set fUpdating around this.
    SetPosition(true, NewPosX, true, NewPosY);
    SetSize(true, NewWidth, true, NewHeight);
}

TRect TIELayer::LayerRect() const {
    const std::int64_t x = PosX(), y = PosY();
    return TRect{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), clamp32(x + Width()),
                 clamp32(y + Height())};
}

void TIELayer::SetLayerRect(const TRect& r) {
    SetPosition(true, r.Left, true, r.Top);
    SetSize(true, double(std::int64_t(r.Right) - r.Left), true, double(std::int64_t(r.Bottom) - r.Top));
}

TRect TIELayer::ClientAreaBox() {
    // Forced, so the result reflects the present position, size and zoom rather than those of the
    // last calculation. Without an owner the stored box is returned as it is.
    CalcClientAreaBox(true);
    return fClientAreaBox;
}

void TIELayer::SetClientAreaBox(const TRect& r) {
    if (fOwner == nullptr) return;
    // The left and top edges must be converted first, because the sizes below are the opposite
    // edges minus these new positions. The fields are written directly, without a change notice.
    fPosX = fOwner->XScr2Bmp(r.Left);
    fPosY = fOwner->YScr2Bmp(r.Top);
    fResizedWidth = fOwner->XScr2Bmp(r.Right) - fPosX;
    fResizedHeight = fOwner->YScr2Bmp(r.Bottom) - fPosY;
}

std::int32_t TIELayer::ConvXScr2Bmp(std::int32_t x) const {
    if (fOwner == nullptr) return 0;
    const std::int32_t w = Width();
    // Zoom is a percentage, so a layer at 50 under zoom 200 starts 100 view pixels in. That offset
    // is removed before the owner converts the rest.
    const std::int64_t c = fOwner->XScr2Bmp(clamp32(std::int64_t(x) - ieTrunc(PosX() * fOwner->ZoomX() / 100)));
    // Scales from the shown size to the bitmap's own: 30 in a layer shown 200 wide over a 400 wide
    // bitmap is column 60.
    return clamp32(ieTrunc(double(c) * OriginalWidth() / w));
}

std::int32_t TIELayer::ConvYScr2Bmp(std::int32_t y) const {
    if (fOwner == nullptr) return 0;
    const std::int32_t h = Height();
    const std::int64_t c = fOwner->YScr2Bmp(clamp32(std::int64_t(y) - ieTrunc(PosY() * fOwner->ZoomY() / 100)));
    return clamp32(ieTrunc(double(c) * OriginalHeight() / h));
}

std::int32_t TIELayer::ConvXBmp2Scr(std::int32_t x) const {
    // An empty bitmap has an original width of 0, which would be the divisor below.
    if (fOwner == nullptr || OriginalWidth() <= 0) return 0;
    // The reverse of ConvXScr2Bmp: first scaled to the shown size, then converted by the owner,
    // and the layer's zoomed position is added last.
    const std::int64_t s = fOwner->XBmp2Scr(ieTrunc32(double(x) * Width() / OriginalWidth()));
    return clamp32(s + ieTrunc(PosX() * fOwner->ZoomX() / 100));
}

std::int32_t TIELayer::ConvYBmp2Scr(std::int32_t y) const {
    if (fOwner == nullptr || OriginalHeight() <= 0) return 0;
    const std::int64_t s = fOwner->YBmp2Scr(ieTrunc32(double(y) * Height() / OriginalHeight()));
    return clamp32(s + ieTrunc(PosY() * fOwner->ZoomY() / 100));
}

double TIELayer::Rotate() const noexcept {
    // The stored angle may be unnormalised; it is brought into range on a copy at each reading, so
    // fRotate keeps what was set.
    double a = fRotate;
    IENormalizeAngle(a);
    return a;
}

void TIELayer::SetRotate(double v) {
    if (std::isfinite(v)) {
        // Whole turns such as 360 or -720 count as no rotation. Other large values are reduced
        // with their sign kept: 370 becomes 10 and -725 becomes -5.
        if (v == std::trunc(v) && std::fmod(v, 360.0) == 0) v = 0;
        // The same as taking 360 away (adding it) until the value lies in
        // -360 .. 360, without looping over huge values.
        if (v > 360) {
            v = std::fmod(v, 360.0);
            if (v == 0) v = 360;
        } else if (v < -360) {
            v = std::fmod(v, 360.0);
            if (v == 0) v = -360;
        }
    }
    if (Rotate() == v) return;
    fRotate = v;
    LayerChange(true);
}

std::vector<TPoint> TIELayer::GetCornerPoints() const {
    const std::int32_t x = PosX(), y = PosY();
    const std::int32_t x2 = clamp32(std::int64_t(x) + Width()), y2 = clamp32(std::int64_t(y) + Height());
    // The corners run top left, top right, bottom right, bottom left, and rotation keeps that
    // order.
    std::vector<TPoint> pts{{x, y}, {x2, y}, {x2, y2}, {x, y2}};
    const double a = Rotate();
    if (a != 0) {
        // The turn is around the middle of the box, with half sizes cut to whole pixels: a layer
        // at 10 with width 5 turns around 12.
        IERotatePoints(pts, a, clamp32(std::int64_t(x) + Width() / 2), clamp32(std::int64_t(y) + Height() / 2));
    }
    return pts;
}

bool TIELayer::PointOverLayer(std::int32_t ScrX, std::int32_t ScrY, bool CanSelectAlpha, std::int32_t PtTolerance) {
    bool inside;
    // A turned picture is tested against its last painted corners, and PtTolerance does not widen
    // that polygon. The upright box is widened by it on all four sides.
    if (ImageDrawingIsRotated()) {
        const auto& pts = static_cast<TIEImageLayer*>(this)->RotatedClientAreaPts;
        inside = IEPointInPolygon(ScrX, ScrY, pts);
    } else {
        // Reads the stored box without recalculating it, so it must already match the current zoom
        // and position.
        inside = IEPointInRect(ScrX, ScrY, clamp32(std::int64_t(fClientAreaBox.Left) - PtTolerance),
                               clamp32(std::int64_t(fClientAreaBox.Top) - PtTolerance),
                               clamp32(std::int64_t(fClientAreaBox.Right) + PtTolerance),
                               clamp32(std::int64_t(fClientAreaBox.Bottom) + PtTolerance));
    }
    if (!inside || CanSelectAlpha || fKind != ielkImage) return inside;
    TIEBitmap* b = static_cast<TIEImageLayer*>(this)->Bitmap();
    if (b == nullptr || b->IsEmpty()) return inside;
    // With no alpha channel the whole box is opaque, so being inside it is enough.
    if (!b->HasAlphaChannel()) return true;
    const auto alphaAt = [&](std::int64_t sx, std::int64_t sy) {
        // Clamped because the tolerance allows points just outside the box; these read the nearest
        // edge pixel.
        const std::int32_t bx = std::clamp<std::int32_t>(ConvXScr2Bmp(clamp32(sx)), 0, b->Width() - 1);
        const std::int32_t by = std::clamp<std::int32_t>(ConvYScr2Bmp(clamp32(sy)), 0, b->Height() - 1);
        return b->GetAlpha(bx, by) > 0;
    };
    if (alphaAt(ScrX, ScrY)) return true;
    // Searches outward along the two axes, not the diagonals, so that thin content is easier to
    // hit. A tolerance of 2 adds at most 8 samples to the one at the point itself.
    for (std::int32_t d = 1; d <= PtTolerance; ++d) {
        if (alphaAt(std::int64_t(ScrX) + d, ScrY) || alphaAt(std::int64_t(ScrX) - d, ScrY) ||
            alphaAt(ScrX, std::int64_t(ScrY) + d) || alphaAt(ScrX, std::int64_t(ScrY) - d))
            return true;
    }
    return false;
}

double TIELayer::GetUIRotateValue(bool Alternative) const {
    (void)Alternative;
    return Rotate();
}

void TIELayer::SetUIRotateChange(double Change, bool Alternative) {
    (void)Alternative;
    // Change is added to the normalised angle, and SetRotate folds a sum beyond a full turn back
    // again.
    SetRotate(Rotate() + Change);
}

// ---- aspect ratio --------------------------------------------------------------------

void TIELayer::UpdateAspectRatio() {
    const std::int32_t w = OriginalWidth(), h = OriginalHeight();
    // 0 stands for "no ratio known"; the code that uses the ratio tests for it.
    fOriginalAspectRatio = w > 0 && h > 0 ? double(w) / h : 0;
}

void TIELayer::FitAspectRatio(double ratio) {
    // ratio < 0 means: the image layer's own bitmap size.
    std::int32_t sw, sh;
    if (ratio < 0) {
        sw = OriginalWidth();
        sh = OriginalHeight();
    } else {
        // The ratio becomes a sample size with three decimals kept: 1.5 is 1500 x 1000. A ratio so
        // small that the width rounds to 0 is dropped by the test below.
        sw = ieRound32(ratio * 1000);
        sh = 1000;
    }
    if (sw < 1 || sh < 1) return;
    // Fits the proportions into the layer's current box. The rectangle is relative to that box, so
    // its corner is added to the position rather than replacing it. No notice is sent here; both
    // callers send one afterwards.
    const TRect r = IEGetFitRect(sw, sh, Width(), Height(), 0, 0, true, true, true, true, 0, false);
    fPosX += r.Left;
    fPosY += r.Top;
    fResizedWidth = double(std::int64_t(r.Right) - r.Left);
    fResizedHeight = double(std::int64_t(r.Bottom) - r.Top);
}

void TIELayer::RestoreAspectRatio(bool PreferredOnly) {
    double ratio = -1;
    if (fKind != ielkImage) {
        // The kind's own preference comes first; the remembered ratio is used only when there is
        // none and PreferredOnly is off. The choice is stored, even when it is 0.
        ratio = PreferredAspectRatio();
        if (ratio == 0 && !PreferredOnly) ratio = fOriginalAspectRatio;
        fOriginalAspectRatio = ratio;
        // Written this way round so that NaN is rejected together with zero and negative values.
        if (!(ratio > 0)) return;
    } else if (OriginalWidth() < 1 || OriginalHeight() < 1) {
        return;
    }
    FitAspectRatio(ratio);
    LayerChange(true);
}

void TIELayer::SetAspectRatioLocked(bool v) {
    if (v == fAspectRatioLocked) return;
    // Locking records the present proportions. Unlocking fits the box to the recorded ones,
    // provided they are a finite positive number.
    if (v)
        UpdateAspectRatio();
    else if (fOriginalAspectRatio != 0 && std::isfinite(fOriginalAspectRatio) && fOriginalAspectRatio > 0)
        FitAspectRatio(fOriginalAspectRatio);
    fAspectRatioLocked = v;
    LayerChange(false);
}

// ---- copying -------------------------------------------------------------------------

void TIELayer::Assign(TIELayer* Source) {
    if (Source == nullptr || Source == this) return;
    // The setters used below would each send a notice; this holds them back so that the copy ends
    // with one.
    fUpdating = true;
    // Between layers of one kind the raw fields are copied, so an image layer's 0 for "not
    // resized" keeps its meaning. Another kind would read that 0 as a real size, so there the
    // effective size is passed on instead.
    if (Source->fKind == fKind) {
        fResizedWidth = Source->fResizedWidth;
        fResizedHeight = Source->fResizedHeight;
        fPosX = Source->fPosX;
        fPosY = Source->fPosY;
    } else {
        SetWidthD(Source->WidthD());
        SetHeightD(Source->HeightD());
        SetPosXD(Source->PosXD());
        SetPosYD(Source->PosYD());
    }
    fVisible = Source->fVisible;
    fVisibleBox = Source->fVisibleBox;
    fSelectable = Source->fSelectable;
    fTransparency = Source->fTransparency;
    fOpacity = Source->fOpacity;
    fClientAreaBox = Source->fClientAreaBox;
    fCropped = Source->fCropped;
    fLocked = Source->fLocked;
    fOperation = Source->fOperation;
    // The caller data is neither shared nor copied; the pointer is left.
    fUserDataLen = 0;
    fName = Source->fName;
    fIsMask = Source->fIsMask;
    fMaskInverted = Source->fMaskInverted;
    fDrawOuter = Source->fDrawOuter;
    fAlphaEdgeFeathering = Source->fAlphaEdgeFeathering;
    fGroupIndex = Source->fGroupIndex;
    fSelected = Source->fSelected;
    fAspectRatioLocked = Source->fAspectRatioLocked;
    fBorderColor = Source->fBorderColor;
    fBorderWidth = Source->fBorderWidth;
    fFillColor = Source->fFillColor;
    fFillColor2 = Source->fFillColor2;
    fFillGradient = Source->fFillGradient;
    fFillOpacity = Source->fFillOpacity;
    fRotate = Source->fRotate;
    fAntiAlias = Source->fAntiAlias;
    fOriginalAspectRatio = Source->fOriginalAspectRatio;
    fRotateCenterX = Source->fRotateCenterX;
    fRotateCenterY = Source->fRotateCenterY;
    fFlip = Source->fFlip;
    SoftShadow.Assign(Source->SoftShadow);
    InnerGlow.Assign(Source->InnerGlow);
    // Must come before LayerChange, which does nothing while fUpdating is set.
    fUpdating = false;
    LayerChange(true);
}

// ---- painting helpers ------------------------------------------------------------------

namespace {

// A view coordinate corrected by one step toward the bitmap coordinate b.
template <typename S2B>
std::int32_t correctedEdge(std::int32_t s, std::int64_t b, S2B scr2bmp) {
    // Converting to the view and back can land on a neighbouring bitmap coordinate because of
    // rounding. If bitmap 10 maps to view 19 and 19 maps back to 9, the edge becomes 20. A single
    // step is made and the result is not checked again.
    const std::int64_t back = scr2bmp(s);
    if (back < b) return clamp32(std::int64_t(s) + 1);
    if (back > b) return clamp32(std::int64_t(s) - 1);
    return s;
}

}  // namespace

void TIELayer::CalcClientAreaBox(bool Force) {
    if (fOwner == nullptr) return;
    // Unforced calls recalculate only for hidden layers and for image layers whose bitmap is below
    // the owner's minimum size on either side. For the rest the stored box is kept.
    if (!Force) {
        bool compute = !fVisible;
        if (fVisible && fKind == ielkImage) {
            TIEBitmap* b = static_cast<TIEImageLayer*>(this)->Bitmap();
            const std::int32_t m = fOwner->MinBitmapSize();
            compute = b != nullptr && (b->Width() < m || b->Height() < m);
        }
        if (!compute) return;
    }
    TIELayerOwner* o = fOwner;
    const auto xs2b = [o](std::int32_t s) { return o->XScr2Bmp(s); };
    const auto ys2b = [o](std::int32_t s) { return o->YScr2Bmp(s); };
    const std::int32_t px = PosX(), py = PosY();
    // The right and bottom edges are converted as positions of their own, not as a scaled width,
    // so layers that touch in the bitmap get the same edge in the view.
    const std::int32_t px2 = clamp32(std::int64_t(px) + Width()), py2 = clamp32(std::int64_t(py) + Height());
    fClientAreaBox.Left = correctedEdge(o->XBmp2Scr(px), px, xs2b);
    fClientAreaBox.Top = correctedEdge(o->YBmp2Scr(py), py, ys2b);
    fClientAreaBox.Right = correctedEdge(o->XBmp2Scr(px2), px2, xs2b);
    fClientAreaBox.Bottom = correctedEdge(o->YBmp2Scr(py2), py2, ys2b);
}

TIEDrawingInfo TIELayer::CalcPaintRects(std::int32_t w, std::int32_t h) {
    if (fOwner == nullptr) return fDrawingInfo;
    TIELayerOwner* o = fOwner;
    TIEDrawingInfo d;
    // Starts from the stored client box, so CalcClientAreaBox has to run before this. The w x h
    // source is taken whole and is trimmed only when cropping applies.
    d.XDst = fClientAreaBox.Left;
    d.YDst = fClientAreaBox.Top;
    d.WidthDst = clamp32(std::int64_t(fClientAreaBox.Right) - fClientAreaBox.Left);
    d.HeightDst = clamp32(std::int64_t(fClientAreaBox.Bottom) - fClientAreaBox.Top);
    d.XSrc = 0;
    d.YSrc = 0;
    d.WidthSrc = w;
    d.HeightSrc = h;
    if ((fCropped || o->LayersCropped()) && o->LayersCount() > 0) {
        TIELayer* l0 = o->GetLayer(0);
        const std::int64_t l0x = l0->PosX(), l0y = l0->PosY(), l0w = l0->Width(), l0h = l0->Height();
        const std::int64_t px = PosX(), py = PosY(), lw = Width(), lh = Height();
        // The uncropped target size is kept because the right and bottom cuts need the original
        // scale after the left and top cuts have changed d.
        const std::int32_t boxW = d.WidthDst, boxH = d.HeightDst;
        if (o->XScr2Bmp(d.XDst) < l0x) {
            // The overhang to the left in source pixels, negative here. For a layer at -20, shown
            // 100 wide from a source 200 wide, with layer 0 at 0, f is -40: reading starts at 40
            // and 160 columns remain.
            const std::int64_t f = ieTrunc(double(px - l0x) * w / double(lw));
            d.XSrc = clamp32(-f);
            d.WidthSrc = clamp32(w + f);
            d.XDst = o->XBmp2Scr(clamp32(l0x));
            // The target now begins at layer 0's edge, so its width is measured again from there
            // to the layer's own right edge.
            d.WidthDst = clamp32(std::int64_t(o->XBmp2Scr(clamp32(px + lw))) - d.XDst);
        }
        if (o->YScr2Bmp(d.YDst) < l0y) {
            const std::int64_t f = ieTrunc(double(py - l0y) * h / double(lh));
            d.YSrc = clamp32(-f);
            d.HeightSrc = clamp32(h + f);
            d.YDst = o->YBmp2Scr(clamp32(l0y));
            d.HeightDst = clamp32(std::int64_t(o->YBmp2Scr(clamp32(py + lh))) - d.YDst);
        }
        // Uses the target as already cut on the left, so a layer that sticks out on both sides is
        // trimmed correctly only in this order.
        if (l0x + l0w < o->XScr2Bmp(clamp32(std::int64_t(d.XDst) + d.WidthDst))) {
            const std::int64_t g = o->XBmp2Scr(clamp32(l0x + l0w));
            d.WidthDst = clamp32(g - d.XDst);
            // Takes the same share of the source as of the target: 50 of 100 view pixels with a
            // source width of 200 leaves 100 columns. A box of width 0 has no scale, so the source
            // width is kept.
            if (boxW != 0) d.WidthSrc = clamp32(ieTrunc(double(d.WidthDst) * w / boxW));
        }
        if (l0y + l0h < o->YScr2Bmp(clamp32(std::int64_t(d.YDst) + d.HeightDst))) {
            const std::int64_t g = o->YBmp2Scr(clamp32(l0y + l0h));
            d.HeightDst = clamp32(g - d.YDst);
            if (boxH != 0) d.HeightSrc = clamp32(ieTrunc(double(d.HeightDst) * h / boxH));
        }
    }
    // Remembered as well as returned; a later call without an owner hands back this stored value.
    fDrawingInfo = d;
    return d;
}

bool TIELayer::FastDrawingActive() const { return fOwner != nullptr && fOwner->LayersFastDrawingActive(); }
bool TIELayer::OwnerFastOutput() const { return fOwner != nullptr && fOwner->LayersFastOutput(); }
// Without an owner alpha counts as enabled, while the two fast modes above count as off.
bool TIELayer::OwnerAlphaEnabled() const { return fOwner == nullptr || fOwner->EnableAlphaChannel(); }

void TIELayer::DoBeforeDrawLayer(TIEBitmap* Bitmap) {
    // The owner is asked first whether a hook is set, which spares the index lookup when there is
    // none.
    if (fOwner != nullptr && fOwner->HasBeforeDrawLayer()) fOwner->DoBeforeDrawLayer(Bitmap, LayerIndex());
}

void TIELayer::WaitForOwner() const {
    if (fOwner != nullptr) fOwner->WaitForImageReady();
}

void TIELayer::CopyToBitmap(std::unique_ptr<TIEBitmap>& Dest, std::int32_t CreateWidth, std::int32_t CreateHeight,
                            bool EnableAlpha, bool UseDisplayAR) {
    // Purpose 1 takes the rendering path; the CopyToBitmapEx versions of both layer classes return
    // without drawing for 2 and 3.
    CopyToBitmapEx(Dest, CreateWidth, CreateHeight, OwnerFastOutput(), EnableAlpha, UseDisplayAR, 1, false);
}

// ---- the other kinds -------------------------------------------------------------------

TIEPlainLayer::TIEPlainLayer(TIELayerOwner* Owner, TIELayerKind Kind) : TIELayer(Owner) {
    // Silences notices while the kind and the defaults are being set, as the image layer's
    // constructor does.
    fUpdating = true;
    fKind = Kind;
    SetDefaults();
    fUpdating = false;
}

void TIEPlainLayer::CopyToBitmapEx(std::unique_ptr<TIEBitmap>& Dest, std::int32_t CreateWidth,
                                   std::int32_t CreateHeight, bool FastDrawing, bool EnableAlpha, bool UseDisplayAR,
                                   std::uint8_t Purpose, bool Flag) {
    (void)FastDrawing, (void)UseDisplayAR, (void)Flag;
    // Same contract as for image layers: these purposes leave Dest alone, and a side below 1 means
    // the layer's own size.
    if (Purpose == 2 || Purpose == 3) return;
    if (CreateWidth < 1) CreateWidth = OriginalWidth();
    if (CreateHeight < 1) CreateHeight = OriginalHeight();
    if (!Dest) Dest = std::make_unique<TIEBitmap>();
    // No content of its own: white, fully transparent.
    if (!Dest->Allocate(CreateWidth, CreateHeight, ie24RGB)) throw EIEException("Cannot allocate the layer's bitmap");
    Dest->Fill(double(0xFFFFFF));
    // The fill above touches the colours only; transparency comes from the alpha channel, so
    // without EnableAlpha the result is a plain white bitmap.
    if (EnableAlpha)
        Dest->AlphaFill(0);
    else
        Dest->RemoveAlphaChannel(false);
    // The only step that can put content into the blank bitmap, so it has to come after the fills.
    DoBeforeDrawLayer(Dest.get());
}

std::unique_ptr<TIELayer> IECreateLayer(TIELayerOwner* Owner, TIELayerKind Kind) {
    // Image layers start with an empty bitmap of their own, and every other kind shares one class
    // that differs only in fKind. The caller owns the result; it gets a pointer to Owner but is
    // not added to the owner's list here.
    if (Kind == ielkImage) return std::make_unique<TIEImageLayer>(Owner, nullptr, false);
    return std::make_unique<TIEPlainLayer>(Owner, Kind);
}

}  // namespace ie
