/*
 * Mirrors a bitmap in place by swapping pixels within each row or whole rows across the middle.
 * IEFlipBitmap picks the direction and then calls itself on the alpha channel, so image and alpha
 * stay aligned. Both directions reach the rows through TIEMappedRows windows of at most 64 rows,
 * and the horizontal one leaves each row to IEReverseBitRow or IEReversePixels.
 */
#include "image/proc/ieflip.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "image/buffer/iebits.h"
#include "image/proc/iemappedrows.h"

namespace ie {

namespace {

// With K known at compile time the copies have a fixed size. The two pointers walk inward until
// they meet, so the middle pixel of an odd width stays put.
template <int K>
void reverseFixed(std::uint8_t* row, std::int32_t width) noexcept {
    std::uint8_t* a = row;
    std::uint8_t* b = row + std::int64_t(width - 1) * K;
    std::uint8_t t[K];
    for (; a < b; a += K, b -= K) {
        std::memcpy(t, a, K);
        std::memcpy(a, b, K);
        std::memcpy(b, t, K);
    }
}

void flipHorizontal(TIEBitmap& b) {
    const std::int32_t w = b.Width(), h = b.Height();
    const std::int32_t k = b.BitCount() / 8;
    std::vector<std::uint8_t> scratch(static_cast<std::size_t>(IEPixelRowBytes(b)));
    constexpr std::int32_t band = 64;
    for (std::int32_t y0 = 0; y0 < h; y0 += band) {
        // The last band may reach past the image, so the loop below takes its limits from the
        // window rather than from y0 + band.
        const TIEMappedRows rows(b, y0, band);
        for (std::int32_t y = rows.First(); y < rows.End(); ++y) {
            if (b.PixelFormat() == ie1g)
                IEReverseBitRow(rows.Row(y), w, scratch.data());
            else
                IEReversePixels(rows.Row(y), w, k);
        }
    }
}

void flipVertical(TIEBitmap& b) {
    const std::int32_t h = b.Height();
    const auto n = static_cast<std::size_t>(IEPixelRowBytes(b));
    std::vector<std::uint8_t> tmp(n);
    // Pairs of bands from both ends, so that a file-backed image maps each
    // row once.
    constexpr std::int32_t band = 64;
    for (std::int32_t top = 0; top < h / 2; top += band) {
        const std::int32_t count = std::min(band, h / 2 - top);
        const TIEMappedRows upper(b, top, count);
        // The lower band mirrors the upper one: with h = 5, top = 0 and count = 2 it starts at row
        // 3, and rows 0 and 1 trade with 4 and 3. Row 2 is in neither band and stays.
        const TIEMappedRows lower(b, h - top - count, count);
        for (std::int32_t y = top; y < top + count; ++y) {
            std::uint8_t* a = upper.Row(y);
            std::uint8_t* c = lower.Row(h - 1 - y);
            std::memcpy(tmp.data(), a, n);
            std::memcpy(a, c, n);
            std::memcpy(c, tmp.data(), n);
        }
    }
}

}  // namespace

void IEReversePixels(std::uint8_t* row, std::int32_t width, std::int32_t bytesPerPixel) noexcept {
    if (width < 2) return;
    switch (bytesPerPixel) {
        case 1: std::reverse(row, row + width); break;
        case 2: reverseFixed<2>(row, width); break;
        case 3: reverseFixed<3>(row, width); break;
        case 4: reverseFixed<4>(row, width); break;
        case 6: reverseFixed<6>(row, width); break;
        case 8: reverseFixed<8>(row, width); break;
        default: {
            const auto k = static_cast<std::size_t>(bytesPerPixel);
            std::uint8_t* a = row;
            std::uint8_t* b = row + std::int64_t(width - 1) * bytesPerPixel;
            for (; a < b; a += k, b -= k) std::swap_ranges(a, a + k, b);
        }
    }
}

void IEReverseBitRow(std::uint8_t* row, std::int32_t width, std::uint8_t* scratch) noexcept {
    if (width < 1) return;
    const std::int32_t bytes = (width + 7) / 8;
    for (std::int32_t i = 0; i < bytes; ++i) scratch[i] = IEBitReverseTable[row[bytes - 1 - i]];
    // The reversed row starts with the padding bits of the old last byte;
    // shifting them out puts pixel W-1 into the first bit.
    const int shift = (8 - width % 8) % 8;
    if (shift == 0) {
        std::memcpy(row, scratch, static_cast<std::size_t>(bytes));
        return;
    }
    for (std::int32_t i = 0; i + 1 < bytes; ++i)
        row[i] = static_cast<std::uint8_t>((scratch[i] << shift) | (scratch[i + 1] >> (8 - shift)));
    // The last byte has no successor to borrow from; zeros move in and clear the padding.
    row[bytes - 1] = static_cast<std::uint8_t>(scratch[bytes - 1] << shift);
}

void IEFlipBitmap(TIEBitmap& Bitmap, TFlipDir Dir) {
    if (Dir == fdNone || Bitmap.IsEmpty()) return;
    if (Dir == fdHorizontal)
        flipHorizontal(Bitmap);
    else
        flipVertical(Bitmap);
    if (TIEBitmap* alpha = Bitmap.AlphaChannelOpt()) IEFlipBitmap(*alpha, Dir);
    Bitmap.Changed();
}

}  // namespace ie
