// TIEBitmap: the bridge to the platform bitmap.
#include <algorithm>
#include <cstring>

#include "image/buffer/iebitmap.h"
#include "image/buffer/ieexception.h"

namespace ie {

// Maps only the depths whose rows the image can use in place; ienull makes EncapsulateTBitmap copy
// the pixels instead. An 8-bit bitmap is reported as ie8p even when its colour table is gray,
// whereas UpdateFromTBitmap may settle on ie8g.
TIEPixelFormat IEWrappableTBitmapFormat(const TBitmap& b) noexcept {
    switch (b.PixelFormat()) {
        case pf1bit: return ie1g;
        case pf8bit: return ie8p;
        case pf24bit: return ie24RGB;
        case pf32bit: return ie32RGB;
        default: return ienull;
    }
}

// Acts only when both sides are 8-bit paletted. Entries beyond the source's colour table are not
// written, so Dest keeps its own there.
void IECopyColorTableToPalette(const TBitmap& Source, TIEBitmap& Dest) {
    if (Source.PixelFormat() != pf8bit || Dest.PixelFormat() != ie8p) return;
    for (std::int32_t i = 0; i < std::min(Source.ColorTableSize(), 256); ++i) Dest.SetPalette(i, Source.ColorTableEntry(i));
}

// Returns null when the move to the ieTBitmap location did not take effect. The result is the
// image's own fBitmap, so after a change of size or depth through it, UpdateFromTBitmap has to run
// to bring the image's fields back in line.
TBitmap* TIEBitmap::VclBitmap() {
    SetLocation(ieTBitmap);
    if (fLocation != ieTBitmap) return nullptr;
    if (fBitmap == nullptr) fBitmap = new TBitmap();
    return fBitmap;
}

void TIEBitmap::UpdateFromTBitmap() {
    if (fBitmap == nullptr || fIsVirtual || fLocation != ieTBitmap) return;
    // Depths without an image counterpart are brought to 24 bits, so that
    // the rows always have the layout the format promises.
    switch (fBitmap->PixelFormat()) {
        case pf1bit:
        case pf8bit:
        case pf24bit:
        case pf32bit: break;
        default: fBitmap->SetPixelFormat(pf24bit); break;
    }
    TIEPixelFormat pf;
    switch (fBitmap->PixelFormat()) {
        case pf1bit: pf = ie1g; break;
        // The test decides whether the colour table matters: only ie8p has its palette read back
        // at the end, while ie8g treats the bytes as gray levels.
        case pf8bit: pf = (fIsAlpha || IEHasGrayColorTable(*fBitmap)) ? ie8g : ie8p; break;
        case pf32bit: pf = ie32RGB; break;
        default: pf = ie24RGB; break;
    }
    if (fBitmap->Width() != fWidth || fBitmap->Height() != fHeight || pf != fPixelFormat) {
        fWidth = fBitmap->Width();
        fHeight = fBitmap->Height();
        fPixelFormat = pf;
        RecomputeDerived();
        // The alpha channel has to match the image in size. It is allocated again even when only
        // the pixel format differs.
        if (fAlphaChannel) fAlphaChannel->Allocate(fWidth, fHeight, ie8g);
        BuildBitmapScanlines();
    } else if (fBitmapScanlines.empty() ? fHeight > 0 : fBitmapScanlines[0] != fBitmap->ScanLine(0)) {
        // Size and format are the same, but the first row now lies at another address, so the
        // stored row pointers are stale. An empty list is rebuilt only if there are rows to list.
        BuildBitmapScanlines();
    }
    if (fPixelFormat == ie8p) {
        fRGBPalette.resize(256);
        for (std::int32_t i = 0; i < std::min(fBitmap->ColorTableSize(), 256); ++i) fRGBPalette[i] = fBitmap->ColorTableEntry(i);
    }
}

// The opposite direction to UpdateFromTBitmap: fRGBPalette is written into the platform bitmap's
// colour table. An empty palette changes nothing and raises no Changed call.
void TIEBitmap::SyncTBitmapPalette() {
    if (fLocation != ieTBitmap || fBitmap == nullptr) return;
    if (!fRGBPalette.empty()) {
        for (std::size_t i = 0; i < fRGBPalette.size(); ++i)
            fBitmap->SetColorTableEntry(static_cast<std::int32_t>(i), fRGBPalette[i]);
        Changed();
    }
}

// Count is the number of colours the source depth can index: CopyFromTBitmap passes 2, 16 or 256
// for 1, 4 or 8 bits. The smallest of Count, the table size and 256 limits the loop.
void TIEBitmap::CopyPaletteFromTBitmap(const TBitmap& Source, std::int32_t Count) {
    fRGBPalette.resize(256);
    for (std::int32_t i = 0; i < std::min({Count, Source.ColorTableSize(), 256}); ++i) fRGBPalette[i] = Source.ColorTableEntry(i);
    Changed();
}

// Attaches obj without copying its pixels, so obj must outlive its use here. With DoFreeImage set,
// the current image is freed even if obj is null.
void TIEBitmap::EncapsulateTBitmap(TBitmap* obj, bool DoFreeImage) {
    if (DoFreeImage) FreeImage(true);
    if (obj == nullptr) return;
    const TIEPixelFormat pf = IEWrappableTBitmapFormat(*obj);
    if (obj == fBitmap && obj->Width() == fWidth && obj->Height() == fHeight && pf == fPixelFormat) return;
    if (pf == ienull) {
        // Rows of this depth have no image layout: take a copy instead of
        // reading them as something they are not.
        CopyFromTBitmap(obj);
        return;
    }
    // A bitmap that was itself attached belongs to someone else and is not deleted. This must
    // happen before the flag and fBitmap are overwritten below.
    if (fBitmap != nullptr && fBitmap != obj && !fEncapsulatedFromTBitmap) delete fBitmap;
    fWidth = obj->Width();
    fHeight = obj->Height();
    fPixelFormat = pf;
    if (pf == ie8p) {
        // Filling all 256 entries, rather than just resizing, leaves no colours of an earlier
        // palette behind when the table is shorter.
        fRGBPalette.assign(256, TRGB{});
        for (std::int32_t i = 0; i < std::min(obj->ColorTableSize(), 256); ++i) fRGBPalette[i] = obj->ColorTableEntry(i);
    }
    RecomputeDerived();
    fLocation = ieTBitmap;
    fEncapsulatedFromTBitmap = true;
    fBitmap = obj;
    BuildBitmapScanlines();
}

// Replaces the size, depth and pixels of Dest. Formats with no conversion throw EIEException, by
// which time Dest has already been set to 1 by 1.
void TIEBitmap::CopyToTBitmap(TBitmap* Dest) {
    if (Dest == nullptr || Dest == fBitmap) return;
    // With a single pixel, the depth change below has almost nothing to convert; the real size is
    // set afterwards.
    Dest->SetSize(1, 1);
    const TIEPixelFormat f = PixelFormat();
    switch (f) {
        case ie1g:
            Dest->SetPixelFormat(pf1bit);
            Dest->SetMonochrome(true);
            break;
        case ie8p:
            Dest->SetPixelFormat(pf8bit);
            for (std::int32_t i = 0; i < std::min<std::int32_t>(256, PaletteLength()); ++i) Dest->SetColorTableEntry(i, fRGBPalette[i]);
            break;
        case ie8g:
        case ie16g:
        case ie32f:
            Dest->SetPixelFormat(pf8bit);
            IEMakeGrayPalette(*Dest);
            break;
        case ie24RGB: Dest->SetPixelFormat(pf24bit); break;
        case ie32RGB: Dest->SetPixelFormat(pf32bit); break;
        case ieCMYK: throw EIEException("CMYK to TBitmap not supported");
        case ie48RGB: throw EIEException("RGB48 to TBitmap not supported");
        case ieCIELab: throw EIEException("CIELab to TBitmap not supported");
        default: break;
    }
    Dest->SetSize(Width(), Height());
    TIEAccessGuard guard(*this, {iedRead});
    // The two row lengths can differ, for instance through padding, so the smaller one keeps the
    // copy inside both buffers.
    const IESize n = std::min(RowLen(), Dest->BytesPerRow());
    for (std::int32_t y = 0; y < fHeight; ++y) {
        const std::uint8_t* s = GetScanLine(y);
        std::uint8_t* d = Dest->ScanLine(y);
        if (s == nullptr || d == nullptr) continue;
        if (f == ie16g) {
            // Keeps the high byte of each little-endian sample: 0x1234 is stored as 34 12 and
            // gives 0x12.
            for (std::int32_t x = 0; x < fWidth; ++x) d[x] = s[2 * x + 1];
        } else if (f == ie32f) {
            for (std::int32_t x = 0; x < fWidth; ++x) {
                float v;
                // Copying the four bytes avoids reading a float through a byte pointer. A sample
                // of 1.0 scales to 255.
                std::memcpy(&v, s + 4 * std::int64_t(x), 4);
                d[x] = std::uint8_t(ieTrunc(double(v) * 255) & 255);
            }
        } else if (n > 0) {
            std::memcpy(d, s, static_cast<std::size_t>(n));
        }
    }
}

namespace {

// A 16-bit pixel x of row s spread to blue, green and red bytes of row d:
// five bits each, or six for green.
void Spread555(std::uint8_t* d, const std::uint8_t* s, std::int32_t x) {
    // The low byte comes first. Red sits in bits 10 to 14, green in 5 to 9 and blue in 0 to 4, so
    // 0x7FFF gives 31 * 8 = 248 in each channel, not 255.
    const unsigned v = s[2 * x] | (s[2 * x + 1] << 8);
    d[3 * x + 2] = std::uint8_t(((v >> 10) & 31) * 8);
    d[3 * x + 1] = std::uint8_t(((v >> 5) & 31) * 8);
    d[3 * x] = std::uint8_t((v & 31) * 8);
}

void Spread565(std::uint8_t* d, const std::uint8_t* s, std::int32_t x) {
    const unsigned v = s[2 * x] | (s[2 * x + 1] << 8);
    // No mask is needed, as v has 16 bits and the shift leaves five. For 0xFFFF red and blue
    // become 248, while six-bit green becomes 63 * 4 = 252.
    d[3 * x + 2] = std::uint8_t((v >> 11) * 8);
    d[3 * x + 1] = std::uint8_t(((v >> 5) & 63) * 4);
    d[3 * x] = std::uint8_t((v & 31) * 8);
}

}  // namespace

// Takes one of two paths: outside the ieTBitmap location the pixels go into the image's own rows,
// otherwise into fBitmap, from which size and format are then read back.
void TIEBitmap::CopyFromTBitmap(TBitmap* Source) {
    if (Source == nullptr || Source == fBitmap) return;
    fFullReallocate = true;
    if (fLocation != ieTBitmap) {
        const std::int32_t w = Source->Width(), h = Source->Height();
        // For depths whose rows already have the image's layout. Both lambdas read the image's
        // dimensions when called, so they must run after Allocate.
        auto copyRows = [&] {
            TIEAccessGuard guard(*this, {iedWrite});
            const IESize n = std::min(fRowLen, Source->BytesPerRow());
            for (std::int32_t y = 0; y < fHeight; ++y) {
                std::uint8_t* d = GetScanLine(y);
                const std::uint8_t* s = Source->ScanLine(y);
                if (d != nullptr && s != nullptr && n > 0) std::memcpy(d, s, static_cast<std::size_t>(n));
            }
        };
        auto perPixel = [&](auto fn) {
            TIEAccessGuard guard(*this, {iedWrite});
            for (std::int32_t y = 0; y < fHeight; ++y) {
                std::uint8_t* d = GetScanLine(y);
                const std::uint8_t* s = Source->ScanLine(y);
                for (std::int32_t x = 0; d != nullptr && s != nullptr && x < fWidth; ++x) fn(d, s, x);
            }
        };
        switch (Source->PixelFormat()) {
            case pfDevice: {
                // Converts a duplicate, leaving Source alone, and calls this method again, which
                // then takes the pf24bit case. That inner call also does the Changed step, hence
                // the return.
                auto tmp = IEDuplicateTBitmap(*Source);
                tmp->SetPixelFormat(pf24bit);
                CopyFromTBitmap(tmp.get());
                return;
            }
            case pf1bit:
                // Monochrome rows are copied as they are. Any other 1-bit bitmap has two colours
                // of its own, so it is widened to one palette index per byte.
                if (Source->Monochrome()) {
                    if (Allocate(w, h, ie1g)) copyRows();
                } else if (Allocate(w, h, ie8p)) {
                    CopyPaletteFromTBitmap(*Source, 2);
                    // The leftmost pixel is the top bit of its byte: x = 10 reads byte 1, shifted
                    // right by 5.
                    perPixel([](std::uint8_t* d, const std::uint8_t* s, std::int32_t x) { d[x] = (s[x >> 3] >> (7 - (x & 7))) & 1; });
                }
                break;
            case pf4bit:
                if (Allocate(w, h, ie8p)) {
                    CopyPaletteFromTBitmap(*Source, 16);
                    perPixel([](std::uint8_t* d, const std::uint8_t* s, std::int32_t x) {
                        // Even pixels use the high half of the byte: x = 4 takes the upper four
                        // bits of byte 2, x = 5 the lower four.
                        d[x] = (x & 1) ? (s[x >> 1] & 15) : (s[x >> 1] >> 4);
                    });
                }
                break;
            case pf8bit:
                if (Allocate(w, h, ie8p)) {
                    CopyPaletteFromTBitmap(*Source, 256);
                    copyRows();
                }
                break;
            case pf15bit:
                if (Allocate(w, h, ie24RGB))
                    perPixel(Spread555);
                break;
            case pf16bit:
                if (Allocate(w, h, ie24RGB))
                    perPixel(Spread565);
                break;
            case pf24bit:
                if (Allocate(w, h, ie24RGB)) copyRows();
                break;
            case pf32bit:
                if (Allocate(w, h, ie32RGB)) copyRows();
                break;
            default: break;
        }
        fFull = false;
    } else {
        if (fBitmap == nullptr) fBitmap = new TBitmap();
        const TPixelFormat pf = Source->PixelFormat();
        // On this path 8-bit sources also become 24-bit, whereas the other path keeps them as ie8p
        // with their palette.
        if (pf != pf1bit && pf != pf24bit && pf != pf32bit) {
            // The caller's bitmap is never changed: its pixels are taken
            // from a 24-bit copy.
            auto tmp = IEDuplicateTBitmap(*Source);
            // The colour table has to be in place before the depth change, which needs it to turn
            // indices into colours.
            tmp->ColorTable() = Source->ColorTable();
            tmp->SetPixelFormat(pf24bit);
            IECopyTBitmap(*tmp, *fBitmap);
        } else {
            IECopyTBitmap(*Source, *fBitmap);
            if (pf == pf1bit) fBitmap->ColorTable() = Source->ColorTable();
        }
        fWidth = fBitmap->Width();
        fHeight = fBitmap->Height();
        switch (fBitmap->PixelFormat()) {
            case pf1bit: fPixelFormat = ie1g; break;
            case pf32bit: fPixelFormat = ie32RGB; break;
            default: fPixelFormat = ie24RGB; break;
        }
        RecomputeDerived();
        BuildBitmapScanlines();
    }
    Changed();
}

// Swaps rows from the outside in through a one-row buffer. With h = 5, rows 0 and 4, then 1 and 3,
// change places and row 2 stays.
void TIEBitmap::FlipRowsVertical() {
    const std::int32_t h = Height();
    IESize n = RowLen();
    // The platform bitmap's rows are measured with 32-bit alignment, so the image's own row length
    // is capped to that.
    if (fLocation == ieTBitmap) n = std::min(n, IEBitmapRowLen(fWidth, fBitCount, 32));
    if (n <= 0) return;
    std::vector<std::uint8_t> tmp(static_cast<std::size_t>(n));
    for (std::int32_t y = 0; y < h / 2; ++y) {
        std::uint8_t* a = GetRow(y);
        std::uint8_t* b = GetRow(h - 1 - y);
        if (a != nullptr && b != nullptr) {
            std::memcpy(tmp.data(), a, tmp.size());
            std::memcpy(a, b, tmp.size());
            std::memcpy(b, tmp.data(), tmp.size());
        }
        // Each GetRow is paired with a FreeRow, even when a null row made the swap impossible.
        FreeRow(h - 1 - y);
        FreeRow(y);
    }
}

// Reverses the stored rows along with the origin, so the picture itself looks the same. An
// unchanged origin must return early, or the rows would be flipped for nothing.
void TIEBitmap::SetOrigin(TIEBitmapOrigin v) {
    if (v == fOrigin) return;
    FlipRowsVertical();
    if (fAlphaChannel) {
        fAlphaChannel->FlipRowsVertical();
        // Set directly, because the alpha rows were just flipped and going through SetOrigin would
        // flip them back.
        fAlphaChannel->fOrigin = v;
    }
    fOrigin = v;
    AdjustCanvasOrientation();
    Changed();
}

}  // namespace ie
