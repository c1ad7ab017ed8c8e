// The imaging component's bitmap scaler on engine bitmaps: picks the sample
// layout of the source's format, hands the rows to the scaler core and
// allocates the destination in the format the scaler gives back.
#include <memory>

#include "image/buffer/ieexception.h"
#include "image/proc/ieresample.h"
#include "platform/wic/iewicscaler.h"

namespace ie {

namespace {

wic::TScaleMode ModeOfFilter(TResampleFilter f) noexcept {
    switch (f) {
        case rfWICLinear: return wic::TScaleMode::Linear;
        case rfWICCubic: return wic::TScaleMode::Cubic;
        case rfWICFant: return wic::TScaleMode::Fant;
        default: return wic::TScaleMode::NearestNeighbor;
    }
}

// The layout the scaler reads a format in; false for formats it has no
// layout for (they go through a 24-bit copy).
bool LayoutOf(TIEPixelFormat pf, wic::TScaleLayout& layout) noexcept {
    switch (pf) {
        case ie1g: layout = {1, 1}; return true;
        case ie8p:
        case ie8g: layout = {1, 8}; return true;
        case ie16g: layout = {1, 16}; return true;
        case ie24RGB: layout = {3, 8}; return true;
        case ie48RGB: layout = {3, 16}; return true;
        case ieCMYK: layout = {4, 8}; return true;
        default: return false;
    }
}

}  // namespace

void IEWICResample(TIEBitmap& Src, TIEBitmap& Dst, TIEBitmap* SrcAlpha, TResampleFilter Filter,
                   const TIEProgressEvent& OnProgress, void* Sender) {
    (void)SrcAlpha;  // colour is scaled apart from alpha, and no alpha comes out
    const std::int32_t sW = Src.Width(), sH = Src.Height(), dW = Dst.Width(), dH = Dst.Height();
    if (sW <= 0 || sH <= 0 || dW <= 0 || dH <= 0) return;
    TIEBitmap* S = &Src;
    std::unique_ptr<TIEBitmap> copy;
    wic::TScaleLayout layout;
    if (!LayoutOf(Src.PixelFormat(), layout)) {
        copy = std::make_unique<TIEBitmap>();
        if (!copy->Allocate(sW, sH, ie24RGB)) throw EIEException("Cannot allocate the resampled image");
        copy->CopyAndConvertFormat(&Src);
        copy->RemoveAlphaChannel();
        S = copy.get();
        layout = {3, 8};
    }
    const TIEPixelFormat pf = S->PixelFormat();
    // Palette indices cannot be mixed: a palette image is always sampled.
    const wic::TScaleMode mode = pf == ie8p ? wic::TScaleMode::NearestNeighbor : ModeOfFilter(Filter);
    if (!Dst.Allocate(dW, dH, pf)) throw EIEException("Cannot allocate the resampled image");
    if (pf == ie8p) {
        Dst.SetPaletteUsed(S->PaletteUsed());
        for (std::int32_t i = 0; i < S->PaletteUsed(); ++i) Dst.SetPalette(i, S->GetPalette(i));
    }
    std::int32_t reported = -1;
    wic::TScaleProgress progress;
    if (OnProgress)
        progress = [&](std::int32_t done) {
            const auto per = static_cast<std::int32_t>(static_cast<std::int64_t>(done - 1) * 100 / dH);
            if (per != reported) OnProgress(Sender, reported = per);
        };
    wic::ScaleRows(
        layout, sW, sH, [S](std::int32_t y) -> const std::uint8_t* { return S->GetScanLine(y); }, dW, dH,
        [&Dst](std::int32_t y) { return Dst.GetScanLine(y); }, mode, progress);
}

}  // namespace ie
