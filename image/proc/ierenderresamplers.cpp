/*
 * Adapts the resampling routines to the function signatures of a hook table. The install function
 * fills one table with these adapters and hands it over in a single call. No adapter passes a
 * progress handler, a sender or a source alpha, so calls made through the table report nothing
 * while they run.
 */
#include "image/proc/ierenderresamplers.h"

#include "image/buffer/iebitmap.h"
#include "image/buffer/ierenderhooks.h"
#include "image/proc/ieresample.h"

namespace ie {

namespace {

// Both edges are inclusive, so Right equal to Left is still one column; only an inverted rectangle
// means no clipping.
const TRect* clipOrAll(const TRect& r) noexcept { return r.Right < r.Left || r.Bottom < r.Top ? nullptr : &r; }

void twoPass(TIEBitmap& Source, TIEBitmap& Dest, TResampleFilter Filter, const TRect& UpdRect) {
    IEResampleTwoPass(Source, Dest, nullptr, Filter, {}, nullptr, clipOrAll(UpdRect));
}

void gray8(TIEBitmap& Source, TIEBitmap& Dest, TResampleFilter Filter, const TRect& UpdRect) {
    IEResampleGray8(Source, Dest, Filter, clipOrAll(UpdRect));
}

void bitmap(TIEBitmap& Source, TIEBitmap& Dest, TResampleFilter Filter) { IEResampleBitmap(Source, Dest, Filter); }

void oneBit(TIEBitmap& Source, TIEBitmap& Dest, TResampleFilter Filter) { IEResample1Bit(Source, Dest, Filter); }

void nearest(TIEBitmap& Source, TIEBitmap& Dest) { IEStretchNearest(Source, Dest); }

void oneBitAveraged(TIEBitmap& Source, TIEBitmap& Dest, const TRect& SourceRect) {
    IEResample1BitToRGBAveraged(Source, SourceRect.Left, SourceRect.Top, SourceRect.Right, SourceRect.Bottom, Dest);
}

}  // namespace

void IEInstallRenderResamplers() noexcept {
    TIERenderResamplers r;
    r.TwoPass = twoPass;
    r.Gray8 = gray8;
    r.Bitmap = bitmap;
    r.OneBit = oneBit;
    r.OneBitAveraged = oneBitAveraged;
    r.Nearest = nearest;
    IESetRenderResamplers(r);
}

}  // namespace ie
