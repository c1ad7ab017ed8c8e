// Rows of a bitmap mapped and held at once for the lossless flips and quarter turns.
// In memory and in a platform bitmap the rows are the bitmap's own; in the
// temporary-file location each row is mapped on entry and written back when
// the band is released, so a band must stay small enough to hold.
#pragma once

#include <cstdint>
#include <vector>

#include "image/buffer/iebitmap.h"

namespace ie {

class TIEMappedRows {
public:
    // Rows [first, first + count) clipped to the image.
    TIEMappedRows(TIEBitmap& bitmap, std::int32_t first, std::int32_t count);
    ~TIEMappedRows();
    TIEMappedRows(const TIEMappedRows&) = delete;
    TIEMappedRows& operator=(const TIEMappedRows&) = delete;

    std::int32_t First() const noexcept { return fFirst; }
    std::int32_t End() const noexcept { return fFirst + static_cast<std::int32_t>(fRows.size()); }
    // Row y of the image (must lie in the band).
    std::uint8_t* Row(std::int32_t y) const noexcept { return fRows[static_cast<std::size_t>(y - fFirst)]; }

private:
    void Release() noexcept;

    TIEBitmap& fBitmap;
    std::int32_t fFirst;
    std::vector<std::uint8_t*> fRows;
};

// Bytes of a row that hold pixels (without the alignment padding).
inline std::int64_t IEPixelRowBytes(const TIEBitmap& b) {
    return (std::int64_t(b.Width()) * b.BitCount() + 7) / 8;
}

}  // namespace ie
