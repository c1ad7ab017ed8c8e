// The I/O object itself: creation, attachment to buffers and views, the
// parameter set in use, and the frame every operation shares.
#include "image/io/iedirozizio.h"

#include "image/buffer/iebitmap.h"
#include "image/buffer/ieexception.h"
#include "image/buffer/ietbitmap.h"
#include "image/io/ieviewhost.h"
#include "image/io/ioparams.h"

namespace ie {

// Keeps fIEBitmap pointing at the image in use while its source changes: an own buffer, a
// caller's, a wrapped platform bitmap or a view's. fIEBitmapCreated says whether this object must
// delete that buffer, so pointer and flag have to change together. Attaching a view registers a
// change callback and a removal notice, through which ViewBitmapChanged follows the view's image
// or falls back to an own empty buffer. Operations check their buffer with EnsureBitmap or
// MakeConsistentBitmap, report through MakeProgress and close with DoFinishWork.
TDirozIzIO::TDirozIzIO(void* Owner)
    : fOwner(Owner), fParams(std::make_unique<TIOParams>(this)), fIEBitmap(new TIEBitmap()), fIEBitmapCreated(true) {
    // Goes through the virtual DoProgress, so an override sees internal progress before the
    // caller's event does.
    fOnIntProgress = [this](void* Sender, std::int32_t Percent) { DoProgress(Sender, Percent); };
}

TDirozIzIO::~TDirozIzIO() {
    WaitThreads(false);
    // The callback captures this object, so it and the removal notice must be withdrawn while both
    // sides still exist.
    UnregisterViewCallback();
    if (fDirozIzView) fDirozIzView->RemoveFreeNotification(this);
    if (fIEBitmapCreated) delete fIEBitmap;
}

std::unique_ptr<TDirozIzIO> TDirozIzIO::CreateFromBitmap(TIEBitmap* Bitmap) {
    auto io = std::make_unique<TDirozIzIO>();
    io->SetAttachedIEBitmap(Bitmap);
    return io;
}

std::unique_ptr<TDirozIzIO> TDirozIzIO::CreateFromBitmap(TBitmap* Bitmap) {
    auto io = std::make_unique<TDirozIzIO>();
    // Unlike the overload above, this keeps the new object's own buffer and wraps the platform
    // bitmap in it.
    io->SetAttachedBitmap(Bitmap);
    return io;
}

// ---- attachment

void TDirozIzIO::SetIEBitmap(TIEBitmap* B) {
    fBitmap = nullptr;
    // Only an own buffer is freed. The new one stays the caller's, and a null B leaves no buffer
    // at all, which EnsureBitmap reports when no view is attached.
    if (fIEBitmapCreated) delete fIEBitmap;
    fIEBitmapCreated = false;
    fIEBitmap = B;
}

void TDirozIzIO::SetAttachedIEBitmap(TIEBitmap* B) {
    UnregisterViewCallback();
    if (B == nullptr && fDirozIzView != nullptr) return;
    SetIEBitmap(B);
    if (B != nullptr && fDirozIzView != nullptr) {
        fDirozIzView->RemoveFreeNotification(this);
        fDirozIzView = nullptr;
    }
}

void TDirozIzIO::SetBitmap(TBitmap* P) {
    // Swaps the platform bitmap only: the view, the ownership of fIEBitmap and the pixel format of
    // P are left alone, unlike in SetAttachedBitmap.
    fBitmap = P;
    if (fIEBitmap) fIEBitmap->EncapsulateTBitmap(P, true);
}

void TDirozIzIO::SetAttachedBitmap(TBitmap* P) {
    UnregisterViewCallback();
    if (P == nullptr && fDirozIzView != nullptr) return;
    fBitmap = P;
    if (P == nullptr) return;
    // This converts the caller's own bitmap, not a copy.
    if (P->PixelFormat() == pfDevice) P->SetPixelFormat(pf24bit);
    // The buffer can be null here after an earlier SetIEBitmap(nullptr).
    if (fIEBitmap == nullptr) {
        fIEBitmap = new TIEBitmap();
        fIEBitmapCreated = true;
    }
    fIEBitmap->EncapsulateTBitmap(P, true);
    if (fDirozIzView != nullptr) {
        fDirozIzView->RemoveFreeNotification(this);
        fDirozIzView = nullptr;
    }
}

void TDirozIzIO::SetAttachedDirozIz(TIEIOViewHost* V) {
    UnregisterViewCallback();
    // Attaching the same view again keeps its removal notice; its change callback was taken off
    // above and is registered anew below.
    if (fDirozIzView != nullptr && fDirozIzView != V) fDirozIzView->RemoveFreeNotification(this);
    fDirozIzView = V;
    if (V == nullptr) {
        // Detaching leaves a fresh empty buffer rather than a null pointer.
        if (fIEBitmapCreated) delete fIEBitmap;
        fIEBitmap = new TIEBitmap();
        fIEBitmapCreated = true;
        return;
    }
    if (fIEBitmapCreated) delete fIEBitmap;
    fIEBitmapCreated = false;
    fIEBitmap = V->IEBitmap();
    fBitmap = nullptr;
    // A view with only a platform bitmap gets an own buffer around it. If it has neither,
    // fIEBitmap stays null until a change callback brings one.
    if (fIEBitmap == nullptr && V->Bitmap() != nullptr) {
        fBitmap = V->Bitmap();
        fIEBitmap = new TIEBitmap();
        fIEBitmapCreated = true;
        fIEBitmap->EncapsulateTBitmap(fBitmap, true);
    }
    V->FreeNotification(this);
    fDirozIzViewBitmapChangeHandle =
        V->RegisterBitmapChangeEvent([this](bool destroying) { ViewBitmapChanged(destroying); });
}

void TDirozIzIO::UnregisterViewCallback() {
    // Needs the view pointer still in place, so callers run it before they change fDirozIzView.
    // The handle is nulled afterwards, which makes a second call harmless.
    if (fDirozIzView != nullptr && fDirozIzViewBitmapChangeHandle != nullptr)
        fDirozIzView->RemoveBitmapChangeEvent(fDirozIzViewBitmapChangeHandle);
    fDirozIzViewBitmapChangeHandle = nullptr;
}

// The view is going away: its image buffers go with it, so a buffer that
// was the view's is replaced by an own empty one rather than kept dangling.
void TDirozIzIO::ViewBitmapChanged(bool destroying) {
    TIEIOViewHost* view = fDirozIzView;
    if (view == nullptr) return;
    if (destroying) {
        fDirozIzViewBitmapChangeHandle = nullptr;
        fDirozIzView = nullptr;
        if (!fIEBitmapCreated) {
            fIEBitmap = new TIEBitmap();
            fIEBitmapCreated = true;
            fBitmap = nullptr;
        }
        return;
    }
    // fBitmap tells what is being followed: when set, the view's platform bitmap is fetched and
    // wrapped again; when null, a buffer that is not our own is simply pointed at the view's
    // current one.
    if (fBitmap != nullptr) {
        fBitmap = view->Bitmap();
        if (fIEBitmapCreated && fBitmap != nullptr) fIEBitmap->EncapsulateTBitmap(fBitmap, true);
    } else if (!fIEBitmapCreated) {
        fIEBitmap = view->IEBitmap();
        fBitmap = nullptr;
    }
}

void TDirozIzIO::Notification(const TIEIOViewHost* Component, TOperation Operation) {
    if (Operation != opRemove || Component == nullptr || Component != fDirozIzView) return;
    // Must come first, since ViewBitmapChanged(true) clears the view pointer that unregistering
    // needs.
    UnregisterViewCallback();
    ViewBitmapChanged(true);
}

// ---- parameters

TIOParams& TDirozIzIO::Params() const {
    // Chosen on each call, so a reference kept across a change of buffer may name a set no longer
    // in use.
    if (fIEBitmap != nullptr && fIEBitmap->ParamsEnabled()) return *fIEBitmap->Params();
    return *fParams;
}

void TDirozIzIO::AssignParams(const TDirozIzIO& Source) {
    // Two I/O objects on one buffer can share a single set, which must not be assigned to itself.
    if (&Source.Params() != &Params()) Params().Assign(Source.Params());
}

void TDirozIzIO::AssignParams(const TIOParams& Source) {
    if (&Source != &Params()) Params().Assign(Source);
}

bool TDirozIzIO::NativePixelFormat() const { return Params().NativePixelFormat(); }
void TDirozIzIO::SetNativePixelFormat(bool v) { Params().SetNativePixelFormat(v); }

// ---- properties

TColor TDirozIzIO::Background() const { return fDirozIzView ? fDirozIzView->Background() : fBackground; }

void TDirozIzIO::SetBackground(TColor v) {
    // With a view attached fBackground is not touched, and the call has no effect unless
    // fChangeBackground is set and the view is no thumbnail view.
    if (fDirozIzView == nullptr)
        fBackground = v;
    else if (fChangeBackground && !fDirozIzView->IsThumbnailMultiView())
        fDirozIzView->SetBackground(v);
}

void TDirozIzIO::WaitThreads(bool AbortAll) {
    if (AbortAll) SetAborting(true);
}

std::string TDirozIzIO::DirozIzVersion() const { return "3.84"; }

void TDirozIzIO::Update() {
    if (fBitmap != nullptr && fIEBitmap != nullptr) fIEBitmap->RemoveAlphaChannel(false, 0xFFFFFF);
    if (fDirozIzView != nullptr) {
        // UpdateFromIO is kept to the view's own thread, while ImageChange is called from
        // whichever thread runs this.
        if (fDirozIzView->IsOwnThread()) fDirozIzView->UpdateFromIO();
        fDirozIzView->ImageChange(0);
    }
    // A platform bitmap has no modified flag of its own to set.
}

// ---- the frame

void TDirozIzIO::EnsureBitmap() {
    bool ok;
    if (TIEIOViewHost* view = fDirozIzView) {
        if (view->AsyncLoading() && !IsInsideAsyncThread()) view->WaitForImageReady();
        // One retry: without a valid bitmap the view is switched to layer 0 and asked again, so
        // this check can change the current layer.
        if (!view->IEBitmapValid(0)) view->SetLayersCurrent(0);
        ok = view->IEBitmapValid(0);
    } else {
        ok = fIEBitmap != nullptr;
    }
    if (!ok) throw EIEException("Active layer does not contain bitmap");
}

bool TDirozIzIO::MakeConsistentBitmap(TIEPixelFormatSet AllowedFormats) {
    EnsureBitmap();
    // Still needed after EnsureBitmap, which with a view attached asks the view and not this
    // pointer.
    if (fIEBitmap == nullptr) return false;
    if (fBitmap != nullptr) fIEBitmap->EncapsulateTBitmap(fBitmap, false);
    return fIEBitmap->CheckFormat(AllowedFormats, true);
}

void TDirozIzIO::ResetModified(bool Force) {
    if (fIEBitmap != nullptr) fIEBitmap->SetModified(false);
    // With three layers and Force false, only the buffer's flag is cleared and the view's stays as
    // it was.
    if (fDirozIzView != nullptr && (Force || fDirozIzView->LayersCount() == 1)) fDirozIzView->SetModified(false);
}

void TDirozIzIO::NotifyImageLoaded() {
    if (fDirozIzView == nullptr || !fDirozIzView->HasParent()) return;
    fDirozIzView->DoImageLoaded(this);
}

void TDirozIzIO::DoProgress(void* Sender, std::int32_t Percent) {
    if (fOnProgress) fOnProgress(Sender, Percent);
}

void TDirozIzIO::DoFinishWork() {
    // Also sent after failures, as ReadParamsCore does before returning false, so 100 means ended
    // and not succeeded.
    fOnIntProgress(this, 100);
    if (fOnFinishWork) fOnFinishWork(this);
}

TProgressRec TDirozIzIO::MakeProgress() {
    TProgressRec rec;
    // The record is given the address of fAborting, so it must not outlive this object;
    // SetAborting called from a progress handler changes that same flag.
    IEMakeProgressRec(rec, this, fOnIntProgress, &fAborting);
    return rec;
}

}  // namespace ie
