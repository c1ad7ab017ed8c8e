/*
 * Hands out pixel rows from one aligned block or from several fragments, with GetScanline hiding
 * which of the two is in use. AllocateBits drops the old storage before taking new, and FreeBits
 * brings the object back to its empty state. Row and column are not range-checked, so callers keep
 * them inside the allocated size.
 */
#include "image/buffer/iebits.h"
#include "image/buffer/ieworkbitmap.h"

#include <new>

#include "image/buffer/iebufferalloc.h"
#include "image/buffer/ienumerics.h"

namespace ie {

TIEWorkBitmap::TIEWorkBitmap(std::int32_t BmpWidth, std::int32_t BmpHeight, std::int32_t BmpBitCount) {
    // A size of zero or less leaves the object empty here, while a direct AllocateBits call
    // throws.
    if (BmpWidth > 0 && BmpHeight > 0) AllocateBits(BmpWidth, BmpHeight, BmpBitCount);
}

TIEWorkBitmap::~TIEWorkBitmap() { FreeBits(); }

void TIEWorkBitmap::AllocateBits(std::int32_t BmpWidth, std::int32_t BmpHeight, std::int32_t BmpBitCount) {
    // A repeated shape keeps the storage and its old pixels.
    if (BmpWidth == fWidth && BmpHeight == fHeight && BmpBitCount == fBitCount && HasStorage()) return;
    FreeBits();
    fWidth = BmpWidth;
    fHeight = BmpHeight;
    fBitCount = BmpBitCount;
    fRowLen = IEBitmapRowLen(BmpWidth, BmpBitCount, 32);
    std::int64_t size = 0, block = 0;
    if (fRowLen <= 0 || fHeight <= 0 || ieMulOverflows(fRowLen, fHeight, size) || ieAddOverflows(size, 64, block))
        throw std::bad_alloc();
    fRealBits = IEAllocPixelBlock(ieakBlock, block);
    if (fRealBits != nullptr) {
        const auto addr = reinterpret_cast<std::uintptr_t>(fRealBits);
        // Moves up to the next multiple of 64, at most 63 bytes, which the 64 spare bytes cover:
        // address 1000 gives 1024.
        fBits = static_cast<std::uint8_t*>(fRealBits) + ((64 - addr % 64) % 64);
        return;
    }
    if (!IEAllocateFragments(fRowLen, fHeight, fFragments, fRowsPerFragment)) throw std::bad_alloc();
}

void TIEWorkBitmap::FreeBits() noexcept {
    // The block is freed by its original pointer, since fBits may lie past its start.
    IEFreePixelBlock(fRealBits);
    fRealBits = nullptr;
    fBits = nullptr;
    IEFreeFragments(fFragments);
    fRowsPerFragment = 0;
    fWidth = fHeight = fBitCount = 0;
    fRowLen = 0;
}

std::uint8_t* TIEWorkBitmap::GetScanline(std::int32_t row) noexcept {
    if (fBits != nullptr) return fBits + std::int64_t(fHeight - row - 1) * fRowLen;
    // With 100 rows a fragment, row 250 is row 50 of fragment 2.
    if (!fFragments.empty() && fRowsPerFragment > 0)
        return fFragments[static_cast<std::size_t>(row / fRowsPerFragment)] + std::int64_t(row % fRowsPerFragment) * fRowLen;
    return nullptr;
}

void TIEWorkBitmap::SetBit(std::int32_t row, std::int32_t col, std::int32_t value) noexcept {
    std::uint8_t* p = GetScanline(row) + (col >> 3);
    // The leftmost pixel is the top bit: column 10 is mask 0x20 in byte 1.
    const auto m = std::uint8_t(0x80 >> (col & 7));
    if (value != 0)
        *p |= m;
    else
        *p &= std::uint8_t(~m);
}

}  // namespace ie
