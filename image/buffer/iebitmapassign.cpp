// TIEBitmap: whole-image copies, state switching, palette and alpha channel.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iefilebuffer.h"

namespace ie {

// --- Palette

TRGB* TIEBitmap::PaletteBuffer() { return fRGBPalette.empty() ? nullptr : fRGBPalette.data(); }

// Index is tested for a negative value before the cast, because -1 cast to size_t would turn into
// a huge number. An index outside the palette, which includes every index while the palette is
// empty, gives a value-initialised TRGB{} instead of an error.
TRGB TIEBitmap::GetPalette(std::int32_t index) const {
    return index >= 0 && static_cast<std::size_t>(index) < fRGBPalette.size() ? fRGBPalette[index] : TRGB{};
}

// Replaces an existing entry only: an index past the end is ignored and the palette does not grow.
// Changed() runs only when an entry was really written.
void TIEBitmap::SetPalette(std::int32_t index, TRGB Value) {
    if (index < 0 || static_cast<std::size_t>(index) >= fRGBPalette.size()) return;
    fRGBPalette[index] = Value;
    // The palette exists twice for a platform image, in fRGBPalette and in the colour table of
    // fBitmap, so both are written here to keep them equal.
    if (fLocation == ieTBitmap && fBitmap != nullptr) fBitmap->SetColorTableEntry(index, Value);
    Changed();
}

std::int32_t TIEBitmap::PaletteLength() const { return static_cast<std::int32_t>(fRGBPalette.size()); }

// Dest is left alone when it is null, is not a TIEBitmap or is this image. The self test matters
// because the next step clears the destination's palette, which would otherwise destroy the one
// about to be copied.
void TIEBitmap::CopyPaletteTo(TIEBaseBitmap* Dest) const {
    auto* d = dynamic_cast<TIEBitmap*>(Dest);
    if (d == nullptr || d == this) return;
    d->fRGBPalette.clear();
    // An empty source palette leaves Dest with no entries and fPaletteUsed at 256, the same pair
    // of values that ResetStorageFields sets.
    d->fPaletteUsed = 256;
    if (!fRGBPalette.empty()) {
        d->fRGBPalette = fRGBPalette;
        d->fPaletteUsed = fPaletteUsed;
        // A destination with a platform bitmap needs its colour table filled too, entry by entry,
        // as SetPalette does for a single one.
        if (d->fLocation == ieTBitmap && d->fBitmap != nullptr)
            for (std::size_t i = 0; i < d->fRGBPalette.size(); ++i)
                d->fBitmap->SetColorTableEntry(static_cast<std::int32_t>(i), d->fRGBPalette[i]);
    }
}

// --- Switching storage between bitmaps

void TIEBitmap::ResetStorageFields() {
    // The raw pointers below are dropped, not freed. SwitchTo calls this after another image has
    // taken over the same storage, so freeing here would pull the pixels away from the new owner.
    // fLocation, the handlers and the contrast values are not touched.
    fWidth = fHeight = 0;
    fBitCount = fChannelCount = 0;
    fRowLen = 0;
    fPixelFormat = ienull;
    fWorkingMap = nullptr;
    fRGBPalette.clear();
    fPaletteUsed = 256;
    fAlphaChannel.reset();
    fIsAlpha = false;
    fMemory = nullptr;
    fRealMemory = nullptr;
    // The canvases draw on fBitmap, so they go while that pointer is still set.
    FreeCanvases();
    fBitmap = nullptr;
    fFull = false;
    fEncapsulatedFromTBitmap = fEncapsulatedFromMemory = false;
    fBitmapScanlines.clear();
    fFragments.clear();
    fFragmentsCount = fRowsPerFragment = 0;
    // SwitchTo moves the old file buffer out and leaves a null pointer, so a fresh one is put in
    // its place and the image can be used again.
    fmemmap = std::make_unique<TIEFileBuffer>();
    fScanlinesToUnMapPtr.clear();
    fScanlinesToUnMapRow.clear();
    fFullReallocate = true;
    fOrigin = ieboBOTTOMLEFT;
    fVirtualBitmapProvider.reset();
    // SwitchTo copies the render handler and does not move it. An image with a handler therefore
    // stays virtual after giving its storage away, while its provider is gone.
    fIsVirtual = static_cast<bool>(fOnRenderVirtualPixel);
    fVirtualBitmapRowBuffer.clear();
}

// Moves the storage to Target without copying pixels: containers and owning pointers are moved,
// raw pointers and plain fields are copied, and the final reset makes this image forget them, so
// just one of the two owns the pixels. What Target held before is freed first. The canvases, the
// saved states, the black and white values, the channel offsets and the contrast are not handed
// over. A null Target or this image itself is ignored.
void TIEBitmap::SwitchTo(TIEBitmap* Target) {
    if (Target == nullptr || Target == this) return;
    Target->FreeImage(true);
    TIEBitmap& t = *Target;
    t.fWidth = fWidth;
    t.fHeight = fHeight;
    t.fBitCount = fBitCount;
    t.fChannelCount = fChannelCount;
    t.fWorkingMap = fWorkingMap;
    t.fRowLen = fRowLen;
    t.fPixelFormat = fPixelFormat;
    t.fRGBPalette = std::move(fRGBPalette);
    t.fPaletteUsed = fPaletteUsed;
    t.fAlphaChannel = std::move(fAlphaChannel);
    t.fIsAlpha = fIsAlpha;
    t.fMemory = fMemory;
    t.fRealMemory = fRealMemory;
    // The allocator of the existing block travels with fRealMemory. It is separate from
    // fMemoryAllocator, so a later change of the latter does not affect a block that is already
    // held.
    t.fRealMemoryAllocator = fRealMemoryAllocator;
    t.fBitmap = fBitmap;
    t.fLocation = fLocation;
    t.fFull = fFull;
    t.fEncapsulatedFromTBitmap = fEncapsulatedFromTBitmap;
    t.fEncapsulatedFromMemory = fEncapsulatedFromMemory;
    t.fBitmapScanlines = std::move(fBitmapScanlines);
    t.fFragments = std::move(fFragments);
    t.fFragmentsCount = fFragmentsCount;
    t.fRowsPerFragment = fRowsPerFragment;
    t.fOrigin = fOrigin;
    t.fmemmap = std::move(fmemmap);
    t.fScanlinesToUnMapPtr = std::move(fScanlinesToUnMapPtr);
    t.fScanlinesToUnMapRow = std::move(fScanlinesToUnMapRow);
    t.fDefaultDitherMethod = fDefaultDitherMethod;
    t.fBitAlignment = fBitAlignment;
    t.fMemoryAllocator = fMemoryAllocator;
    t.fOnRenderVirtualPixel = fOnRenderVirtualPixel;
    t.fVirtualBitmapProvider = std::move(fVirtualBitmapProvider);
    t.fIsVirtual = fIsVirtual;
    t.fOnChanged = fOnChanged;
    t.fOnProgress = fOnProgress;
    t.fModified = fModified;
    ResetStorageFields();
}

// Pushes the current storage on a stack and carries on with a copy. The original pixels move to
// the saved image through SwitchTo, and Assign then copies them back, so the image has new storage
// afterwards and row pointers taken earlier belong to the saved one.
void TIEBitmap::SaveState() {
    auto saved = std::make_unique<TIEBitmap>();
    SwitchTo(saved.get());
    // The copy is made in the location the image had.
    fLocation = saved->fLocation;
    // SwitchTo has just reset fOrigin to bottom-left, so it is taken back from the saved image
    // before the copy is made.
    fOrigin = saved->fOrigin;
    Assign(saved.get());
    fSavedBitmaps.push_back(std::move(saved));
}

// Takes back the newest saved state, last in, first out. SwitchTo frees the current image and
// moves the saved storage in, so no pixels are copied, and the emptied holder is then removed.
// Without a saved state nothing happens.
void TIEBitmap::RestoreState() {
    if (fSavedBitmaps.empty()) return;
    fSavedBitmaps.back()->SwitchTo(this);
    fSavedBitmaps.pop_back();
}

// --- Whole-image copies

// Gives the platform bitmap Source's size and depth. False when nothing is
// to be done (an empty source).
bool TIEBitmap::PreparePlatformStorage(TIEBitmap& Source) {
    fWidth = Source.fWidth;
    fHeight = Source.fHeight;
    fPixelFormat = Source.fPixelFormat;
    if (fBitmap == nullptr) fBitmap = new TBitmap();
    // The format is changed while the bitmap is a single pixel, so no full-size image has to be
    // converted whose pixels are about to be overwritten anyway. The real size follows afterwards.
    fBitmap->SetSize(1, 1);
    switch (fPixelFormat) {
        case ie1g: fBitmap->SetPixelFormat(pf1bit); break;
        case ie8p:
        case ie8g: fBitmap->SetPixelFormat(pf8bit); break;
        case ie32RGB: fBitmap->SetPixelFormat(pf32bit); break;
        default: fBitmap->SetPixelFormat(pf24bit); break;
    }
    fBitmap->SetSize(fWidth, fHeight);
    // An 8-bit platform bitmap shows its pixels through a colour table, so a grayscale image needs
    // a gray one. For ie8p the entries come later, from CopyPaletteTo.
    if (fPixelFormat == ie8g) IEMakeGrayPalette(*fBitmap);
    RecomputeDerived();
    BuildBitmapScanlines();
    return true;
}

// The formats a platform bitmap can store. AssignEx and AssignImage move a platform image to
// memory for the others, so PreparePlatformStorage gets only these from them when the source has
// pixels.
static bool platformHolds(TIEPixelFormat f) {
    return f == ie1g || f == ie8p || f == ie8g || f == ie24RGB || f == ie32RGB;
}

// Full copy with pixels, alpha channel, palette and attributes. An image in a platform bitmap
// keeps that bitmap and resizes it, others free their storage and allocate anew. An empty source
// leaves a platform image unchanged, because that branch returns before anything is written.
void TIEBitmap::AssignEx(TIEBitmap* Source, bool AssignParams) {
    (void)AssignParams;  // parameters are copied by the I/O layer that attaches them
    if (Source == nullptr || Source == this) return;
    fFullReallocate = true;
    Source->UpdateFromTBitmap();
    if (fLocation == ieTBitmap && !platformHolds(Source->fPixelFormat) && !Source->IsEmpty()) {
        // A platform bitmap cannot hold these formats: the copy goes to
        // memory (or a file) instead.
        FreeImage(true);
        fLocation = ieMemory;
    }
    if (fLocation == ieTBitmap) {
        if (Source->IsEmpty()) return;
        fBitAlignment = Source->fBitAlignment;
        fOrigin = Source->fOrigin;
        PreparePlatformStorage(*Source);
        fFull = Source->fFull;
    } else {
        FreeImage(true);
        fWidth = Source->fWidth;
        fHeight = Source->fHeight;
        fPixelFormat = Source->fPixelFormat;
        fBitAlignment = Source->fBitAlignment;
        fOrigin = Source->fOrigin;
        // If no storage can be had, the size goes back to 0 x 0, so the fields do not promise rows
        // that do not exist.
        if (!PlaceStorage()) {
            fWidth = fHeight = 0;
            RecomputeDerived();
        }
        fFullReallocate = false;
        fFull = Source->fFull;
    }
    CopyPixelsFrom(*Source);
    CopyAlphaAndAttributesFrom(*Source, nullptr);
    Changed();
}

// Does the work of AssignEx by moving the storage, which leaves Source empty. Callers must not
// count on that, since the fallback below copies and leaves Source with its pixels.
void TIEBitmap::TakeImage(TIEBitmap& Source) {
    if (&Source == this) return;
    // Cases where a move would not equal a copy. Platform and virtual images have storage of
    // another kind, wrapped memory belongs to someone else, and SwitchTo would overwrite fIsAlpha,
    // turning an image into an alpha channel or the reverse.
    if (fLocation == ieTBitmap || Source.fLocation == ieTBitmap || fIsVirtual || Source.fIsVirtual ||
        Source.fEncapsulatedFromMemory || fIsAlpha != Source.fIsAlpha || Source.IsEmpty()) {
        AssignEx(&Source, false);
        return;
    }
    // SwitchTo hands over the storage with the handlers and allocator; this
    // image keeps its own, as a copy would.
    TIEBitmapNotifyEvent onChanged = std::move(fOnChanged);
    TIEProgressEvent onProgress = std::move(fOnProgress);
    const TIEMemoryAllocator allocator = fMemoryAllocator;
    Source.UnMapAllRows();
    Source.SwitchTo(this);
    fOnChanged = std::move(onChanged);
    fOnProgress = std::move(onProgress);
    fMemoryAllocator = allocator;
    fFullReallocate = false;
    // SwitchTo moved the alpha channel, palette and dither method; the rest
    // of what a copy carries comes from Source as it stays.
    fBlackValue = Source.fBlackValue;
    fWhiteValue = Source.fWhiteValue;
    fChannelOffset = Source.fChannelOffset;
    fEnableChannelOffset = Source.fEnableChannelOffset;
    fContrast = Source.fContrast;
    Changed();
}

// The alpha channel (of the whole image, or of rect) and the attributes that
// travel with a copy.
void TIEBitmap::CopyAlphaAndAttributesFrom(TIEBitmap& Source, const TRect* rect) {
    // An alpha channel has no alpha channel of its own. This test also ends the recursion, since
    // AssignEx and AssignRect on the channel come back here.
    if (!fIsAlpha) {
        if (Source.fAlphaChannel) {
            if (!fAlphaChannel) {
                fAlphaChannel = std::make_unique<TIEBitmap>();
                fAlphaChannel->fIsAlpha = true;
                // The channel follows the image's location, except that a platform image keeps its
                // channel in memory.
                fAlphaChannel->fLocation = fLocation == ieTBitmap ? ieMemory : fLocation;
            }
            if (rect != nullptr)
                fAlphaChannel->AssignRect(Source.fAlphaChannel.get(), *rect, false);
            else
                fAlphaChannel->AssignEx(Source.fAlphaChannel.get(), false);
        } else {
            fAlphaChannel.reset();
        }
    }
    Source.CopyPaletteTo(this);
    fDefaultDitherMethod = Source.fDefaultDitherMethod;
    fBlackValue = Source.fBlackValue;
    fWhiteValue = Source.fWhiteValue;
    fChannelOffset = Source.fChannelOffset;
    fEnableChannelOffset = Source.fEnableChannelOffset;
    fContrast = Source.fContrast;
}

void TIEBitmap::Assign(TIEBaseBitmap* Source) {
    if (auto* b = dynamic_cast<TIEBitmap*>(Source)) AssignEx(b, true);
}

void TIEBitmap::Assign(TBitmap* Source) {
    fFullReallocate = true;
    if (Source != nullptr) CopyFromTBitmap(Source);
}

// Copies pixels and palette only. Unlike AssignEx it takes over neither the alpha channel nor the
// origin, bit alignment and contrast settings of Source, and it clears fFull.
void TIEBitmap::AssignImage(TIEBaseBitmap* S) {
    auto* Source = dynamic_cast<TIEBitmap*>(S);
    if (Source == nullptr || Source == this || Source->IsEmpty()) return;
    fFullReallocate = true;
    if (fLocation == ieTBitmap && !platformHolds(Source->fPixelFormat)) {
        FreeImage(false);
        fLocation = ieMemory;
    }
    if (fLocation == ieTBitmap) {
        PreparePlatformStorage(*Source);
    } else {
        FreeImage(false);
        fWidth = Source->fWidth;
        fHeight = Source->fHeight;
        fPixelFormat = Source->fPixelFormat;
        if (!PlaceStorage()) {
            fWidth = fHeight = 0;
            RecomputeDerived();
        }
        fFullReallocate = false;
    }
    fFull = false;
    CopyPixelsFrom(*Source);
    Source->CopyPaletteTo(this);
    Changed();
}

// The size of an inclusive rectangle. Corners far apart overflow 32 bits, so
// the difference is taken in 64; false when the rectangle is empty or wider
// than a bitmap can be.
static bool regionSize(const TRect& r, std::int32_t& w, std::int32_t& h) {
    // Both corners belong to the rectangle: Left 10 and Right 19 give 10 columns. Right = Left - 1
    // gives 0 and counts as empty.
    const std::int64_t w64 = std::int64_t(r.Right) - r.Left + 1, h64 = std::int64_t(r.Bottom) - r.Top + 1;
    if (w64 <= 0 || h64 <= 0 || w64 > INT32_MAX || h64 > INT32_MAX) return false;
    w = static_cast<std::int32_t>(w64);
    h = static_cast<std::int32_t>(h64);
    return true;
}

// Makes this image exactly as large as r, in the format of Source, and copies the region to 0,0.
// The same rectangle is then applied to the alpha channel. An empty rectangle leaves the image as
// it was.
void TIEBitmap::AssignRect(TIEBitmap* Source, const TRect& r, bool AssignParams) {
    (void)AssignParams;
    if (Source == nullptr || Source == this) return;
    std::int32_t w = 0, h = 0;
    if (!regionSize(r, w, h)) return;
    Allocate(w, h, Source->PixelFormat());
    Source->CopyRectTo(this, r.Left, r.Top, 0, 0, w, h, false);
    CopyAlphaAndAttributesFrom(*Source, &r);
    Changed();
}

// Wraps the platform bitmap if its format allows, which avoids a full copy, and otherwise converts
// it first. Either way the wrapper is local and lives just long enough for the region to be
// copied.
void TIEBitmap::AssignRect(TBitmap* Source, const TRect& r) {
    std::int32_t w = 0, h = 0;
    if (Source == nullptr || !regionSize(r, w, h)) return;
    TIEBitmap wrap;
    if (IEWrappableTBitmapFormat(*Source) != ienull)
        wrap.EncapsulateTBitmap(Source, true);
    else
        wrap.CopyFromTBitmap(Source);
    AssignRect(&wrap, r, false);
}

// --- Alpha channel

TIEBitmap* TIEBitmap::AlphaChannel() {
    // The channel is created on first use, so asking for it changes the image. An alpha channel
    // itself answers null.
    if (fIsAlpha) return nullptr;
    if (!fAlphaChannel) fAlphaChannel = CreateAsAlphaChannel(Width(), Height(), fLocation);
    return fAlphaChannel.get();
}

// Takes ownership of Value, and null removes the channel. If the caller passes the channel this
// image already owns, release() keeps it from being deleted when Value goes out of scope.
void TIEBitmap::ReplaceAlphaChannel(std::unique_ptr<TIEBitmap> Value) {
    if (Value.get() == fAlphaChannel.get()) {
        (void)Value.release();  // already ours
        return;
    }
    fAlphaChannel = std::move(Value);
    if (fAlphaChannel) fAlphaChannel->fIsAlpha = true;
    Changed();
}

// Hands the channel to the caller, who owns it from then on. The result is null if there was none
// and none was asked for, or if this image is itself an alpha channel.
std::unique_ptr<TIEBitmap> TIEBitmap::DetachAlphaChannel(bool CreateIfNotExists) {
    if (CreateIfNotExists) AlphaChannel();
    std::unique_ptr<TIEBitmap> r = std::move(fAlphaChannel);
    if (r) Changed();
    return r;
}

// Drops the channel, and with Merge first blends the pixels over BackgroundColor. Just ie24RGB
// pixels are blended; in other formats the channel goes and the pixels stay as they are.
void TIEBitmap::RemoveAlphaChannel(bool Merge, std::int32_t BackgroundColor) {
    if (fIsAlpha || !fAlphaChannel) return;
    if (Merge && PixelFormat() == ie24RGB) {
        // Pixel byte 0 is blended with bits 16 to 23 of the colour and byte 2 with the lowest
        // bits.
        const int bg[3] = {(BackgroundColor >> 16) & 255, (BackgroundColor >> 8) & 255, BackgroundColor & 255};
        TIEBitmap& a = *fAlphaChannel;
        for (std::int32_t y = 0; y < fHeight; ++y) {
            std::uint8_t* row = GetRow(y);
            const std::uint8_t* ar = a.GetScanLine(y);
            if (row != nullptr && ar != nullptr) {
                for (std::int32_t x = 0; x < fWidth; ++x) {
                    const std::int64_t al = ar[x];
                    for (int c = 0; c < 3; ++c) {
                        // Scaling by 1024 and shifting by 18 divides by 256. Pixel 200 over
                        // background 100 with alpha 128: 128 * 1024 * 100 >> 18 = 50, so 150.
                        std::uint8_t& v = row[3 * x + c];
                        // Arithmetic shift: floor of the scaled difference.
                        v = static_cast<std::uint8_t>((bg[c] + ((al * 1024 * (v - bg[c])) >> 18)) & 255);
                    }
                }
            }
            FreeRow(y);
        }
    }
    fAlphaChannel.reset();
    Changed();
}

// Brings the channel to 8-bit gray and to the image's size, then works out fFull again. A channel
// created here already has the right size, hence the early return.
void TIEBitmap::SyncAlphaChannel(bool AntiAlias) {
    (void)AntiAlias;  // only nearest-neighbour scaling until the resampler exists
    if (!fAlphaChannel) {
        AlphaChannel();
        return;
    }
    TIEBitmap& a = *fAlphaChannel;
    // The scaling below copies one byte per pixel, so the format must be right before the sizes
    // are compared.
    if (a.PixelFormat() != ie8g) a.SetPixelFormat(ie8g);
    if (a.Width() != Width() || a.Height() != Height()) {
        TIEBitmap src;
        // The old pixels move to src, which leaves the channel empty for a new allocation. The
        // reset also cleared fIsAlpha, so it is set again.
        a.SwitchTo(&src);
        a.fIsAlpha = true;
        a.fLocation = src.fLocation;
        a.Allocate(fWidth, fHeight, ie8g);
        if (src.fWidth > 0 && src.fHeight > 0) {
            std::vector<std::uint8_t> srow(static_cast<std::size_t>(src.fWidth));
            for (std::int32_t y = 0; y < fHeight; ++y) {
                // Nearest row by integer division: from 4 rows to 10, row 7 reads 7 * 4 / 10 = 2.
                // The product is taken in 64 bits because it can exceed 32.
                const auto sy = static_cast<std::int32_t>(std::min<std::int64_t>(src.fHeight - 1, std::int64_t(y) * src.fHeight / fHeight));
                const std::uint8_t* s = src.GetScanLine(sy);
                if (s != nullptr) std::memcpy(srow.data(), s, srow.size());
                std::uint8_t* d = a.GetScanLine(y);
                if (d == nullptr) continue;
                for (std::int32_t x = 0; x < fWidth; ++x)
                    d[x] = srow[static_cast<std::size_t>(std::min<std::int64_t>(src.fWidth - 1, std::int64_t(x) * src.fWidth / fWidth))];
            }
        }
    }
    // fFull means that every pixel is 255. The scan stops at the first other value, and a row that
    // cannot be read does not count against it.
    bool full = true;
    for (std::int32_t y = 0; y < a.fHeight && full; ++y) {
        const std::uint8_t* r = a.GetScanLine(y);
        for (std::int32_t x = 0; r != nullptr && x < a.fWidth; ++x)
            if (r[x] != 255) {
                full = false;
                break;
            }
    }
    a.fFull = full;
}

// Fades opacity towards transparent areas. The channel is copied to a packed buffer, worked on
// there and written back, because the vertical passes would be costly through GetScanLine.
void TIEBitmap::FeatherAlphaEdges(std::int32_t FeatherDepth, bool Quick) {
    if (fIsAlpha || !fAlphaChannel) return;
    TIEBitmap& a = *fAlphaChannel;
    const std::int32_t w = a.Width(), h = a.Height();
    if (w <= 0 || h <= 0) return;
    std::vector<std::uint8_t> p(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    auto at = [&](std::int32_t x, std::int32_t y) -> std::uint8_t& { return p[std::size_t(y) * std::size_t(w) + std::size_t(x)]; };
    for (std::int32_t y = 0; y < h; ++y) {
        const std::uint8_t* r = a.GetScanLine(y);
        if (r != nullptr) std::memcpy(&at(0, y), r, static_cast<std::size_t>(w));
    }
    if (FeatherDepth > 0) {
        // Opacity may rise by at most step per pixel away from a lower value. With depth 4 the
        // step is 64, and a row of 0 255 255 255 255 becomes 0 64 128 192 255.
        const int step = 256 / FeatherDepth;
        auto pass = [&](std::uint8_t& v, int& c) {
            if (v <= c) {
                c = v;
            } else {
                c = std::min(255, c + step);
                if (c < v) v = static_cast<std::uint8_t>(c);
            }
        };
        for (std::int32_t y = 0; y < h; ++y) {
            // Each run starts at 255, so the image border does not count as a transparent edge.
            // The run back handles edges that lie on the other side.
            int c = 255;
            for (std::int32_t x = 0; x < w; ++x) pass(at(x, y), c);
            c = 255;
            for (std::int32_t x = w - 1; x >= 0; --x) pass(at(x, y), c);
        }
        for (std::int32_t x = 0; x < w; ++x) {
            int c = 255;
            for (std::int32_t y = 0; y < h; ++y) pass(at(x, y), c);
            c = 255;
            for (std::int32_t y = h - 1; y >= 0; --y) pass(at(x, y), c);
        }
    }
    if (!Quick || FeatherDepth == 0) {
        // The averages read from this unchanged copy; otherwise pixels already smoothed would leak
        // into their right and lower neighbours.
        const std::vector<std::uint8_t> q = p;
        auto src = [&](std::int32_t x, std::int32_t y) { return int(q[std::size_t(y) * std::size_t(w) + std::size_t(x)]); };
        for (std::int32_t y = 0; y < h; ++y)
            for (std::int32_t x = 0; x < w; ++x) {
                // Fully transparent pixels stay transparent, so smoothing does not spread the
                // shape outwards. The others become the mean of four neighbours: 0, 255, 255 and
                // 255 give 191.
                if (src(x, y) == 0) continue;
                // A missing neighbour at an edge is the pixel itself.
                const int l = src(x > 0 ? x - 1 : x, y), r = src(x < w - 1 ? x + 1 : x, y);
                const int u = src(x, y > 0 ? y - 1 : y), d = src(x, y < h - 1 ? y + 1 : y);
                at(x, y) = static_cast<std::uint8_t>((l + r + u + d) / 4);
            }
    }
    for (std::int32_t y = 0; y < h; ++y) {
        std::uint8_t* r = a.GetScanLine(y);
        if (r != nullptr) std::memcpy(r, &at(0, y), static_cast<std::size_t>(w));
    }
    a.fFull = false;
    Changed();
}

}  // namespace ie
