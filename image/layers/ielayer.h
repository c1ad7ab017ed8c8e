// One layer of a view's layer stack: place and size in the page's
// coordinates, rotation and mirroring, the compositing parameters used when
// it is painted onto the page (visibility, transparency, opacity, blend
// operation, edge feathering, soft shadow, inner glow), border and fill,
// selection, grouping and mask flags, identity, and the change notice that
// tells the owner view that something changed.
//
// Content and painting belong to the subclasses: the image layer
// (ieimagelayer.h), whose content is a bitmap, and one plain class for the
// other kinds, which have no content of their own here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image/buffer/iebitmap.h"
#include "image/buffer/ieblend.h"
#include "image/buffer/iecolor.h"
#include "image/buffer/iedrawcanvas.h"
#include "image/buffer/iegeometry.h"
#include "image/buffer/ienumerics.h"
#include "image/buffer/ieprogress.h"
#include "image/buffer/ieresamplefilter.h"
#include "image/proc/ieflip.h"
#include "image/proc/ierotation.h"

namespace ie {

class TIELayerOwner;
class TIECanvas;

enum class TIELayerKind : std::uint8_t { ielkImage, ielkShape, ielkLine, ielkPolyline, ielkText, ielkAngle };
using enum TIELayerKind;

enum class TIELayerFeatures : std::uint8_t {
    ielfBorder,
    ielfFill,
    ielfGradient,
    ielfRotation,
    ielfMoveRotationCenter,
    ielfTextEditing,
    ielfPointEditing,
    ielfShape,
    ielfAspectRatio,
    ielfFont,
};
using enum TIELayerFeatures;

enum class TIEMagnifyStyle : std::uint8_t { iemRectangle, iemEllipse };
using enum TIEMagnifyStyle;
enum class TIEMagnifySource : std::uint8_t { iemBackgroundLayer, iemCanvas };
using enum TIEMagnifySource;

// Settings of a layer that shows an enlarged view of what lies under it.
struct TIELayerMagnification {
    bool Enabled = false;
    double Rate = 2.0;
    TIEMagnifyStyle Style = iemRectangle;
    TIEMagnifySource Source = iemCanvas;
    constexpr bool operator==(const TIELayerMagnification&) const = default;
};

// Destination and source rectangles of a layer's last paint.
struct TIEDrawingInfo {
    std::int32_t XDst = 0, YDst = 0, WidthDst = 0, HeightDst = 0;
    std::int32_t XSrc = 0, YSrc = 0, WidthSrc = 0, HeightSrc = 0;
    constexpr bool operator==(const TIEDrawingInfo&) const = default;
};

struct TIESize {
    std::int32_t cx = 0, cy = 0;
    constexpr bool operator==(const TIESize&) const = default;
};

// A growable array of double points. Growing past the allocation drops the
// content and allocates twice the count.
struct TDPointArrayRec {
    std::unique_ptr<TDPoint[]> Pts;
    std::int32_t PtCount = 0;
    std::int32_t AllocPtCount = 0;
    void SetCount(std::int32_t n);
    void Free() noexcept;
};

// The colour that stands for "no colour" in borders and fills.
inline constexpr TColor IELayerNoColor = 0x1FFFFFFF;
// Special PosX/PosY values: aligned to layer 0's left (top) edge, centred on
// it, aligned to its right (bottom) edge; from IELayerPosIgnoredFrom on the
// value is ignored.
inline constexpr std::int32_t IELayerPosAlignStart = 0x7FFFFFF4;
inline constexpr std::int32_t IELayerPosAlignCenter = 0x7FFFFFF5;
inline constexpr std::int32_t IELayerPosAlignEnd = 0x7FFFFFF6;
inline constexpr std::int32_t IELayerPosIgnoredFrom = 0x7FFFFFF7;

class TIELayer {
public:
    virtual ~TIELayer();
    TIELayer(const TIELayer&) = delete;
    TIELayer& operator=(const TIELayer&) = delete;

    // --- Content (the subclass's)
    // The layer's content as a bitmap: the image layer's own bitmap, or the
    // content drawn into the cache or the shared scratch bitmap.
    virtual TIEBitmap* Bitmap();
    // Draws the content into Dest (created when null) at CreateWidth x
    // CreateHeight (below 1: the content's own size).
    virtual void CopyToBitmapEx(std::unique_ptr<TIEBitmap>& Dest, std::int32_t CreateWidth, std::int32_t CreateHeight,
                                bool FastDrawing, bool EnableAlpha, bool UseDisplayAR, std::uint8_t Purpose,
                                bool Flag) = 0;
    virtual void CopyToBitmap(std::unique_ptr<TIEBitmap>& Dest, std::int32_t CreateWidth, std::int32_t CreateHeight,
                              bool EnableAlpha, bool UseDisplayAR);
    // Paints the layer onto DstBitmap (ie24RGB) with the view's destination
    // and source rectangles; XLUT/YLUT are the view's index tables or null.
    virtual void PaintTo(TIEBitmap* DstBitmap, std::int32_t LyrIdx, std::vector<std::int32_t>* XLUT,
                         std::vector<std::int32_t>* YLUT, const TRect* UpdRect, std::int32_t xDst, std::int32_t yDst,
                         std::int32_t dxDst, std::int32_t dyDst, std::int32_t xSrc, std::int32_t ySrc,
                         std::int32_t dxSrc, std::int32_t dySrc, bool EnableAlpha, bool SolidBackground,
                         TResampleFilter Filter, TIEAntialiasMode RotationFilter, bool ResizingLayer);
    virtual void Update() {}

    // --- Defaults and change notice
    void SetDefaults();
    void LayerChange(bool ClearCache = true);
    bool Modified() const;
    void SetModified(bool v);

    // --- Plain properties
    TIELayerKind Kind() const noexcept { return fKind; }
    TIELayerOwner* Owner() const noexcept { return fOwner; }
    const TIEDrawingInfo& DrawingInfo() const noexcept { return fDrawingInfo; }
    bool Visible() const noexcept { return fVisible; }
    void SetVisible(bool v);
    bool VisibleBox() const noexcept { return fVisibleBox; }
    void SetVisibleBox(bool v);
    std::int32_t Transparency() const noexcept { return fTransparency; }
    void SetTransparency(std::int32_t v);
    double Opacity() const noexcept { return fOpacity; }
    void SetOpacity(double v);
    double FillOpacity() const noexcept { return fFillOpacity; }
    void SetFillOpacity(double v);
    std::int32_t AlphaEdgeFeathering() const noexcept { return fAlphaEdgeFeathering; }
    void SetAlphaEdgeFeathering(std::int32_t v);
    bool Cropped() const noexcept { return fCropped; }
    void SetCropped(bool v);
    bool Locked() const noexcept { return fLocked; }
    void SetLocked(bool v);
    bool Selectable() const noexcept { return fSelectable; }
    void SetSelectable(bool v);
    TIERenderOperation Operation() const noexcept { return fOperation; }
    void SetOperation(TIERenderOperation v);
    std::int32_t UserDataLen() const noexcept { return fUserDataLen; }
    void SetUserDataLen(std::int32_t v);
    const std::string& Name() const noexcept { return fName; }
    void SetName(std::string v);
    bool DrawOuter() const noexcept { return fDrawOuter; }
    void SetDrawOuter(bool v);
    const TGUID& Guid() const noexcept { return fGuid; }
    void SetGuid(const TGUID& v);
    std::int32_t Tag() const noexcept { return fTag; }
    void SetTag(std::int32_t v);
    TFlipDir Flip() const noexcept { return fFlip; }
    void SetFlip(TFlipDir v);
    double RotateCenterX() const noexcept { return fRotateCenterX; }
    void SetRotateCenterX(double v);
    double RotateCenterY() const noexcept { return fRotateCenterY; }
    void SetRotateCenterY(double v);
    bool IsMask() const noexcept { return fIsMask; }
    void SetIsMask(bool v);
    bool MaskInverted() const noexcept { return fMaskInverted; }
    void SetMaskInverted(bool v);
    TColor BorderColor() const noexcept { return fBorderColor; }
    void SetBorderColor(TColor v);
    std::int32_t BorderWidth() const noexcept { return fBorderWidth; }
    void SetBorderWidth(std::int32_t v);
    TColor FillColor() const noexcept { return fFillColor; }
    void SetFillColor(TColor v);
    TColor FillColor2() const noexcept { return fFillColor2; }
    void SetFillColor2(TColor v);
    TIELayerGradient FillGradient() const noexcept { return fFillGradient; }
    void SetFillGradient(TIELayerGradient v);
    // Read and written without notice.
    TResampleFilter ResampleFilter() const noexcept { return fResampleFilter; }
    void SetResampleFilter(TResampleFilter v) noexcept { fResampleFilter = v; }
    bool UseResampleFilter() const noexcept { return fUseResampleFilter; }
    void SetUseResampleFilter(bool v) noexcept { fUseResampleFilter = v; }
    bool AntiAlias() const noexcept { return fAntiAlias; }
    void SetAntiAlias(bool v) noexcept { fAntiAlias = v; }
    std::int32_t GroupIndex() const noexcept { return fGroupIndex; }
    void SetGroupIndex(std::int32_t v);
    bool Selected() const;
    void SetSelected(bool v);
    // The raw selection flag, for the owner's own selection bookkeeping.
    bool SelectedFlag() const noexcept { return fSelected; }
    void SetSelectedFlag(bool v) noexcept { fSelected = v; }
    std::int32_t LayerIndex() const;
    std::int32_t GetIndex() const { return LayerIndex(); }
    void SetLayerIndex(std::int32_t v);
    std::int32_t GetLayerMaskIndex() const;
    TIELayer* GetLayerMask() const;
    std::string KindStr() const;
    bool SupportsFeature(TIELayerFeatures Feature) const;

    // --- Geometry (page coordinates)
    double PosXD() const noexcept { return fPosX; }
    double PosYD() const noexcept { return fPosY; }
    void SetPosXD(double v) { SetPosition(true, v, false, 0); }
    void SetPosYD(double v) { SetPosition(false, 0, true, v); }
    // Truncated toward zero (clamped to the 32-bit range).
    std::int32_t PosX() const noexcept;
    std::int32_t PosY() const noexcept;
    // Special values: see IELayerPosAlignStart.
    void SetPosX(std::int32_t v);
    void SetPosY(std::int32_t v);
    virtual double WidthD() const;
    virtual double HeightD() const;
    void SetWidthD(double v) { SetSize(true, v, false, 0); }
    void SetHeightD(double v) { SetSize(false, 0, true, v); }
    // At least 1 (clamped to the 32-bit range).
    std::int32_t Width() const;
    std::int32_t Height() const;
    void SetWidth(std::int32_t v) { SetWidthD(v); }
    void SetHeight(std::int32_t v) { SetHeightD(v); }
    virtual std::int32_t OriginalWidth() const;
    virtual std::int32_t OriginalHeight() const;
    virtual bool IsOriginalSize() const;
    virtual std::int32_t MinWidth() const { return 2; }
    virtual std::int32_t MinHeight() const { return 2; }
    double ResizedWidth() const noexcept { return fResizedWidth; }
    double ResizedHeight() const noexcept { return fResizedHeight; }
    void SetPosition(bool SetX, double X, bool SetY, double Y);
    void SetSize(bool SetW, double W, bool SetH, double H);
    void SetBounds(double NewPosX, double NewPosY, double NewWidth, double NewHeight);
    TRect LayerRect() const;
    void SetLayerRect(const TRect& r);
    TRect ClientAreaBox();
    void SetClientAreaBox(const TRect& r);
    std::int32_t ConvXScr2Bmp(std::int32_t x) const;
    std::int32_t ConvYScr2Bmp(std::int32_t y) const;
    std::int32_t ConvXBmp2Scr(std::int32_t x) const;
    std::int32_t ConvYBmp2Scr(std::int32_t y) const;
    // 0 .. 360 (the stored value lies in -360 .. 360).
    double Rotate() const noexcept;
    double StoredRotate() const noexcept { return fRotate; }
    void SetRotate(double v);
    std::vector<TPoint> GetCornerPoints() const;
    virtual TIESize GetUnrotatedSize() const;
    virtual bool ImageDrawingIsRotated() const { return false; }
    bool PointOverLayer(std::int32_t ScrX, std::int32_t ScrY, bool CanSelectAlpha, std::int32_t PtTolerance);
    double GetUIRotateValue(bool Alternative) const;
    void SetUIRotateChange(double Change, bool Alternative);

    // --- Aspect ratio
    virtual double PreferredAspectRatio() const { return 0; }
    void UpdateAspectRatio();
    void RestoreAspectRatio(bool PreferredOnly);
    bool AspectRatioLocked() const noexcept { return fAspectRatioLocked; }
    void SetAspectRatioLocked(bool v);
    double OriginalAspectRatio() const noexcept { return fOriginalAspectRatio; }

    // --- Copying: everything but identity, owner, kind and caches.
    virtual void Assign(TIELayer* Source);

    // --- Painting helpers
    void CalcClientAreaBox(bool Force);
    TIEDrawingInfo CalcPaintRects(std::int32_t w, std::int32_t h);
    bool FastDrawingActive() const;
    bool OwnerFastOutput() const;
    bool OwnerAlphaEnabled() const;
    void DoBeforeDrawLayer(TIEBitmap* Bitmap);
    void WaitForOwner() const;
    // Applies flip, feathering, glow and shadow to Source and blends it onto
    // DstBitmap with the layer's transparency, opacity and operation.
    void RenderLayerBitmap(TIEBitmap* DstBitmap, std::int32_t LyrIdx, TIEBitmap* Source, bool MayModifySource,
                           std::vector<std::int32_t>* XLUT, std::vector<std::int32_t>* YLUT, const TRect* UpdRect,
                           std::int32_t xDst, std::int32_t yDst, std::int32_t dxDst, std::int32_t dyDst,
                           std::int32_t xSrc, std::int32_t ySrc, std::int32_t dxSrc, std::int32_t dySrc,
                           bool EnableAlpha, bool SolidBackground, TResampleFilter Filter);

    // --- Caches
    // The cached mask the owner builds while painting; its Update frees it.
    std::unique_ptr<TIEBitmap>& CachedLayerMask() noexcept { return fCachedLayerMask; }
    bool LayerCacheValid() const noexcept { return fLayerCacheValid; }

    // --- Owned parameter objects and caller data
    TIEVSoftShadow SoftShadow;
    TIEVSoftShadow InnerGlow;
    TIELayerMagnification Magnify;
    // Freed with free() when UserDataLen > 0.
    void* UserData = nullptr;

protected:
    explicit TIELayer(TIELayerOwner* Owner);
    // Kind-specific defaults.
    virtual void SetKindDefaults() {}
    void InvalidateCache() noexcept;

    bool fUpdating = false;
    std::unique_ptr<TIEBitmap> fLayerCacheBitmap;
    bool fLayerCacheValid = false;
    bool fLayerCachefastDrawn = false;
    TIELayerKind fKind = ielkImage;
    bool fIsMask = false;
    bool fMaskInverted = false;
    double fRotate = 0;
    double fRotateCenterX = 0.5, fRotateCenterY = 0.5;
    TFlipDir fFlip = fdNone;
    bool fAntiAlias = true;
    double fPosX = 0, fPosY = 0;
    double fResizedWidth = 0, fResizedHeight = 0;
    bool fAspectRatioLocked = false;
    TColor fBorderColor = IELayerNoColor;
    std::int32_t fBorderWidth = 1;
    TColor fFillColor = 0, fFillColor2 = 0;
    TIELayerGradient fFillGradient = grdHorizontal;
    double fFillOpacity = 1.0;
    std::int32_t fLayerSize = 0;
    bool fModified = false;
    std::string fName;
    bool fDrawOuter = false;
    TGUID fGuid;
    std::int32_t fTag = 0;
    bool fVisible = true;
    bool fVisibleBox = true;
    std::int32_t fTransparency = 255;
    double fOpacity = 1.0;
    std::int32_t fAlphaEdgeFeathering = 0;
    bool fCropped = false;
    bool fLocked = false;
    bool fSelectable = true;
    TIERenderOperation fOperation = ielNormal;
    std::int32_t fUserDataLen = 0;
    TIEDrawingInfo fDrawingInfo;
    TDPointArrayRec fCachedShapePoints, fDrawnPoints;
    TResampleFilter fResampleFilter = rfFastLinear;
    bool fUseResampleFilter = false;
    TIELayerOwner* fOwner = nullptr;
    bool fSelected = false;
    std::unique_ptr<TIEBitmap> fCachedLayerMask;
    std::int32_t fGroupIndex = 0;
    double fOriginalAspectRatio = 0;
    TIESize fUnrotatedSize;
    TRect fClientAreaBox;

private:
    void FitAspectRatio(double ratio);
    void FreeUserData() noexcept;
};

// The kinds other than images: they keep every base field and have no
// content (they draw fully transparent), so the list rules and the generic
// painting through the scratch bitmap run for them.
class TIEPlainLayer : public TIELayer {
public:
    TIEPlainLayer(TIELayerOwner* Owner, TIELayerKind Kind);
    void CopyToBitmapEx(std::unique_ptr<TIEBitmap>& Dest, std::int32_t CreateWidth, std::int32_t CreateHeight,
                        bool FastDrawing, bool EnableAlpha, bool UseDisplayAR, std::uint8_t Purpose,
                        bool Flag) override;
};

// Creates the layer class of Kind (an image layer with an empty bitmap for
// ielkImage).
std::unique_ptr<TIELayer> IECreateLayer(TIELayerOwner* Owner, TIELayerKind Kind);

// A new identity: 128 random bits.
TGUID IENewLayerGuid();

// The scratch bitmap that content without a bitmap of its own is drawn
// into, shared by the views of the calling thread, and its release.
std::unique_ptr<TIEBitmap>& IESharedLayerBitmap() noexcept;
void IEFreeSharedLayerBitmap() noexcept;

}  // namespace ie
