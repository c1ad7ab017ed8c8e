// TIEBitmap: conversion between pixel formats (CopyAndConvertFormat, the
// PixelFormat setter, CheckFormat). The pixels themselves are converted by
// the processing code through the hook of iepixelconversion.h.
#include <array>
#include <vector>

#include "image/buffer/iebitmap.h"
#include "image/buffer/ieexception.h"
#include "image/buffer/iepixelconversion.h"

namespace ie {

namespace {

// The hook lives in one function-local static returned by reference, so IESetPixelConversion
// writes the very slot that the conversion reads. It stays null until a function is installed.
TIEConvertPixelsFunc& Conversion() noexcept {
    static TIEConvertPixelsFunc f = nullptr;
    return f;
}

// A null hook raises an exception, so a caller cannot go on with a destination whose pixels were
// never written.
void IEConvertBitmapPixels(TIEBitmap& Source, TIEBitmap& Dest) {
    const TIEConvertPixelsFunc f = Conversion();
    if (f == nullptr) throw EIEException("pixel conversion is not installed (the engine was not started)");
    f(Source, Dest);
}

}  // namespace

void IESetPixelConversion(TIEConvertPixelsFunc Func) noexcept { Conversion() = Func; }

// Null, the image itself and a source of another size are silently ignored. Pixels are written
// only when the two formats differ; the alpha and palette steps are decided separately.
void TIEBitmap::CopyAndConvertFormat(TIEBitmap* Source) {
    if (Source == nullptr || Source == this) return;
    if (Source->Width() != Width() || Source->Height() != Height()) return;
    const TIEPixelFormat sf = Source->PixelFormat(), df = PixelFormat();
    if (sf != df && sf != ienull && !IsEmpty()) {
        IEConvertBitmapPixels(*Source, *this);
        UnMapAllRows();
    }
    // AlphaChannel() is called for its effect on fAlphaChannel, and the field is tested again
    // because the call may leave it null.
    if (Source->fAlphaChannel && !fIsAlpha) {
        AlphaChannel();
        if (fAlphaChannel) fAlphaChannel->AssignEx(Source->fAlphaChannel.get(), false);
    }
    if (df == ie8p) SyncTBitmapPalette();
}

void TIEBitmap::SetPixelFormat(TIEPixelFormat v) {
    if (v == fPixelFormat) return;
    // A virtual image has no stored pixels to convert, so only the format field changes.
    if (fIsVirtual) {
        fPixelFormat = v;
        return;
    }
    if (fLocation == ieTBitmap) {
        // These are the formats a TBitmap can hold. With another one the image first moves to
        // ieMemory and then takes the general path below.
        const bool holds = v == ie1g || v == ie8p || v == ie8g || v == ie24RGB || v == ie32RGB;
        if (!holds) {
            SetLocation(ieMemory);
        } else {
            if (fBitmap != nullptr) {
                switch (v) {
                    case ie1g: fBitmap->SetMonochrome(true); break;
                    case ie8g:
                        fBitmap->SetPixelFormat(pf8bit);
                        IEMakeGrayPalette(*fBitmap);
                        break;
                    case ie8p: fBitmap->SetPixelFormat(pf8bit); break;
                    case ie32RGB: fBitmap->SetPixelFormat(pf32bit); break;
                    default: fBitmap->SetPixelFormat(pf24bit); break;
                }
                // The palette is read back only after the switch, once the bitmap has its 8-bit
                // layout.
                if (v == ie8p) CopyPaletteFromTBitmap(*fBitmap, 256);
            }
            // The format is stored first because the derived values and the scanline table are
            // rebuilt from it.
            fPixelFormat = v;
            RecomputeDerived();
            BuildBitmapScanlines();
            Changed();
            return;
        }
    }
    // The old content is parked in tmp to serve as the conversion source. Origin and location are
    // taken back before Allocate, so the new buffer is requested with the same settings as the old
    // one.
    TIEBitmap tmp;
    SwitchTo(&tmp);
    fOrigin = tmp.fOrigin;
    fLocation = tmp.fLocation;
    Allocate(tmp.fWidth, tmp.fHeight, v);
    if (tmp.fPixelFormat != ienull && !IsEmpty()) {
        IEConvertBitmapPixels(tmp, *this);
        UnMapAllRows();
    }
    // The alpha channel moves back unchanged.
    if (!fIsAlpha) fAlphaChannel = std::move(tmp.fAlphaChannel);
    if (v == ie8p) SyncTBitmapPalette();
}

bool TIEBitmap::CheckFormat(TIEPixelFormatSet AllowedFormats, bool AutoConvert) {
    const TIEPixelFormat current = PixelFormat();
    if (AllowedFormats.accepts(current)) return true;
    if (!AutoConvert) return false;
    // Rows are indexed by the numeric value of the current format, so their order must follow the
    // enum, and within a row earlier entries win. In the third row, allowing ie48RGB and ieCMYK
    // picks ieCMYK.
    static const std::array<std::vector<TIEPixelFormat>, IEPixelFormatCount> fallback = {{
        {},
        {ie8g, ie16g, ie32f, ie24RGB},
        {ie24RGB, ieCMYK, ie48RGB, ieCIELab},
        {ie16g, ie32f, ie24RGB, ieCMYK, ie48RGB},
        {ie32f, ie8g, ie48RGB, ie24RGB, ieCMYK},
        {ieCMYK, ieCIELab, ie48RGB, ie8p, ie16g, ie8g},
        {ie16g, ie8g, ie24RGB, ie48RGB, ieCIELab},
        {ie24RGB, ie48RGB, ieCIELab, ie8g},
        {ie24RGB, ieCMYK, ieCIELab, ie16g},
        {ie24RGB, ieCMYK, ie48RGB, ie8g},
        {ie24RGB, ieCMYK, ie48RGB, ie8g},
    }};
    for (const TIEPixelFormat f : fallback[static_cast<std::size_t>(current)])
        if (AllowedFormats.contains(f)) {
            SetPixelFormat(f);
            return true;
        }
    // When no preferred format is allowed, the allowed one with the highest enum value is taken.
    for (int i = IEPixelFormatCount - 1; i >= 0; --i) {
        const auto f = static_cast<TIEPixelFormat>(i);
        if (AllowedFormats.contains(f)) {
            SetPixelFormat(f);
            return true;
        }
    }
    return false;
}

}  // namespace ie
