// The view's layer list: adding and inserting, the current and selected
// layers, removing and clearing, the extent of the layers and alignment.
#include <algorithm>
#include <limits>
#include <string>

#include "image/buffer/iebitmap.h"
#include "image/buffer/ieexception.h"
#include "image/buffer/ienumerics.h"
#include "image/layers/iedirozizview.h"
#include "image/layers/ieimagelayer.h"
#include "image/layers/ieviewlimits.h"
#include "image/proc/ieproc.h"

namespace ie {

// ---- reading ------------------------------------------------------------------------

std::int32_t TDirozIzView::LayersCount() { return static_cast<std::int32_t>(fLayers.size()); }

// Throws for an index outside 0 to count - 1, so callers that ask for layer 0 without checking,
// such as LayersRect and LayersAlign, need a list that is not empty. The list keeps ownership; the
// pointer is good only until that layer is erased.
TIELayer* TDirozIzView::GetLayer(std::int32_t idx) {
    if (idx < 0 || idx >= LayersCount())
        throw EIEException("List index out of bounds (" + std::to_string(idx) + ")");
    return fLayers[static_cast<std::size_t>(idx)].get();
}

// Compares addresses, not contents, and gives -1 for a layer that is not in this view.
// LayersArrange relies on it to find the current layer again after the indices have shifted.
std::int32_t TDirozIzView::LayerIndexOf(const TIELayer* Layer) {
    for (std::size_t i = 0; i < fLayers.size(); ++i)
        if (fLayers[i].get() == Layer) return static_cast<std::int32_t>(i);
    return -1;
}

// Any index is accepted, negative or past the end, and gives false. Callers use this to probe a
// neighbour without a range check of their own.
bool TDirozIzView::IsImageLayer(std::int32_t idx) const {
    return idx >= 0 && idx < static_cast<std::int32_t>(fLayers.size()) &&
           fLayers[static_cast<std::size_t>(idx)]->Kind() == ielkImage;
}

// Tolerates any index like IsImageLayer. LayersRemoveEx asks about g + 1 even when g is the last
// layer.
bool TDirozIzView::IsMaskLayer(std::int32_t idx) const {
    return idx >= 0 && idx < static_cast<std::int32_t>(fLayers.size()) &&
           fLayers[static_cast<std::size_t>(idx)]->IsMask();
}

// Null means either that the index is out of range or that the layer is not an image; the two
// cases cannot be told apart here.
TIEBitmap* TDirozIzView::LayerBitmap(std::int32_t idx) {
    return IsImageLayer(idx) ? fLayers[static_cast<std::size_t>(idx)]->Bitmap() : nullptr;
}

// Tries the current layer if it is selected, then the lowest selected index, then the current
// layer even though it is not selected. Null comes back for an empty list, or when nothing is
// selected and there is no valid current layer.
TIELayer* TDirozIzView::FirstSelectedLayer() {
    if (fLayers.empty()) return nullptr;
    const bool hasCurrent = fLayersCurrent >= 0 && fLayersCurrent < LayersCount();
    if (hasCurrent && CurrentLayer()->Selected()) return CurrentLayer();
    for (auto& l : fLayers)
        if (l->Selected()) return l.get();
    return hasCurrent ? CurrentLayer() : nullptr;
}

std::int32_t TDirozIzView::LayersSelCount(bool bCountBackgroundLayer) {
    // With multiple selection the selected flags are counted, and leaving out the background just
    // means starting at index 1.
    if (AllowMultiSelect()) {
        std::int32_t n = 0;
        for (std::size_t i = bCountBackgroundLayer ? 0 : 1; i < fLayers.size(); ++i)
            if (fLayers[i]->SelectedFlag()) ++n;
        return n;
    }
    // With single selection the current layer is the selection, so the result is 0 or 1. A current
    // index of 0 counts only if the caller wants the background included.
    if (bCountBackgroundLayer && fLayersCurrent >= 0) return 1;
    return fLayersCurrent > 0 ? 1 : 0;
}

// Rotation is not taken into account, and the maxima start at 0, so a
// union lying wholly left of or above the origin has no width or height.
TIERectangle64 TDirozIzView::LayersRect(bool SelOnly, bool ExcludeLayer0) {
    // The largest 64-bit value marks a minimum that no layer has set yet; it is tested again at
    // the end to tell an empty union from a real one.
    constexpr std::int64_t kNone = std::numeric_limits<std::int64_t>::max();
    std::int64_t minX = kNone, minY = kNone, maxX = 0, maxY = 0;
    // Layer 0 is read even when it is excluded, because its rectangle is also the cropping frame
    // for the others. On an empty list this call throws.
    TIELayer* l0 = GetLayer(0);
    const std::int64_t l0x1 = l0->PosX(), l0y1 = l0->PosY();
    const std::int64_t l0x2 = l0x1 + l0->Width(), l0y2 = l0y1 + l0->Height();
    if (!ExcludeLayer0 && !(SelOnly && !l0->Selected())) {
        minX = l0x1;
        minY = l0y1;
        maxX = l0x2;
        maxY = l0y2;
    }
    for (std::size_t i = 1; i < fLayers.size(); ++i) {
        TIELayer* l = fLayers[i].get();
        if (SelOnly && !l->Selected()) continue;
        std::int64_t x1 = l->PosX(), y1 = l->PosY();
        std::int64_t x2 = x1 + l->Width(), y2 = y1 + l->Height();
        // A cropped layer counts only for its part over layer 0. With layer 0 spanning 0 to 100, a
        // layer at 80 that is 50 wide contributes 80 to 100, not 80 to 130.
        if (fLayersCropped || l->Cropped()) {
            x1 = std::max(x1, l0x1);
            y1 = std::max(y1, l0y1);
            x2 = std::min(x2, l0x2);
            y2 = std::min(y2, l0y2);
        }
        minX = std::min(minX, x1);
        minY = std::min(minY, y1);
        maxX = std::max(maxX, x2);
        maxY = std::max(maxY, y2);
    }
    TIERectangle64 r;
    // If no layer took part, r keeps its initial values. Otherwise the size is the span of the
    // union: layers covering 10 to 60 and 40 to 120 give x = 10 and width = 110.
    if (minX != kNone) {
        r.x = minX;
        if (maxX > 0) r.width = maxX - minX;
    }
    if (minY != kNone) {
        r.y = minY;
        if (maxY > 0) r.height = maxY - minY;
    }
    return r;
}

// ---- adding ---------------------------------------------------------------------------

bool TDirozIzView::AutoUndoByCode() {
    // Both switches must be on: the layer option and the processor's own AutoUndo. The
    // LayersInsert overloads pass the result on as DoSaveUndo, and LayersAlign tests it directly.
    return fLayerOptions.contains(loAutoUndoChangesByCode) && Proc().AutoUndo();
}

// Does the insertion for the whole LayersInsert and LayersAdd family and returns the index really
// used, which can differ from Position. It raises neither the new layer event nor ImageChange; the
// LayersInsert overloads add these through TInsertClose.
std::int32_t TDirozIzView::LayersInsertEx(std::int32_t Position, TIELayerKind Kind, std::int32_t PosX,
                                          std::int32_t PosY, std::int32_t Width, std::int32_t Height,
                                          TIEBitmap* SrcBitmap, bool DoCopyBitmap, bool DoSaveUndo,
                                          bool AssignDefaults, bool SelLayer) {
    (void)AssignDefaults;  // no layer defaults are ever recorded
    // Checked before anything else, so a rejected kind leaves the list, the current layer and the
    // undo state untouched.
    if (static_cast<std::uint8_t>(Kind) > static_cast<std::uint8_t>(ielkAngle))
        throw EIEException("Layer insertion error - Invalid Type: " + std::to_string(static_cast<int>(Kind)));
    // Has to come before the undo is saved and before the list shifts, while fLayersCurrent still
    // names the layer that was being worked on.
    SyncCurrentLayerBitmap();
    if (DoSaveUndo) Proc().SaveUndo("New layer", ieuLayer, true, 0);
    const std::int32_t count = LayersCount();
    // Out of range positions are accepted: with three layers, 9 becomes 3 and appends, while -5
    // becomes 0. If the slot then holds a mask, the index drops by one, so asking for 2 where
    // layer 2 is a mask gives 1, and the masked layer and its mask move up together.
    std::int32_t r = std::clamp(Position, 0, count);
    // A new layer never separates a mask from the layer it masks.
    if (r < count && IsMaskLayer(r)) r = std::max(r - 1, 0);
    // Only image layers can be the background.
    if (r == 0 && Kind != ielkImage) r = 1;

    std::unique_ptr<TIELayer> layer;
    if (Kind == ielkImage && SrcBitmap != nullptr) {
        if (DoCopyBitmap) {
            auto copy = std::make_unique<TIEBitmap>();
            copy->Assign(static_cast<TIEBaseBitmap*>(SrcBitmap));
            layer = std::make_unique<TIEImageLayer>(this, std::move(copy));
        } else {
            // Without a copy the layer takes over the caller's bitmap, so the caller must not free
            // it afterwards. The overload that allocates a bitmap gives up its own pointer for
            // this reason.
            layer = std::make_unique<TIEImageLayer>(this, SrcBitmap, true);
        }
    } else if (Kind == ielkImage) {
        // Both sizes must be positive to be used here. With Width 200 and Height 0 the bitmap is
        // sized from the current one, or from the current image size if there is no valid bitmap,
        // and only the width is then set to 200 further down.
        if (Width > 0 && Height > 0) {
            IECheckLayerBitmapSize(Width, Height, ie24RGB);
            layer = std::make_unique<TIEImageLayer>(this, Width, Height);
        } else if (IEBitmapValid(false)) {
            IECheckLayerBitmapSize(fIEBitmap->Width(), fIEBitmap->Height(), fIEBitmap->PixelFormat());
            layer = std::make_unique<TIEImageLayer>(this, fIEBitmap, false);
        } else {
            IECheckLayerBitmapSize(CurrentImageWidth(), CurrentImageHeight(), ie24RGB);
            layer = std::make_unique<TIEImageLayer>(this, CurrentImageWidth(), CurrentImageHeight());
        }
        // The layer starts opaque in the background colour.
        FillBackground(*layer->Bitmap());
        layer->Bitmap()->RemoveAlphaChannel(false);
    } else {
        layer = IECreateLayer(this, Kind);
    }
    Adopt(*layer);
    // The plain pointer is taken now because the unique_ptr is empty once it has been moved into
    // the list.
    TIELayer* l = layer.get();
    fLayers.insert(fLayers.begin() + r, std::move(layer));
    // The current layer keeps its identity when the new one goes below it.
    if (fLayersCurrent >= r) ++fLayersCurrent;

    if (Width > 0) l->SetWidth(Width);
    if (Height > 0) l->SetHeight(Height);
    // A -1 in either coordinate asks for automatic placement of both: PosX 30 with PosY -1 ignores
    // the 30.
    if (PosX == -1 || PosY == -1) {
        // Placed in steps of 40 while the client area leaves room; a view
        // without a window (50 x 50) leaves every layer at 0, 0.
        const std::int64_t cw = ClientWidth() * 100 / static_cast<std::int64_t>(ZoomX());
        // Dividing by the zoom percentage turns client pixels into layer units: a client height of
        // 600 at zoom 200 leaves room for 300.
        const std::int64_t ch = ClientHeight() * 100 / static_cast<std::int64_t>(ZoomY());
        if (cw > std::int64_t{l->Width()} + 90 && ch > std::int64_t{l->Height()} + 90) {
            // The offset is kept between calls so that new layers cascade. With cw = 400, a layer
            // 200 wide and ample height, the offsets run 40, 80, 120; the next, 160, would need
            // 200 + 160 + 50 = 410, so it starts again at 40.
            fNextLayerPosition += 40;
            if (std::int64_t{l->Width()} + fNextLayerPosition + 50 > cw ||
                std::int64_t{l->Height()} + fNextLayerPosition + 50 > ch)
                fNextLayerPosition = 40;
            l->SetPosX(fNextLayerPosition);
            l->SetPosY(fNextLayerPosition);
        }
    } else {
        l->SetPosX(PosX);
        l->SetPosY(PosY);
    }
    // If the new layer is not to be selected, the former current layer is made current again, at
    // its already shifted index.
    const std::int32_t make = SelLayer ? r : fLayersCurrent;
    // Without this reset SetLayersCurrentEx could find the index already current and skip setting
    // up the bitmap fields. It also keeps that method from syncing a second time.
    fLayersCurrent = -1;
    SetLayersCurrentEx(make, false, true, true);
    return r;
}

// Appending leaves the existing indices as they are. As with LayersInsertEx, the new layer event
// and ImageChange are left to the caller.
std::int32_t TDirozIzView::LayersAddEx(TIELayerKind Kind, std::int32_t PosX, std::int32_t PosY, std::int32_t Width,
                                       std::int32_t Height, TIEBitmap* SrcBitmap, bool DoCopyBitmap, bool DoSaveUndo,
                                       bool AssignDefaults, bool SelLayer) {
    return LayersInsertEx(LayersCount(), Kind, PosX, PosY, Width, Height, SrcBitmap, DoCopyBitmap, DoSaveUndo,
                          AssignDefaults, SelLayer);
}

namespace {

// The common close of every LayersInsert overload.
struct TInsertClose {
    // The members refer to the view and its handler, so the object is meant to be built and called
    // in one expression, not stored.
    TDirozIzView& v;
    std::int32_t Position;
    const TDirozIzView::TNewLayerEvent& OnNewLayer;
    // Runs only after LayersInsertEx has returned, because the kind is read from the current
    // layer; each caller passes SelLayer as true for that. The event comes before ImageChange.
    void operator()() const {
        if (OnNewLayer) OnNewLayer(&v, Position, v.CurrentLayer()->Kind());
        v.ImageChange(3);
    }
};

}  // namespace

std::int32_t TDirozIzView::LayersInsert(std::int32_t Position, TIELayerKind Kind, std::int32_t PosX,
                                        std::int32_t PosY, std::int32_t Width, std::int32_t Height) {
    const std::int32_t r =
        LayersInsertEx(Position, Kind, PosX, PosY, Width, Height, nullptr, false, AutoUndoByCode(), true, true);
    TInsertClose{*this, Position, fOnNewLayer}();
    return r;
}

std::int32_t TDirozIzView::LayersInsert(std::int32_t Position, TIELayerKind Kind, const TRect& Rect) {
    // Subtracting in 64 bits avoids overflow: from -2000000000 to 2000000000 is 4000000000, too
    // large for 32 bits. An inverted rectangle gives negative sizes, which LayersInsertEx treats
    // as not given.
    const std::int64_t w = std::int64_t{Rect.Right} - Rect.Left, h = std::int64_t{Rect.Bottom} - Rect.Top;
    return LayersInsert(Position, Kind, Rect.Left, Rect.Top, ieClamp32(w), ieClamp32(h));
}

std::int32_t TDirozIzView::LayersInsert(std::int32_t Position, std::int32_t Width, std::int32_t Height,
                                        TIEPixelFormat PixelFormat, std::int32_t PosX, std::int32_t PosY) {
    // Sizes below 1 are raised to 1, so this overload makes a bitmap even for zero or negative
    // input.
    const std::int32_t w = std::max(Width, 1), h = std::max(Height, 1);
    IECheckLayerBitmapSize(w, h, PixelFormat);
    auto b = std::make_unique<TIEBitmap>();
    // A failed allocation throws before the list or the undo state has been touched.
    if (!b->Allocate(w, h, PixelFormat)) throw EIEException("Cannot allocate the layer bitmap");
    const std::int32_t r =
        LayersInsertEx(Position, ielkImage, PosX, PosY, 0, 0, b.get(), false, AutoUndoByCode(), true, true);
    (void)b.release();  // the layer owns it now
    TInsertClose{*this, Position, fOnNewLayer}();
    return r;
}

// With DoCopy false the view takes ownership of Bitmap. A null Bitmap is not an error:
// LayersInsertEx then builds a layer from the current bitmap or image size.
std::int32_t TDirozIzView::LayersInsert(std::int32_t Position, TIEBitmap* Bitmap, bool DoCopy) {
    const std::int32_t r =
        LayersInsertEx(Position, ielkImage, -1, -1, 0, 0, Bitmap, DoCopy, AutoUndoByCode(), true, true);
    TInsertClose{*this, Position, fOnNewLayer}();
    return r;
}

std::int32_t TDirozIzView::LayersInsert(std::int32_t Position, TIELayer* Layer, std::int32_t PosX,
                                        std::int32_t PosY, std::int32_t Width, std::int32_t Height) {
    if (Layer == nullptr) throw EIEException("No layer to copy");
    // Inserts a 1 x 1 placeholder of the same kind, which Assign then fills from the source.
    // Position 0, 0 is passed because -1 would start automatic placement and advance its running
    // offset.
    const std::int32_t r =
        LayersInsertEx(Position, Layer->Kind(), 0, 0, 1, 1, nullptr, false, AutoUndoByCode(), true, true);
    TIELayer* l = GetLayer(r);
    l->Assign(Layer);
    // These overrides must follow Assign, which would otherwise overwrite them. A negative
    // coordinate keeps the copied one while 0 is a real position; sizes need to be above 0 to
    // count.
    if (PosX >= 0) l->SetPosX(PosX);
    if (PosY >= 0) l->SetPosY(PosY);
    if (Width > 0) l->SetWidth(Width);
    if (Height > 0) l->SetHeight(Height);
    TInsertClose{*this, Position, fOnNewLayer}();
    return r;
}

// The LayersAdd overloads go through LayersInsert, so unlike LayersAddEx they raise the new layer
// event and ImageChange.
std::int32_t TDirozIzView::LayersAdd(TIELayerKind Kind, std::int32_t PosX, std::int32_t PosY, std::int32_t Width,
                                     std::int32_t Height) {
    return LayersInsert(LayersCount(), Kind, PosX, PosY, Width, Height);
}

std::int32_t TDirozIzView::LayersAdd(TIELayerKind Kind, const TRect& Rect) {
    return LayersInsert(LayersCount(), Kind, Rect);
}

std::int32_t TDirozIzView::LayersAdd(std::int32_t Width, std::int32_t Height, TIEPixelFormat PixelFormat,
                                     std::int32_t PosX, std::int32_t PosY) {
    return LayersInsert(LayersCount(), Width, Height, PixelFormat, PosX, PosY);
}

std::int32_t TDirozIzView::LayersAdd(TIEBitmap* Bitmap, bool DoCopy) {
    return LayersInsert(LayersCount(), Bitmap, DoCopy);
}

std::int32_t TDirozIzView::LayersAdd(TIELayer* Layer, std::int32_t PosX, std::int32_t PosY, std::int32_t Width,
                                     std::int32_t Height) {
    return LayersInsert(LayersCount(), Layer, PosX, PosY, Width, Height);
}

// ---- current and selected ----------------------------------------------------------------

void TDirozIzView::SetLayersCurrent(std::int32_t Layer) { SetLayersCurrentEx(Layer, false, false, true); }

// Works in three steps: drop the other selections, switch the current layer, then select it with
// its group and mask. An index out of range skips the last two, so -1 with DeselectOthers just
// clears a multiple selection. Returns whether anything changed.
bool TDirozIzView::SetLayersCurrentEx(std::int32_t idx, bool UserAction, bool DeselectOthers, bool DoUpdate) {
    bool changed = false;
    const std::int32_t count = LayersCount();
    if (DeselectOthers && AllowMultiSelect()) {
        for (std::int32_t i = 0; i < count; ++i) {
            TIELayer* l = fLayers[static_cast<std::size_t>(i)].get();
            if (i == idx || !l->SelectedFlag()) continue;
            l->SetSelectedFlag(false);
            if (UserAction) DoLayerNotify(i, ielDeselected);
            changed = true;
        }
    }
    if (idx >= 0 && idx < count && idx != fLayersCurrent) {
        // The outgoing layer is synced while fLayersCurrent still points to it; after the next
        // line it could no longer be found.
        if (fLayersCurrent >= 0 && fLayersCurrent < count) SyncCurrentLayerBitmap();
        fLayersCurrent = idx;
        // Under the selection constraint, a layer that cannot be selected passes the choice down
        // to the next lower one: from 3, with 3 and 2 not selectable, layer 1 becomes current. The
        // walk ends at 0 whatever that layer allows. Since idx itself moves, the selection step
        // below acts on the layer reached.
        while (!fLayers[static_cast<std::size_t>(idx)]->Selectable() && idx > 0 && fLayersSelectConstrains)
            fLayersCurrent = --idx;
        // A current layer that is not an image still leaves fIEBitmap pointing at layer 0's
        // bitmap; fIEBitmapValid is what tells the two situations apart.
        fIEBitmapValid = IsImageLayer(idx);
        fIEBitmap = fIEBitmapValid ? LayerBitmap(idx) : LayerBitmap(0);
        fBitmap = fIEBitmap != nullptr && fIEBitmap->EncapsulatedFromTBitmap() ? fIEBitmap->VclBitmap() : nullptr;
        CallBitmapChangeEvents(iectGeneral);
        changed = true;
    }
    // Stands apart from the switch above because a layer can already be current and yet not be
    // selected.
    if (AllowMultiSelect() && idx >= 0 && idx < count && !fLayers[static_cast<std::size_t>(idx)]->SelectedFlag()) {
        TIELayer* l = fLayers[static_cast<std::size_t>(idx)].get();
        l->SetSelectedFlag(true);
        LayersSelectByGroupIndex(l->GroupIndex(), true, UserAction);
        LayersSelectMaskOfLayer(idx, true, UserAction);
        changed = true;
    }
    if (DoUpdate && changed) Update();
    // The group and mask helpers raise this event themselves, so a handler can be called several
    // times for one change and should cope with that.
    if (changed) DoLayerSelectionChange();
    return changed;
}

void TDirozIzView::LayersSelectByGroupIndex(std::int32_t GroupIndex, bool bSelect, bool bUserAction) {
    // Group 0 means no group; without this test, selecting one ungrouped layer would select all
    // the ungrouped ones.
    if (GroupIndex == 0) return;
    for (std::int32_t i = 0; i < LayersCount(); ++i) {
        TIELayer* l = fLayers[static_cast<std::size_t>(i)].get();
        if (l->GroupIndex() != GroupIndex) continue;
        l->SetSelectedFlag(bSelect);
        LayersSelectMaskOfLayer(i, bSelect, bUserAction);
        if (bUserAction) DoLayerNotify(i, bSelect ? ielSelected : ielDeselected);
    }
    DoLayerSelectionChange();
}

void TDirozIzView::LayersSelectMaskOfLayer(std::int32_t LayerIndex, bool bSelect, bool bUserAction) {
    if (!fLayerOptions.contains(loAutoSelectMask)) return;
    // A mask sits directly above the layer it masks. For the top layer the index runs past the
    // end, which IsMaskLayer answers with false.
    const std::int32_t m = LayerIndex + 1;
    // The flag is compared first so that a mask already in the wanted state is not reported to the
    // user again.
    if (IsMaskLayer(m) && fLayers[static_cast<std::size_t>(m)]->SelectedFlag() != bSelect) {
        fLayers[static_cast<std::size_t>(m)]->SetSelectedFlag(bSelect);
        if (bUserAction) DoLayerNotify(m, bSelect ? ielSelected : ielDeselected);
    }
    DoLayerSelectionChange();
}

void TDirozIzView::LayerSelectionChange(TIELayer* /*Sender*/) { DoLayerSelectionChange(); }

void TDirozIzView::DoLayerSelectionChange() {
    if (fOnLayerSelectionChange) fOnLayerSelectionChange(this);
}

void TDirozIzView::DoLayerNotify(std::int32_t Layer, TIELayerEvent Event) {
    if (fOnLayerNotify) fOnLayerNotify(this, Layer, Event);
}

// ---- removing -----------------------------------------------------------------------------

void TDirozIzView::LayersRemove(std::int32_t LyrIndex, bool SwapBackgroundProps) {
    LayersRemoveEx(LyrIndex, fLayerOptions.contains(loAutoUndoChangesByCode), false, SwapBackgroundProps, true);
}

// LyrIndex is a layer index or one of two special values: -1 clears the whole list and -2 removes
// the selection. Any other index out of range returns before an event or an undo step.
void TDirozIzView::LayersRemoveEx(std::int32_t LyrIndex, bool SaveUndo, bool CallLayerNotify,
                                  bool SwapBackgroundProps, bool UpdateSelection) {
    if (LyrIndex == -1) {
        LayersClear(true);
        return;
    }
    if (LyrIndex != -2 && (LyrIndex < 0 || LyrIndex >= LayersCount())) return;
    if (CallLayerNotify) DoLayerNotify(LyrIndex, ielBeforeRemove);
    if (SaveUndo && Proc().AutoUndo()) Proc().SaveUndo("Remove layer", ieuLayer, true, 0);
    if (LyrIndex == -2 && !AllowMultiSelect()) {
        if (fLayersCurrent < 0 || fLayersCurrent >= LayersCount()) return;
        // With single selection, -2 turns into the current index here, and the rest of the method
        // treats it as an ordinary removal.
        LyrIndex = fLayersCurrent;
    }
    const std::int32_t old = fLayersCurrent;
    SyncCurrentLayerBitmap();
    bool currentFreed = false;
    // Frees layer i, keeping the current index on the same layer.
    auto erase = [&](std::int32_t i) {
        // The bitmap must be compared before the erase, as it may be freed with its layer.
        if (LayerBitmap(i) != nullptr && LayerBitmap(i) == fIEBitmap) currentFreed = true;
        fLayers.erase(fLayers.begin() + i);
        if (fLayersCurrent == i || fLayersCurrent >= LayersCount())
            fLayersCurrent = -1;
        else if (fLayersCurrent > i)
            --fLayersCurrent;
    };
    // Goes from the top down so that an erase shifts only indices already visited. With 1 and 3
    // selected, 3 goes first and 1 is still in its place.
    for (std::int32_t g = LayersCount() - 1; g >= 0; --g) {
        if (g >= LayersCount()) continue;
        const bool hit = LyrIndex == -2 ? fLayers[static_cast<std::size_t>(g)]->Selected() : g == LyrIndex;
        if (!hit) continue;
        // The mask leaves with its layer, as it would otherwise end up above the layer below. It
        // goes first because erasing g would move it.
        if (IsMaskLayer(g + 1)) erase(g + 1);
        // Layer 0 can be erased only if an image layer stands next in line to become the
        // background. This is tested after the mask has gone, so layer 1 is the real successor.
        if (g == 0 && (LayersCount() == 1 || !IsImageLayer(1))) {
            // The background stays: it becomes one white pixel.
            static_cast<TIEImageLayer*>(fLayers[0].get())->Clear(clWhite, 1, 1);
        } else {
            // The successor inherits the locked and selectable state, so the background behaves as
            // before although its layer is another one.
            if (SwapBackgroundProps && g == 0 && LayersCount() > 1) {
                fLayers[1]->SetLocked(fLayers[0]->Locked());
                fLayers[1]->SetSelectable(fLayers[0]->Selectable());
            }
            erase(g);
        }
        if (LyrIndex != -2) break;
    }
    if (currentFreed || fLayersCurrent < 0) {
        // Nothing may keep the freed bitmap: the current bitmap falls back
        // to layer 0's until a layer is made current again.
        fIEBitmap = LayerBitmap(0);
        fIEBitmapValid = false;
        fBitmap = nullptr;
        CallBitmapChangeEvents(iectGeneral);
    }
    if (UpdateSelection) {
        // The layer that moved into the freed index becomes current, or the new top one. With four
        // layers, removing current layer 1 selects the former layer 2; removing current layer 3
        // gives min(3, 2) = 2.
        if (fLayersCurrent == -1) {
            SetLayersCurrent(std::min(old, LayersCount() - 1));
        } else if (old < fLayersCurrent) {
            fLayersCurrent = -1;
            SetLayersCurrent(old - 1);
        } else if (fLayersCurrent == 0) {
            Update();
        }
    }
    // The fallback above may have cleared this flag although a layer is current, so it is worked
    // out again from that layer's kind.
    if (fLayersCurrent >= 0) fIEBitmapValid = IsImageLayer(fLayersCurrent);
    if (CallLayerNotify)
        DoLayerNotify(LyrIndex, ielRemoved);
    else
        ImageChange(3);
}

void TDirozIzView::LayersClear(bool ClearLayer0) { LayersClearEx(ClearLayer0, true); }

void TDirozIzView::LayersClearEx(bool ClearLayer0, bool FillLayer0) {
    // Recorded before the upper layers go: unless layer 0 is current, fIEBitmap may point to a
    // bitmap that is about to be freed.
    const bool currentFreed = fLayersCurrent != 0;
    while (fLayers.size() > 1) fLayers.pop_back();
    // Makes SetLayersCurrent(0) see a change even if layer 0 was current already, and stops it
    // from syncing a layer that no longer exists.
    fLayersCurrent = -1;
    if (currentFreed) {
        // Whatever held the freed bitmap hears of layer 0's before anything
        // else runs.
        fIEBitmap = LayerBitmap(0);
    }
    SetLayersCurrent(0);
    if (ClearLayer0) {
        TIELayer* l0 = fLayers[0].get();
        // The defaults come first, since the box and lock settings that follow are meant to
        // override them.
        l0->SetDefaults();
        l0->SetVisibleBox(false);
        l0->SetLocked(true);
        if (FillLayer0) {
            Clear();
        } else {
            fIEBitmap->RemoveAlphaChannel(false);
            Update();
        }
    }
}

// ---- moving -------------------------------------------------------------------------------

void TDirozIzView::LayersAlign(TIEAlignLayers Alignment, std::int32_t Index) {
    if (AutoUndoByCode())
        Proc().SaveUndo(Alignment == ilaMatchWidth || Alignment == ilaMatchHeight ? "Resize layers" : "Align layers",
                        ieuLayer, true, 0);
    TIELayer* l0 = GetLayer(0);
    // From here on the alignment is a number: 0 to 5 align to the background, 6 to 11 are the same
    // six alignments among the layers themselves, and from 12 on sizes are matched. The fixed
    // distance of 6 makes the shift below work, so the order of the enumeration matters. A right
    // alignment, 1, turns into 7.
    int a = static_cast<int>(Alignment);
    // Over a background too small to align to, the layers align among
    // themselves.
    if (l0->Width() < 2 && l0->Height() < 2 && a <= 5) a += 6;
    const std::int32_t count = LayersCount();
    std::int32_t n;
    if (Index == -2)
        n = LayersSelCount(true);
    else if (Index == -1)
        n = count - 1;
    else
        n = Index >= 1 && Index < count ? 1 : 0;
    // Aligning layers among themselves takes at least two, while aligning to the background or
    // matching a size is allowed with one.
    if (n <= 0 || !(a <= 5 || a >= 12 || n > 1)) return;
    auto inSet = [&](std::int32_t i) {
        if (Index == -2) return fLayers[static_cast<std::size_t>(i)]->Selected();
        return Index == -1 || i == Index;
    };
    // Edges are summed in 64 bits because a position plus a size can exceed 32 bits; ieClamp32
    // narrows the value only when it is applied.
    auto valueOf = [a](TIELayer* l) -> std::int64_t {
        switch (a) {
            case 6: return l->PosX();
            case 7: return std::int64_t{l->PosX()} + l->Width();
            case 8: return l->PosY();
            case 9: return std::int64_t{l->PosY()} + l->Height();
            case 10: return std::int64_t{l->PosY()} + l->Height() / 2;
            case 11: return std::int64_t{l->PosX()} + l->Width() / 2;
            case 12: return l->Width();
            default: return l->Height();
        }
    };
    std::int64_t v = 0;
    switch (a) {
        case 0: v = l0->PosX(); break;
        case 1: v = std::int64_t{l0->PosX()} + l0->Width(); break;
        case 2: v = l0->PosY(); break;
        case 3: v = std::int64_t{l0->PosY()} + l0->Height(); break;
        case 4: v = std::int64_t{l0->PosY()} + l0->Height() / 2; break;
        case 5: v = std::int64_t{l0->PosX()} + l0->Width() / 2; break;
        default: {
            bool first = true;
            // Starts at 1, so the background never sets the target. Left and top take the smallest
            // value, right, bottom and sizes the largest: lefts of 30, 10 and 50 give 10, widths
            // of 100 and 240 give 240.
            for (std::int32_t i = 1; i < count; ++i) {
                if (!inSet(i)) continue;
                const std::int64_t x = valueOf(fLayers[static_cast<std::size_t>(i)].get());
                if (first) {
                    v = x;
                    first = false;
                } else if (a == 10 || a == 11) {
                    // The first layer of the set alone decides centres.
                } else if (a == 6 || a == 8) {
                    v = std::min(v, x);
                } else {
                    v = std::max(v, x);
                }
            }
            // No layer above the background belongs to the set, so there is no target and nothing
            // is moved.
            if (first) return;
        }
    }
    for (std::int32_t i = 1; i < count; ++i) {
        if (!inSet(i)) continue;
        TIELayer* l = fLayers[static_cast<std::size_t>(i)].get();
        switch (a) {
            case 0:
            case 6: l->SetPosX(ieClamp32(v)); break;
            case 2:
            case 8: l->SetPosY(ieClamp32(v)); break;
            case 1:
            // The target is an edge but the setter takes the left side, so the layer's own width
            // comes off: a right edge of 300 and a width of 80 give a position of 220.
            case 7: l->SetPosX(ieClamp32(v - l->Width())); break;
            case 3:
            case 9: l->SetPosY(ieClamp32(v - l->Height())); break;
            case 4:
            case 10: l->SetPosY(ieClamp32(v - l->Height() / 2)); break;
            case 5:
            case 11: l->SetPosX(ieClamp32(v - l->Width() / 2)); break;
            case 12: l->SetWidth(ieClamp32(v)); break;
            default: l->SetHeight(ieClamp32(v)); break;
        }
    }
    Update();
}

// Moves a layer to another index; the current layer stays the same layer.
void TDirozIzView::LayersArrange(std::int32_t CurIndex, std::int32_t NewIndex, bool SwapBackgroundProps) {
    const std::int32_t count = LayersCount();
    if (CurIndex < 0 || CurIndex >= count || NewIndex < 0 || NewIndex >= count || CurIndex == NewIndex) return;
    // Remembered by pointer, since the move can change the current layer's index; the layer object
    // itself stays where it is in memory.
    TIELayer* current = fLayersCurrent >= 0 && fLayersCurrent < count ? CurrentLayer() : nullptr;
    // Applies only if the move starts or ends at index 0. A layer moved to 0 takes over the old
    // background's locked and selectable state and hands over its own.
    if (SwapBackgroundProps && (CurIndex == 0 || NewIndex == 0)) {
        TIELayer* a = fLayers[0].get();
        TIELayer* b = fLayers[static_cast<std::size_t>(CurIndex == 0 ? NewIndex : CurIndex)].get();
        const bool locked = a->Locked(), selectable = a->Selectable();
        a->SetLocked(b->Locked());
        a->SetSelectable(b->Selectable());
        b->SetLocked(locked);
        b->SetSelectable(selectable);
    }
    auto moved = std::move(fLayers[static_cast<std::size_t>(CurIndex)]);
    fLayers.erase(fLayers.begin() + CurIndex);
    // NewIndex is the final index, counted after the removal: moving 1 to 3 in A B C D first
    // leaves A C D and then gives A C D B.
    fLayers.insert(fLayers.begin() + NewIndex, std::move(moved));
    if (current != nullptr) fLayersCurrent = LayerIndexOf(current);
    Update();
    ImageChange(3);
}

void TDirozIzView::SetLayersCropped(bool v) {
    if (v == fLayersCropped) return;
    // Makes LayersRect crop every layer above the background, whatever the layer's own Cropped
    // says. Positions and sizes are not changed.
    fLayersCropped = v;
    Update();
}

}  // namespace ie
