/*
 * Maps a clipped band of bitmap rows on construction and hands them back on destruction, so that
 * the collected row pointers can be used together for as long as the object lives.
 */
#include "image/proc/iemappedrows.h"

#include <algorithm>

#include "image/buffer/ieexception.h"

namespace ie {

TIEMappedRows::TIEMappedRows(TIEBitmap& bitmap, std::int32_t first, std::int32_t count) : fBitmap(bitmap) {
    fFirst = std::clamp(first, 0, bitmap.Height());
    const std::int32_t end = std::clamp(first + count, fFirst, bitmap.Height());
    fRows.reserve(static_cast<std::size_t>(end - fFirst));
    for (std::int32_t y = fFirst; y < end; ++y) {
        std::uint8_t* row = bitmap.GetRow(y);
        if (row == nullptr) {
            // A constructor that throws gets no destructor call, so the rows mapped so far are
            // given back here first.
            Release();
            throw EIEException("Image row not available");
        }
        fRows.push_back(row);
    }
}

TIEMappedRows::~TIEMappedRows() { Release(); }

void TIEMappedRows::Release() noexcept {
    // Released in reverse so that the file store finds each mapping last.
    for (std::int32_t y = End() - 1; y >= fFirst; --y) fBitmap.FreeRow(y);
    fRows.clear();
}

}  // namespace ie
