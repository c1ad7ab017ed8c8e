#include "image/proc/ierotate.h"

#include <algorithm>
#include <cstring>

#include "image/buffer/iebits.h"
#include "image/buffer/ieexception.h"
#include "image/proc/ieflip.h"
#include "image/proc/iemappedrows.h"

namespace ie {

namespace {

// A file-backed image is re-read once per band of destination rows, so its
// bands are as large as this budget allows; in memory a band is one tile.
constexpr std::int64_t kPagedBandBytes = std::int64_t(64) << 20;

std::int32_t destBandRows(const TIEBitmap& s, const TIEBitmap& d, std::int32_t tile) {
    if (s.Location() != ieFile && d.Location() != ieFile) return tile;
    const std::int64_t rowBytes = std::max<std::int64_t>(1, IEPixelRowBytes(d));
    const std::int64_t rows = std::max<std::int64_t>(1, kPagedBandBytes / rowBytes / tile) * tile;
    return static_cast<std::int32_t>(std::min<std::int64_t>(rows, std::max(d.Height(), tile)));
}

// Clears what follows the pixels in each destination row, so that a turned
// image carries no stale bytes.
void clearRowTails(const TIEMappedRows& rows, const TIEBitmap& d) {
    const std::int64_t used = IEPixelRowBytes(d);
    const std::int64_t whole = std::min<std::int64_t>(d.RowLen(), IEBitmapRowLen(d.Width(), d.BitCount(), 32));
    if (whole <= used) return;
    for (std::int32_t r = rows.First(); r < rows.End(); ++r)
        std::memset(rows.Row(r) + used, 0, static_cast<std::size_t>(whole - used));
}

// One tile: destination rows [r0, r1) from source rows [y0, y1). The row
// pointers come in local arrays: stores through a byte pointer could alias
// any band bookkeeping, which would reload it for every pixel.
template <int K, bool CCW>
void turnTile(const std::uint8_t* const* src, std::uint8_t* const* dst, std::int32_t r0, std::int32_t r1,
              std::int32_t y0, std::int32_t y1, std::int32_t W, std::int32_t H) noexcept {
    const std::int32_t n = y1 - y0;
    for (std::int32_t r = r0; r < r1; ++r) {
        const std::int64_t sx = std::int64_t(CCW ? W - 1 - r : r) * K;
        std::uint8_t* d = dst[r - r0];
        if constexpr (CCW) {
            d += std::int64_t(y0) * K;
            for (std::int32_t i = 0; i < n; ++i) std::memcpy(d + std::int64_t(i) * K, src[i] + sx, K);
        } else {
            d += std::int64_t(H - y0 - n) * K;
            for (std::int32_t i = 0; i < n; ++i) std::memcpy(d + std::int64_t(n - 1 - i) * K, src[i] + sx, K);
        }
    }
}

template <int K, bool CCW>
void turnBytes(TIEBitmap& s, TIEBitmap& d) {
    const std::int32_t W = s.Width(), H = s.Height();
    constexpr std::int32_t tile = K <= 2 ? 64 : 32;
    const std::int32_t band = destBandRows(s, d, tile);
    const std::uint8_t* srcRows[tile];
    std::uint8_t* dstRows[tile];
    for (std::int32_t r0 = 0; r0 < W; r0 += band) {
        const TIEMappedRows drows(d, r0, band);
        clearRowTails(drows, d);
        for (std::int32_t y0 = 0; y0 < H; y0 += tile) {
            const TIEMappedRows srows(s, y0, tile);
            for (std::int32_t y = srows.First(); y < srows.End(); ++y) srcRows[y - y0] = srows.Row(y);
            for (std::int32_t rt = drows.First(); rt < drows.End(); rt += tile) {
                const std::int32_t rEnd = std::min(rt + tile, drows.End());
                for (std::int32_t r = rt; r < rEnd; ++r) dstRows[r - rt] = drows.Row(r);
                turnTile<K, CCW>(srcRows, dstRows, rt, rEnd, y0, srows.End(), W, H);
            }
        }
    }
}

// Transposes an 8 x 8 bit block: byte t (from the most significant) is row
// t, bit 7-i of a byte is column i.
constexpr std::uint64_t transpose8(std::uint64_t x) noexcept {
    std::uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAULL;
    x ^= t ^ (t << 7);
    t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCULL;
    x ^= t ^ (t << 14);
    t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ULL;
    x ^= t ^ (t << 28);
    return x;
}

// 1-bit: destination byte j of a row holds eight source rows; each 8 x 8
// block of bits is gathered, transposed and scattered to eight rows.
template <bool CCW>
void turnBits(TIEBitmap& s, TIEBitmap& d) {
    const std::int32_t W = s.Width(), H = s.Height();
    const std::int32_t dstBytes = (H + 7) / 8;
    constexpr std::int32_t tile = 256;
    const std::int32_t band = destBandRows(s, d, tile);
    for (std::int32_t r0 = 0; r0 < W; r0 += band) {
        const TIEMappedRows drows(d, r0, band);
        clearRowTails(drows, d);
        // Source columns that land in this band of destination rows.
        const std::int32_t xlo = CCW ? W - drows.End() : drows.First();
        const std::int32_t xhi = CCW ? W - 1 - drows.First() : drows.End() - 1;
        for (std::int32_t j0 = 0; j0 < dstBytes; j0 += 8) {
            // Destination byte j, bit t: source row 8j+t (counter-clockwise)
            // or H-1-8j-t (clockwise); rows outside the image read as zero.
            const std::int32_t ylo = CCW ? 8 * j0 : H - 8 * (j0 + 8);
            const TIEMappedRows srows(s, ylo, 64);
            const std::int32_t j1 = std::min(j0 + 8, dstBytes);
            for (std::int32_t j = j0; j < j1; ++j) {
                const std::uint8_t* rows[8];
                for (int t = 0; t < 8; ++t) {
                    const std::int32_t y = CCW ? 8 * j + t : H - 1 - 8 * j - t;
                    rows[t] = (y >= srows.First() && y < srows.End()) ? srows.Row(y) : nullptr;
                }
                for (std::int32_t bx = xlo / 8; bx <= xhi / 8; ++bx) {
                    std::uint64_t m = 0;
                    for (int t = 0; t < 8; ++t)
                        if (rows[t] != nullptr) m |= std::uint64_t(rows[t][bx]) << (56 - 8 * t);
                    m = transpose8(m);
                    const std::int32_t i0 = std::max(0, xlo - 8 * bx), i1 = std::min(7, xhi - 8 * bx);
                    for (std::int32_t i = i0; i <= i1; ++i) {
                        const std::int32_t x = 8 * bx + i;
                        drows.Row(CCW ? W - 1 - x : x)[j] = static_cast<std::uint8_t>(m >> (56 - 8 * i));
                    }
                }
            }
        }
    }
}

template <bool CCW>
void turn(TIEBitmap& s, TIEBitmap& d) {
    if (&s == &d) throw EIEException("A quarter turn needs a separate destination");
    if (s.IsEmpty()) {
        d.Clear();
        return;
    }
    if (!d.Allocate(s.Height(), s.Width(), s.PixelFormat()))
        throw EIEException("Not enough memory to turn the image");
    if (s.PixelFormat() == ie8p) s.CopyPaletteTo(&d);
    switch (s.BitCount()) {
        case 1: turnBits<CCW>(s, d); break;
        case 8: turnBytes<1, CCW>(s, d); break;
        case 16: turnBytes<2, CCW>(s, d); break;
        case 24: turnBytes<3, CCW>(s, d); break;
        case 32: turnBytes<4, CCW>(s, d); break;
        case 48: turnBytes<6, CCW>(s, d); break;
        default: throw EIEException("Pixel format cannot be turned");
    }
    d.Changed();
}

}  // namespace

void IERotatePlus90(TIEBitmap& Source, TIEBitmap& Dest) { turn<true>(Source, Dest); }

void IERotateMinus90(TIEBitmap& Source, TIEBitmap& Dest) { turn<false>(Source, Dest); }

void IERotateQuarterTurns(TIEBitmap& Bitmap, std::int32_t Turns) {
    const std::int32_t q = ((Turns % 4) + 4) % 4;
    if (q == 0 || Bitmap.IsEmpty()) return;
    if (q == 2) {
        IEFlipBitmap(Bitmap, fdVertical);
        IEFlipBitmap(Bitmap, fdHorizontal);
        return;
    }
    {
        TIEBitmap turned;
        if (q == 1)
            IERotatePlus90(Bitmap, turned);
        else
            IERotateMinus90(Bitmap, turned);
        const bool full = Bitmap.Full();
        Bitmap.AssignImage(&turned);
        Bitmap.SetFull(full);
    }
    if (TIEBitmap* alpha = Bitmap.AlphaChannelOpt()) IERotateQuarterTurns(*alpha, q);
}

}  // namespace ie
