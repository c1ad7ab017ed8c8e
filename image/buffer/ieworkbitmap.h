// TIEWorkBitmap: a plain pixel buffer for intermediate results (width,
// height, bits per pixel and padded rows; no format, palette or alpha). One
// block, rows bottom-up, or when one block cannot be had, fragments with
// rows top-down.
#pragma once

#include <cstdint>
#include <vector>

#include "image/buffer/iepixelformat.h"

namespace ie {

class TIEWorkBitmap {
public:
    TIEWorkBitmap(std::int32_t BmpWidth, std::int32_t BmpHeight, std::int32_t BmpBitCount);
    ~TIEWorkBitmap();
    TIEWorkBitmap(const TIEWorkBitmap&) = delete;
    TIEWorkBitmap& operator=(const TIEWorkBitmap&) = delete;

    // Throws std::bad_alloc when neither one block nor fragments can be had
    // (the size fields then describe the request with no storage).
    void AllocateBits(std::int32_t BmpWidth, std::int32_t BmpHeight, std::int32_t BmpBitCount);
    void FreeBits() noexcept;

    std::int32_t Width() const noexcept { return fWidth; }
    std::int32_t Height() const noexcept { return fHeight; }
    std::int32_t BitCount() const noexcept { return fBitCount; }
    std::int64_t RowLen() const noexcept { return fRowLen; }
    std::int32_t RowsPerFragment() const noexcept { return fRowsPerFragment; }
    std::int32_t FragmentCount() const noexcept { return static_cast<std::int32_t>(fFragments.size()); }
    bool HasStorage() const noexcept { return fBits != nullptr || !fFragments.empty(); }

    std::uint8_t* GetScanline(std::int32_t row) noexcept;
    std::uint8_t* GetPByte(std::int32_t row, std::int32_t col) noexcept { return GetScanline(row) + col; }
    std::uint16_t* GetPWord(std::int32_t row, std::int32_t col) noexcept {
        return reinterpret_cast<std::uint16_t*>(GetScanline(row) + 2 * std::int64_t(col));
    }
    TRGB* GetPRGB(std::int32_t row, std::int32_t col) noexcept {
        return reinterpret_cast<TRGB*>(GetScanline(row) + 3 * std::int64_t(col));
    }
    float* GetPSingle(std::int32_t row, std::int32_t col) noexcept {
        return reinterpret_cast<float*>(GetScanline(row) + 4 * std::int64_t(col));
    }
    std::int32_t* GetPInteger(std::int32_t row, std::int32_t col) noexcept {
        return reinterpret_cast<std::int32_t*>(GetScanline(row) + 4 * std::int64_t(col));
    }
    double* GetPDouble(std::int32_t row, std::int32_t col) noexcept {
        return reinterpret_cast<double*>(GetScanline(row) + 8 * std::int64_t(col));
    }
    void SetBit(std::int32_t row, std::int32_t col, std::int32_t value) noexcept;

private:
    std::int32_t fWidth = 0, fHeight = 0, fBitCount = 0;
    std::int64_t fRowLen = 0;
    std::uint8_t* fBits = nullptr;  // 64-byte aligned start inside fRealBits
    void* fRealBits = nullptr;
    std::int32_t fRowsPerFragment = 0;
    std::vector<std::uint8_t*> fFragments;
};

}  // namespace ie
