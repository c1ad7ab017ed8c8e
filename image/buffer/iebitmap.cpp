// TIEBitmap: construction, attributes, storage placement and row addressing.
#include "image/buffer/iebitmap.h"
#include "image/buffer/iemask.h"
#include "image/buffer/iecanvas.h"
#include "image/buffer/iedrawcanvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "image/buffer/iefilebuffer.h"
#include "image/buffer/iebufferalloc.h"
#include "image/buffer/iebufferdeps.h"
#include "image/buffer/ieexception.h"

namespace ie {

// Holds an image's pixels in a memory block, in fragments, in a temporary file or in a platform
// bitmap, or has them computed on request when the bitmap is virtual, and hands out row pointers
// whichever it is. Allocate drops the old storage and lets PlaceStorage choose the new, which may
// change the location, and in one case the pixel format, that was asked for. Resizing, realigning
// and moving swap the old image into a temporary, allocate, then copy the rows back. Rows of a
// file image are mapped under the access rights in force at that moment, and must be unmapped
// under them too for writes to be kept.
IESize IEDefaultMinFileSize() {
    const IESize def = bufferdeps::DefMinFileSize();
    if (def >= 0) return def;
    const IESize phys = bufferdeps::PhysicalMemory();
    // With the machine's memory unknown, images above 32 MB go to a file.
    if (phys == 0) return 33554432;
    // About 91 % of physical memory: with 16 GB the limit is some 14.5 GB.
    return ieTrunc(double(phys) / 1.1);
}

// --- Construction

TIEBitmap::TIEBitmap() { InitDefaults(); }

// The other constructors delegate to the default one, so the file buffer exists before they
// allocate or assign; FreeImage and PlaceStorage use it without a check.
void TIEBitmap::InitDefaults() {
    fmemmap = std::make_unique<TIEFileBuffer>();
    fMinFileSize = IEDefaultMinFileSize();
}

TIEBitmap::TIEBitmap(std::int32_t ImageWidth, std::int32_t ImageHeight, TIEPixelFormat ImagePixelFormat) : TIEBitmap() {
    Allocate(ImageWidth, ImageHeight, ImagePixelFormat);
    // Allocate reports a change, but a bitmap just made does not count as modified. If no storage
    // could be had, the size is left at zero.
    fModified = false;
}

TIEBitmap::TIEBitmap(TIEBitmap* image) : TIEBitmap() {
    Assign(image);
    fModified = false;
}

TIEBitmap::TIEBitmap(TIEBitmap* image, const TRect& r) : TIEBitmap() {
    // A region copy carries what a whole copy carries: alpha, palette and
    // the display attributes.
    AssignRect(image, r, true);
    fModified = false;
}

TIEBitmap::TIEBitmap(TBitmap* image) : TIEBitmap() {
    Assign(image);
    fModified = false;
}

TIEBitmap::TIEBitmap(TBitmap* image, const TRect& r) : TIEBitmap() {
    AssignRect(image, r);
    fModified = false;
}

std::unique_ptr<TIEBitmap> TIEBitmap::CreateAsAlphaChannel(std::int32_t ImageWidth, std::int32_t ImageHeight,
                                                           TIELocation ImageLocation) {
    auto a = std::make_unique<TIEBitmap>();
    a->fIsAlpha = true;
    // An alpha channel is kept out of platform bitmaps; such a request is placed in memory
    // instead.
    a->fLocation = ImageLocation == ieTBitmap ? ieMemory : ImageLocation;
    a->Allocate(ImageWidth, ImageHeight, ie8g);
    // Starts fully opaque.
    a->Fill(255);
    return a;
}

TIEBitmap::~TIEBitmap() {
    if (fROISource != nullptr) {
        // A destructor cannot raise: a region that cannot be written back
        // (no memory for the conversion) is logged, and the source keeps
        // what it had.
        try {
            // Must run before the image is freed, since it needs the pixels.
            WriteBackROI();
        } catch (const std::exception& e) {
            IEPrintLogWrite(std::string("region not written back: ") + e.what());
        }
    }
    // Goes before the file buffer is dropped, because it still unmaps rows and releases the file
    // through it.
    FreeImage(true);
    fmemmap.reset();
    fVirtualBitmapProvider.reset();
    fSavedBitmaps.clear();
    fIOParams.reset();
}

void TIEBitmap::AttachParams(TIOParams* p, void (*deleter)(TIOParams*)) noexcept {
    // Takes ownership of the parameters together with the way to destroy them; any held before are
    // destroyed by their own deleter.
    fIOParams = std::unique_ptr<TIOParams, void (*)(TIOParams*)>(p, deleter);
}

// --- Attributes

std::int32_t TIEBitmap::BitCount() const {
    // The getters first take over the state of the platform bitmap, which can be changed without
    // this class being told. Code that reads the fields directly skips that step.
    const_cast<TIEBitmap*>(this)->UpdateFromTBitmap();
    return fBitCount;
}
std::int32_t TIEBitmap::Height() const {
    const_cast<TIEBitmap*>(this)->UpdateFromTBitmap();
    return fHeight;
}
std::int32_t TIEBitmap::Width() const {
    const_cast<TIEBitmap*>(this)->UpdateFromTBitmap();
    return fWidth;
}
TIEPixelFormat TIEBitmap::PixelFormat() const {
    const_cast<TIEBitmap*>(this)->UpdateFromTBitmap();
    return fPixelFormat;
}
IESize TIEBitmap::RowLen() const {
    const_cast<TIEBitmap*>(this)->UpdateFromTBitmap();
    return fRowLen;
}
std::int32_t TIEBitmap::ChannelCount() const {
    const_cast<TIEBitmap*>(this)->UpdateFromTBitmap();
    return fChannelCount;
}

bool TIEBitmap::IsEmpty() const { return Width() == 0 || Height() == 0 || RowLen() == 0 || BitCount() == 0; }

void TIEBitmap::Clear() {
    // For pixels in memory or a file the first call empties both sizes: ResizeTo(0, h) makes
    // Allocate fail, which zeroes width and height, and the second call finds nothing to do. The
    // pixel format stays.
    SetWidth(0);
    SetHeight(0);
}

// To be called after a change of width, pixel format or alignment, as row addressing and storage
// size rest on these values.
void TIEBitmap::RecomputeDerived() {
    fBitCount = IEBitsPerPixelOf(fPixelFormat);
    fChannelCount = IEChannelsPerPixelOf(fPixelFormat);
    fRowLen = IEBitmapRowLen(fWidth, fBitCount, fBitAlignment);
}

void TIEBitmap::Changed() {
    // Set before the handler runs, so the handler sees the bitmap as modified. One resize may
    // notify more than once, since Allocate reports as well.
    fModified = true;
    if (fOnChanged) fOnChanged(this);
}

void TIEBitmap::SetModified(bool v) {
    // Setting the flag notifies the handler; clearing it is silent.
    if (v)
        Changed();
    else
        fModified = false;
}

void TIEBitmap::SetOnRenderVirtualPixel(TIERenderVirtualPixel e) {
    fOnRenderVirtualPixel = std::move(e);
    // Either source alone makes the bitmap virtual, so removing the callback does not end that
    // while a provider is set.
    fIsVirtual = static_cast<bool>(fOnRenderVirtualPixel) || fVirtualBitmapProvider != nullptr;
}

void TIEBitmap::SetVirtualBitmapProvider(std::unique_ptr<TIEVirtualBitmapProvider> p) {
    fVirtualBitmapProvider = std::move(p);
    fIsVirtual = static_cast<bool>(fOnRenderVirtualPixel) || fVirtualBitmapProvider != nullptr;
}

void TIEBitmap::SetMemoryAllocator(TIEMemoryAllocator v) {
    // The image is dropped, not moved: the new allocator serves the next allocation.
    FreeImage(true);
    fMemoryAllocator = v;
}

// Resizes, keeping the overlapping area (the caller changes one dimension).
void TIEBitmap::ResizeTo(std::int32_t w, std::int32_t h) {
    if (fAlphaChannel) {
        // The alpha channel is a bitmap of its own and has to keep the size of the image.
        if (w != fWidth) fAlphaChannel->SetWidth(w);
        if (h != fHeight) fAlphaChannel->SetHeight(h);
    }
    if (fIsVirtual) {
        fWidth = w;
        fHeight = h;
    } else if (fLocation != ieTBitmap) {
        // On a bitmap of 0 x 0 with a pixel format, SetWidth(100) finds height 0 and just records
        // the width; SetHeight(50) then finds the width set and allocates 100 x 50.
        const bool otherSet = w != fWidth ? fHeight > 0 : fWidth > 0;
        if (fPixelFormat != ienull && otherSet) {
            TIEBitmap tmp;
            SwitchTo(&tmp);
            fOrigin = tmp.fOrigin;
            Allocate(w, h, tmp.fPixelFormat);
            // Going from 100 rows to 60 keeps rows 0 to 59; going from 60 to 100 copies 60. After
            // a failed allocation the height is 0 and nothing is copied.
            CopyRowsFrom(tmp, std::min(fHeight, tmp.fHeight));
            // The palette belongs to the pixels: without it an ie8p image
            // would come back black.
            fRGBPalette = tmp.fRGBPalette;
            fPaletteUsed = tmp.fPaletteUsed;
            // Taken back after Allocate, which would have thrown it away.
            fAlphaChannel = std::move(tmp.fAlphaChannel);
            fFull = false;
        } else {
            fWidth = w;
            fHeight = h;
            RecomputeDerived();
        }
    } else if (fBitmap != nullptr) {
        fBitmap->SetSize(std::max(w, 0), std::max(h, 0));
        UpdateFromTBitmap();
    }
    Changed();
}

void TIEBitmap::SetWidth(std::int32_t v) {
    if (v != fWidth) ResizeTo(v, fHeight);
}

void TIEBitmap::SetHeight(std::int32_t v) {
    if (v != fHeight) ResizeTo(fWidth, v);
}

void TIEBitmap::SetBitAlignment(std::int32_t v) {
    if (v == fBitAlignment) return;
    if (fIsVirtual) {
        fBitAlignment = v;
        return;
    }
    // A new alignment shows in neither size nor format, so without this the next Allocate could
    // take its shortcut and keep rows of the old length.
    fFullReallocate = true;
    if (fLocation == ieMemory && !IsEmpty()) {
        TIEBitmap tmp;
        SwitchTo(&tmp);
        fOrigin = tmp.fOrigin;
        fBitAlignment = v;
        Allocate(tmp.fWidth, tmp.fHeight, tmp.fPixelFormat);
        CopyRowsFrom(tmp, std::min(fHeight, tmp.fHeight));
        tmp.CopyPaletteTo(this);
        fAlphaChannel = std::move(tmp.fAlphaChannel);
    } else {
        fBitAlignment = v;
        // A storage-less bitmap keeps its derived row length in step.
        if (fLocation != ieTBitmap || fBitmap == nullptr) RecomputeDerived();
    }
    Changed();
}

// --- Storage

void TIEBitmap::FreeFragments() {
    IEFreeFragments(fFragments);
    fFragmentsCount = 0;
    fRowsPerFragment = 0;
}

void TIEBitmap::FreeMemoryBlock() {
    // Encapsulated memory belongs to the caller and is just forgotten here.
    if (fRealMemory != nullptr && !fEncapsulatedFromMemory) {
        // Goes by the allocator noted when the block was made, not by the present setting.
        if (fRealMemoryAllocator == iemaAuto)
            IEFreePixelBlock(fRealMemory);
        else
            IEFreeZeroBlock(fRealMemory);
    }
    // fMemory may point some bytes into the block, so the block is freed by fRealMemory and both
    // pointers are dropped together.
    fRealMemory = nullptr;
    fMemory = nullptr;
}

void TIEBitmap::UnMapAllRows() {
    // Lets go the working row, then the rows from GetRow, newest first. Pointers to any of them
    // must not be used afterwards.
    if (fWorkingMap != nullptr) fmemmap->UnMap(fWorkingMap);
    fWorkingMap = nullptr;
    for (auto it = fScanlinesToUnMapPtr.rbegin(); it != fScanlinesToUnMapPtr.rend(); ++it) fmemmap->UnMap(*it);
    fScanlinesToUnMapPtr.clear();
    fScanlinesToUnMapRow.clear();
}

void TIEBitmap::FreeImage(bool freeAlpha) {
    if (freeAlpha) fAlphaChannel.reset();
    fRGBPalette.clear();
    // Mapped rows have to go before the file under them does.
    UnMapAllRows();
    fmemmap->DeAllocate();
    FreeMemoryBlock();
    FreeCanvases();
    // A platform bitmap taken over from the caller is not ours to delete.
    if (!fEncapsulatedFromTBitmap) delete fBitmap;
    fBitmap = nullptr;
    fBitmapScanlines.clear();
    FreeFragments();
    fWidth = fHeight = 0;
    fRowLen = 0;
    fBitCount = fChannelCount = 0;
    fFull = false;
    // Cleared last, as the steps above read these flags to tell owned storage from borrowed.
    // Location, pixel format and origin are kept for the next allocation.
    fEncapsulatedFromTBitmap = fEncapsulatedFromMemory = false;
    fVirtualBitmapRowBuffer.clear();
    fVirtualBitmapRowBuffer.shrink_to_fit();
}

bool TIEBitmap::FileViewed() const noexcept { return fLocation == ieFile && fmemmap && fmemmap->IsViewed(); }

bool TIEBitmap::WriteFileViewBytes(const std::uint8_t* at, const void* data, std::size_t n) noexcept {
    // The size is checked before the cast, which could otherwise turn a huge count negative. False
    // means the view did not take the bytes.
    return FileViewed() && n <= static_cast<std::uint64_t>(std::numeric_limits<IESize>::max()) &&
           fmemmap->WriteInView(at, data, static_cast<IESize>(n));
}

void TIEBitmap::ExpectFileViewWrites() noexcept {
    if (FileViewed()) fmemmap->ExpectWritesInView();
}

bool TIEBitmap::ReadRowsBesideView(std::int32_t first, std::int32_t count, std::uint8_t* dst) const noexcept {
    // The count is compared with fHeight - first because first + count could overflow. The
    // caller's buffer must hold count * fRowLen bytes.
    if (!FileViewed() || fIsVirtual || fRowLen <= 0 || first < 0 || count <= 0 || count > fHeight - first) return false;
    // Rows lie in the file by their stored index, as MapFileRow finds them.
    const bool reversed = fOrigin == ieboTOPLEFT;
    // With height 100 and a top-left origin, rows 10 to 14 are stored at 89 down to 85, so the
    // block starts at 85 and comes in upside down.
    const std::int32_t lowest = reversed ? fHeight - first - count : first;
    if (!fmemmap->ReadBesideView(IESize(lowest) * fRowLen, dst, IESize(count) * fRowLen)) return false;
    if (reversed) {
        const auto len = static_cast<std::size_t>(fRowLen);
        // Swaps rows from both ends inwards; with an odd count the middle one stays put.
        for (std::int32_t a = 0, b = count - 1; a < b; ++a, --b)
            std::swap_ranges(dst + static_cast<std::size_t>(a) * len, dst + static_cast<std::size_t>(a + 1) * len,
                             dst + static_cast<std::size_t>(b) * len);
    }
    return true;
}

bool TIEBitmap::FillBesideView(const std::uint8_t* row, IESize n) {
    // A view about to be brought in whole is as quickly filled through it.
    if (!FileViewed() || fIsVirtual || n != fRowLen || fRowLen <= 0 || fmemmap->ViewPopulatePending()) return false;
    // Rows handed out before the fill are let go with it, as a write
    // through one would be lost to the next fill of the same colour.
    UnMapAllRows();
    const IESize total = IESize(fHeight) * fRowLen;
    // The file is already known to hold this very fill, so nothing need be written.
    if (fmemmap->HoldsFill(row, n, total)) return true;
    constexpr IESize kChunkBytes = IESize{1} << 20;
    // Rows of 7440 bytes give 1,048,576 / 7440 = 140 to a chunk. A row longer than the chunk size
    // still gets a chunk of its own.
    const IESize rows = std::max<IESize>(1, std::min<IESize>(kChunkBytes / fRowLen, fHeight));
    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(rows * fRowLen));
    for (IESize r = 0; r < rows; ++r) std::memcpy(chunk.data() + r * fRowLen, row, static_cast<std::size_t>(fRowLen));
    for (IESize at = 0; at < total; at += IESize(chunk.size()))
        if (!fmemmap->WriteBesideView(at, chunk.data(), std::min<IESize>(IESize(chunk.size()), total - at)))
            return false;
    // Noted only after the last chunk is written, so a fill that failed halfway is not taken for a
    // complete one.
    fmemmap->NoteFill(row, n, total);
    return true;
}

bool TIEBitmap::AllocateFragments(IESize rowLen, std::int32_t height) {
    if (!IEAllocateFragments(rowLen, height, fFragments, fRowsPerFragment)) return false;
    fFragmentsCount = static_cast<std::int32_t>(fFragments.size());
    return true;
}

void TIEBitmap::BuildBitmapScanlines() {
    fBitmapScanlines.clear();
    if (fBitmap == nullptr) return;
    fBitmapScanlines.resize(static_cast<std::size_t>(std::max(fBitmap->Height(), 0)));
    // These pointers lead into the platform bitmap and must be built again after its size or
    // format changes.
    for (std::int32_t y = 0; y < fBitmap->Height(); ++y) fBitmapScanlines[y] = fBitmap->ScanLine(y);
}

bool TIEBitmap::PlaceStorage() {
    // Expects size and format to be set already. A false return tells Allocate to zero the size
    // again.
    if (fWidth < 1 || fHeight < 1 || fPixelFormat == ienull) return false;
    // Covers all values of an 8-bit index, so a pixel cannot point past the palette.
    if (fPixelFormat == ie8p) fRGBPalette.resize(256);
    RecomputeDerived();
    if (fIsVirtual) {
        fFull = false;
        return true;
    }
    IESize size;
    if (fRowLen <= 0 || ieMulOverflows(fRowLen, fHeight, size)) return false;
    // The size outweighs the location asked for: a small image set to ieFile comes back to memory,
    // and a large one set to ieMemory goes to a file.
    if (fLocation == ieFile && size <= fMinFileSize) fLocation = ieMemory;
    if (fLocation == ieMemory && size > fMinFileSize) fLocation = ieFile;
    // Past the pixel memory budget an image lives in a file or nowhere: a
    // page declared far larger than its file must not take the machine's
    // memory, whichever step asks for it.
    const bool overBudget = fLocation != ieTBitmap && !IEPixelMemoryFits(size);
    if (overBudget) fLocation = ieFile;
    if (fLocation == ieFile && !fmemmap->AllocateFile(size, "IMG", true)) {
        // Memory is the fallback for a failed file, but not for an image over the budget.
        if (overBudget) return false;
        fLocation = ieMemory;
    }
    if (fLocation == ieMemory) {
        IESize blockSize;
        // The spare 128 bytes leave room to shift the start by up to 63 bytes and still have at
        // least 65 past the end.
        if (!ieAddOverflows(size, 128, blockSize)) {
            fRealMemoryAllocator = fMemoryAllocator;
            fRealMemory = fMemoryAllocator == iemaAuto ? IEAllocPixelBlock(ieakBlock, blockSize)
                                                       : IEAllocZeroBlock(ieakBlock, blockSize);
        }
        if (fRealMemory != nullptr) {
            const auto addr = reinterpret_cast<std::uintptr_t>(fRealMemory);
            // Moves the start up to a multiple of 64: an address with remainder 16 gains 48, and
            // one already aligned gains (64 - 0) % 64 = 0.
            fMemory = static_cast<std::uint8_t*>(fRealMemory) + ((64 - addr % 64) % 64);
        } else if (!AllocateFragments(fRowLen, fHeight)) {
            // Reached when neither one block nor fragments could be had; a file is then the last
            // resort, if the settings allow it.
            if (!bufferdeps::AutoLocateOnDisk()) return false;
            fLocation = ieFile;
            if (!fmemmap->AllocateFile(size, "IMG", true)) return false;
        }
    } else if (fLocation == ieTBitmap) {
        // A platform bitmap has no file to go to.
        if (!IEPixelMemoryFits(size)) return false;
        switch (fPixelFormat) {
            case ie32f: throw EIEException("ie32f pixel format not allowed when IEBitmap.Location=ieTBitmap");
            case ieCMYK: throw EIEException("ieCMYK pixel format not allowed when IEBitmap.Location=ieTBitmap");
            case ie48RGB: throw EIEException("ieRGB48 pixel format not allowed when IEBitmap.Location=ieTBitmap");
            case ieCIELab: throw EIEException("ieCIELab pixel format not allowed when IEBitmap.Location=ieTBitmap");
            default: break;
        }
        if (IEAllocShouldFail(ieakPlatformBitmap, size)) return false;
        if (!fEncapsulatedFromTBitmap && fBitmap == nullptr) fBitmap = new TBitmap();
        try {
            // Shrunk to one pixel first, so the format changes below do not work on a whole old
            // picture.
            fBitmap->SetSize(1, 1);
            fBitmap->SetPixelFormat(pfDevice);
            switch (fPixelFormat) {
                case ie1g: fBitmap->SetPixelFormat(pf1bit); break;
                case ie8p:
                case ie8g: fBitmap->SetPixelFormat(pf8bit); break;
                case ie16g:
                    fBitmap->SetPixelFormat(pf8bit);
                    // The platform bitmap gets 8 bits for 16-bit gray, so the format itself
                    // changes and the row length with it. Callers have to read PixelFormat again;
                    // SetLocation relies on this to convert the samples.
                    fPixelFormat = ie8g;
                    RecomputeDerived();
                    break;
                case ie32RGB: fBitmap->SetPixelFormat(pf32bit); break;
                default: fBitmap->SetPixelFormat(pf24bit); break;
            }
            fBitmap->SetSize(fWidth, fHeight);
        } catch (const std::bad_alloc&) {
            return false;
        }
        if (fPixelFormat == ie8g) IEMakeGrayPalette(*fBitmap);
        // Has to follow the final SetSize, as the row pointers are those of the finished bitmap.
        BuildBitmapScanlines();
    }
    fFull = false;
    return true;
}

bool TIEBitmap::Allocate(std::int32_t ImageWidth, std::int32_t ImageHeight, TIEPixelFormat ImagePixelFormat) {
    // The same size and format keep the storage with its pixels as they are: nothing is cleared.
    // fFullReallocate turns this shortcut off.
    if (!fFullReallocate && ImageWidth == fWidth && ImageHeight == fHeight && ImagePixelFormat == fPixelFormat) {
        Changed();
        return fWidth > 0 && fHeight > 0;
    }
    // A borrowed platform bitmap is kept and given its new size and format by PlaceStorage;
    // anything else is freed.
    if (fEncapsulatedFromTBitmap)
        fAlphaChannel.reset();
    else
        FreeImage(true);
    fWidth = ImageWidth;
    fHeight = ImageHeight;
    fPixelFormat = ImagePixelFormat;
    bool ok = false;
    try {
        ok = PlaceStorage();
    } catch (...) {
        // A refused format raises out of PlaceStorage; the size is zeroed first so that the bitmap
        // does not claim pixels it lacks.
        fWidth = fHeight = 0;
        RecomputeDerived();
        throw;
    }
    if (!ok) {
        fWidth = fHeight = 0;
        RecomputeDerived();
    }
    fFullReallocate = false;
    Changed();
    return ok;
}

std::uint8_t* TIEBitmap::VirtualRow(std::int32_t r) {
    // A provider takes precedence over the pixel callback.
    if (fVirtualBitmapProvider) return static_cast<std::uint8_t*>(fVirtualBitmapProvider->GetSegment(r, 0, fWidth));
    if (!fOnRenderVirtualPixel || fRowLen <= 0) return nullptr;
    if (fVirtualBitmapRowBuffer.size() != static_cast<std::size_t>(fRowLen))
        fVirtualBitmapRowBuffer.assign(static_cast<std::size_t>(fRowLen), 0);
    const std::int32_t step = fBitCount / 8;
    for (std::int32_t x = 0; x < fWidth; ++x)
        fOnRenderVirtualPixel(this, x, r, fVirtualBitmapRowBuffer.data() + std::int64_t(x) * step);
    // One buffer serves all rows, so the next call overwrites this one.
    return fVirtualBitmapRowBuffer.data();
}

// A row of the temporary file: in place when the store maps the file whole;
// else a copy read in when the access reads and written back when it writes.
std::uint8_t* TIEBitmap::MapFileRow(std::int32_t r) {
    // The rights are read now, at mapping time: a row mapped without iedWrite is not written back,
    // whatever is set later.
    return fmemmap->Map(IESize(r) * fRowLen, fRowLen, fAccess.contains(iedRead), fAccess.contains(iedWrite));
}

std::uint8_t* TIEBitmap::GetScanLine(std::int32_t Row) {
    // Turns the caller's row into one counted from the bottom: at height 100 with a top-left
    // origin, row 0 becomes 99. Row must lie between 0 and fHeight - 1.
    const std::int32_t r = fOrigin == ieboTOPLEFT ? fHeight - 1 - Row : Row;
    if (fIsVirtual) return VirtualRow(r);
    switch (fLocation) {
        case ieMemory:
            // The block runs the other way from r, so r = 99 of 100 is at offset 0 and a top-left
            // image lies in memory in reading order. Fragments and the file are indexed by r
            // itself.
            if (fMemory != nullptr) return fMemory + IESize(fHeight - 1 - r) * fRowLen;
            // With 10 rows to a fragment, r = 25 is row 5 of fragment 2.
            if (!fFragments.empty() && fRowsPerFragment > 0)
                return fFragments[static_cast<std::size_t>(r / fRowsPerFragment)] + IESize(r % fRowsPerFragment) * fRowLen;
            return nullptr;
        case ieFile:
            if (!fmemmap->IsAllocated()) return nullptr;
            // There is one working row, so each call ends the use of the pointer from the call
            // before. Code that needs two rows of a file image at once takes them with GetRow.
            if (fWorkingMap != nullptr) fmemmap->UnMap(fWorkingMap);
            fWorkingMap = MapFileRow(r);
            return fWorkingMap;
        case ieTBitmap:
            if (r >= 0 && static_cast<std::size_t>(r) < fBitmapScanlines.size()) return fBitmapScanlines[r];
            return nullptr;
    }
    return nullptr;
}

std::uint8_t* TIEBitmap::GetRow(std::int32_t Row) {
    if (fLocation != ieFile || fIsVirtual) return GetScanLine(Row);
    if (!fmemmap->IsAllocated()) return nullptr;
    const std::int32_t r = fOrigin == ieboTOPLEFT ? fHeight - 1 - Row : Row;
    // Lets go the working row before mapping, so that changes made through it are not still
    // pending if it is the same row.
    if (fWorkingMap != nullptr) fmemmap->UnMap(fWorkingMap);
    fWorkingMap = nullptr;
    std::uint8_t* p = MapFileRow(r);
    if (p != nullptr) {
        // The two lists run in parallel and must be added to and erased from together; FreeRow
        // finds the pointer by the row's position. A row that could not be mapped is not listed.
        fScanlinesToUnMapPtr.push_back(p);
        fScanlinesToUnMapRow.push_back(Row);
    }
    return p;
}

void TIEBitmap::FreeRow(std::int32_t Row) {
    if (fLocation != ieFile) return;
    // Finds the first entry for the row, so a row fetched twice has to be freed twice. Rows not
    // fetched with GetRow are ignored.
    auto it = std::find(fScanlinesToUnMapRow.begin(), fScanlinesToUnMapRow.end(), Row);
    if (it == fScanlinesToUnMapRow.end()) return;
    const auto i = static_cast<std::size_t>(it - fScanlinesToUnMapRow.begin());
    fmemmap->UnMap(fScanlinesToUnMapPtr[i]);
    fScanlinesToUnMapPtr.erase(fScanlinesToUnMapPtr.begin() + static_cast<std::ptrdiff_t>(i));
    fScanlinesToUnMapRow.erase(it);
}

std::uint8_t* TIEBitmap::GetSegment(std::int32_t Row, std::int32_t Col, std::int32_t Width) {
    if (!fIsVirtual) {
        std::uint8_t* row = GetScanLine(Row);
        return row == nullptr ? nullptr : row + IESize(Col) * (fBitCount / 8);
    }
    if (fVirtualBitmapProvider) return static_cast<std::uint8_t*>(fVirtualBitmapProvider->GetSegment(Row, Col, Width));
    if (!fOnRenderVirtualPixel || Width <= 0) return nullptr;
    const std::int32_t step = fBitCount / 8;
    // Makes room for at least a full row, as VirtualRow shares this buffer. The segment is valid
    // until either method fills it again.
    const IESize need = std::max<IESize>(IESize(Width) * step, fRowLen);
    if (fVirtualBitmapRowBuffer.size() < static_cast<std::size_t>(need))
        fVirtualBitmapRowBuffer.assign(static_cast<std::size_t>(need), 0);
    for (std::int32_t x = 0; x < Width; ++x)
        fOnRenderVirtualPixel(this, Col + x, Row, fVirtualBitmapRowBuffer.data() + IESize(x) * step);
    return fVirtualBitmapRowBuffer.data();
}

std::uint8_t* TIEBitmap::Memory() {
    // The last row stands in for the start of the pixels, which is where a bottom-up bitmap has
    // its lowest address. An image in fragments or in a file has no single block, and the result
    // is null.
    if (fLocation == ieTBitmap) return fBitmapScanlines.empty() ? nullptr : fBitmapScanlines.back();
    return fMemory;
}

void TIEBitmap::EncapsulateMemory(void* mem, std::int32_t bmpWidth, std::int32_t bmpHeight,
                                  TIEPixelFormat bmpPixelFormat, bool DoFreeImage, TIEBitmapOrigin Origin) {
    if (DoFreeImage) FreeImage(true);
    // With DoFreeImage set, null memory leaves an empty bitmap.
    if (mem == nullptr) return;
    fWidth = bmpWidth;
    fHeight = bmpHeight;
    fPixelFormat = bmpPixelFormat;
    RecomputeDerived();
    fLocation = ieMemory;
    // Keeps FreeMemoryBlock from freeing the caller's memory, which is used in place and must
    // outlive its use here. Its rows must have the length just computed.
    fEncapsulatedFromMemory = true;
    fMemory = static_cast<std::uint8_t*>(mem);
    fRealMemory = mem;
    fOrigin = Origin;
    if (fPixelFormat == ie8p) fRGBPalette.resize(256);
}

void TIEBitmap::EncapsulateMemoryToFill(void* mem, std::int32_t bmpWidth, std::int32_t bmpHeight,
                                        TIEPixelFormat bmpPixelFormat, TIEBitmapOrigin Origin) {
    EncapsulateMemory(mem, bmpWidth, bmpHeight, bmpPixelFormat, true, Origin);
    // With memory given, a later Allocate of the same size and format takes the shortcut and
    // leaves the caller's block in place to be filled; another size gets storage of its own. With
    // null, the next Allocate is made to allocate.
    fFullReallocate = mem == nullptr;
}

void TIEBitmap::CopyFromMemory(void* SrcBuffer, std::int32_t SrcWidth, std::int32_t SrcHeight,
                               TIEPixelFormat SrcPixelFormat, TIEBitmapOrigin SrcOrigin, IESize SrcRowLen) {
    TIEBitmap src;
    src.EncapsulateMemory(SrcBuffer, SrcWidth, SrcHeight, SrcPixelFormat, true, SrcOrigin);
    // Replaces the computed length with the caller's, so the source rows may be spaced
    // differently; CopyRowsFrom copies the shorter of the two lengths.
    src.fRowLen = SrcRowLen;
    // Asks for new storage even when size and format match. Palette entries are not copied, so an
    // ie8p image needs them set afterwards.
    fFullReallocate = true;
    if (!Allocate(SrcWidth, SrcHeight, SrcPixelFormat)) return;
    CopyRowsFrom(src, fHeight);
    fFull = false;
}

void TIEBitmap::SetLocation(TIELocation v) {
    if (v == fLocation || fIsVirtual) return;
    fFullReallocate = true;
    TIEBitmap tmp;
    SwitchTo(&tmp);
    const TIELocation old = tmp.fLocation;
    const bool hadImage = tmp.fWidth > 0 && tmp.fHeight > 0;
    fOrigin = tmp.fOrigin;
    fLocation = v;
    bool ok = false;
    try {
        ok = Allocate(tmp.fWidth, tmp.fHeight, tmp.fPixelFormat);
    } catch (...) {
        // Swaps the image back before raising again, so a format the platform bitmap refuses, such
        // as ieCMYK, costs the caller nothing.
        tmp.SwitchTo(this);
        fLocation = old;
        throw;
    }
    // PlaceStorage may overrule the request: a small memory image sent to ieFile ends up in memory
    // again, and the old image is simply swapped back. An empty bitmap also fails to allocate, but
    // it keeps the new location for later.
    if (fLocation == old || (!ok && hadImage)) {
        // Nothing moved (or the new place could not be had): keep the image.
        tmp.SwitchTo(this);
        fLocation = old;
        return;
    }
    if (tmp.fPixelFormat == ie16g && fPixelFormat == ie8g) {
        // The platform bitmap has no 16-bit gray: keep each word's high byte.
        TIEAccessGuard gs(tmp, {iedRead});
        for (std::int32_t y = 0; y < fHeight; ++y) {
            const std::uint8_t* s = tmp.GetScanLine(y);
            std::uint8_t* d = GetScanLine(y);
            if (s == nullptr || d == nullptr) continue;
            // The high byte is the second one: 0x1234 is stored as 34 12 and becomes 0x12.
            for (std::int32_t x = 0; x < fWidth; ++x) d[x] = s[2 * x + 1];
        }
    } else {
        CopyRowsFrom(tmp, std::min(fHeight, tmp.fHeight));
    }
    fRGBPalette = tmp.fRGBPalette;
    fPaletteUsed = tmp.fPaletteUsed;
    SyncTBitmapPalette();
    fIsAlpha = tmp.fIsAlpha;
    fAlphaChannel = std::move(tmp.fAlphaChannel);
}

// Bytes of one row that the storage really holds (a platform bitmap's rows
// are padded to 4 bytes whatever the alignment asked for).
static IESize storageRowBytes(TIEBitmap& b, IESize rowLen, TBitmap* platform, TIELocation loc) {
    (void)b;
    if (loc == ieTBitmap && platform != nullptr) return std::min(rowLen, platform->BytesPerRow());
    return rowLen;
}

void TIEBitmap::CopyRowsFrom(TIEBitmap& Source, std::int32_t rows) {
    // Rows may differ in length after a change of width or alignment; copying the shorter length
    // stays inside both.
    const IESize n = std::min(storageRowBytes(*this, fRowLen, fBitmap, fLocation),
                              storageRowBytes(Source, Source.fRowLen, Source.fBitmap, Source.fLocation));
    if (n <= 0) return;
    // For file images these rights decide how rows are mapped: the source is read in and not
    // written back, the target is written back without being read first.
    TIEAccessGuard gs(Source, {iedRead});
    TIEAccessGuard gd(*this, {iedWrite});
    for (std::int32_t y = 0; y < rows; ++y) {
        const std::uint8_t* s = Source.GetScanLine(y);
        std::uint8_t* d = GetScanLine(y);
        if (s != nullptr && d != nullptr) std::memmove(d, s, static_cast<std::size_t>(n));
    }
    // Write the last mapped row back while the access still says so.
    if (fLocation == ieFile && fWorkingMap != nullptr) {
        fmemmap->UnMap(fWorkingMap);
        fWorkingMap = nullptr;
    }
    if (Source.fLocation == ieFile && Source.fWorkingMap != nullptr) {
        // The source's last row is let go here too, while its guard still holds.
        Source.fmemmap->UnMap(Source.fWorkingMap);
        Source.fWorkingMap = nullptr;
    }
}

void TIEBitmap::CopyPixelsFrom(TIEBitmap& Source) {
    if (IsEmpty() || Source.IsEmpty()) return;
    // Two files with equal row length and origin can be copied as plain bytes, without mapping row
    // by row. Pixels are not converted, so both formats should already agree.
    if (fLocation == ieFile && Source.fLocation == ieFile && fmemmap->IsAllocated() &&
        Source.fmemmap->IsAllocated() && fRowLen == Source.fRowLen && fOrigin == Source.fOrigin) {
        // Rows still mapped on either side go first: pending writes must be in the source before
        // it is read, and none may land on the target after the copy.
        UnMapAllRows();
        Source.UnMapAllRows();
        Source.fmemmap->CopyTo(*fmemmap, 0, IESize(std::min(fHeight, Source.fHeight)) * fRowLen);
        return;
    }
    CopyRowsFrom(Source, std::min(fHeight, Source.fHeight));
}

}  // namespace ie
