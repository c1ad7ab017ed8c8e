// The image buffer's canvas operations: changing the canvas size with an
// alignment, moving a region inside the image and cropping, each keeping
// the alpha channel in step with the pixels.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iecolor.h"
#include "image/buffer/ieexception.h"

namespace ie {

namespace {

// Where the kept block starts when a side shrinks, or where the old block
// goes when it grows: nothing at the near edge, half the difference when
// centred, all of it at the far edge.
std::int32_t alignedOffset(std::int32_t oldSize, std::int32_t newSize, bool centre, bool farEdge) {
    const std::int64_t diff = std::int64_t{oldSize} > newSize ? std::int64_t{oldSize} - newSize
                                                               : std::int64_t{newSize} - oldSize;
    return static_cast<std::int32_t>(centre ? diff / 2 : farEdge ? diff : 0);
}

// The canvas change on one plane (the image, or its alpha channel on its
// own), without touching any alpha channel of that plane.
void resizePlane(TIEBitmap& b, std::int32_t nw, std::int32_t nh, double bg, TIEHAlign ha, TIEVAlign va) {
    const std::int32_t ow = b.Width(), oh = b.Height();
    const bool hc = ha == iehCenter, hr = ha == iehRight, vc = va == ievCenter, vb = va == ievBottom;
    // Shrinking: the block that stays moves to the top-left corner first.
    if (nw < ow) {
        const std::int32_t sx = alignedOffset(ow, nw, hc, hr);
        if (sx > 0) b.MoveRegion(sx, 0, ow - 1, oh - 1, 0, 0, bg, false);
    }
    if (nh < oh) {
        const std::int32_t sy = alignedOffset(oh, nh, vc, vb);
        if (sy > 0) b.MoveRegion(0, sy, ow - 1, oh - 1, 0, 0, bg, false);
    }
    // The overlap at the top left survives the size change.
    b.SetWidth(nw);
    b.SetHeight(nh);
    // Growing: the new area takes the background, then the old block moves
    // to its place and what it leaves takes the background too. The moves
    // span whole rows and columns: what lies beside the old block is
    // background already.
    if (nw > ow) {
        b.FillRect(ow, 0, nw - 1, nh - 1, bg);
        const std::int32_t dx = alignedOffset(ow, nw, hc, hr);
        if (dx > 0) b.MoveRegion(0, 0, ow - 1, nh - 1, dx, 0, bg, true);
    }
    if (nh > oh) {
        b.FillRect(0, oh, nw - 1, nh - 1, bg);
        const std::int32_t dy = alignedOffset(oh, nh, vc, vb);
        if (dy > 0) b.MoveRegion(0, 0, nw - 1, oh - 1, 0, dy, bg, true);
    }
}

std::int32_t checkedSide(std::int64_t v, const char* what) {
    if (v < 0 || v > INT32_MAX) throw EIEException(std::string(what) + " out of range");
    return static_cast<std::int32_t>(v);
}

}  // namespace

void TIEBitmap::Resize(std::int32_t NewWidth, std::int32_t NewHeight, double BackgroundValue, std::int32_t FillAlpha,
                       TIEHAlign HorizAlign, TIEVAlign VertAlign) {
    if (NewWidth < 0 || NewHeight < 0) throw EIEException("Canvas size out of range");
    if (NewWidth == Width() && NewHeight == Height()) return;
    if (fIsVirtual) {
        fWidth = NewWidth;
        fHeight = NewHeight;
        return;
    }
    if (PixelFormat() == ienull) return;
    std::unique_ptr<TIEBitmap> alpha = DetachAlphaChannel(false);
    resizePlane(*this, NewWidth, NewHeight, BackgroundValue, HorizAlign, VertAlign);
    if (alpha) {
        resizePlane(*alpha, NewWidth, NewHeight, std::clamp(FillAlpha, 0, 255), HorizAlign, VertAlign);
        alpha->SyncFull();
        ReplaceAlphaChannel(std::move(alpha));
    }
    Changed();
}

void TIEBitmap::Resize(std::int32_t AddLeft, std::int32_t AddTop, std::int32_t AddRight, std::int32_t AddBottom,
                       double BackgroundValue, std::int32_t FillAlpha) {
    const std::int64_t w = Width(), h = Height();
    if (-std::int64_t{AddLeft} < w && -std::int64_t{AddTop} < h) {
        if (AddLeft != 0 || AddTop != 0)
            Resize(checkedSide(w + AddLeft, "Canvas width"), checkedSide(h + AddTop, "Canvas height"),
                   BackgroundValue, FillAlpha, iehRight, ievBottom);
        if (AddRight != 0 || AddBottom != 0)
            Resize(checkedSide(std::int64_t{Width()} + AddRight, "Canvas width"),
                   checkedSide(std::int64_t{Height()} + AddBottom, "Canvas height"), BackgroundValue, FillAlpha,
                   iehLeft, ievTop);
        return;
    }
    // Nothing of the old image stays.
    const std::int32_t nw = checkedSide(std::int64_t{AddLeft} + w + AddRight, "Canvas width");
    const std::int32_t nh = checkedSide(std::int64_t{AddTop} + h + AddBottom, "Canvas height");
    if (PixelFormat() == ienull) return;
    const bool hadAlpha = HasAlphaChannel();
    const TIEPixelFormat f = PixelFormat();
    std::unique_ptr<TIEBitmap> alpha = DetachAlphaChannel(false);
    Allocate(nw, nh, f);
    Fill(BackgroundValue);
    if (hadAlpha) {
        AlphaChannel()->Fill(static_cast<double>(std::clamp(FillAlpha, 0, 255)));
        fAlphaChannel->SyncFull();
    }
    Changed();
}

void TIEBitmap::MoveRegion(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, std::int32_t DstX,
                           std::int32_t DstY, double BackgroundValue, bool FillSource) {
    if (IsEmpty()) return;
    if (x2 < x1) std::swap(x1, x2);
    if (y2 < y1) std::swap(y1, y2);
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, Width() - 1);
    y2 = std::min(y2, Height() - 1);
    if (x2 < x1 || y2 < y1) return;
    const std::int32_t w = x2 - x1 + 1, h = y2 - y1 + 1;
    // A destination corner outside the image keeps the part that lands
    // inside: the copy starts that far into the region.
    const std::int64_t skipX = DstX < 0 ? -std::int64_t{DstX} : 0, skipY = DstY < 0 ? -std::int64_t{DstY} : 0;
    TIEBitmap region;
    region.SetMinFileSize(fMinFileSize);
    if (!region.Allocate(w, h, PixelFormat())) throw EIEException("Cannot allocate the moved region");
    CopyRectTo(&region, x1, y1, 0, 0, w, h, false);
    if (FillSource) FillRect(x1, y1, x2, y2, BackgroundValue);
    if (skipX < w && skipY < h && DstX < Width() && DstY < Height())
        region.CopyRectTo(this, static_cast<std::int32_t>(skipX), static_cast<std::int32_t>(skipY),
                          static_cast<std::int32_t>(DstX + skipX), static_cast<std::int32_t>(DstY + skipY),
                          static_cast<std::int32_t>(w - skipX), static_cast<std::int32_t>(h - skipY), false);
    Changed();
}

void TIEBitmap::Crop(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, TColor FillColor) {
    if (IsEmpty() || x2 < x1 || y2 < y1) return;
    if (x1 == 0 && y1 == 0 && x2 == Width() - 1 && y2 == Height() - 1) return;
    const std::int32_t w = checkedSide(std::int64_t{x2} - x1 + 1, "Crop width");
    const std::int32_t h = checkedSide(std::int64_t{y2} - y1 + 1, "Crop height");
    // The part of the rectangle that lies inside the image, and where it
    // lands in the result.
    const std::int32_t ix1 = std::max(x1, 0), iy1 = std::max(y1, 0);
    const std::int32_t ix2 = std::min(x2, Width() - 1), iy2 = std::min(y2, Height() - 1);
    const bool overlap = ix1 <= ix2 && iy1 <= iy2;
    const auto dx = static_cast<std::int32_t>(std::int64_t{ix1} - x1);
    const auto dy = static_cast<std::int32_t>(std::int64_t{iy1} - y1);

    TIEBitmap result;
    result.SetMinFileSize(fMinFileSize);
    if (!result.Allocate(w, h, PixelFormat())) throw EIEException("Cannot allocate the cropped image");
    if (FillColor != clNone) result.Fill(static_cast<double>(FillColor));
    if (overlap) CopyRectTo(&result, ix1, iy1, dx, dy, ix2 - ix1 + 1, iy2 - iy1 + 1, false);
    if (PixelFormat() == ie8p) CopyPaletteTo(&result);

    std::unique_ptr<TIEBitmap> alpha;
    if (fAlphaChannel) {
        alpha = std::make_unique<TIEBitmap>();
        alpha->SetMinFileSize(fMinFileSize);
        if (!alpha->Allocate(w, h, ie8g)) throw EIEException("Cannot allocate the cropped alpha channel");
        // A filled border is meant to be seen; an unfilled one holds nothing.
        alpha->Fill(FillColor != clNone ? 255.0 : 0.0);
        if (overlap) fAlphaChannel->CopyRectTo(alpha.get(), ix1, iy1, dx, dy, ix2 - ix1 + 1, iy2 - iy1 + 1, false);
        alpha->SyncFull();
    }
    DetachAlphaChannel(false);
    AssignImage(&result);
    if (alpha) ReplaceAlphaChannel(std::move(alpha));
    Changed();
}

}  // namespace ie
