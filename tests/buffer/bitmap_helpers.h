// Shared fixtures of the image buffer tests: deterministic pixel patterns and
// row comparisons that ignore row padding.
#pragma once

#include <cstdint>
#include <vector>

#include "image/buffer/iebitmap.h"

namespace ie::buffertest {

// The bytes of row y that carry pixels (padding bits of a 1-bit row cleared).
inline std::vector<std::uint8_t> RowBytes(TIEBitmap& b, std::int32_t y) {
    const std::int64_t bits = std::int64_t(b.Width()) * b.BitCount();
    std::vector<std::uint8_t> r(static_cast<std::size_t>((bits + 7) / 8));
    const std::uint8_t* row = b.GetScanLine(y);
    if (row == nullptr) return {};
    for (std::size_t i = 0; i < r.size(); ++i) r[i] = row[i];
    if (bits % 8 != 0) r.back() &= std::uint8_t(0xFF << (8 - bits % 8));
    return r;
}

inline std::vector<std::vector<std::uint8_t>> AllRowBytes(TIEBitmap& b) {
    std::vector<std::vector<std::uint8_t>> rows;
    for (std::int32_t y = 0; y < b.Height(); ++y) rows.push_back(RowBytes(b, y));
    return rows;
}

// Writes a pattern that differs in every byte of every row (seeded).
inline void FillPattern(TIEBitmap& b, std::uint32_t seed = 1) {
    const std::int64_t bytes = (std::int64_t(b.Width()) * b.BitCount() + 7) / 8;
    for (std::int32_t y = 0; y < b.Height(); ++y) {
        std::uint8_t* row = b.GetScanLine(y);
        for (std::int64_t i = 0; i < bytes; ++i) {
            seed = seed * 1103515245u + 12345u;
            row[i] = static_cast<std::uint8_t>(seed >> 16);
        }
    }
}

}  // namespace ie::buffertest
