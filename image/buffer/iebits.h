// Bit masks, bit order, byte order and row lengths shared by the image
// buffer and the codecs (TIFF fill order, BMP bit fields, big-endian data).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "image/buffer/iepixelformat.h"

namespace ie {

// Entry i is i with its eight bits in reverse order.
inline constexpr std::array<std::uint8_t, 256> IEBitReverseTable = [] {
    std::array<std::uint8_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned r = 0;
        for (unsigned b = 0; b < 8; ++b)
            if (i & (1u << b)) r |= 0x80u >> b;
        t[i] = static_cast<std::uint8_t>(r);
    }
    return t;
}();

// Masks of the pixels of a 1-bit row: pixel x is IEBitMaskTable[x % 8] in
// byte x / 8 (most significant bit first).
inline constexpr std::array<std::uint8_t, 8> IEBitMaskTable = {128, 64, 32, 16, 8, 4, 2, 1};

// Length of the run of set bits that starts at the lowest set bit
// (BMP bit fields); 0 for an empty mask, 32 when all bits are set.
int IEBitMaskWidth(std::uint32_t mask) noexcept;
// 1-based index of the lowest set bit; 0 when no bit is set.
int IELowestBitPosition(std::uint32_t mask) noexcept;
// Bits needed to number n values: ceil(log2 n) for n >= 1, -1 for 0.
int IEBitsForCount(std::uint32_t n) noexcept;

inline void IEReverseByteBits(std::uint8_t& b) noexcept { b = IEBitReverseTable[b]; }
// A full 32-bit bit reversal.
inline void IEReverseDWordBits(std::uint32_t& v) noexcept {
    v = (std::uint32_t{IEBitReverseTable[v & 0xFF]} << 24) | (std::uint32_t{IEBitReverseTable[(v >> 8) & 0xFF]} << 16) |
        (std::uint32_t{IEBitReverseTable[(v >> 16) & 0xFF]} << 8) | std::uint32_t{IEBitReverseTable[v >> 24]};
}

constexpr std::uint16_t IESwapWord(std::uint16_t v) noexcept { return __builtin_bswap16(v); }
constexpr std::uint32_t IESwapDWord(std::uint32_t v) noexcept { return __builtin_bswap32(v); }
constexpr std::uint64_t IESwapInt64(std::uint64_t v) noexcept { return __builtin_bswap64(v); }
// Swap the bytes of n consecutive 16- or 32-bit values in place. The buffer
// needs no particular alignment.
void IESwapWordArray(void* buffer, std::size_t n) noexcept;
void IESwapDWordArray(void* buffer, std::size_t n) noexcept;

// Bytes per row of width pixels of bitsPerPixel bits, rows padded to a
// multiple of alignment bits (32: four-byte rows as in a device-independent
// bitmap; 8: unpadded). Computed in 64 bits so that a hostile width cannot
// wrap; a zero or negative width or depth gives 0. An alignment below 1
// raises EIEException.
std::int64_t IEBitmapRowLen(std::int64_t width, std::int64_t bitsPerPixel, std::int32_t alignment = 32);

// Pixel formats of the platform bitmap.
enum class TPixelFormat : std::uint8_t { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };
using enum TPixelFormat;

// Bits per pixel of a platform bitmap format; 0 for device-dependent and
// custom formats.
int IETBitmapBitCount(TPixelFormat pf) noexcept;
// The image format that holds a platform bitmap's pixels.
TIEPixelFormat IETBitmapPixelFormat(TPixelFormat pf) noexcept;
// Row length of a platform bitmap: always four-byte rows.
inline std::int64_t IETBitmapRowLen(std::int64_t width, TPixelFormat pf) {
    return IEBitmapRowLen(width, IETBitmapBitCount(pf), 32);
}

}  // namespace ie
