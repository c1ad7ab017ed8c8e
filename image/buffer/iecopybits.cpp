/*
 * Copies bit runs between rows, negates bitmaps in place, and packs a bitmap rectangle into a
 * device-independent bitmap (DIB) for drawing on a canvas. Printing flows from IEDrawBitmapRect
 * through IECopyBitmapToDIBEx, which crops and, where needed, converts the pixels, to IEDrawDIB,
 * which hands the block to the canvas. The DIB is an ordinary byte vector owned by the caller, so
 * nothing has to be released by hand. One-bit rows reach the DIB through IECopyBits because a crop
 * may start in the middle of a byte. Bits count from the high end of each byte throughout.
 */
#include "image/buffer/iebits.h"
#include "image/buffer/iecopybits.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "image/buffer/iebufferdeps.h"
#include "image/buffer/iecolorspace.h"
#include "image/buffer/iepixelconv.h"
#include "image/buffer/ieprogress.h"

namespace ie {

// Copies Count bits by shifting the run to a byte boundary in a scratch buffer, shifting it again
// to the destination's phase, then merging it under edge masks. Destination bits outside the run
// keep their values. Source bytes at or past SrcRowBytes read as zero. The source is read in full
// before Dst is written, so the two runs may overlap.
void IECopyBits(std::uint8_t* Dst, const std::uint8_t* Src, std::int32_t DstOffset, std::int32_t SrcOffset,
                std::int32_t Count, std::int32_t SrcRowBytes) noexcept {
    if (Count < 1 || DstOffset < 0 || SrcOffset < 0 || Dst == nullptr || Src == nullptr) return;
    const std::int64_t sByte = SrcOffset >> 3, dByte = DstOffset >> 3;
    const int sh = SrcOffset & 7, dh = DstOffset & 7;
    const std::int64_t avail = std::max<std::int64_t>(0, std::int64_t(SrcRowBytes) - sByte);
    // Whole bytes on both sides need no shifting. memmove keeps overlapping runs correct, and
    // bytes the source row cannot supply become zero.
    if (sh == 0 && dh == 0 && (Count & 7) == 0) {
        const std::int64_t n = Count >> 3, m = std::min(n, avail);
        std::memmove(Dst + dByte, Src + sByte, static_cast<std::size_t>(m));
        if (n > m) std::memset(Dst + dByte + m, 0, static_cast<std::size_t>(n - m));
        return;
    }
    // Counts the bytes that a run touches, including partial ones: sh = 5 and Count = 10 cover
    // bits 5 to 14, so (5 + 10 + 7) >> 3 = 2.
    const std::int64_t span = (sh + std::int64_t(Count) + 7) >> 3;  // source bytes under the run
    const std::int64_t nb = (dh + std::int64_t(Count) + 7) >> 3;     // destination bytes touched
    std::uint8_t small[2][48];
    std::vector<std::uint8_t> big;
    std::uint8_t* w = small[0];
    std::uint8_t* out = small[1];
    // Runs of up to 40 source bytes stay on the stack. The 8 spare bytes per half stay zero and
    // absorb the reads one past the run in the shifts below.
    if (span + 8 > 48) {
        try {
            big.assign(static_cast<std::size_t>(2 * (span + 8)), 0);
        } catch (const std::bad_alloc&) {
            // Nothing has been written yet, so a failed allocation leaves Dst as it was.
            return;
        }
        w = big.data();
        out = big.data() + span + 8;
    } else {
        std::memset(small, 0, sizeof small);
    }
    std::memcpy(w, Src + sByte, static_cast<std::size_t>(std::min(span, avail)));
    // Brings the first bit of the run to the top of w[0]. Going upwards works in place because w[i
    // + 1] is still unshifted when w[i] needs it.
    if (sh != 0)
        for (std::int64_t i = 0; i < span; ++i) w[i] = std::uint8_t((w[i] << sh) | (w[i + 1] >> (8 - sh)));
    if (dh == 0) {
        std::memcpy(out, w, static_cast<std::size_t>(nb));
    } else {
        // Moves the run down by dh bits, each byte taking its high bits from the previous one. nb
        // can be span + 1, in which case the last w[i] is a zero spare byte.
        out[0] = std::uint8_t(w[0] >> dh);
        for (std::int64_t i = 1; i < nb; ++i) out[i] = std::uint8_t((w[i - 1] << (8 - dh)) | (w[i] >> dh));
    }
    static constexpr std::uint8_t hiMask[8] = {0x00, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE};
    static constexpr std::uint8_t loMask[8] = {0x00, 0x01, 0x03, 0x07, 0x0F, 0x1F, 0x3F, 0x7F};
    const int endBits = int((dh + std::int64_t(Count)) & 7);  // bits of the run in the last byte (0 = all 8)
    // The masks mark destination bits to preserve. With dh = 3 and Count = 7, nb is 2 and endBits
    // is 2: keepFirst 0xE0 saves the top three bits of the first byte, keepLast 0x3F the low six
    // of the last.
    const std::uint8_t keepFirst = hiMask[dh];
    const std::uint8_t keepLast = endBits == 0 ? 0 : loMask[8 - endBits];
    std::uint8_t* d = Dst + dByte;
    // Both edges fall in one byte, so the masks combine: dh = 2 and Count = 3 give 0xC0 | 0x07 =
    // 0xC7, and only the bits of 0x38 are replaced.
    if (nb == 1) {
        const std::uint8_t keep = keepFirst | keepLast;
        d[0] = std::uint8_t((d[0] & keep) | (out[0] & ~keep));
        return;
    }
    d[0] = std::uint8_t((d[0] & keepFirst) | (out[0] & ~keepFirst));
    if (nb > 2) std::memcpy(d + 1, out + 1, static_cast<std::size_t>(nb - 2));
    d[nb - 1] = std::uint8_t((d[nb - 1] & keepLast) | (out[nb - 1] & ~keepLast));
}

// Tests and writes one bit at a time, with no checks on pointers or offsets and no limit on the
// source row. Returns the destination index just after the run, or DstIndex unchanged when Count
// is zero or less.
std::int32_t IECopyBitsByBit(std::uint8_t* Dst, const std::uint8_t* Src, std::int32_t DstIndex, std::int32_t SrcIndex,
                             std::int32_t Count) noexcept {
    for (std::int32_t i = 0; i < Count; ++i, ++DstIndex, ++SrcIndex) {
        const std::uint8_t m = std::uint8_t(0x80 >> (DstIndex & 7));
        if (Src[SrcIndex >> 3] & (0x80 >> (SrcIndex & 7)))
            Dst[DstIndex >> 3] |= m;
        else
            Dst[DstIndex >> 3] &= std::uint8_t(~m);
    }
    return DstIndex;
}

// Flips the stored bytes whatever the pixel format, row padding included. In a paletted image this
// changes the indices, not the colours; IENegativeBitmapRect works by colour instead.
void IEInvertBitmapBits(TIEBitmap& Bitmap) {
    const std::int32_t h = Bitmap.Height();
    IESize n = Bitmap.RowLen();
    // A platform bitmap's rows are 4-byte padded whatever the alignment.
    if (Bitmap.Location() == ieTBitmap) n = std::min(n, IEBitmapRowLen(Bitmap.Width(), Bitmap.BitCount(), 32));
    for (std::int32_t y = 0; y < h; ++y) {
        std::uint8_t* row = Bitmap.GetScanLine(y);
        for (IESize i = 0; row != nullptr && i < n; ++i) row[i] = std::uint8_t(~row[i]);
    }
    Bitmap.Changed();
}

namespace {
using pixelconv::Load;
using pixelconv::Store;
// The values are passed by position as b, g, r, so the result depends on the order in which TRGB
// takes its components.
TRGB invert(TRGB c) noexcept { return TRGB{std::uint8_t(255 - c.b), std::uint8_t(255 - c.g), std::uint8_t(255 - c.r)}; }
}  // namespace

// Negates the pixels with x1 <= x < x2 and y1 <= y < y2 after clipping to the image, choosing the
// arithmetic by pixel format. Formats without a case keep their pixels.
void IENegativeBitmapRect(TIEBitmap& Bitmap, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                          const TIEProgressEvent& OnProgress, void* Sender) {
    const TIEPixelFormat f = Bitmap.PixelFormat();
    // Pixels here are palette indices, so negating the palette negates the whole image. The
    // rectangle is ignored and no progress is reported.
    if (f == ie8p) {
        for (std::int32_t i = 0; i < Bitmap.PaletteLength(); ++i) Bitmap.SetPalette(i, invert(Bitmap.GetPalette(i)));
        return;
    }
    x2 = std::min(x2, Bitmap.Width());
    y2 = std::min(y2, Bitmap.Height());
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    for (std::int32_t y = y1; y < y2; ++y) {
        std::uint8_t* row = Bitmap.GetScanLine(y);
        for (std::int64_t x = x1; row != nullptr && x < x2; ++x) {
            switch (f) {
                // Toggles a single bit: x = 10 selects byte 1 and mask 0x20.
                case ie1g: row[x >> 3] ^= std::uint8_t(0x80 >> (x & 7)); break;
                case ie8g: row[x] = std::uint8_t(255 - row[x]); break;
                case ie16g: Store(row + 2 * x, std::uint16_t(65535 - Load<std::uint16_t>(row + 2 * x))); break;
                case ie24RGB:
                    for (int c = 0; c < 3; ++c) row[3 * x + c] = std::uint8_t(255 - row[3 * x + c]);
                    break;
                // Float gray is mirrored around the 0 to 1 scale and not clamped, so 0.25 becomes
                // 0.75 and 1.5 becomes -0.5.
                case ie32f: Store(row + 4 * x, 1.0f - Load<float>(row + 4 * x)); break;
                // CMYK, like CIE L*a*b* below, is negated as RGB and converted back, so rounding
                // can keep a second call from restoring the exact values.
                case ieCMYK:
                    Store(row + 4 * x, IERGBToCMYK(invert(IECMYKToRGB(Load<TCMYK>(row + 4 * x)))));
                    break;
                case ie48RGB:
                    for (int c = 0; c < 3; ++c)
                        Store(row + 6 * x + 2 * c, std::uint16_t(65535 - Load<std::uint16_t>(row + 6 * x + 2 * c)));
                    break;
                case ieCIELab:
                    Store(row + 3 * x, IERGBToCIELab(invert(IECIELabToRGB(Load<TCIELab>(row + 3 * x)))));
                    break;
                // The fourth byte of the pixel is left alone.
                case ie32RGB:
                    for (int c = 0; c < 3; ++c) row[4 * x + c] = std::uint8_t(255 - row[4 * x + c]);
                    break;
                default: break;
            }
        }
        if (OnProgress) OnProgress(Sender, ieTrunc32(100 / (double(y2 - 1) - y1 + 0.5) * (y - y1 + 1)));
    }
}

// Builds a 40-byte header, a colour table if the depth needs one, and the rows, in one zero-filled
// block. x2 and y2 are exclusive, and 0 stands for the full width or height. Returns an empty
// vector when the block cannot be allocated.
std::vector<std::uint8_t> IECopyBitmapToDIBEx(TIEBitmap& Bitmap, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                                              std::int32_t y2, std::int32_t DpiX, std::int32_t DpiY) {
    IEPrintLogWrite("_CopyBitmaptoDIBEx: begin");
    const TIEPixelFormat f = Bitmap.PixelFormat();
    if (f != ie1g && f != ie8p && f != ie8g && f != ie24RGB) {
        IEPrintLogWrite("_CopyBitmaptoDIBEx: not supported pixel format, converting to 24bit and recurse");
        // Conversion happens on a copy, so the caller's bitmap keeps its format.
        TIEBitmap copy(&Bitmap);
        if (!copy.IsEmpty()) {
            copy.SetPixelFormat(ie24RGB);
            return IECopyBitmapToDIBEx(copy, x1, y1, x2, y2, DpiX, DpiY);
        }
    }
    if (x2 == 0) x2 = Bitmap.Width();
    if (y2 == 0) y2 = Bitmap.Height();
    // Rows and columns outside the image are left as zero padding.
    const std::int64_t w = std::max<std::int64_t>(0, std::int64_t(x2) - x1);
    const std::int64_t h = std::max<std::int64_t>(0, std::int64_t(y2) - y1);
    const int bits = Bitmap.BitCount();
    // DIB rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, and (120 + 31) / 32 * 4
    // gives 16 bytes.
    const std::int64_t rowLen = (w * bits + 31) / 32 * 4;
    // Table entries take 4 bytes each: two for 1-bit images, 256 for 8-bit ones, none for 24-bit.
    const std::int64_t table = bits == 1 ? 8 : (bits == 8 ? 1024 : 0);
    std::vector<std::uint8_t> dib;
    IEPrintLogWrite("_CopyBitmaptoDIBEx: allocate " + std::to_string(table + h * rowLen + 44) + " bytes");
    try {
        dib.assign(static_cast<std::size_t>(table + h * rowLen + 44), 0);
    } catch (const std::bad_alloc&) {
        return {};
    }
    // Writes the low byte first, as the DIB header requires, whatever the byte order of the
    // machine.
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) dib[at + i] = std::uint8_t(v >> (8 * i));
    };
    put32(0, 40);
    put32(4, std::uint32_t(w));
    // A positive height declares the rows bottom-up, which the row loop below must match.
    put32(8, std::uint32_t(h));
    dib[12] = 1;
    dib[14] = std::uint8_t(bits);
    // The header wants pixels per metre, so dots per inch are multiplied by the inches in a metre:
    // 200 becomes 7874.
    put32(24, std::uint32_t(ieTrunc32(DpiX * 39.3700787)));
    put32(28, std::uint32_t(ieTrunc32(DpiY * 39.3700787)));
    std::uint8_t* ct = dib.data() + 40;
    IEPrintLogWrite(bits == 1 ? "_CopyBitmaptoDIBEx: ie1g"
                              : (bits == 8 ? "_CopyBitmaptoDIBEx: ie8g or ie8p" : "_CopyBitmaptoDIBEx: ie24RGB"));
    if (bits == 1) {
        // Entry 0 stays black from the zero fill and entry 1 becomes white, so a set bit shows as
        // white.
        std::memset(ct + 4, 0xFF, 4);
    } else if (bits == 8) {
        for (int i = 0; i < 256; ++i) {
            // Gray images get a ramp in which entry i is gray level i, letting their bytes be
            // copied unchanged as indices.
            const TRGB c = f == ie8p ? Bitmap.GetPalette(i) : TRGB{std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)};
            ct[4 * i] = c.b;
            ct[4 * i + 1] = c.g;
            ct[4 * i + 2] = c.r;
        }
    }
    std::uint8_t* rows = ct + table;
    const std::int64_t sx = std::max<std::int64_t>(x1, 0), ex = std::min<std::int64_t>(x2, Bitmap.Width());
    for (std::int64_t i = 0; i < h; ++i) {
        // The first stored row is the bottom one, y2 - 1. Rows outside the image are skipped and
        // stay zero.
        const std::int64_t y = std::int64_t(y2) - 1 - i;
        if (y < 0 || y >= Bitmap.Height() || ex <= sx || x1 < 0) continue;
        const std::uint8_t* src = Bitmap.GetScanLine(static_cast<std::int32_t>(y));
        if (src == nullptr) continue;
        std::uint8_t* d = rows + i * rowLen;
        // A 1-bit crop can begin at any bit, so it is realigned to bit 0 of the DIB row; the other
        // depths use whole bytes.
        if (bits == 1)
            IECopyBits(d, src, 0, x1, static_cast<std::int32_t>(ex - x1), static_cast<std::int32_t>(Bitmap.RowLen()));
        else
            std::memcpy(d, src + x1 * (bits / 8), static_cast<std::size_t>((ex - x1) * (bits / 8)));
    }
    return dib;
}

// The four zeros select the whole image, at the default resolution.
std::vector<std::uint8_t> IECreateDIB(TIEBitmap& Bitmap) {
    return IECopyBitmapToDIBEx(Bitmap, 0, 0, 0, 0, bufferdeps::DefaultDPIX(), bufferdeps::DefaultDPIY());
}

void IEDrawDIB(TCanvas& Canvas, const std::vector<std::uint8_t>& Dib, std::int32_t SrcX, std::int32_t SrcY,
               std::int32_t SrcWidth, std::int32_t SrcHeight, std::int32_t DstX, std::int32_t DstY,
               std::int32_t DstWidth, std::int32_t DstHeight) {
    Canvas.StretchDIBits(Dib, SrcX, SrcY, SrcWidth, SrcHeight, DstX, DstY, DstWidth, DstHeight);
}

// Draws at one DIB pixel per canvas unit. The right and bottom edges are summed in 64 bits and
// capped at INT32_MAX, so a large Width or Height cannot overflow.
void IEDrawBitmapRect(TCanvas& Canvas, std::int32_t DstX, std::int32_t DstY, TIEBitmap& Bitmap, std::int32_t SrcX,
                      std::int32_t SrcY, std::int32_t Width, std::int32_t Height) {
    if (Width <= 0 || Height <= 0) return;
    IEPrintLogWrite("PrintPict: calling _CopyBitmaptoDIBEx");
    const std::vector<std::uint8_t> dib = IECopyBitmapToDIBEx(Bitmap, SrcX, SrcY, static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t(SrcX) + Width, INT32_MAX)),
                                                              static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t(SrcY) + Height, INT32_MAX)), 200, 200);
    if (dib.empty()) return;
    IEPrintLogWrite("PrintPict: calling _DIBDrawTo");
    // The source origin is 0, 0 because the DIB already holds just the crop: SrcX = 10 and Width =
    // 20 give a DIB 20 pixels wide.
    IEDrawDIB(Canvas, dib, 0, 0, Width, Height, DstX, DstY, Width, Height);
    // Only a log entry; the vector frees its memory when the function returns.
    IEPrintLogWrite("PrintPict: calling GlobalFree");
}

}  // namespace ie
