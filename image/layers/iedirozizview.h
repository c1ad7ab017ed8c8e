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
#include "image/buffer/ieprogress.h"
#include "image/io/ieviewhost.h"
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

// A rectangle of the layer extent (the geometry helpers' rectangle).
constexpr TIERectangle IEMakeRectangle(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) noexcept {
    return {x, y, width, height};
}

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

class TDirozIzView : public TIEIOViewHost, public TIEProcViewHost {
public:
    using TNotifyEvent = std::function<void(void* Sender)>;
    using TChangeEvent = std::function<void(TIEChangeType)>;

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
    bool EnableAlphaChannel() const noexcept { return fEnableAlphaChannel; }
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
    void Update();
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

    // ---- layers
    std::int32_t LayersCount() override;
    std::int32_t LayersCurrent() override { return fLayersCurrent; }
    void SetLayersCurrent(std::int32_t Layer) override;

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
    TIEBitmap* PageBitmap() const noexcept { return fPage.get(); }
    void SyncCurrentLayerBitmap();
    bool SyncLayersRect();
    void FillBackground(TIEBitmap& b);
    void AssignImage(const std::function<void(TIEBitmap&)>& Copy);

    void* fOwner = nullptr;
    std::shared_ptr<bool> fAlive = std::make_shared<bool>(true);
    // Layer 0's bitmap.
    std::unique_ptr<TIEBitmap> fPage;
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
    TIERectangle fLayersRect{0, 0, 1, 1};
    TColor fBackground = clBtnFace;
    bool fEnableAlphaChannel = true;
    bool fModified = false;
    std::int32_t fUpdateLocked = 0;
    bool fInsideUpdate = false;
    bool fDestroying = false;
    bool fPendingLayersChange = false;
    bool fImageSet = false;
    std::int32_t fBitmapWidth = 0, fBitmapHeight = 0;
    bool fAsyncLoading = false;

    std::map<std::uintptr_t, TListener> fListeners;
    std::uintptr_t fNextListener = 0;
    std::vector<TDirozIzIO*> fFreeNotify;

    TIEProgressEvent fOnProgress;
    TNotifyEvent fOnFinishWork;
    TNotifyEvent fOnImageChange;

    friend class TIEViewListener;
};

}  // namespace ie
