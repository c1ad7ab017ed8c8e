// TDirozIzView: the window-less image holder every page is loaded into,
// processed on, stamped on and saved from. It keeps its image as a stack of
// layers (layer 0 carries the page); its current bitmap is always the bitmap
// of the current image layer, and its I/O object and processor always work
// on that bitmap: they hold it without owning it and follow every change of
// the current layer through the view's change notices.
//
// The view has no visual part. A preview shows what the layers paint into a
// bitmap; the client size it reports is the fixed 50 x 50 of a control
// without a window.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "image/buffer/iecolor.h"
#include "image/buffer/iegeometry.h"
#include "image/buffer/iepixelformat.h"
#include "image/buffer/ieprogress.h"
#include "image/buffer/ieresamplefilter.h"
#include "image/buffer/ieset.h"
#include "image/io/ieviewhost.h"
#include "image/layers/ielayer.h"
#include "image/layers/ielayerowner.h"
#include "image/proc/ieprocviewhost.h"

namespace ie {

class TIEBitmap;
class TBitmap;
class TIEMask;
class TDirozIzIO;
class TDirozIzProc;

// What a change notice announces.
enum class TIEChangeType : std::uint8_t {
    iectGeneral,         // the current bitmap object was replaced
    iectDestroying,      // the view is going away
    iectImageChange,     // the pixels changed
    iectLayerSelection,  // the selected layers changed
    iectMViewContent,
};
using enum TIEChangeType;

// The layer extent: the engine's TIERectangle in 64 bits, since layer
// positions and sizes are 32-bit each and their sums are not.
struct TIERectangle64 {
    std::int64_t x = 0, y = 0, width = 0, height = 0;
    constexpr bool operator==(const TIERectangle64&) const = default;
};
constexpr TIERectangle64 IEMakeRectangle64(std::int64_t x, std::int64_t y, std::int64_t width,
                                           std::int64_t height) noexcept {
    return {x, y, width, height};
}

// Behaviour switches of the layer list. Off screen three matter:
// loAllowMultiSelect (layers keep their own selected flag),
// loAutoUndoChangesByCode (layer operations save undo copies) and
// loDynamicCanvas (the extent is the union of all layers).
enum class TIELayerOption : std::uint8_t {
    loAllowMultiSelect,
    loAutoSelectMask,
    loAutoUndoChangesByUser,
    loAutoUndoChangesByCode,
    loAutoPromptForImage,
    loAutoFixBorders,
    loAutoFixRotation,
    loDynamicCanvas,
    loKeyboardShortcuts,
    loDisableTextEditOnDblClick,
    loPreventOutOfBounds,
    loPropsOnDblClick,
    loResizeOnRotate,
    loDragSelection,
    loProtectBackground,
    loSwapBackgroundProps,
    loAutoTextEditing,
    loStampMode,
    loShowRichTextToolbar,
    loAllowReturnsInRichText,
    loShowRotationGrip,
};
using enum TIELayerOption;
using TIELayerOptions = TIESet<TIELayerOption>;

enum class TIEAlignLayers : std::uint8_t {
    ilaAlignToLeft,
    ilaAlignToRight,
    ilaAlignToTop,
    ilaAlignToBottom,
    ilaAlignToHorizontalCenter,
    ilaAlignToVerticalCenter,
    ilaAlignLeftEdges,
    ilaAlignRightEdges,
    ilaAlignTopEdges,
    ilaAlignBottomEdges,
    ilaAlignHorizontalCenters,
    ilaAlignVerticalCenters,
    ilaMatchWidth,
    ilaMatchHeight,
};
using enum TIEAlignLayers;

enum class TIELayerEvent : std::uint8_t { ielSelected, ielDeselected, ielBeforeRemove, ielRemoved };
using enum TIELayerEvent;

enum class TIEFastDrawing : std::uint8_t { iefFast, iefDelayed, iefNormal };
using enum TIEFastDrawing;

// What is done with the area outside layer 0 when painting.
enum class TIESoftCropMode : std::uint8_t { iesfNone, iesfAlphaBlend, iesfGrid, iesfAdd };
using enum TIESoftCropMode;

// Only the solid background is painted off screen.
enum class TIEBackgroundStyle : std::uint8_t { iebsSolid };
using enum TIEBackgroundStyle;

class TDirozIzView;

// A change listener that unregisters itself when it goes away. It may
// outlive the view: it then has nothing left to unregister.
class TIEViewListener {
public:
    TIEViewListener() = default;
    TIEViewListener(TDirozIzView& View, std::function<void(TIEChangeType)> Callback);
    ~TIEViewListener();
    TIEViewListener(TIEViewListener&& Other) noexcept;
    TIEViewListener& operator=(TIEViewListener&& Other) noexcept;
    TIEViewListener(const TIEViewListener&) = delete;
    TIEViewListener& operator=(const TIEViewListener&) = delete;
    void Reset() noexcept;

private:
    TDirozIzView* fView = nullptr;
    std::weak_ptr<bool> fAlive;
    void* fHandle = nullptr;
};

class TDirozIzView : public TIEIOViewHost, public TIEProcViewHost, public TIELayerOwner {
public:
    using TNotifyEvent = std::function<void(void* Sender)>;
    using TChangeEvent = std::function<void(TIEChangeType)>;
    using TNewLayerEvent = std::function<void(void* Sender, std::int32_t LayerIndex, TIELayerKind Kind)>;
    using TLayerNotifyEvent = std::function<void(void* Sender, std::int32_t Layer, TIELayerEvent Event)>;
    using TDrawLayerEvent = std::function<void(void* Sender, TIEBitmap* Dest, std::int32_t LayerIndex)>;

    explicit TDirozIzView(void* Owner = nullptr);
    ~TDirozIzView() override;
    TDirozIzView(const TDirozIzView&) = delete;
    TDirozIzView& operator=(const TDirozIzView&) = delete;

    void* Owner() const noexcept { return fOwner; }

    // ---- attached objects, created on first use
    TDirozIzIO& IO();
    TDirozIzProc& Proc();
    bool HasIO() const noexcept { return fIO != nullptr; }
    bool HasProc() const noexcept { return fProc != nullptr; }

    // ---- the current image
    TIEBitmap* IEBitmap() override;
    bool IEBitmapValid(bool ForceImage) override;
    // The I/O object asks with a layer number; any number means "is there
    // an image to work on".
    bool IEBitmapValid(std::int32_t /*Layer*/) override { return IEBitmapValid(false); }
    // Switches the view to legacy mode and returns its platform bitmap.
    TBitmap* Bitmap() override;
    bool LegacyBitmap() override { return fBitmap != nullptr; }
    void SetLegacyBitmap(bool Value) override;
    std::int32_t CurrentImageWidth();
    std::int32_t CurrentImageHeight();
    // A control without a window reports 50 x 50.
    std::int32_t ClientWidth() const noexcept { return kOffScreenClientSize; }
    std::int32_t ClientHeight() const noexcept { return kOffScreenClientSize; }
    // No image layer current, or the image is below 2 x 2.
    bool IsEmpty();
    bool IsEmpty2();
    bool Modified();
    void SetModified(bool Value) override;
    TIEBitmap* AlphaChannel();
    bool HasAlphaChannel();
    TIEMask* SelectionMask() const noexcept { return fSelectionMask.get(); }
    // The resolution of the current image (its I/O parameters).
    std::int32_t DpiX();
    void SetDpiX(std::int32_t Value);
    std::int32_t DpiY();
    void SetDpiY(std::int32_t Value);

    // ---- properties
    TColor Background() override { return fBackground; }
    void SetBackground(TColor Value) override;
    bool EnableAlphaChannel() override { return fEnableAlphaChannel; }
    void SetEnableAlphaChannel(bool Value);
    bool AsyncLoading() override { return fAsyncLoading; }
    void SetAsyncLoading(bool Value) noexcept { fAsyncLoading = Value; }
    bool ImageSet() const noexcept { return fImageSet; }

    // ---- image operations
    // Fills the current image with Background and drops its alpha channel.
    void Clear();
    // The current image becomes 1 x 1 Background.
    void Blank();
    // One 1 x 1 layer filled with Background, without alpha.
    void ClearAll();
    void Assign(std::nullptr_t) { Clear(); }
    // Layers, pixels and I/O parameters of Source; the view keeps its own
    // Background.
    void Assign(TDirozIzView* Source);
    void Assign(TIEBitmap* Source);
    // A 1-bit platform bitmap stays ie1g; every other depth becomes ie24RGB.
    void Assign(TBitmap* Source);
    void RemoveAlphaChannel(bool Merge);

    // ---- update control
    void LockUpdate() noexcept { ++fUpdateLocked; }
    void UnlockUpdateEx() noexcept {
        if (fUpdateLocked > 0) --fUpdateLocked;
    }
    void UnlockUpdate();
    std::int32_t LockUpdateCount() const noexcept { return fUpdateLocked; }
    void Update() override;
    void UpdateNoPaint() { Update(); }
    // ChangeSource: 0 after a load, 1 after processing, 2 after clearing
    // and assignment, 3 after a layer change.
    void ImageChange(std::int32_t ChangeSource) override;
    void WaitForImageReady() override;

    // ---- events
    void SetOnProgress(TIEProgressEvent e);
    void SetOnFinishWork(TNotifyEvent e);
    void SetOnImageChange(TNotifyEvent e) { fOnImageChange = std::move(e); }

    // ---- change listeners (called in registration order)
    void* RegisterChangeListener(TChangeEvent Callback);
    void* RegisterBitmapChangeEvent(TIEIOViewHost::TBitmapChangeEvent Callback) override;
    void* RegisterBitmapChangeEvent(TIEProcViewHost::TBitmapChangeEvent Callback) override;
    void RemoveBitmapChangeEvent(void* Handle) override;
    void CallBitmapChangeEvents(TIEChangeType Kind);

    // ---- layers: reading
    std::int32_t LayersCount() override;
    // The layer at idx; an index outside the list raises EIEException.
    TIELayer* GetLayer(std::int32_t idx) override;
    TIELayer* CurrentLayer() { return GetLayer(fLayersCurrent); }
    std::int32_t LayerIndexOf(const TIELayer* Layer) override;
    std::int32_t LayersCurrent() override { return fLayersCurrent; }
    void SetLayersCurrent(std::int32_t Layer) override;
    TIELayer* FirstSelectedLayer();
    std::int32_t LayersSelCount(bool bCountBackgroundLayer);
    // The union of the layers' unrotated rectangles (64-bit).
    TIERectangle64 LayersRect(bool SelOnly = false, bool ExcludeLayer0 = false);
    std::int64_t MaxLayerWidth() { return LayersRect().width; }
    std::int64_t MaxLayerHeight() { return LayersRect().height; }

    // ---- layers: adding (each returns the new layer's index, which becomes
    // current; positions -1, -1 place the layer automatically)
    std::int32_t LayersInsertEx(std::int32_t Position, TIELayerKind Kind, std::int32_t PosX, std::int32_t PosY,
                                std::int32_t Width, std::int32_t Height, TIEBitmap* SrcBitmap, bool DoCopyBitmap,
                                bool DoSaveUndo, bool AssignDefaults, bool SelLayer);
    std::int32_t LayersAddEx(TIELayerKind Kind, std::int32_t PosX, std::int32_t PosY, std::int32_t Width,
                             std::int32_t Height, TIEBitmap* SrcBitmap, bool DoCopyBitmap, bool DoSaveUndo,
                             bool AssignDefaults, bool SelLayer);
    std::int32_t LayersInsert(std::int32_t Position, TIELayerKind Kind, std::int32_t PosX, std::int32_t PosY,
                              std::int32_t Width, std::int32_t Height);
    std::int32_t LayersInsert(std::int32_t Position, TIELayerKind Kind, const TRect& Rect);
    // A new bitmap of max(Width, 1) x max(Height, 1) in PixelFormat.
    std::int32_t LayersInsert(std::int32_t Position, std::int32_t Width, std::int32_t Height,
                              TIEPixelFormat PixelFormat, std::int32_t PosX, std::int32_t PosY);
    // A layer holding Bitmap (taken over), or a copy of it with DoCopy.
    std::int32_t LayersInsert(std::int32_t Position, TIEBitmap* Bitmap, bool DoCopy);
    // A copy of Layer, then its position (>= 0) and size (> 0).
    std::int32_t LayersInsert(std::int32_t Position, TIELayer* Layer, std::int32_t PosX, std::int32_t PosY,
                              std::int32_t Width, std::int32_t Height);
    std::int32_t LayersAdd(TIELayerKind Kind, std::int32_t PosX, std::int32_t PosY, std::int32_t Width,
                           std::int32_t Height);
    std::int32_t LayersAdd(TIELayerKind Kind, const TRect& Rect);
    std::int32_t LayersAdd(std::int32_t Width, std::int32_t Height, TIEPixelFormat PixelFormat, std::int32_t PosX,
                           std::int32_t PosY);
    std::int32_t LayersAdd(TIEBitmap* Bitmap, bool DoCopy);
    std::int32_t LayersAdd(TIELayer* Layer, std::int32_t PosX, std::int32_t PosY, std::int32_t Width,
                           std::int32_t Height);

    // ---- layers: current and selected
    bool SetLayersCurrentEx(std::int32_t idx, bool UserAction, bool DeselectOthers, bool DoUpdate);
    void LayersSelectByGroupIndex(std::int32_t GroupIndex, bool bSelect, bool bUserAction) override;
    void LayersSelectMaskOfLayer(std::int32_t LayerIndex, bool bSelect, bool bUserAction);

    // ---- layers: removing (-1 clears all, -2 removes the selected ones)
    void LayersRemove(std::int32_t LyrIndex, bool SwapBackgroundProps = false);
    void LayersRemoveEx(std::int32_t LyrIndex, bool SaveUndo, bool CallLayerNotify, bool SwapBackgroundProps,
                        bool UpdateSelection);
    // Frees every layer but 0, makes layer 0 current; with ClearLayer0 also
    // resets it and fills it with Background (its size is kept).
    void LayersClear(bool ClearLayer0 = true);

    // ---- layers: moving
    // Index -2: the selected layers; -1: every layer above the background.
    void LayersAlign(TIEAlignLayers Alignment, std::int32_t Index);
    void LayersArrange(std::int32_t CurIndex, std::int32_t NewIndex, bool SwapBackgroundProps) override;

    // ---- layers: painting and merging
    // Paints the visible layers, bottom up, into ABitmap (ie24RGB).
    void PaintToEx(TIEBitmap* ABitmap, const TRect* UpdRect, bool drawBackground, bool drawGadgets);
    // Paints all layers at 100 %; with AdjustBitmap Destination first takes
    // the size of the layer extent (new area: Background).
    void LayersDrawTo(TIEBitmap* Destination, bool AdjustBitmap = true);
    // One ie24RGB background layer covering every layer. An extent the
    // engine cannot hold raises EIEException with the layers untouched.
    // Alpha compositing between layers is not offered.
    void LayersMergeAll(bool AlphaCompositing = false);
    bool LayersFastDrawingActive() override;

    // ---- layer settings
    TIELayerOptions LayerOptions() const noexcept { return fLayerOptions; }
    void SetLayerOptions(TIELayerOptions v) noexcept { fLayerOptions = v; }
    bool AllowMultiSelect() override { return fLayerOptions.contains(loAllowMultiSelect); }
    bool LayersSelectConstrains() const noexcept { return fLayersSelectConstrains; }
    void SetLayersSelectConstrains(bool v) noexcept { fLayersSelectConstrains = v; }
    bool LayersCropped() override { return fLayersCropped; }
    void SetLayersCropped(bool v);
    TIEFastDrawing LayersFastDrawing() const noexcept { return fLayersFastDrawing; }
    void SetLayersFastDrawing(TIEFastDrawing v) noexcept { fLayersFastDrawing = v; }
    bool LayersFastOutput() override { return fLayersFastOutput; }
    void SetLayersFastOutput(bool v) noexcept { fLayersFastOutput = v; }
    std::int32_t LayersCaching() override { return fLayersCaching; }
    void SetLayersCaching(std::int32_t v) noexcept { fLayersCaching = v; }
    std::int32_t MinBitmapSize() override { return fMinBitmapSize; }
    void SetMinBitmapSize(std::int32_t v) noexcept { fMinBitmapSize = v; }
    TResampleFilter LayersMergeFilter() const noexcept { return fLayersMergeFilter; }
    void SetLayersMergeFilter(TResampleFilter v) noexcept { fLayersMergeFilter = v; }
    TIEAntialiasMode LayersRotationFilter() const noexcept { return fLayersRotationFilter; }
    void SetLayersRotationFilter(TIEAntialiasMode v) noexcept { fLayersRotationFilter = v; }
    bool LayersRotationUseFilterOnPreview() const noexcept { return fLayersRotationUseFilterOnPreview; }
    void SetLayersRotationUseFilterOnPreview(bool v) noexcept { fLayersRotationUseFilterOnPreview = v; }
    TIESoftCropMode SoftCrop() const noexcept { return fSoftCrop; }
    void SetSoftCrop(TIESoftCropMode v) noexcept { fSoftCrop = v; }
    std::int32_t SoftCropValue() const noexcept { return fSoftCropValue; }
    void SetSoftCropValue(std::int32_t v) noexcept { fSoftCropValue = v; }
    TIEBackgroundStyle BackgroundStyle() const noexcept { return fBackgroundStyle; }
    const TIERectangle64& LayersExtent() const noexcept { return fLayersRect; }
    void SetOnNewLayer(TNewLayerEvent e) { fOnNewLayer = std::move(e); }
    void SetOnLayerNotify(TLayerNotifyEvent e) { fOnLayerNotify = std::move(e); }
    void SetOnLayerSelectionChange(TNotifyEvent e) { fOnLayerSelectionChange = std::move(e); }
    void SetOnDrawLayer(TDrawLayerEvent e) { fOnDrawLayer = std::move(e); }
    void SetOnBeforeDrawLayer(TDrawLayerEvent e) { fOnBeforeDrawLayer = std::move(e); }

    // ---- what layers ask of their view (painting is always at 100 %)
    void SetPendingLayersChange() override { fPendingLayersChange = true; }
    void BitmapChangeNotify() override { CallBitmapChangeEvents(iectGeneral); }
    void LayerSelectionChange(TIELayer* Sender) override;
    double ZoomX() override { return 100.0; }
    double ZoomY() override { return 100.0; }
    std::int32_t OffX() override { return fOffX; }
    std::int32_t OffY() override { return fOffY; }
    std::int32_t ViewX() override { return 0; }
    std::int32_t ViewY() override { return 0; }
    std::int32_t XScr2Bmp(std::int32_t x) override;
    std::int32_t YScr2Bmp(std::int32_t y) override;
    std::int32_t XBmp2Scr(std::int32_t x) override;
    std::int32_t YBmp2Scr(std::int32_t y) override;
    bool HasBeforeDrawLayer() override { return static_cast<bool>(fOnBeforeDrawLayer); }
    void DoBeforeDrawLayer(TIEBitmap* Bitmap, std::int32_t LayerIndex) override;

    // ---- what the I/O object and the processor ask of their view
    void UpdateFromIO() override { Update(); }
    bool HasParent() override { return false; }
    void DoImageLoaded(TDirozIzIO* Sender) override;
    void FreeNotification(TDirozIzIO* io) override;
    void RemoveFreeNotification(TDirozIzIO* io) override;
    bool Selected() override { return false; }
    TRect SelectionRect() override;
    void UpdateImageEdited() override { Update(); }

    static constexpr std::int32_t kOffScreenClientSize = 50;

private:
    enum class TListenerKind : std::uint8_t { lkAll, lkIO, lkProc };
    struct TListener {
        TListenerKind Kind;
        TChangeEvent All;
        TIEIOViewHost::TBitmapChangeEvent IO;
        TIEProcViewHost::TBitmapChangeEvent Proc;
    };
    void* AddListener(TListener l);
    void SyncCurrentLayerBitmap();
    bool SyncLayersRect();
    void FillBackground(TIEBitmap& b);
    void AssignImage(const std::function<void(TIEBitmap&)>& Copy);
    // Layer ownership: every bitmap a layer holds knows the view as owner.
    void Adopt(TIELayer& Layer);
    TIEBitmap* LayerBitmap(std::int32_t idx);
    bool IsImageLayer(std::int32_t idx) const;
    bool IsMaskLayer(std::int32_t idx) const;
    void DoLayerNotify(std::int32_t Layer, TIELayerEvent Event);
    void DoLayerSelectionChange();
    bool AutoUndoByCode();
    void LayersClearEx(bool ClearLayer0, bool FillLayer0);
    // The extent of a merge, checked against what a bitmap can hold.
    TIERectangle64 CheckedMergeExtent();
    // Whether layer 0 alone makes every pixel of a merge over extent R: the
    // page as it is, at its own place and size, opaque and unadorned.
    bool Layer0MakesMerge(const TIERectangle64& R);
    // The page rectangle (inclusive corners) outside which layer i leaves a
    // merge as it is; the whole extent when that cannot be said cheaply, an
    // empty rectangle (Left > Right) when the layer changes nothing.
    TRect MergeClip(std::int32_t i, const TIERectangle64& R);
    void MergeOverLayer0(const TIERectangle64& R);

    void* fOwner = nullptr;
    std::shared_ptr<bool> fAlive = std::make_shared<bool>(true);
    // The layer stack, index 0 at the bottom.
    std::vector<std::unique_ptr<TIELayer>> fLayers;
    // The current bitmap; belongs to the layer that holds it.
    TIEBitmap* fIEBitmap = nullptr;
    bool fIEBitmapValid = true;
    // The platform bitmap of legacy mode; the view owns it, the current
    // bitmap only wraps it.
    TBitmap* fBitmap = nullptr;
    std::unique_ptr<TBitmap> fLegacyBitmap;
    std::unique_ptr<TDirozIzIO> fIO;
    std::unique_ptr<TDirozIzProc> fProc;
    std::unique_ptr<TIEMask> fSelectionMask;
    std::int32_t fLayersCurrent = 0;
    TIERectangle64 fLayersRect{0, 0, 1, 1};
    TColor fBackground = clBtnFace;
    TIEBackgroundStyle fBackgroundStyle = iebsSolid;
    bool fEnableAlphaChannel = true;
    bool fModified = false;
    std::int32_t fUpdateLocked = 0;
    bool fInsideUpdate = false;
    bool fDestroying = false;
    bool fPendingLayersChange = false;
    bool fImageSet = false;
    std::int32_t fUpdate_MaskCache = -1;
    std::int32_t fBitmapWidth = 0, fBitmapHeight = 0;
    std::int32_t fMinBitmapSize = 2;
    bool fAsyncLoading = false;
    TIELayerOptions fLayerOptions{loAllowMultiSelect,    loAutoUndoChangesByUser, loAutoPromptForImage,
                                  loAutoFixBorders,      loKeyboardShortcuts,     loResizeOnRotate,
                                  loDragSelection,       loSwapBackgroundProps,   loShowRichTextToolbar,
                                  loAllowReturnsInRichText, loShowRotationGrip};
    bool fLayersSelectConstrains = true;
    std::int32_t fNextLayerPosition = 0;
    TResampleFilter fLayersMergeFilter = rfLanczos3;
    TIEAntialiasMode fLayersRotationFilter = ierNone;
    bool fLayersRotationUseFilterOnPreview = false;
    TIEFastDrawing fLayersFastDrawing = iefDelayed;
    bool fLayersFastOutput = false;
    bool fLayersCropped = false;
    TIESoftCropMode fSoftCrop = iesfNone;
    std::int32_t fSoftCropValue = 60;
    std::int32_t fLayersCaching = 0;
    // Painting geometry (100 %, no scrolling): where bitmap pixel 0 lands
    // and the destination extent.
    std::int32_t fOffX = 0, fOffY = 0;
    std::int32_t fExtX = 0, fExtY = 0;
    bool fDrawingTo = false;
    // While a merge paints: per layer, the rectangle it is painted in (an
    // empty one skips it); nullptr paints every layer whole.
    const std::vector<TRect>* fMergeClips = nullptr;
    // Filter of layers drawn at another size than their bitmap's.
    TResampleFilter fZoomFilter = rfFastLinear;

    std::map<std::uintptr_t, TListener> fListeners;
    std::uintptr_t fNextListener = 0;
    std::vector<TDirozIzIO*> fFreeNotify;

    TIEProgressEvent fOnProgress;
    TNotifyEvent fOnFinishWork;
    TNotifyEvent fOnImageChange;
    TNewLayerEvent fOnNewLayer;
    TLayerNotifyEvent fOnLayerNotify;
    TNotifyEvent fOnLayerSelectionChange;
    TDrawLayerEvent fOnDrawLayer;
    TDrawLayerEvent fOnBeforeDrawLayer;

    friend class TIEViewListener;
};

}  // namespace ie
