/*
 * Runs image edits on one current bitmap, which is the processor's own, one lent by the caller, a
 * wrapper around a platform bitmap, or the bitmap of an attached view. A typical edit checks the
 * pixel format, stores an undo copy if automatic undo is on, and lets a free function change the
 * pixels. It then calls Update, which tells the bitmap and the view, and DoFinishWork, which fires
 * the events. The format check also wraps the platform bitmap again, so it has to come before the
 * pixels are used.
 */
#include "image/proc/ieproc.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "image/buffer/ieexception.h"
#include "image/buffer/iegeometry.h"
#include "image/buffer/ietbitmap.h"
#include "image/proc/iecolordepth.h"
#include "image/proc/iequantizer.h"
#include "image/proc/ieresample.h"
#include "image/proc/iesharpen.h"
#include "image/proc/ieshadow.h"

namespace ie {

// ---- undo store -------------------------------------------------------------

void TIEUndoStore::Add(std::unique_ptr<TIEUndoObject> Obj, TIEUndoSource Source, std::int32_t Operation,
                       std::int32_t MViewIndex) {
    // The object and its description are added at the same position, and ClearAt and ClearAll
    // remove both together. One index must stay valid for both vectors, since InRange is the
    // single test used before reading either.
    fObjects.push_back(std::move(Obj));
    TIEUndoStoreInfo info;
    info.Source = Source;
    info.Operation = Operation;
    info.MViewIndex = MViewIndex;
    fInfos.push_back(std::move(info));
}

void TIEUndoStore::ClearAt(std::int32_t idx) {
    // A bad index is ignored. Removing an entry moves the later ones down by one, so indexes a
    // caller kept from before no longer fit.
    if (!InRange(idx)) return;
    fObjects.erase(fObjects.begin() + idx);
    fInfos.erase(fInfos.begin() + idx);
}

void TIEUndoStore::ClearAll() noexcept {
    fObjects.clear();
    fInfos.clear();
}

// The getters answer a bad index with a neutral value instead of raising: an empty caption here,
// ieuUnknown for the source, 0 for the operation and -1 for the view and layer indexes. The
// setters do nothing.
std::string TIEUndoStore::GetCaptions(std::int32_t idx) const { return InRange(idx) ? fInfos[idx].Caption : std::string(); }
void TIEUndoStore::SetCaptions(std::int32_t idx, const std::string& v) {
    if (InRange(idx)) fInfos[idx].Caption = v;
}
TIEUndoSource TIEUndoStore::GetUndoSources(std::int32_t idx) const { return InRange(idx) ? fInfos[idx].Source : ieuUnknown; }
std::int32_t TIEUndoStore::GetUndoOperations(std::int32_t idx) const { return InRange(idx) ? fInfos[idx].Operation : 0; }
void TIEUndoStore::SetUndoOperations(std::int32_t idx, std::int32_t v) {
    if (InRange(idx)) fInfos[idx].Operation = v;
}
std::int32_t TIEUndoStore::GetMViewIndexes(std::int32_t idx) const { return InRange(idx) ? fInfos[idx].MViewIndex : -1; }
void TIEUndoStore::SetMViewIndexes(std::int32_t idx, std::int32_t v) {
    if (InRange(idx)) fInfos[idx].MViewIndex = v;
}
std::int32_t TIEUndoStore::GetLayerIndexes(std::int32_t idx) const { return InRange(idx) ? fInfos[idx].LayerIndex : -1; }
void TIEUndoStore::SetLayerIndexes(std::int32_t idx, std::int32_t v) {
    if (InRange(idx)) fInfos[idx].LayerIndex = v;
}
// The store keeps ownership, so the pointer is valid only until its entry is cleared, which
// SaveUndo also does when the list is full.
TIEUndoObject* TIEUndoStore::GetUndoObjects(std::int32_t idx) const {
    return InRange(idx) ? fObjects[idx].get() : nullptr;
}

// ---- construction and attachment ----------------------------------------------

TDirozIzProc::TDirozIzProc(const void* Owner)
    : fAutoUndo(Owner != nullptr), fOwnBitmap(std::make_unique<TIEBitmap>()) {
    // The other methods work through fIEBitmap, which either borrows a bitmap or, as here, points
    // into fOwnBitmap. Code that replaces the owned bitmap has to set this pointer again.
    fIEBitmap = fOwnBitmap.get();
}

std::unique_ptr<TDirozIzProc> TDirozIzProc::CreateFromBitmap(TIEBitmap* Bitmap) {
    auto p = std::make_unique<TDirozIzProc>();
    p->SetAttachedIEBitmap(Bitmap);
    return p;
}

std::unique_ptr<TDirozIzProc> TDirozIzProc::CreateFromBitmap(TBitmap* Bitmap) {
    auto p = std::make_unique<TDirozIzProc>();
    // Attaching can change the caller's bitmap, because a device-dependent one is switched to 24
    // bits.
    p->SetAttachedBitmap(Bitmap);
    return p;
}

// The callback registered with the view holds a plain pointer to this object, so it has to be
// removed before the object goes away.
TDirozIzProc::~TDirozIzProc() { ForgetView(); }

void TDirozIzProc::ForgetView() noexcept {
    if (fView != nullptr && fViewBitmapChangeHandle != nullptr) fView->RemoveBitmapChangeEvent(fViewBitmapChangeHandle);
    fView = nullptr;
    fViewBitmapChangeHandle = nullptr;
}

void TDirozIzProc::SetAttachedDirozIz(TIEProcViewHost* View) {
    // The old view is unhooked first; otherwise its callback would go on changing the bitmap
    // pointers after another image has been attached.
    ForgetView();
    if (View == nullptr) {
        // Detaching leaves a new bitmap of the processor's own, so fIEBitmap is never null after
        // this branch.
        fOwnBitmap = std::make_unique<TIEBitmap>();
        fIEBitmap = fOwnBitmap.get();
        fBitmap = nullptr;
        return;
    }
    fView = View;
    fOwnBitmap.reset();
    fIEBitmap = View->IEBitmap();
    fBitmap = nullptr;
    // A view that offers only a platform bitmap is reached through an owned wrapper. A non-null
    // fBitmap marks this mode from here on: ViewBitmapChanged, ReEncapsulate and Update all test
    // it.
    if (fIEBitmap == nullptr && View->Bitmap() != nullptr) {
        fBitmap = View->Bitmap();
        fOwnBitmap = std::make_unique<TIEBitmap>();
        fIEBitmap = fOwnBitmap.get();
        fIEBitmap->EncapsulateTBitmap(fBitmap, true);
    }
    fViewBitmapChangeHandle = View->RegisterBitmapChangeEvent([this](TIEProcViewChange c) { ViewBitmapChanged(c); });
}

void TDirozIzProc::ViewBitmapChanged(TIEProcViewChange Change) {
    if (Change == TIEProcViewChange::iectDestroying) {
        // The view drops its callbacks itself.
        fView = nullptr;
        fViewBitmapChangeHandle = nullptr;
        return;
    }
    if (Change != TIEProcViewChange::iectGeneral || fView == nullptr) return;
    // The two ways of attaching are refreshed differently. A wrapped platform bitmap is fetched
    // and wrapped again, while a bitmap borrowed from the view only needs its pointer read again.
    if (fBitmap != nullptr) {
        fBitmap = fView->Bitmap();
        if (fOwnBitmap) fIEBitmap->EncapsulateTBitmap(fBitmap, true);
    } else if (!fOwnBitmap) {
        fIEBitmap = fView->IEBitmap();
        fBitmap = nullptr;
    }
}

void TDirozIzProc::SetAttachedIEBitmap(TIEBitmap* Bitmap) {
    // This has to be read before ForgetView clears fView. A null bitmap given while a view is
    // attached means only that the view is let go.
    const bool viewAttached = fView != nullptr;
    ForgetView();
    if (Bitmap == nullptr && viewAttached) return;
    fBitmap = nullptr;
    fOwnBitmap.reset();
    // The bitmap is borrowed, so the caller must keep it alive while it is attached. A null
    // pointer is possible here, and CheckActiveLayer raises on it later.
    fIEBitmap = Bitmap;
}

void TDirozIzProc::SetAttachedBitmap(TBitmap* Bitmap) {
    const bool viewAttached = fView != nullptr;
    ForgetView();
    if (Bitmap == nullptr && viewAttached) return;
    fBitmap = Bitmap;
    if (Bitmap != nullptr && Bitmap->PixelFormat() == pfDevice) Bitmap->SetPixelFormat(pf24bit);
    // An earlier SetAttachedIEBitmap leaves no owned bitmap, only a borrowed one. A new wrapper is
    // made in that case, so that the platform bitmap is not wrapped into a bitmap belonging to
    // someone else.
    if (!fOwnBitmap) {
        fOwnBitmap = std::make_unique<TIEBitmap>();
        fIEBitmap = fOwnBitmap.get();
    }
    fIEBitmap->EncapsulateTBitmap(Bitmap, true);
}

void TDirozIzProc::ReEncapsulate(bool FreePrevious) {
    // Picks up the platform bitmap as it is now, since its owner may have changed it after it was
    // wrapped. In the other modes fBitmap is null and nothing happens.
    if (fBitmap != nullptr && fIEBitmap != nullptr) fIEBitmap->EncapsulateTBitmap(fBitmap, FreePrevious);
}

// ---- accessors --------------------------------------------------------------

TColor TDirozIzProc::Background() const { return fView != nullptr ? fView->Background() : fBackground; }

void TDirozIzProc::SetBackground(TColor v) {
    if (fView != nullptr)
        fView->SetBackground(v);
    else
        fBackground = v;
}

bool TDirozIzProc::Selected() const {
    if (fView != nullptr) return fView->Selected();
    return fSelected && fSelectedRect.Right > 0 && fSelectedRect.Bottom > 0;
}

TRect TDirozIzProc::SelectedRect() const {
    // Starts from the whole image, which is also the answer when nothing is selected. The
    // processor's own selection is cut to the image: in one of 100 x 80, (-5, 10, 120, 60) becomes
    // (0, 10, 100, 60). A view's rectangle is returned as the view gives it.
    TRect r{0, 0, fIEBitmap != nullptr ? fIEBitmap->Width() : 0, fIEBitmap != nullptr ? fIEBitmap->Height() : 0};
    if (fView != nullptr) {
        if (fView->Selected()) r = fView->SelectionRect();
    } else if (fSelected) {
        r = {IEMax(fSelectedRect.Left, 0), IEMax(fSelectedRect.Top, 0), IEMin(fSelectedRect.Right, r.Right),
             IEMin(fSelectedRect.Bottom, r.Bottom)};
    }
    return r;
}

// ---- frame --------------------------------------------------------------------

void TDirozIzProc::CheckActiveLayer() {
    // Waiting comes first, because the view may still be getting its image ready and the tests
    // below would judge an unfinished state.
    if (fView != nullptr) fView->WaitForImageReady();
    if (fIEBitmap == nullptr || (fView != nullptr && !fView->IEBitmapValid(true)))
        throw EIEException("Active layer does not contain bitmap");
}

bool TDirozIzProc::CheckProcessingFormat(TIEPixelFormatSet AllowedFormats, bool CheckLayer) {
    if (fView != nullptr) fView->WaitForImageReady();
    // With CheckLayer set, a missing bitmap raises an exception; without it, the null test below
    // just returns false. SaveUndo uses the quiet form.
    if (CheckLayer) CheckActiveLayer();
    if (fIEBitmap == nullptr) return false;
    ReEncapsulate(false);
    return fIEBitmap->CheckFormat(AllowedFormats, fAutoConvertFormat);
}

void TDirozIzProc::CheckLegacyBitmap(TIEPixelFormat PixelFormat) {
    if (fView == nullptr || !fView->LegacyBitmap()) return;
    // Turns the view's legacy mode off for the listed formats and leaves it alone for others. Both
    // callers do this just before they assign an image in the new format.
    switch (PixelFormat) {
        case ie8p:
        case ie16g:
        case ie32f:
        case ieCMYK:
        case ie48RGB:
        case ieCIELab: fView->SetLegacyBitmap(false); break;
        default: break;
    }
}

bool TDirozIzProc::GetReSel(std::int32_t& x1, std::int32_t& y1, std::int32_t& x2, std::int32_t& y2) {
    ReEncapsulate(false);
    // The out values are filled in whether or not there is a selection, so callers can use them
    // without looking at the return value, as BeginImageProcessing does.
    x1 = y1 = 0;
    x2 = fIEBitmap != nullptr ? fIEBitmap->Width() : 0;
    y2 = fIEBitmap != nullptr ? fIEBitmap->Height() : 0;
    if (fView != nullptr) return fView->Selected();
    if (fSelected && fSelectedRect.Right > 0 && fSelectedRect.Bottom > 0) {
        x1 = IEMax(fSelectedRect.Left, 0);
        y1 = IEMax(fSelectedRect.Top, 0);
        x2 = IEMin(fSelectedRect.Right, x2);
        y2 = IEMin(fSelectedRect.Bottom, y2);
        return true;
    }
    return false;
}

bool TDirozIzProc::BeginImageProcessing(TIEPixelFormatSet AllowedFormats, std::int32_t& x1, std::int32_t& y1,
                                        std::int32_t& x2, std::int32_t& y2, const std::string& OpName,
                                        TIEBitmap*& ProcBitmap, std::int32_t OpID, bool ExtractROI) {
    (void)ExtractROI;  // without a selection mask the whole bitmap is processed in place
    CheckActiveLayer();
    // The undo copy is taken ahead of the format check because that check may convert the image
    // when automatic conversion is on. The copy therefore holds the image in the format it had
    // before.
    if (fAutoUndo) SaveUndo(OpName, ieuImage, true, OpID);
    if (!CheckProcessingFormat(AllowedFormats, true)) return false;
    GetReSel(x1, y1, x2, y2);
    // This is the live bitmap, not a copy: changes land in the image at once, and
    // EndImageProcessing only announces them. When the method returns false this is not set, so
    // the caller must stop there.
    ProcBitmap = fIEBitmap;
    return true;
}

void TDirozIzProc::EndImageProcessing(TIEBitmap* ProcBitmap) {
    (void)ProcBitmap;
    Update();
}

bool TDirozIzProc::BeginImageAnalysis(TIEPixelFormatSet AllowedFormats, std::int32_t& x1, std::int32_t& y1,
                                      std::int32_t& x2, std::int32_t& y2, TIEBitmap*& ProcBitmap) {
    // Analysis takes no undo copy and sends no update, but the format check may still convert the
    // image.
    if (!CheckProcessingFormat(AllowedFormats, true)) return false;
    GetReSel(x1, y1, x2, y2);
    ProcBitmap = fIEBitmap;
    return true;
}

void TDirozIzProc::EndImageAnalysis(TIEBitmap* ProcBitmap) { (void)ProcBitmap; }

void TDirozIzProc::Update() {
    if (fIEBitmap == nullptr) return;
    // A wrapped platform bitmap does not keep a separate alpha channel after an edit, so it is
    // removed before anyone is told about the change.
    if (fBitmap != nullptr) fIEBitmap->RemoveAlphaChannel(false, 0xFFFFFF);
    fIEBitmap->Changed();
    if (fView != nullptr) {
        fView->UpdateImageEdited();
        fView->ImageChange(1);
    }
}

void TDirozIzProc::DoFinishWork() {
    if (fOnProgress) fOnProgress(this, 100);
    if (fOnFinishWork) fOnFinishWork(this);
}

// ---- undo ---------------------------------------------------------------------

void TDirozIzProc::SaveUndo(const std::string& Caption, TIEUndoSource Source, bool ClearRedo, std::int32_t Operation) {
    // A limit of 0 switches undo off completely; even the fOnSaveUndo event at the end is not
    // sent.
    if (fUndoLimit == 0) return;
    if (Source == ieuImage) {
        if (!CheckProcessingFormat({}, false)) return;
        // An image less than two pixels wide or high is not stored, but the event below still
        // fires for it.
        if (fIEBitmap->Width() >= 2 && fIEBitmap->Height() >= 2) {
            auto obj = std::make_unique<TIEUndoObject>();
            obj->Bitmap = std::make_unique<TIEBitmap>();
            obj->Bitmap->SetMinFileSize(0);
            // The storage place is chosen before the pixels are copied, so that the copy is made
            // there directly.
            obj->Bitmap->SetLocation(fUndoLocation);
            obj->Bitmap->AssignEx(fIEBitmap, true);
            // Raising here stops the edit before it has touched the image, as the editing methods
            // save undo first.
            if (obj->Bitmap->IsEmpty()) throw EIEException("Cannot store the undo copy");
            while (fUndoList.Count() >= fUndoLimit && fUndoList.Count() > 0) fUndoList.ClearAt(0);
            // Room was made before adding, so the limit is not passed: with a limit of 3 and three
            // entries stored, the oldest is dropped and the count comes back to 3.
            fUndoList.Add(std::move(obj), Source, Operation, fMViewIndex);
            const std::int32_t last = fUndoList.Count() - 1;
            if (!Caption.empty()) fUndoList.SetCaptions(last, Caption);
            if (fView != nullptr) fUndoList.SetLayerIndexes(last, fView->LayersCurrent());
            // Redo steps belong to the state before this edit and would not fit the image that
            // comes out of it.
            if (ClearRedo) ClearAllRedo();
        }
    }
    // The other sources are streams of the view's selection, layers and
    // objects; nothing in this system saves them.
    if (fOnSaveUndo) fOnSaveUndo(this, Source);
}

// ---- resampling ---------------------------------------------------------------

void TDirozIzProc::Resample(std::int32_t NewWidth, std::int32_t NewHeight, TResampleFilter FilterType,
                            bool bMaintainAspectRatio) {
    if (!CheckProcessingFormat({}, true) || fIEBitmap->IsEmpty()) return;
    // Asking for the present size ends here, without an undo copy, an update or a finish event.
    if (NewWidth == fIEBitmap->Width() && NewHeight == fIEBitmap->Height()) return;
    // Both sides negative leave the size rule without a target: nothing to do.
    if (NewWidth < 0 && NewHeight < 0) return;
    // A size the rule refuses raises before the undo copy is taken.
    std::int32_t w = NewWidth, h = NewHeight;
    // The results in w and h are a trial and are not used further; ResampleTo works the size out
    // again from the caller's own numbers.
    IECalcResampleSize(w, h, fIEBitmap->Width(), fIEBitmap->Height(), bMaintainAspectRatio);
    if (fAutoUndo) SaveUndo(IEMsg(IEMsg_ResizeImage), ieuImage, true, kResampleOperation);
    TIEBitmap t;
    ResampleTo(t, NewWidth, NewHeight, FilterType, bMaintainAspectRatio);
    // The result's storage moves into the page instead of being copied.
    IESwitchImageInto(t, *fIEBitmap);
    Update();
    DoFinishWork();
}

void TDirozIzProc::Resample(double ScaleBy, TResampleFilter FilterType) {
    if (fIEBitmap == nullptr || fIEBitmap->IsEmpty() || ScaleBy == 0.0) return;
    if (!std::isfinite(ScaleBy)) throw EIEException("Scale factor is not a number");
    const double w = fIEBitmap->Width() * ScaleBy, h = fIEBitmap->Height() * ScaleBy;
    // Rounding goes to 64 bits so that the range can be tested before narrowing. An image of 1001
    // x 600 scaled by 0.25 becomes 250 x 150, while a width of 50000 scaled by 50000 is past the
    // 32-bit limit and raises.
    const std::int64_t rw = ieRound(w), rh = ieRound(h);
    if (rw > INT32_MAX || rh > INT32_MAX || rw < INT32_MIN || rh < INT32_MIN)
        throw EIEException("Resampled size too large");
    // Both sides are already scaled by the same factor, so the aspect ratio rule is not asked for.
    // A negative factor that gives two negative sides makes the call below return without doing
    // anything.
    Resample(static_cast<std::int32_t>(rw), static_cast<std::int32_t>(rh), FilterType, false);
}

void TDirozIzProc::ResampleTo(TIEBitmap& Target, std::int32_t TargetWidth, std::int32_t TargetHeight,
                              TResampleFilter FilterType, bool bMaintainAspectRatio) {
    if (!CheckProcessingFormat({}, true)) return;
    if (fIEBitmap->Width() == 0 || fIEBitmap->Height() == 0) return;
    // The size parameters are this method's own copies and the rule may rewrite them, so the
    // target has to be allocated after this call.
    IECalcResampleSize(TargetWidth, TargetHeight, fIEBitmap->Width(), fIEBitmap->Height(), bMaintainAspectRatio);
    if (!Target.Allocate(TargetWidth, TargetHeight, fIEBitmap->PixelFormat()))
        throw EIEException("Cannot allocate the resampled image");
    IEResampleBitmap(*fIEBitmap, Target, FilterType, fOnProgress, this);
    DoFinishWork();
}

// ---- turning and mirroring ------------------------------------------------------

void TDirozIzProc::Rotate(double Angle, TIEAntialiasMode AntiAliasMode, TColor BackgroundColor) {
    if (Angle == 0.0) return;
    if (!std::isfinite(Angle)) throw EIEException("Rotation angle is not a number");
    if (!CheckProcessingFormat({}, true)) return;
    if (fAutoUndo) {
        // Used for the caption only: whole turns are taken off, so 450 counts as 90 before the
        // sign helper runs, and the fraction is cut. The rotation itself gets the full Angle.
        const std::int64_t shown = ieTrunc(IENegateAngle(std::fmod(Angle, 360.0)));
        SaveUndo(IEMsg(IEMSG_ROTATE) + " " + std::to_string(shown) + "\u00B0", ieuImage, true, kRotateOperation);
    }
    // A value of -1 stands for the current background, which comes from the view if one is
    // attached and from fBackground otherwise.
    if (BackgroundColor == -1) BackgroundColor = Background();
    IERotateEx(*fIEBitmap, Angle, AntiAliasMode, BackgroundColor, fOnProgress, this);
    Update();
    DoFinishWork();
}

void TDirozIzProc::Flip(TFlipDir Dir) {
    if (!CheckProcessingFormat({}, true)) return;
    // With fdNone no undo entry is made, though Update and the finish event still run.
    if (fAutoUndo && Dir != fdNone)
        SaveUndo(IEMsg(Dir == fdHorizontal ? IEMsg_FlipHorizontal : IEMsg_FlipVertical), ieuImage, true,
                 kFlipOperation);
    IEFlipBitmap(*fIEBitmap, Dir);
    Update();
    DoFinishWork();
}

// ---- alpha channel ------------------------------------------------------------

void TDirozIzProc::AddSoftShadow(double radius, std::int32_t OffSetX, std::int32_t OffSetY, bool AdaptSize,
                                 TColor ShadowColor, std::int32_t Intensity, std::int32_t BGAlphaThreshold) {
    // Tested first, so that a bad radius neither converts the image nor leaves an undo entry.
    if (!std::isfinite(radius)) throw EIEException("Blur radius is not a number");
    if (!CheckProcessingFormat({}, true)) return;
    if (fAutoUndo) SaveUndo(IEMsg(IEMsg_AddSoftShadow), ieuImage, true, 0);
    IEAddSoftShadow(*fIEBitmap, radius, OffSetX, OffSetY, Intensity, AdaptSize, IEColorToRGB(ShadowColor),
                    BGAlphaThreshold, fOnProgress, this);
    Update();
    DoFinishWork();
}

void TDirozIzProc::SetTransparentColors(TRGB MinColor, TRGB MaxColor, std::int32_t Alpha) {
    std::int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    TIEBitmap* work = nullptr;
    if (!BeginImageProcessing({ie1g, ie24RGB, ie32RGB}, x1, y1, x2, y2, IEMsg(IEMSG_TRANSPARENTCOLOR), work, 0, true))
        return;
    IESetAlphaInColorRange(*work, x1, y1, x2, y2, MinColor, MaxColor, Alpha, fOnProgress, this);
    EndImageProcessing(work);
    DoFinishWork();
}

void TDirozIzProc::SetTransparentColors(TColor MinColor, TColor MaxColor, std::int32_t Alpha) {
    SetTransparentColors(IEColorToRGB(MinColor), IEColorToRGB(MaxColor), Alpha);
}

void TDirozIzProc::SetTransparentColors(TRGB Color, std::int32_t Tolerance, std::int32_t Alpha) {
    // Works in 64 bits so that an extreme tolerance cannot overflow, then clamps to a byte. With a
    // tolerance of 20, a channel of 250 gives the range 230..255 and one of 10 gives 0..30.
    const auto lo = [&](std::uint8_t c) { return static_cast<std::uint8_t>(std::clamp<std::int64_t>(std::int64_t{c} - Tolerance, 0, 255)); };
    const auto hi = [&](std::uint8_t c) { return static_cast<std::uint8_t>(std::clamp<std::int64_t>(std::int64_t{c} + Tolerance, 0, 255)); };
    SetTransparentColors(IEMakeRGB(lo(Color.r), lo(Color.g), lo(Color.b)), IEMakeRGB(hi(Color.r), hi(Color.g), hi(Color.b)),
                         Alpha);
}

// ---- colour depth -----------------------------------------------------------------

void TDirozIzProc::ReduceColors(std::int32_t NumColors, TIEDitherMethod DitherMethod, TRGB* OutPalette,
                                bool PaletteForm) {
    // Chooses one of three ways: 1 bit for fewer than three colours, error diffusion for up to 256
    // when no palette is asked for, and the quantiser for other counts up to its maximum. A larger
    // count changes nothing. Undo, the 24-bit source format and Update are left to the callers.
    if (NumColors < 3) {
        TProgressRec rec;
        IEMakeProgressRec(rec, this, fOnProgress, nullptr);
        if (DitherMethod == ieOrdered)
            IEConvertTo1BitOrdered(*fIEBitmap, &rec);
        else
            IEConvertTo1BitThresholdInPlace(*fIEBitmap, -1, &rec);
        // A 1-bit result has fixed colours, so two entries are written even if NumColors is 1; the
        // caller's array needs room for both.
        if (PaletteForm && OutPalette != nullptr) {
            OutPalette[0] = IEMakeRGB(0, 0, 0);
            OutPalette[1] = IEMakeRGB(255, 255, 255);
        }
    } else if (!PaletteForm && NumColors <= 256 && DitherMethod == ieDithering) {
        TIEBitmap result;
        IEErrorDiffusionToPalette(*fIEBitmap, result, NumColors);
        // An empty result means the diffusion produced nothing, and the image is left as it was.
        if (result.IsEmpty()) return;
        // An image held in a platform bitmap gets its result as 24 bits instead of in a palette
        // format. This comes before the legacy check, which has to see the final format.
        if (fIEBitmap->Location() == ieTBitmap) result.SetPixelFormat(ie24RGB);
        CheckLegacyBitmap(result.PixelFormat());
        fIEBitmap->AssignImage(&result);
    } else if (NumColors <= TIEQuantizer::MaxColors) {
        IEQuantizeToColors(*fIEBitmap, NumColors, OutPalette, fOnProgress, this);
    }
}

void TDirozIzProc::ConvertTo(std::int32_t NumColors, TIEDitherMethod DitherMethod) {
    if (!CheckProcessingFormat({ie24RGB}, true)) return;
    if (fAutoUndo) SaveUndo(IEMsg(IEMSG_ConvertToXColors) + " " + std::to_string(NumColors), ieuImage, true, 0);
    ReduceColors(NumColors, DitherMethod, nullptr, false);
    Update();
    DoFinishWork();
}

void TDirozIzProc::ConvertToPalette(std::int32_t NumColors, TRGB* OutPalette, TIEDitherMethod DitherMethod) {
    // Zero colours is refused here, since ReduceColors would treat it like any count below three
    // and make the image 1-bit.
    if (NumColors == 0) return;
    if (!CheckProcessingFormat({ie24RGB}, true)) return;
    if (fAutoUndo) SaveUndo(IEMsg(IEMsg_CONVERTTOPALETTE), ieuImage, true, 0);
    ReduceColors(NumColors, DitherMethod, OutPalette, true);
    Update();
    DoFinishWork();
}

void TDirozIzProc::ConvertToBWOrdered() {
    if (!CheckProcessingFormat({ie24RGB}, true)) return;
    if (fAutoUndo) SaveUndo(IEMsg(IEMsg_Monochrome), ieuImage, true, 0);
    TProgressRec rec;
    IEMakeProgressRec(rec, this, fOnProgress, nullptr);
    IEConvertTo1BitOrdered(*fIEBitmap, &rec);
    Update();
    DoFinishWork();
}

void TDirozIzProc::ConvertToBWThreshold(std::int32_t Threshold) {
    if (!CheckProcessingFormat({ie24RGB}, true)) return;
    if (fAutoUndo) SaveUndo(IEMsg(IEMsg_Monochrome), ieuImage, true, 0);
    TProgressRec rec;
    IEMakeProgressRec(rec, this, fOnProgress, nullptr);
    // Passes on the caller's own threshold, where ReduceColors gives the same helper a fixed -1.
    IEConvertTo1BitThresholdInPlace(*fIEBitmap, Threshold, &rec);
    Update();
    DoFinishWork();
}

bool TDirozIzProc::RunFormatConverter(TIEPixelFormat PixelFormat, std::uint32_t PaletteType,
                                      const std::vector<TRGB>* Palette, TIEDitherType DitherType,
                                      bool CheckParametersOnly) {
    if (!CheckProcessingFormat({ie1g, ie8p, ie8g, ie16g, ie24RGB, ieCMYK, ie48RGB}, true)) return false;
    // A call that only checks parameters changes nothing, so it takes no undo copy.
    if (fAutoUndo && !CheckParametersOnly) SaveUndo(IEMsg(IEMsg_CONVERTTO), ieuImage, true, 0);
    // The converter is a process-wide hook and is read once, so the null test and the call see the
    // same function. If none is installed the image stays as it is and the result is false.
    const TIEFormatConvertFunc convert = IEFormatConverter();
    bool done = false;
    if (convert != nullptr) {
        TIEFormatConversion options;
        options.PaletteType = PaletteType;
        options.DitherType = static_cast<std::uint32_t>(DitherType);
        options.Palette = Palette;
        options.CheckParametersOnly = CheckParametersOnly;
        options.OnProgress = fOnProgress;
        options.Sender = this;
        TIEBitmap result;
        done = convert(*fIEBitmap, result, PixelFormat, options);
        // The converter fills a separate bitmap, and the image is replaced only after a successful
        // real run that gave pixels.
        if (done && !CheckParametersOnly && !result.IsEmpty()) {
            CheckLegacyBitmap(PixelFormat);
            fIEBitmap->AssignImage(&result);
        }
    }
    Update();
    DoFinishWork();
    return done;
}

bool TDirozIzProc::ConvertTo(TIEPixelFormat PixelFormat, TIEPaletteType PaletteType, TIEDitherType DitherType,
                             bool CheckParametersOnly) {
    // Adding 1 keeps 0 free, because 0 is what the overload below passes when the caller brings a
    // palette. The first palette type, with value 0, therefore arrives as 1.
    return RunFormatConverter(PixelFormat, static_cast<std::uint32_t>(PaletteType) + 1, nullptr, DitherType,
                              CheckParametersOnly);
}

bool TDirozIzProc::ConvertTo(TIEPixelFormat PixelFormat, const std::vector<TRGB>& Palette, TIEDitherType DitherType,
                             bool CheckParametersOnly) {
    // The palette is handed over by address and not copied here.
    return RunFormatConverter(PixelFormat, 0, &Palette, DitherType, CheckParametersOnly);
}

// ---- sharpening -----------------------------------------------------------------------

void TDirozIzProc::Sharpen(std::int32_t Intensity, std::int32_t Neighbourhood) {
    std::int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    TIEBitmap* work = nullptr;
    // The rectangle comes back from this call and limits the sharpening to the processor's
    // selection, if there is one. On false, work is still null and must not be used.
    if (!BeginImageProcessing({ie24RGB, ie32RGB}, x1, y1, x2, y2, IEMsg(IEMSG_SHARPEN), work, 0, true)) return;
    IESharpenBitmap(*work, x1, y1, x2, y2, Intensity, Neighbourhood, fOnProgress, this);
    EndImageProcessing(work);
    DoFinishWork();
}

}  // namespace ie
