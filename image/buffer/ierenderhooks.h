// The resamplers that drawing with a filter and merging at another size
// need. They live in the processing folder, above this one, which installs
// them when it is linked in; until then those paths raise EIEException.
#pragma once

#include "image/buffer/iegeometry.h"
#include "image/buffer/ieresamplefilter.h"

namespace ie {

class TIEBitmap;

struct TIERenderResamplers {
    // Fills Dest (allocated at the target size, Source's format) from all of
    // Source. UpdRect is relative to Dest; (0, 0, -1, -1) means all of it.
    void (*TwoPass)(TIEBitmap& Source, TIEBitmap& Dest, TResampleFilter Filter, const TRect& UpdRect) = nullptr;
    // The same for one 8-bit plane (alpha channels).
    void (*Gray8)(TIEBitmap& Source, TIEBitmap& Dest, TResampleFilter Filter, const TRect& UpdRect) = nullptr;
    // A 1-bit Source into Dest (ie1g for the projection filters, else ie24RGB).
    void (*OneBit)(TIEBitmap& Source, TIEBitmap& Dest, TResampleFilter Filter) = nullptr;
    // The inclusive rectangle of a 1-bit Source averaged into ie24RGB Dest.
    void (*OneBitAveraged)(TIEBitmap& Source, TIEBitmap& Dest, const TRect& SourceRect) = nullptr;
    // Dest (allocated at the target size, Source's format) from all of Source,
    // each pixel its nearest source pixel.
    void (*Nearest)(TIEBitmap& Source, TIEBitmap& Dest) = nullptr;
    // Source resampled into Dest (allocated at the target size), alpha with it.
    void (*Bitmap)(TIEBitmap& Source, TIEBitmap& Dest, TResampleFilter Filter) = nullptr;
};

void IESetRenderResamplers(const TIERenderResamplers& r) noexcept;
const TIERenderResamplers& IERenderResamplers() noexcept;

}  // namespace ie
