// The off-screen view: creation and destruction, the current bitmap and
// the objects attached to it, clearing, assignment, the update cycle and the
// change notices.
#include "image/layers/iedirozizview.h"

#include "image/buffer/iebitmap.h"
#include "image/buffer/ieexception.h"
#include "image/buffer/iemask.h"
#include "image/buffer/ietbitmap.h"
#include "image/io/iedirozizio.h"
#include "image/io/ioparams.h"
#include "image/proc/ieproc.h"

#include <algorithm>

namespace ie {

namespace {

// Holds the view's update lock; the last release runs the update once.
class TUpdateLock {
public:
    explicit TUpdateLock(TDirozIzView& v) : fView(v) { v.LockUpdate(); }
    // Releases through UnlockUpdateEx(), so both users of this class close the scope first and
    // then call Update() themselves. While the lock is held, Update() returns at once.
    ~TUpdateLock() { fView.UnlockUpdateEx(); }
    TUpdateLock(const TUpdateLock&) = delete;
    TUpdateLock& operator=(const TUpdateLock&) = delete;

private:
    // Not owned. The lock must live in a scope shorter than the view's life.
    TDirozIzView& fView;
};

}  // namespace

// ---- listener handle -----------------------------------------------------------

TIEViewListener::TIEViewListener(TDirozIzView& View, std::function<void(TIEChangeType)> Callback)
    : fView(&View), fAlive(View.fAlive), fHandle(View.RegisterChangeListener(std::move(Callback))) {}

// Destroying the handle ends the registration, so whoever wants to keep hearing changes must keep
// the handle.
TIEViewListener::~TIEViewListener() { Reset(); }

TIEViewListener::TIEViewListener(TIEViewListener&& Other) noexcept
    : fView(Other.fView), fAlive(std::move(Other.fAlive)), fHandle(Other.fHandle) {
    // The moved-from handle is emptied so that its destructor does not remove the registration
    // that now belongs to this one.
    Other.fView = nullptr;
    Other.fHandle = nullptr;
}

TIEViewListener& TIEViewListener::operator=(TIEViewListener&& Other) noexcept {
    // Without this test a self-move would run Reset() and lose the registration it was meant to
    // keep.
    if (this != &Other) {
        Reset();
        fView = Other.fView;
        fAlive = std::move(Other.fAlive);
        fHandle = Other.fHandle;
        Other.fView = nullptr;
        Other.fHandle = nullptr;
    }
    return *this;
}

// Safe to repeat: the fields are nulled, so a second call does nothing. The expired() test has to
// come before fView is used, because the view may already be destroyed and the pointer dangling;
// the view drops its fAlive token at the end of its destructor.
void TIEViewListener::Reset() noexcept {
    if (fView != nullptr && fHandle != nullptr && !fAlive.expired()) fView->RemoveBitmapChangeEvent(fHandle);
    fView = nullptr;
    fHandle = nullptr;
    fAlive.reset();
}

// ---- construction ------------------------------------------------------------

TDirozIzView::TDirozIzView(void* Owner) : fOwner(Owner) {
    // Held while page and mask are being built, so that the one Update() from UnlockUpdate() finds
    // both in place.
    LockUpdate();
    fPage = std::make_unique<TIEBitmap>();
    fPage->SetLocation(ieFile);
    fPage->Allocate(1, 1, ie24RGB);
    // The 1 x 1 starting page does not count as a change by the user, so the bitmap part of
    // Modified() starts out false.
    fPage->SetModified(false);
    // A bitmap that reads a file tells its view through its owner.
    fPage->SetOwner(static_cast<TIEIOViewHost*>(this));
    // fIEBitmap never owns: it points at the current layer's image, here the page held by fPage.
    fIEBitmap = fPage.get();
    fSelectionMask = std::make_unique<TIEMask>();
    fSelectionMask->AllocateBits(fIEBitmap->Width(), fIEBitmap->Height(), 1);
    UnlockUpdate();
}

TDirozIzView::~TDirozIzView() {
    // Set first because listeners still run further down: from here on Update() returns at once,
    // Bitmap() creates no platform bitmap and ImageChange() leaves fImageSet alone.
    fDestroying = true;
    // The attached objects go first, while the page and the listener table they work with still
    // exist.
    fIO.reset();
    fProc.reset();
    fSelectionMask.reset();
    fIEBitmap = nullptr;
    fIEBitmapValid = false;
    fPage.reset();
    // The page goes before the platform bitmap it may be wrapping, and fBitmap is nulled before
    // its owner frees the object.
    fBitmap = nullptr;
    fLegacyBitmap.reset();
    // I/O objects owned elsewhere forget this view; then every listener
    // hears that it is going.
    const std::vector<TDirozIzIO*> watchers = fFreeNotify;
    // The loop runs on a copy of the list, since an I/O object that answers by calling
    // RemoveFreeNotification() would otherwise change the vector being walked.
    for (TDirozIzIO* io : watchers) io->Notification(static_cast<TIEIOViewHost*>(this), opRemove);
    CallBitmapChangeEvents(iectDestroying);
    fListeners.clear();
    *fAlive = false;
    // Dropped only after the last notice, so a TIEViewListener reset during that notice can still
    // unregister normally, while one reset later finds the token expired and leaves the view
    // untouched.
    fAlive.reset();
}

// ---- attached objects ----------------------------------------------------------

TDirozIzIO& TDirozIzView::IO() {
    // Created on first use. Handlers set on the view earlier are passed on here; those set later
    // arrive through SetOnProgress() and SetOnFinishWork().
    if (!fIO) {
        auto io = std::make_unique<TDirozIzIO>(this);
        io->SetAttachedDirozIz(this);
        if (fOnProgress) io->SetOnProgress(fOnProgress);
        if (fOnFinishWork) io->SetOnFinishWork(fOnFinishWork);
        fIO = std::move(io);
    }
    return *fIO;
}

TDirozIzProc& TDirozIzView::Proc() {
    if (!fProc) {
        // With an owner the processor keeps undo copies automatically.
        auto proc = std::make_unique<TDirozIzProc>(this);
        proc->SetAttachedDirozIz(this);
        if (fOnProgress) proc->SetOnProgress(fOnProgress);
        if (fOnFinishWork) proc->SetOnFinishWork(fOnFinishWork);
        fProc = std::move(proc);
    }
    return *fProc;
}

void TDirozIzView::SetOnProgress(TIEProgressEvent e) {
    fOnProgress = std::move(e);
    // Only an object that already exists is updated. Going through IO() or Proc() here would
    // create one just to hold the handler.
    if (fIO) fIO->SetOnProgress(fOnProgress);
    if (fProc) fProc->SetOnProgress(fOnProgress);
}

void TDirozIzView::SetOnFinishWork(TNotifyEvent e) {
    fOnFinishWork = std::move(e);
    if (fIO) fIO->SetOnFinishWork(fOnFinishWork);
    if (fProc) fProc->SetOnFinishWork(fOnFinishWork);
}

// ---- the current image ---------------------------------------------------------

TIEBitmap* TDirozIzView::IEBitmap() {
    // Waits for a background load first, so the caller does not get a bitmap that is still being
    // filled.
    WaitForImageReady();
    return fIEBitmap;
}

bool TDirozIzView::IEBitmapValid(bool ForceImage) {
    if (ForceImage) WaitForImageReady();
    return fIEBitmapValid && fIEBitmap != nullptr;
}

TBitmap* TDirozIzView::Bitmap() {
    // The first call switches the view to legacy mode, which moves the image's storage and sends a
    // general change notice. Later calls just return the same pointer.
    if (fBitmap == nullptr && !fDestroying) SetLegacyBitmap(true);
    return fBitmap;
}

// Legacy mode keeps the current bitmap in a platform bitmap that the view
// owns; the bitmap is marked as wrapping someone else's so that a new
// allocation reuses it and freeing the image leaves it alone.
void TDirozIzView::SetLegacyBitmap(bool Value) {
    if (Value == LegacyBitmap()) return;
    // Goes back to layer 0 before fIEBitmap is read, so it is the page whose storage moves.
    SetLayersCurrent(0);
    TIEBitmap* b = fIEBitmap;
    if (Value) {
        b->SetLocation(ieTBitmap);
        // The view takes ownership of the platform bitmap here, and the mark on the next line
        // keeps the image from freeing it as well.
        fLegacyBitmap.reset(b->VclBitmap());
        b->SetEncapsulatedFromTBitmap(true);
        fBitmap = fLegacyBitmap.get();
    } else {
        // Storage moves back while the platform bitmap is still marked as
        // the view's, so the move does not free it under the view.
        b->SetLocation(ieFile);
        b->SetEncapsulatedFromTBitmap(false);
        fBitmap = nullptr;
        // Freed last, once the image has moved its storage away and fBitmap no longer points at
        // it.
        fLegacyBitmap.reset();
    }
    CallBitmapChangeEvents(iectGeneral);
    Update();
}

std::int32_t TDirozIzView::CurrentImageWidth() {
    // Asks without waiting for a running load, so it never blocks; with no valid image the size is
    // 0.
    if (IEBitmapValid(false)) return fIEBitmap->Width();
    return 0;
}

std::int32_t TDirozIzView::CurrentImageHeight() {
    if (IEBitmapValid(false)) return fIEBitmap->Height();
    return 0;
}

bool TDirozIzView::IsEmpty() {
    if (!IEBitmapValid(false)) return true;
    // Both sides must be below 2: a 1 x 1 page is empty, but a 1 x 5 image is not.
    return fIEBitmap->Width() < 2 && fIEBitmap->Height() < 2;
}

bool TDirozIzView::IsEmpty2() {
    if (!IEBitmapValid(false)) return true;
    // Stricter than IsEmpty(): a layer 0 that was given an image counts as filled even if it looks
    // blank. Otherwise a modified image larger than 1 on both sides is filled, and whatever
    // remains is decided by its pixels, so an untouched 100 x 100 page of one colour can still be
    // empty.
    if (fImageSet && fLayersCurrent == 0) return false;
    if (fIEBitmap->Width() > 1 && fIEBitmap->Height() > 1 && fIEBitmap->Modified()) return false;
    return fIEBitmap->IsBlank();
}

bool TDirozIzView::Modified() {
    // Two flags are combined: the bitmap's own and the view's, which ImageChange() sets.
    if (fIEBitmap != nullptr && fIEBitmap->Modified()) return true;
    return fModified;
}

void TDirozIzView::SetModified(bool Value) {
    fModified = Value;
    // Clearing has to reach the bitmap too, or Modified() would go on returning true. Setting
    // touches the view's flag alone.
    if (!Value && fIEBitmap != nullptr) fIEBitmap->SetModified(false);
}

TIEBitmap* TDirozIzView::AlphaChannel() {
    if (!IEBitmapValid(true)) return nullptr;
    return fIEBitmap->AlphaChannel();
}

bool TDirozIzView::HasAlphaChannel() {
    if (!IEBitmapValid(true)) return false;
    return fIEBitmap->HasAlphaChannel();
}

// Resolution is kept in the I/O parameters, not in the view, so even reading it creates the I/O
// object if there is none yet.
std::int32_t TDirozIzView::DpiX() { return IO().Params().DpiX(); }
void TDirozIzView::SetDpiX(std::int32_t Value) { IO().Params().SetDpiX(Value); }
std::int32_t TDirozIzView::DpiY() { return IO().Params().DpiY(); }
void TDirozIzView::SetDpiY(std::int32_t Value) { IO().Params().SetDpiY(Value); }

TRect TDirozIzView::SelectionRect() {
    // No selection is ever made off screen: the whole image.
    return TRect{0, 0, CurrentImageWidth(), CurrentImageHeight()};
}

// ---- properties ----------------------------------------------------------------

void TDirozIzView::SetBackground(TColor Value) {
    if (Value == fBackground) return;
    // Pixels already in the image keep their colour. The new one is used by the next Clear() or
    // RemoveAlphaChannel().
    fBackground = Value;
    Update();
}

void TDirozIzView::SetEnableAlphaChannel(bool Value) {
    if (Value == fEnableAlphaChannel) return;
    fEnableAlphaChannel = Value;
    Update();
}

void TDirozIzView::FillBackground(TIEBitmap& b) {
    // System colours are resolved before the fill.
    b.Fill(static_cast<double>(IERGBToColor(IEColorToRGB(fBackground))));
}

// ---- image operations ------------------------------------------------------------

void TDirozIzView::Clear() {
    // ImageChange() below sets fImageSet on layer 0, but clearing does not count as giving the
    // view an image, so the old value is put back at the end.
    const bool imageSet = fImageSet;
    if (IEBitmapValid(true)) {
        FillBackground(*fIEBitmap);
        fIEBitmap->RemoveAlphaChannel(false);
    }
    Update();
    ImageChange(2);
    fImageSet = imageSet;
}

void TDirozIzView::Blank() {
    if (IEBitmapValid(true)) {
        // Shrinks before Clear(), so only one pixel is left to fill and Update() fits the mask to
        // 1 x 1.
        fIEBitmap->SetWidth(1);
        fIEBitmap->SetHeight(1);
    }
    Clear();
    // Clear() has just restored the earlier value, so the flag can only be dropped after it.
    fImageSet = false;
}

void TDirozIzView::ClearAll() {
    {
        // The lock holds back Update() but not ImageChange(), so Clear() and Blank() still send
        // one image-change notice each.
        TUpdateLock lock(*this);
        SetLayersCurrent(0);
        Clear();
        Blank();
    }
    Update();
}

void TDirozIzView::Assign(TDirozIzView* Source) {
    if (Source == nullptr) {
        Clear();
        return;
    }
    if (Source == this) return;
    WaitForImageReady();
    // Both views must have finished loading: the source so that its pixels are complete, the
    // target so that its loader does not write over the copy.
    Source->WaitForImageReady();
    {
        TUpdateLock lock(*this);
        // Background stays the target's own: a scratch view's colour would
        // otherwise travel into every later layer of the target.
        IO().Params().Assign(Source->IO().Params());
        SetLayersCurrent(0);
        // Copies page to page, that is layer 0 of the source, whatever layer is current there.
        fPage->AssignEx(Source->fPage.get(), false);
    }
    Update();
    ImageChange(2);
}

// An image given to the view lands in the current image layer (layer 0
// when the current layer has no image).
void TDirozIzView::AssignImage(const std::function<void(TIEBitmap&)>& Copy) {
    WaitForImageReady();
    if (!IEBitmapValid(false)) SetLayersCurrent(0);
    // Runs the copy at once, so the callers' lambdas may capture a plain pointer.
    Copy(*fIEBitmap);
    Update();
    ImageChange(2);
}

void TDirozIzView::Assign(TIEBitmap* Source) {
    if (Source == nullptr) return Clear();
    AssignImage([Source](TIEBitmap& b) {
        // Assigning the current bitmap to itself skips the copy, but the update and the change
        // notice still follow.
        if (Source != &b) b.Assign(static_cast<TIEBaseBitmap*>(Source));
    });
}

void TDirozIzView::Assign(TBitmap* Source) {
    if (Source == nullptr) return Clear();
    AssignImage([Source](TIEBitmap& b) {
        b.CopyFromTBitmap(Source);
        // Only ie1g and ie24RGB are kept as they come; every other format is converted to ie24RGB.
        if (b.PixelFormat() != ie1g && b.PixelFormat() != ie24RGB) b.SetPixelFormat(ie24RGB);
    });
}

void TDirozIzView::RemoveAlphaChannel(bool Merge) {
    if (!IEBitmapValid(true)) return;
    fIEBitmap->RemoveAlphaChannel(Merge, IERGBToColor(IEColorToRGB(fBackground)));
    Update();
}

// ---- update ----------------------------------------------------------------------

void TDirozIzView::UnlockUpdate() {
    UnlockUpdateEx();
    // Locks nest: with two held, the first release leaves the count at 1 and only the second,
    // reaching 0, updates.
    if (fUpdateLocked == 0) Update();
}

void TDirozIzView::WaitForImageReady() {
    // Tests fIO directly instead of calling IO(), so waiting never creates an I/O object.
    if (fAsyncLoading && fIO) fIO->WaitThreads(false);
}

void TDirozIzView::SyncCurrentLayerBitmap() { WaitForImageReady(); }

bool TDirozIzView::SyncLayersRect() {
    // In legacy mode the caller can change the platform bitmap directly, so it is wrapped again
    // before the page size is read below.
    if (fBitmap != nullptr && fIEBitmap != nullptr) fIEBitmap->EncapsulateTBitmap(fBitmap, false);
    SyncCurrentLayerBitmap();
    const TIERectangle64 r{0, 0, fPage->Width(), fPage->Height()};
    const bool changed = !(r == fLayersRect);
    fLayersRect = r;
    return changed;
}

void TDirozIzView::Update() {
    if (fUpdateLocked > 0 || fDestroying) return;
    if (fPendingLayersChange) {
        // Cleared before the notice: a handler that calls Update() would otherwise enter this
        // branch again without end.
        fPendingLayersChange = false;
        ImageChange(3);
    }
    WaitForImageReady();
    struct TInside {
        bool& f;
        // The flag is reset by the destructor, so an exception during the update cannot leave it
        // set.
        explicit TInside(bool& flag) : f(flag) { f = true; }
        ~TInside() { f = false; }
    } inside(fInsideUpdate);
    SyncLayersRect();
    if (IEBitmapValid(false)) {
        TIEBitmap* b = fIEBitmap;
        if (b->Width() != fBitmapWidth || b->Height() != fBitmapHeight) {
            fBitmapWidth = b->Width();
            fBitmapHeight = b->Height();
        }
        if (fSelectionMask->Width() != b->Width() || fSelectionMask->Height() != b->Height()) {
            // A mask with a selection is resized to the new image size; an empty one is simply
            // allocated afresh.
            if (!fSelectionMask->IsEmpty())
                fSelectionMask->Resize(b->Width(), b->Height());
            else
                fSelectionMask->AllocateBits(b->Width(), b->Height(), 1);
        }
        // An alpha channel must match its image in size. If a 100 x 80 image becomes 50 x 80, its
        // 100 x 80 channel is replaced by a 50 x 80 one filled with 255, fully opaque, and the old
        // transparency is lost.
        if (TIEBitmap* a = b->AlphaChannelOpt(); a != nullptr && (a->Width() != b->Width() || a->Height() != b->Height())) {
            auto fresh = TIEBitmap::CreateAsAlphaChannel(b->Width(), b->Height(), b->Location());
            fresh->Fill(255.0);
            b->ReplaceAlphaChannel(std::move(fresh));
        }
    }
}

void TDirozIzView::ImageChange(std::int32_t /*ChangeSource*/) {
    fModified = true;
    // The handler runs before fImageSet is raised and before the listeners hear of the change.
    if (fOnImageChange) fOnImageChange(this);
    if (!fImageSet && fLayersCurrent == 0 && !fDestroying) fImageSet = true;
    CallBitmapChangeEvents(iectImageChange);
}

// ---- listeners ---------------------------------------------------------------------

void* TDirozIzView::AddListener(TListener l) {
    const std::uintptr_t id = ++fNextListener;
    fListeners.emplace(id, std::move(l));
    // The handle is a running number in pointer form, not an address, and must not be
    // dereferenced.
    return reinterpret_cast<void*>(id);
}

void* TDirozIzView::RegisterChangeListener(TChangeEvent Callback) {
    return AddListener({TListenerKind::lkAll, std::move(Callback), {}, {}});
}

void* TDirozIzView::RegisterBitmapChangeEvent(TIEIOViewHost::TBitmapChangeEvent Callback) {
    return AddListener({TListenerKind::lkIO, {}, std::move(Callback), {}});
}

void* TDirozIzView::RegisterBitmapChangeEvent(TIEProcViewHost::TBitmapChangeEvent Callback) {
    return AddListener({TListenerKind::lkProc, {}, {}, std::move(Callback)});
}

// An unknown or already removed handle erases nothing.
void TDirozIzView::RemoveBitmapChangeEvent(void* Handle) { fListeners.erase(reinterpret_cast<std::uintptr_t>(Handle)); }

// A listener may unregister itself or others while it is told: each is
// looked up again before it is called.
void TDirozIzView::CallBitmapChangeEvents(TIEChangeType Kind) {
    std::vector<std::uintptr_t> ids;
    // The ids are collected first because a callback may add or remove entries, which could
    // invalidate an iterator over the table. A listener added during the round is not called until
    // the next one.
    ids.reserve(fListeners.size());
    for (const auto& [id, l] : fListeners) ids.push_back(id);
    for (std::uintptr_t id : ids) {
        auto it = fListeners.find(id);
        if (it == fListeners.end()) continue;
        // The call may erase the entry: it runs on a copy.
        const TListener l = it->second;
        switch (l.Kind) {
            case TListenerKind::lkAll: l.All(Kind); break;
            case TListenerKind::lkIO:
                // The I/O object hears replacements and the end, never pixel changes.
                if (Kind == iectGeneral || Kind == iectDestroying) l.IO(Kind == iectDestroying);
                break;
            case TListenerKind::lkProc:
                if (Kind == iectGeneral) l.Proc(TIEProcViewChange::iectGeneral);
                else if (Kind == iectImageChange) l.Proc(TIEProcViewChange::iectImageChange);
                else if (Kind == iectDestroying) l.Proc(TIEProcViewChange::iectDestroying);
                break;
        }
    }
}

void TDirozIzView::FreeNotification(TDirozIzIO* io) {
    // Null and repeated registrations are ignored, so each object is told once. The pointers are
    // not owned: an I/O object that dies before the view must call RemoveFreeNotification(), or
    // the destructor would call into freed memory.
    if (io != nullptr && std::find(fFreeNotify.begin(), fFreeNotify.end(), io) == fFreeNotify.end())
        fFreeNotify.push_back(io);
}

void TDirozIzView::RemoveFreeNotification(TDirozIzIO* io) { std::erase(fFreeNotify, io); }

void TDirozIzView::DoImageLoaded(TDirozIzIO* /*Sender*/) {}

// ---- layers ------------------------------------------------------------------------

std::int32_t TDirozIzView::LayersCount() { return 1; }

void TDirozIzView::SetLayersCurrent(std::int32_t Layer) {
    // Only a return to layer 0 is handled; any other number, or already being on layer 0, changes
    // nothing and sends no notice.
    if (Layer != 0 || fLayersCurrent == 0) return;
    fLayersCurrent = 0;
    fIEBitmap = fPage.get();
    fIEBitmapValid = true;
    // Sent after fIEBitmap has been switched, so listeners that ask for the bitmap get the new
    // one.
    CallBitmapChangeEvents(iectGeneral);
    Update();
}

}  // namespace ie
