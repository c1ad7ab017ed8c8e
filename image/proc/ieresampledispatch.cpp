// The size rule and the choice of resampling routine by filter and pixel
// format.
#include <limits>
#include <memory>
#include <string>

#include "image/buffer/ieexception.h"
#include "image/buffer/iegeometry.h"
#include "image/buffer/iesettings.h"
#include "image/proc/ieresample.h"

namespace ie {

namespace {

// Only the upper bound is tested, because IECalcResampleSize raises both sides to at least 1
// before calling. A Width of -2147483648 beside a positive Height becomes 2147483648 once its sign
// is flipped, one above the limit, and throws here.
std::int32_t CheckedSide(std::int64_t v) {
    if (v > std::numeric_limits<std::int32_t>::max()) throw EIEException("Resampled size too large");
    return static_cast<std::int32_t>(v);
}

// Relies on the WIC filters having consecutive ordinals; a value inserted between the two ends
// counts as one of them.
bool IsWICFilter(TResampleFilter f) noexcept { return f >= rfWICNearestNeighbor && f <= rfWICFant; }
bool IsProjection(TResampleFilter f) noexcept { return f == rfProjectBW || f == rfProjectWB; }

[[noreturn]] void NotBuiltYet(TResampleFilter f, TIEPixelFormat pf) {
    throw EIEException("Resampling filter " + std::to_string(static_cast<int>(f)) + " is not available for " +
                       IEPixelFormatName(pf) + " images");
}

void AllocateOrThrow(TIEBitmap& b, std::int32_t w, std::int32_t h, TIEPixelFormat f) {
    if (!b.Allocate(w, h, f)) throw EIEException("Cannot allocate the resampled image");
}

}  // namespace

// Resolves a requested size in place. A side of -1 follows the other side in the source's
// proportions, 0 takes the source's side, and a value below -1 stands for its magnitude. For a 400
// x 200 source, -1 x 100 gives W = 400 * 100 / 200 = 200. Two negative sides leave both arguments
// as they are, and fitting applies only when both sides arrive as 1 or more.
void IECalcResampleSize(std::int32_t& Width, std::int32_t& Height, std::int32_t SrcWidth, std::int32_t SrcHeight,
                        bool MaintainAspect) {
    std::int64_t W = Width, H = Height;
    const std::int64_t sW = SrcWidth, sH = SrcHeight;
    if (W < 1 || H < 1) MaintainAspect = false;
    if (W < 0 && H < 0) return;
    if (W == -1)
        W = sH != 0 ? sW * H / sH : 0;
    else if (W == 0)
        W = sW;
    else if (W < -1)
        W = -W;
    // The integer division can round down to 0, as 10 * 5 / 100 does, and an image needs at least
    // one column.
    if (W < 1) W = 1;
    // Uses W as resolved above, so the width has to be settled first.
    if (H == -1)
        H = sW != 0 ? sH * W / sW : 0;
    else if (H == 0)
        H = sH;
    else if (H < -1)
        H = -H;
    if (H < 1) H = 1;
    std::int32_t w = CheckedSide(W), h = CheckedSide(H);
    if (MaintainAspect) {
        std::int32_t fw = 0, fh = 0;
        IEGetFitSize(SrcWidth, SrcHeight, w, h, true, false, fw, fh);
        w = fw < 1 ? 1 : fw;
        h = fh < 1 ? 1 : fh;
    }
    // The arguments are written only after both CheckedSide calls have passed, so a throw there
    // leaves them unchanged.
    Width = w;
    Height = h;
}

void IEResampleTwoPass(TIEBitmap& Src, TIEBitmap& Dst, TIEBitmap* SrcAlpha, TResampleFilter Filter,
                       const TIEProgressEvent& OnProgress, void* Sender, const TRect* ClipRect) {
    if (Src.Width() <= 0 || Src.Height() <= 0) return;
    if (Src.Width() == 1 && Src.Height() == 1) {
        IEResampleFillOnePixel(Src, Dst);
        return;
    }
    const TIEPixelFormat pf = Src.PixelFormat();
    if (Filter == rfBilinear || Filter == rfBicubic) {
        const bool same = pf == Dst.PixelFormat();
        const std::int32_t mode = Filter == rfBilinear ? 0 : 1;
        if (same && (pf == ie8g || pf == ie24RGB || pf == ie32RGB)) {
            IEResampleBilinearBicubic8(Src, Dst, SrcAlpha, mode, OnProgress, Sender);
            return;
        }
        if (same && (pf == ie16g || pf == ie48RGB)) {
            IEResampleBilinearBicubic16(Src, Dst, mode, OnProgress, Sender);
            return;
        }
        // No direct routine fits this pair of formats, so the configured default takes over. If
        // that is bilinear or bicubic too, rfFastLinear ends the substitution.
        Filter = IEGlobalSettings().DefaultResampleFilter();
        if (Filter == rfBilinear || Filter == rfBicubic) Filter = rfFastLinear;
    }
    // Placed after the substitution so that a WIC filter configured as the default is refused as
    // well.
    if (IsWICFilter(Filter)) NotBuiltYet(Filter, pf);
    if (Filter == rfNone) {
        IEStretchNearest(Src, Dst, OnProgress, Sender);
        return;
    }
    if (pf == ie8g && Dst.PixelFormat() == ie8g) {
        IEResampleGray8(Src, Dst, Filter);
        return;
    }
    if (pf == ie16g && Dst.PixelFormat() == ie16g) {
        IEResampleGray16(Src, Dst, Filter);
        return;
    }
    TIEBitmap* S = &Src;
    std::unique_ptr<TIEBitmap> copy;
    // The routines below get a 24-bit source, so other formats go through a converted copy, which
    // the unique_ptr keeps alive until they return. Dst is reallocated to match, at the size it
    // already has.
    if (pf != ie24RGB) {
        copy = std::make_unique<TIEBitmap>();
        AllocateOrThrow(*copy, Src.Width(), Src.Height(), ie24RGB);
        copy->CopyAndConvertFormat(&Src);
        copy->RemoveAlphaChannel();
        S = copy.get();
        AllocateOrThrow(Dst, Dst.Width(), Dst.Height(), ie24RGB);
    }
    if (Filter == rfFastLinear)
        IEResampleFastLinear(*S, Dst, OnProgress, Sender, ClipRect);
    else if (IsProjection(Filter))
        IEResampleProject1Bit(*S, Dst, Filter == rfProjectBW ? 0 : 1, OnProgress, Sender);
    else
        IEResampleTableFilter24(*S, Dst, Filter, OnProgress, Sender);
}

void IEResampleBitmap(TIEBitmap& Src, TIEBitmap& Dst, TResampleFilter Filter, const TIEProgressEvent& OnProgress,
                      void* Sender) {
    if (Src.Width() == Dst.Width() && Src.Height() == Dst.Height()) {
        Dst.AssignEx(&Src, false);
        return;
    }
    if (Filter == rfNone) {
        IEStretchNearest(Src, Dst, OnProgress, Sender);
    } else if (Src.PixelFormat() == ie1g) {
        // A 1-bit source stays 1-bit only under the projection filters; other filters produce
        // intermediate shades and need 24 bits.
        if (!IsWICFilter(Filter))
            AllocateOrThrow(Dst, Dst.Width(), Dst.Height(), IsProjection(Filter) ? ie1g : ie24RGB);
        IEResample1Bit(Src, Dst, Filter);
    } else {
        IEResampleTwoPass(Src, Dst, Src.AlphaChannelOpt(), Filter, OnProgress, Sender, nullptr);
    }
    // Alpha is resampled as a separate 8-bit plane. IEResampleTwoPass replaces only its own copy
    // of Filter, so the caller's choice is used here.
    if (TIEBitmap* sa = Src.AlphaChannelOpt()) {
        TIEBitmap* da = Dst.AlphaChannel();
        if (da->Width() != Dst.Width() || da->Height() != Dst.Height()) AllocateOrThrow(*da, Dst.Width(), Dst.Height(), ie8g);
        if (Filter == rfNone)
            IEStretchNearest(*sa, *da);
        else
            IEResampleGray8(*sa, *da, Filter);
        da->SetFull(sa->Full());
    }
}

void IEResampleBitmapInPlace(TIEBitmap& Bitmap, TResampleFilter Filter, std::int32_t NewWidth,
                             std::int32_t NewHeight, const TIEProgressEvent& OnProgress, void* Sender) {
    if (Bitmap.Width() == NewWidth && Bitmap.Height() == NewHeight) return;
    // The result is built in a temporary, so a throw while allocating or resampling never reaches
    // SwitchTo.
    TIEBitmap t;
    AllocateOrThrow(t, NewWidth, NewHeight, Bitmap.PixelFormat());
    IEResampleBitmap(Bitmap, t, Filter, OnProgress, Sender);
    t.SwitchTo(&Bitmap);
}

}  // namespace ie
