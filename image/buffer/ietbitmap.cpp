/*
 * Stores a pixel block bottom-up with padded rows and converts between pixel depths by way of
 * colours. Size, format, block and colour table have to agree, so SetSize and SetPixelFormat
 * prepare new storage first and swap it in last. Conversion reads each pixel through GetPixelRGB
 * and writes it through SetPixelRGB, which picks the nearest table entry for indexed depths. The
 * free functions below copy whole blocks between bitmaps and fill or test gray tables.
 */
#include "image/buffer/ietbitmap.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "image/buffer/ieexception.h"

namespace ie {

int IEPlatformBitsPerPixel(TPixelFormat pf) noexcept {
    switch (pf) {
        case pf15bit: return 16;
        case pfDevice: return 32;
        default: return IETBitmapBitCount(pf);
    }
}

namespace {

// Gray ramp scaled to reach 255 at the last entry: one bit gives 0 and 255, four bits give steps
// of 17 (0, 17, 34 up to 255), eight bits give i itself. Depths outside 1 to 8 get an empty table.
std::vector<TRGB> defaultTable(int bits) {
    std::vector<TRGB> t;
    if (bits < 1 || bits > 8) return t;
    const int n = 1 << bits;
    t.resize(n);
    for (int i = 0; i < n; ++i) {
        const auto v = static_cast<std::uint8_t>(i * 255 / (n - 1));
        t[i] = TRGB{v, v, v};
    }
    return t;
}

// Smallest squared distance over the three channels. The strict comparison lets the lowest index
// win a tie, and an empty table gives 0.
int nearestIndex(const std::vector<TRGB>& table, TRGB c) noexcept {
    int best = 0;
    long bestD = -1;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const long db = long(table[i].b) - c.b, dg = long(table[i].g) - c.g, dr = long(table[i].r) - c.r;
        const long d = db * db + dg * dg + dr * dr;
        if (bestD < 0 || d < bestD) {
            bestD = d;
            best = static_cast<int>(i);
        }
    }
    return best;
}

// Negative sizes and products that overflow 64 bits end in the same std::bad_alloc as a failed
// allocation, so callers of SetSize have one failure to handle.
std::int64_t checkedBlockSize(std::int32_t w, std::int32_t h, int bpp) {
    if (w < 0 || h < 0) throw std::bad_alloc();
    const std::int64_t rowLen = IEBitmapRowLen(w, bpp, 32);
    std::int64_t size = 0;
    if (__builtin_mul_overflow(rowLen, std::int64_t(h), &size) ||
        static_cast<std::uint64_t>(size) > std::vector<std::uint8_t>().max_size())
        throw std::bad_alloc();
    return size;
}

}  // namespace

// A table that already has the right size is kept, so entries set earlier survive; otherwise the
// gray ramp replaces it.
void TBitmap::resizeColorTable() {
    const int bits = BitsPerPixel();
    if (bits > 8 || bits == 0) {
        fColorTable.clear();
        return;
    }
    const std::size_t n = std::size_t(1) << bits;
    if (fColorTable.size() != n) fColorTable = defaultTable(bits);
}

void TBitmap::SetSize(std::int32_t w, std::int32_t h) {
    if (w == fWidth && h == fHeight) return;
    const int bpp = BitsPerPixel();
    const std::int64_t size = checkedBlockSize(w, h, bpp);
    // Allocated before any member changes: if this throws, the bitmap keeps its old size and
    // pixels.
    std::vector<std::uint8_t> bits(static_cast<std::size_t>(size), 0);
    const std::int64_t newRow = IEBitmapRowLen(w, bpp, 32), oldRow = BytesPerRow();
    const std::int32_t rows = std::min(h, fHeight);
    const std::int64_t bytes = std::min(newRow, oldRow);
    for (std::int32_t y = 0; y < rows && bytes > 0; ++y) {
        // Rows are matched from the top, yet stored from the bottom, so their slots move with the
        // height. Growing from 2 rows to 3 moves row 0 from slot 1 to slot 2 and leaves slot 0,
        // the new bottom row, zero.
        std::memcpy(bits.data() + (h - 1 - y) * newRow, fBits.data() + (fHeight - 1 - y) * oldRow,
                    static_cast<std::size_t>(bytes));
    }
    fBits.swap(bits);
    fWidth = w;
    fHeight = h;
}

std::uint8_t* TBitmap::ScanLine(std::int32_t row) noexcept {
    if (row < 0 || row >= fHeight || fBits.empty()) return nullptr;
    // Widened to 64 bits before multiplying, since the offset into a large image can exceed 32
    // bits.
    return fBits.data() + std::int64_t(fHeight - 1 - row) * BytesPerRow();
}

const std::uint8_t* TBitmap::ScanLine(std::int32_t row) const noexcept {
    return const_cast<TBitmap*>(this)->ScanLine(row);
}

TRGB TBitmap::ColorTableEntry(std::int32_t i) const noexcept {
    return i >= 0 && i < ColorTableSize() ? fColorTable[i] : TRGB{};
}

void TBitmap::SetColorTableEntry(std::int32_t i, TRGB c) noexcept {
    if (i >= 0 && i < ColorTableSize()) fColorTable[i] = c;
}

TRGB TBitmap::GetPixelRGB(std::int32_t x, std::int32_t y) const noexcept {
    const std::uint8_t* row = ScanLine(y);
    if (row == nullptr || x < 0 || x >= fWidth) return TRGB{};
    switch (fPixelFormat) {
        // The leftmost pixel sits in the highest bit: x = 10 reads byte 1, shifted right by 5.
        case pf1bit: return ColorTableEntry((row[x >> 3] >> (7 - (x & 7))) & 1);
        // Even x is the high half of the byte, odd x the low half.
        case pf4bit: return ColorTableEntry((x & 1) ? (row[x >> 1] & 15) : (row[x >> 1] >> 4));
        case pf8bit: return ColorTableEntry(row[x]);
        case pf15bit: {
            const unsigned w = row[2 * x] | (row[2 * x + 1] << 8);
            // Five-bit channels are scaled by 8 without filling the low bits, so full intensity
            // reads back as 248, not 255. In the 16-bit case green has six bits and reaches 252.
            return TRGB{std::uint8_t((w & 31) * 8), std::uint8_t(((w >> 5) & 31) * 8), std::uint8_t(((w >> 10) & 31) * 8)};
        }
        case pf16bit: {
            const unsigned w = row[2 * x] | (row[2 * x + 1] << 8);
            return TRGB{std::uint8_t((w & 31) * 8), std::uint8_t(((w >> 5) & 63) * 4), std::uint8_t((w >> 11) * 8)};
        }
        case pf24bit: return TRGB{row[3 * x], row[3 * x + 1], row[3 * x + 2]};
        case pf32bit:
        case pfDevice: return TRGB{row[4 * x], row[4 * x + 1], row[4 * x + 2]};
        case pfCustom: break;
    }
    return TRGB{};
}

void TBitmap::SetPixelRGB(std::int32_t x, std::int32_t y, TRGB c) noexcept {
    std::uint8_t* row = ScanLine(y);
    if (row == nullptr || x < 0 || x >= fWidth) return;
    switch (fPixelFormat) {
        case pf1bit: {
            const std::uint8_t m = std::uint8_t(0x80 >> (x & 7));
            if (nearestIndex(fColorTable, c)) row[x >> 3] |= m;
            else row[x >> 3] &= std::uint8_t(~m);
            break;
        }
        case pf4bit: {
            const auto i = std::uint8_t(nearestIndex(fColorTable, c));
            std::uint8_t& b = row[x >> 1];
            // Only this pixel's half of the byte changes. The index must be below 16, or it would
            // spill into the neighbour.
            b = (x & 1) ? std::uint8_t((b & 0xF0) | i) : std::uint8_t((b & 0x0F) | (i << 4));
            break;
        }
        case pf8bit: row[x] = std::uint8_t(nearestIndex(fColorTable, c)); break;
        case pf15bit: {
            const unsigned w = (c.b >> 3) | ((c.g >> 3) << 5) | ((c.r >> 3) << 10);
            row[2 * x] = std::uint8_t(w);
            row[2 * x + 1] = std::uint8_t(w >> 8);
            break;
        }
        case pf16bit: {
            const unsigned w = (c.b >> 3) | ((c.g >> 2) << 5) | ((c.r >> 3) << 11);
            row[2 * x] = std::uint8_t(w);
            row[2 * x + 1] = std::uint8_t(w >> 8);
            break;
        }
        case pf24bit:
            row[3 * x] = c.b;
            row[3 * x + 1] = c.g;
            row[3 * x + 2] = c.r;
            break;
        case pf32bit:
        case pfDevice:
            row[4 * x] = c.b;
            row[4 * x + 1] = c.g;
            row[4 * x + 2] = c.r;
            row[4 * x + 3] = 0;
            break;
        case pfCustom: break;
    }
}

void TBitmap::SetPixelFormat(TPixelFormat pf) {
    if (pf == fPixelFormat) return;
    if (pf == pfCustom) throw EIEException("pfCustom has no pixel layout");
    if (Empty()) {
        fPixelFormat = pf;
        resizeColorTable();
        return;
    }
    // The converted image is built aside, so an exception on the way leaves this bitmap as it was.
    TBitmap target;
    target.fPixelFormat = pf;
    const int bits = IEPlatformBitsPerPixel(pf);
    // The table must be in place before the pixel loop, because SetPixelRGB searches it. For
    // deeper formats it stays empty, and the swap below then drops the old table.
    if (bits <= 8) target.fColorTable = fColorTable.size() == (std::size_t(1) << bits) ? fColorTable : defaultTable(bits);
    target.SetSize(fWidth, fHeight);
    for (std::int32_t y = 0; y < fHeight; ++y)
        for (std::int32_t x = 0; x < fWidth; ++x) target.SetPixelRGB(x, y, GetPixelRGB(x, y));
    fBits.swap(target.fBits);
    fColorTable.swap(target.fColorTable);
    // Changed last: GetPixelRGB decodes the old block by this field during the loop.
    fPixelFormat = pf;
}

bool TBitmap::Monochrome() const noexcept {
    return fPixelFormat == pf1bit && fColorTable.size() == 2 && fColorTable[0] == TRGB{0, 0, 0} &&
           fColorTable[1] == TRGB{255, 255, 255};
}

void TBitmap::SetMonochrome(bool v) {
    if (v == Monochrome()) return;
    if (v) {
        SetPixelFormat(pf1bit);
        // Matters for an image that is already one bit with other colours: SetPixelFormat returns
        // at once, the bits stay, and only the colours they stand for change.
        fColorTable = defaultTable(1);
    } else {
        SetPixelFormat(pfDevice);
    }
}

void IECopyTBitmap(const TBitmap& Source, TBitmap& Dest) {
    if (&Source == &Dest) return;
    // An empty source leaves Dest as a 1 by 1 bitmap in the source's format, not an empty one.
    if (Source.Width() == 0 || Source.Height() == 0) {
        Dest.SetSize(1, 1);
        Dest.SetPixelFormat(Source.PixelFormat());
        return;
    }
    if (Dest.Width() != Source.Width() || Dest.Height() != Source.Height() ||
        Dest.PixelFormat() != Source.PixelFormat()) {
        // Shrinking first means the format change converts a single pixel instead of an image
        // about to be overwritten.
        Dest.SetSize(1, 1);
        Dest.SetPixelFormat(Source.PixelFormat());
        Dest.SetSize(Source.Width(), Source.Height());
    }
    const std::int64_t bytes = Dest.BytesPerRow() * Dest.Height();
    // The bottom row has the lowest address, so it is where the whole block starts. Equal size and
    // format give equal row lengths, so one copy covers all rows, padding included.
    const std::uint8_t* src = Source.ScanLine(Source.Height() - 1);
    std::uint8_t* dst = Dest.ScanLine(Dest.Height() - 1);
    if (src != nullptr && dst != nullptr && bytes > 0) std::memcpy(dst, src, static_cast<std::size_t>(bytes));
}

std::unique_ptr<TBitmap> IEDuplicateTBitmap(const TBitmap& Source) {
    auto r = std::make_unique<TBitmap>();
    IECopyTBitmap(Source, *r);
    return r;
}

void IEMakeGrayPalette(TBitmap& Bitmap) {
    auto& t = Bitmap.ColorTable();
    for (std::size_t i = 0; i < t.size() && i < 256; ++i) {
        const auto v = static_cast<std::uint8_t>(i);
        t[i] = TRGB{v, v, v};
    }
}

// Tests for entry i being (i, i, i), so a 4-bit ramp in steps of 17 does not pass, while a bitmap
// without a table does.
bool IEHasGrayColorTable(const TBitmap& Bitmap) noexcept {
    const auto& t = Bitmap.ColorTable();
    for (std::size_t i = 0; i < t.size() && i < 256; ++i) {
        const auto v = static_cast<std::uint8_t>(i);
        if (!(t[i] == TRGB{v, v, v})) return false;
    }
    return true;
}

}  // namespace ie
