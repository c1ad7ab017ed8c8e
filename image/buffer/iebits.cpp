#include "image/buffer/iebits.h"

#include <cstring>

#include "image/buffer/ieexception.h"
#include "image/buffer/ienumerics.h"

namespace ie {

int IEBitMaskWidth(std::uint32_t mask) noexcept {
    if (mask == 0) return 0;
    const std::uint32_t run = mask >> __builtin_ctz(mask);
    return run == 0xFFFFFFFFu ? 32 : __builtin_ctz(~run);
}

int IELowestBitPosition(std::uint32_t mask) noexcept { return mask == 0 ? 0 : __builtin_ctz(mask) + 1; }

int IEBitsForCount(std::uint32_t n) noexcept {
    if (n == 0) return -1;
    const int top = 31 - __builtin_clz(n);
    // A power of two needs exactly its bit index; anything above it one more.
    return (n & (n - 1)) == 0 ? top : top + 1;
}

namespace {

template <typename T, T (*swap)(T)>
void swapArray(void* buffer, std::size_t n) noexcept {
    auto* p = static_cast<unsigned char*>(buffer);
    for (std::size_t i = 0; i < n; ++i, p += sizeof(T)) {
        T v;
        std::memcpy(&v, p, sizeof(T));
        v = swap(v);
        std::memcpy(p, &v, sizeof(T));
    }
}

}  // namespace

void IESwapWordArray(void* buffer, std::size_t n) noexcept { swapArray<std::uint16_t, IESwapWord>(buffer, n); }
void IESwapDWordArray(void* buffer, std::size_t n) noexcept { swapArray<std::uint32_t, IESwapDWord>(buffer, n); }

std::int64_t IEBitmapRowLen(std::int64_t width, std::int64_t bitsPerPixel, std::int32_t alignment) {
    if (alignment < 1) throw EIEException("Invalid row alignment");
    if (width <= 0 || bitsPerPixel <= 0) return 0;
    std::int64_t bits;
    std::int64_t padded;
    if (ieMulOverflows(width, bitsPerPixel, bits) || ieAddOverflows(bits, alignment, padded))
        throw EIEException("Row length out of range");
    if (alignment == 32) return ((bits + 31) >> 5) * 4;
    // Whole units of the alignment, then whole bytes: an alignment that is not
    // a multiple of 8 bits (a RAW record may name any) must still leave room
    // for every pixel of the row.
    const std::int64_t rounded = ((alignment + bits - 1) / alignment) * alignment;
    return rounded / 8 + (rounded % 8 != 0 ? 1 : 0);
}

int IETBitmapBitCount(TPixelFormat pf) noexcept {
    switch (pf) {
        case pf1bit: return 1;
        case pf4bit: return 4;
        case pf8bit: return 8;
        case pf15bit: return 15;
        case pf16bit: return 16;
        case pf24bit: return 24;
        case pf32bit: return 32;
        default: return 0;
    }
}

TIEPixelFormat IETBitmapPixelFormat(TPixelFormat pf) noexcept {
    switch (pf) {
        case pf1bit: return ie1g;
        case pf4bit:
        case pf8bit: return ie8p;
        default: return ie24RGB;
    }
}

}  // namespace ie
