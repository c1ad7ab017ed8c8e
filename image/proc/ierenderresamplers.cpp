#include "image/proc/ierenderresamplers.h"

#include "image/buffer/iebitmap.h"
#include "image/buffer/ierenderhooks.h"
#include "image/proc/ieresample.h"

namespace ie {

namespace {

const TRect* clipOrAll(const TRect& r) noexcept { return r.Right < r.Left || r.Bottom < r.Top ? nullptr : &r; }

void twoPass(TIEBitmap& Source, TIEBitmap& Dest, TResampleFilter Filter, const TRect& UpdRect) {
    IEResampleTwoPass(Source, Dest, nullptr, Filter, {}, nullptr, clipOrAll(UpdRect));
}

void gray8(TIEBitmap& Source, TIEBitmap& Dest, TResampleFilter Filter, const TRect& UpdRect) {
    IEResampleGray8(Source, Dest, Filter, clipOrAll(UpdRect));
}

void bitmap(TIEBitmap& Source, TIEBitmap& Dest, TResampleFilter Filter) { IEResampleBitmap(Source, Dest, Filter); }

}  // namespace

void IEInstallRenderResamplers() noexcept {
    TIERenderResamplers r;
    r.TwoPass = twoPass;
    r.Gray8 = gray8;
    r.Bitmap = bitmap;
    // The 1-bit resamplers (plain and averaged into gray levels) are not
    // part of the engine yet; drawing a 1-bit image with a filter at another
    // size raises until they are.
    IESetRenderResamplers(r);
}

}  // namespace ie
