// TIEBitmap: pixel access, fills and gradients, rectangle copies and alpha
// merges.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iecolor.h"
#include "image/buffer/iecolorspace.h"
#include "image/buffer/iecopybits.h"
#include "image/buffer/iepixelconv.h"

namespace ie {

namespace {
using pixelconv::Load;
using pixelconv::Store;

bool isWhite(TRGB c) noexcept { return c.r == 255 && c.g == 255 && c.b == 255; }

// The colour a Double fill value names, and the top byte of the value once
// a system colour is resolved (0 for ordinary colours).
TRGB fillColor(double value, std::uint8_t* topByte = nullptr) noexcept {
    // The value passes through an unsigned 32-bit type, so a system colour given as 4278190085
    // (0xFF000005) keeps its bit pattern in TColor.
    const auto c = static_cast<TColor>(static_cast<std::uint32_t>(ieTrunc(value)));
    if (topByte != nullptr) {
        const auto u = static_cast<std::uint32_t>(c);
        // A top byte of 0xFF marks a system colour whose index is in the low byte. It is looked up
        // first, so the caller gets the top byte of the real colour; other values keep their own.
        // Fill puts this byte into the fourth byte of ie32RGB pixels.
        const auto resolved = (u >> 24) == 0xFF ? static_cast<std::uint32_t>(IESystemColor(static_cast<int>(u & 0xFF))) : u;
        *topByte = static_cast<std::uint8_t>(resolved >> 24);
    }
    return IEColorToRGB(c);
}

// One pixel of a colour format holding c; 32-bit pixels get only their
// first three bytes (the caller decides the fourth).
struct ColorPixel {
    // Six bytes hold the widest pixel, ie48RGB with three 16-bit channels. For scalar formats size
    // stays 0, so put copies nothing.
    std::uint8_t bytes[6] = {};
    int size = 0;
    ColorPixel(TIEPixelFormat f, TRGB c) {
        switch (f) {
            case ie24RGB: Store(bytes, c); size = 3; break;
            case ieCMYK: Store(bytes, IERGBToCMYK(c)); size = 4; break;
            case ie48RGB: Store(bytes, IERGBToRGB48(c)); size = 6; break;
            case ieCIELab: Store(bytes, IERGBToCIELab(c)); size = 3; break;
            case ie32RGB: Store(bytes, c); size = 3; break;
            default: break;
        }
    }
    // The stride is separate from size so that ie32RGB can step by 4 bytes while only 3 are
    // written, which leaves the fourth byte as it was.
    void put(std::uint8_t* row, std::int64_t x, int stride) const { std::memcpy(row + x * stride, bytes, static_cast<std::size_t>(size)); }
};

bool isColorFormat(TIEPixelFormat f) noexcept {
    return f == ie24RGB || f == ieCMYK || f == ie48RGB || f == ieCIELab || f == ie32RGB;
}

// Stores the whole-number sample v of a scalar format at x.
void putScalar(std::uint8_t* row, TIEPixelFormat f, std::int64_t x, std::int64_t v) noexcept {
    switch (f) {
        case ie1g:
            // The leftmost pixel is the highest bit: x = 10 lies in byte 1 under mask 0x20. The
            // bit is set or cleared in place, so the seven neighbours in that byte survive.
            if (v != 0)
                row[x >> 3] |= static_cast<std::uint8_t>(0x80u >> (x & 7));
            else
                row[x >> 3] &= static_cast<std::uint8_t>(~(0x80u >> (x & 7)));
            break;
        case ie8p:
        // The cast keeps the low eight bits, so 300 is stored as 44. Callers pass values already
        // in range if they want no wrap.
        case ie8g: row[x] = static_cast<std::uint8_t>(v); break;
        case ie16g: Store(row + 2 * x, static_cast<std::uint16_t>(v)); break;
        case ie32f: Store(row + 4 * x, static_cast<float>(v)); break;
        default: break;
    }
}

// Inclusive corners clipped to the image; false when nothing is left.
bool clipRect(std::int32_t w, std::int32_t h, std::int32_t& x1, std::int32_t& y1, std::int32_t& x2,
              std::int32_t& y2) noexcept {
    // Callers may pass INT_MAX as the far corner to mean the whole image. With a width of 0, x2
    // becomes -1 and the result is false.
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, w - 1);
    y2 = std::min(y2, h - 1);
    return x2 >= x1 && y2 >= y1;
}
}  // namespace

// ---------------------------------------------------------------------------
// Pixels as colours

TRGB TIEBitmap::GetPixels(std::int32_t x, std::int32_t y) {
    // An image without a format, or a row that cannot be had, reads as a default TRGB. The caller
    // keeps x inside the row.
    const TIEPixelFormat f = PixelFormat();
    if (f == ienull) return TRGB{};
    const std::uint8_t* row = GetScanLine(y);
    if (row == nullptr) return TRGB{};
    return IERowPixelToRGB(row, f, x, fRGBPalette);
}

void TIEBitmap::SetPixels(std::int32_t x, std::int32_t y, TRGB v) {
    switch (PixelFormat()) {
        // Any colour other than pure black sets the bit.
        case ie1g: SetPixels_ie1g(x, y, (v.r | v.g | v.b) != 0); break;
        case ie8g: SetPixels_ie8(x, y, IEGrayOf(v)); break;
        // Multiplying by 257 spreads a byte over the full 16-bit range: 128 becomes 32896 and 255
        // becomes exactly 65535.
        case ie16g: SetPixels_ie16g(x, y, static_cast<std::uint16_t>(IEGrayOf(v) * 257)); break;
        case ie24RGB: SetPixels_ie24RGB(x, y, v); break;
        // Float samples use 0 to 1, so gray 255 is stored as 1.0.
        case ie32f: SetPixels_ie32f(x, y, static_cast<float>(IEGrayOf(v) / 255.0)); break;
        case ieCMYK: SetPixels_ieCMYK(x, y, IERGBToCMYK(v)); break;
        case ie48RGB: SetPixels_ie48RGB(x, y, IERGBToRGB48(v)); break;
        case ieCIELab: SetPixels_ieCIELab(x, y, IERGBToCIELab(v)); break;
        // A plain colour carries no alpha, so the fourth byte is written as 255.
        case ie32RGB: SetPixels_ie32RGB(x, y, TRGBA{v.b, v.g, v.r, 255}); break;
        default: break;  // ie8p: no colour is mapped to an index here
    }
}

// ---------------------------------------------------------------------------
// Pixels of one format

bool TIEBitmap::GetPixels_ie1g(std::int32_t x, std::int32_t y) {
    const std::uint8_t* row = GetScanLine(y);
    return row != nullptr && (row[x >> 3] & (0x80u >> (x & 7))) != 0;
}
void TIEBitmap::SetPixels_ie1g(std::int32_t x, std::int32_t y, bool Value) {
    std::uint8_t* row = GetScanLine(y);
    if (row == nullptr) return;
    putScalar(row, ie1g, x, Value ? 1 : 0);
    // The single-pixel setters can only clear fFull. One full pixel says nothing about the others,
    // so setting the flag is left to operations that know the whole image, such as Fill and
    // SyncFull.
    if (!Value) fFull = false;
}

std::uint8_t TIEBitmap::GetPixels_ie8(std::int32_t x, std::int32_t y) {
    // With a render callback installed the pixel is computed on request and no stored row is
    // touched.
    if (fOnRenderVirtualPixel) {
        std::uint8_t v = 0;
        fOnRenderVirtualPixel(this, x, y, &v);
        return v;
    }
    const std::uint8_t* p = GetSegment(y, x, 1);
    return p != nullptr ? *p : 0;
}
void TIEBitmap::SetPixels_ie8(std::int32_t x, std::int32_t y, std::uint8_t Value) {
    std::uint8_t* row = GetScanLine(y);
    if (row == nullptr) return;
    row[x] = Value;
    if (Value != 255) fFull = false;
}

namespace {
// Reads and writes of the remaining formats share one shape: the getter
// reads the record at x through GetSegment, the setter stores it through
// GetScanLine and clears Full when the value is not full scale.
template <typename T>
T readAt(TIEBitmap& b, std::int32_t x, std::int32_t y) {
    // GetSegment returns a pointer that already stands at pixel x, so nothing is added here, while
    // writeAt starts from the row's first byte and adds the offset itself.
    const std::uint8_t* p = b.GetSegment(y, x, 1);
    return p != nullptr ? Load<T>(p) : T{};
}
template <typename T>
bool writeAt(TIEBitmap& b, std::int32_t x, std::int32_t y, T v) {
    // False means that nothing was stored, and the setters then leave fFull alone. The offset is
    // computed in 64 bits, so a wide row cannot overflow it.
    std::uint8_t* row = b.GetScanLine(y);
    if (row == nullptr) return false;
    Store(row + std::int64_t(x) * static_cast<std::int64_t>(sizeof(T)), v);
    return true;
}
}  // namespace

std::uint16_t TIEBitmap::GetPixels_ie16g(std::int32_t x, std::int32_t y) { return readAt<std::uint16_t>(*this, x, y); }
void TIEBitmap::SetPixels_ie16g(std::int32_t x, std::int32_t y, std::uint16_t Value) {
    if (writeAt(*this, x, y, Value) && Value != 65535) fFull = false;
}
float TIEBitmap::GetPixels_ie32f(std::int32_t x, std::int32_t y) { return readAt<float>(*this, x, y); }
void TIEBitmap::SetPixels_ie32f(std::int32_t x, std::int32_t y, float Value) {
    // The negated comparison is deliberate in effect: NaN fails every comparison, so it clears the
    // flag as a value below 1.0 does.
    if (writeAt(*this, x, y, Value) && !(Value >= 1.0f)) fFull = false;
}
TCMYK TIEBitmap::GetPixels_ieCMYK(std::int32_t x, std::int32_t y) { return readAt<TCMYK>(*this, x, y); }
void TIEBitmap::SetPixels_ieCMYK(std::int32_t x, std::int32_t y, TCMYK Value) { writeAt(*this, x, y, Value); }
TCIELab TIEBitmap::GetPixels_ieCIELab(std::int32_t x, std::int32_t y) { return readAt<TCIELab>(*this, x, y); }
void TIEBitmap::SetPixels_ieCIELab(std::int32_t x, std::int32_t y, TCIELab Value) { writeAt(*this, x, y, Value); }
TRGB TIEBitmap::GetPixels_ie24RGB(std::int32_t x, std::int32_t y) { return readAt<TRGB>(*this, x, y); }
void TIEBitmap::SetPixels_ie24RGB(std::int32_t x, std::int32_t y, TRGB Value) {
    if (writeAt(*this, x, y, Value) && !isWhite(Value)) fFull = false;
}
TRGBA TIEBitmap::GetPixels_ie32RGB(std::int32_t x, std::int32_t y) { return readAt<TRGBA>(*this, x, y); }
void TIEBitmap::SetPixels_ie32RGB(std::int32_t x, std::int32_t y, TRGBA Value) {
    if (writeAt(*this, x, y, Value) && !(Value.r == 255 && Value.g == 255 && Value.b == 255)) fFull = false;
}
TRGB48 TIEBitmap::GetPixels_ie48RGB(std::int32_t x, std::int32_t y) {
    const std::uint8_t* row = GetScanLine(y);
    return row != nullptr ? Load<TRGB48>(row + 6 * std::int64_t(x)) : TRGB48{};
}
void TIEBitmap::SetPixels_ie48RGB(std::int32_t x, std::int32_t y, TRGB48 Value) {
    if (writeAt(*this, x, y, Value) && !(Value.r == 65535 && Value.g == 65535 && Value.b == 65535)) fFull = false;
}

// The pointer leads straight into the row storage, so writes through it do not update fFull, and
// it is usable only while that row stays in place. Null means the row could not be had.
TRGB* TIEBitmap::GetPPixels_ie24RGB(std::int32_t x, std::int32_t y) {
    std::uint8_t* row = GetScanLine(y);
    return row != nullptr ? reinterpret_cast<TRGB*>(row + 3 * std::int64_t(x)) : nullptr;
}
TRGBA* TIEBitmap::GetPPixels_ie32RGB(std::int32_t x, std::int32_t y) {
    std::uint8_t* row = GetScanLine(y);
    return row != nullptr ? reinterpret_cast<TRGBA*>(row + 4 * std::int64_t(x)) : nullptr;
}
TRGB48* TIEBitmap::GetPPixels_ie48RGB(std::int32_t x, std::int32_t y) {
    std::uint8_t* row = GetScanLine(y);
    return row != nullptr ? reinterpret_cast<TRGB48*>(row + 6 * std::int64_t(x)) : nullptr;
}

// ---------------------------------------------------------------------------
// Alpha

std::uint8_t TIEBitmap::GetAlpha(std::int32_t x, std::int32_t y) {
    // An alpha plane answers for itself, while an ordinary image asks its channel. Without a
    // channel the pixel counts as opaque, 255.
    TIEBitmap* target = fIsAlpha ? this : AlphaChannel();
    return target != nullptr ? target->GetPixels_ie8(x, y) : 255;
}

void TIEBitmap::SetAlpha(std::int32_t x, std::int32_t y, std::uint8_t Value) {
    TIEBitmap* target = fIsAlpha ? this : AlphaChannel();
    if (target == nullptr) return;
    target->SetPixels_ie8(x, y, Value);
    // The notification is raised on the image the caller holds, which need not be the plane that
    // was written.
    Changed();
}

// ---------------------------------------------------------------------------
// Fills

void TIEBitmap::Fill(double Value) {
    // Write access alone is enough, because the old pixels are replaced and need not be read.
    TIEAccessGuard guard(*this, {iedWrite});
    const TIEPixelFormat f = PixelFormat();
    const std::int32_t h = Height(), w = Width();
    const IESize rl = RowLen();
    const std::int64_t iv = ieTrunc(Value);
    std::uint8_t top = 0;
    const TRGB c = fillColor(Value, &top);
    // One row is prepared here and then copied to all rows, so the colour conversion happens once
    // per fill. The zero start gives the padding after the last pixel a defined value in the
    // formats that are filled pixel by pixel.
    std::vector<std::uint8_t> pattern(static_cast<std::size_t>(std::max<IESize>(rl, 0)), 0);
    // This start value serves the colour formats; the scalar cases replace it with a test on their
    // own full-scale sample.
    bool full = isWhite(c);
    switch (f) {
        case ie1g:
            std::fill(pattern.begin(), pattern.end(), iv != 0 ? 255 : 0);
            full = iv != 0;
            break;
        case ie8p:
        case ie8g:
            std::fill(pattern.begin(), pattern.end(), static_cast<std::uint8_t>(iv));
            full = iv == 255;
            break;
        case ie16g:
            for (std::int32_t x = 0; x < w; ++x) Store(pattern.data() + 2 * std::int64_t(x), static_cast<std::uint16_t>(iv));
            full = iv == 65535;
            break;
        case ie32f:
            // The float format takes the value itself and not its truncated form, so 0.5 is kept.
            for (std::int32_t x = 0; x < w; ++x) Store(pattern.data() + 4 * std::int64_t(x), static_cast<float>(Value));
            full = Value == 1.0;
            break;
        case ie24RGB:
        case ieCMYK:
        case ie48RGB:
        case ieCIELab:
        case ie32RGB: {
            const ColorPixel px(f, c);
            const int stride = fBitCount / 8;
            for (std::int32_t x = 0; x < w; ++x) {
                px.put(pattern.data(), x, stride);
                if (f == ie32RGB) pattern[static_cast<std::size_t>(4 * std::int64_t(x) + 3)] = top;
            }
            break;
        }
        // An image without a usable format is left without a change notification.
        default: return;
    }
    // A TBitmap row can differ in length from RowLen, so the shorter of the two keeps the copy
    // inside both the pattern and the row.
    const IESize n = fLocation == ieTBitmap && fBitmap != nullptr ? std::min(rl, fBitmap->BytesPerRow()) : rl;
    // A page in a viewed file is filled through the file: its pages untouched
    // cost no fault each.
    if (!FillBesideView(pattern.data(), n))
        for (std::int32_t y = 0; y < h; ++y) {
            std::uint8_t* row = GetScanLine(y);
            if (row != nullptr) std::memcpy(row, pattern.data(), static_cast<std::size_t>(n));
        }
    // The flag can be set outright here, not just cleared, because the fill covers the whole
    // image.
    fFull = full;
    Changed();
}

void TIEBitmap::Fill(TRGBA Value) {
    // ie32RGB is written directly, since the packed number used for the other formats has no room
    // for the alpha byte.
    if (PixelFormat() == ie32RGB) {
        TIEAccessGuard guard(*this, {iedWrite});
        for (std::int32_t y = 0; y < Height(); ++y) {
            std::uint8_t* row = GetScanLine(y);
            for (std::int32_t x = 0; row != nullptr && x < Width(); ++x) Store(row + 4 * std::int64_t(x), Value);
        }
        fFull = Value.r == 255 && Value.g == 255 && Value.b == 255;
        Changed();
    } else {
        // The colour is packed with red in the lowest byte: r 10, g 20, b 30 gives 10 + 5120 +
        // 1966080 = 1971210.
        Fill(static_cast<double>(Value.r + 256 * Value.g + 65536 * Value.b));
    }
    // The alpha value goes to the separate channel for ie32RGB too, although its pixels already
    // carry it in the fourth byte.
    if (TIEBitmap* a = AlphaChannel()) a->Fill(static_cast<double>(Value.a));
}

void TIEBitmap::FillRect(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, double Value) {
    const TIEPixelFormat f = PixelFormat();
    // A rectangle wholly outside the image draws nothing but still ends in Changed().
    if (clipRect(Width(), Height(), x1, y1, x2, y2)) {
        const std::int64_t iv = ieTrunc(Value);
        // The pixel is converted once, before the loops. For ie32RGB the existing fourth byte
        // survives, because only three bytes are written at each step.
        const ColorPixel px(f, fillColor(Value));
        const int stride = fBitCount / 8;
        for (std::int32_t y = y1; y <= y2; ++y) {
            std::uint8_t* row = GetScanLine(y);
            if (row == nullptr) continue;
            if (f == ie8p || f == ie8g) {
                std::memset(row + x1, static_cast<std::uint8_t>(iv), static_cast<std::size_t>(x2 - x1 + 1));
            } else if (isColorFormat(f)) {
                for (std::int32_t x = x1; x <= x2; ++x) px.put(row, x, stride);
            } else {
                for (std::int32_t x = x1; x <= x2; ++x) putScalar(row, f, x, iv);
            }
        }
        // A partial fill can complete the all-255 state or break it, so an alpha plane's flag is
        // worked out again from its rows.
        if ((f == ie8p || f == ie8g) && fIsAlpha) SyncFull();
    }
    Changed();
}

void TIEBitmap::GradientFill(double StartValue, double EndValue, TIEGradientDir Direction) {
    // The INT_MAX corners are clipped to the last column and row.
    GradientFillRect(0, 0, INT_MAX, INT_MAX, StartValue, EndValue, Direction);
}

void TIEBitmap::GradientFillRect(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, double StartValue,
                                 double EndValue, TIEGradientDir Direction) {
    const TIEPixelFormat f = PixelFormat();
    if (clipRect(Width(), Height(), x1, y1, x2, y2)) {
        // The span is measured after clipping, so the gradient runs over the visible part of the
        // rectangle. It is last minus first, not the pixel count, so the last pixel reaches the
        // end value.
        const std::int32_t span = Direction == gdHorizontal ? x2 - x1 : y2 - y1;
        const auto step = [span](std::int32_t pos, std::int32_t delta) {
            // A rectangle one pixel long has span 0 and gets the start value, which also avoids a
            // division by zero. From 0 to 200 over a span of 4, the positions give 0, 50, 100, 150
            // and 200.
            return span == 0 ? 0 : IEMulDiv(pos, delta, span);
        };
        const bool color = isColorFormat(f);
        const std::int32_t S = ieTrunc32(StartValue), D = ieTrunc32(EndValue - StartValue);
        const TRGB c0 = fillColor(StartValue), c1 = fillColor(EndValue);
        const int stride = fBitCount / 8;
        const auto colorAt = [&](std::int32_t pos) {
            // Each channel moves on its own with a signed difference, so one can rise while
            // another falls. Results lie between the two end colours and therefore fit a byte.
            return IEMakeRGB(static_cast<std::uint8_t>(c0.r + step(pos, c1.r - c0.r)),
                             static_cast<std::uint8_t>(c0.g + step(pos, c1.g - c0.g)),
                             static_cast<std::uint8_t>(c0.b + step(pos, c1.b - c0.b)));
        };
        for (std::int32_t y = y1; y <= y2; ++y) {
            std::uint8_t* row = GetScanLine(y);
            if (row == nullptr) continue;
            // Down the image the value is constant along a row, so it is computed once per row;
            // the horizontal case has to compute it for each pixel.
            if (Direction == gdVertical) {
                const std::int32_t pos = y - y1;
                if (color) {
                    const ColorPixel px(f, colorAt(pos));
                    for (std::int32_t x = x1; x <= x2; ++x) px.put(row, x, stride);
                } else if (f == ie8p || f == ie8g) {
                    std::memset(row + x1, static_cast<std::uint8_t>(S + step(pos, D)), static_cast<std::size_t>(x2 - x1 + 1));
                } else {
                    const std::int64_t v = std::int64_t{S} + step(pos, D);
                    for (std::int32_t x = x1; x <= x2; ++x) putScalar(row, f, x, v);
                }
            } else {
                for (std::int32_t x = x1; x <= x2; ++x) {
                    if (color)
                        ColorPixel(f, colorAt(x - x1)).put(row, x, stride);
                    else
                        putScalar(row, f, x, std::int64_t{S} + step(x - x1, D));
                }
            }
        }
        // As in FillRect, an alpha plane's flag has to be recomputed from the stored bytes.
        if ((f == ie8p || f == ie8g) && fIsAlpha) SyncFull();
    }
    Changed();
}

void TIEBitmap::AlphaFill(std::uint8_t Value) { AlphaFillRect(0, 0, INT_MAX, INT_MAX, Value); }

void TIEBitmap::AlphaFill(std::uint8_t StartValue, std::uint8_t EndValue, TIEGradientDir Direction) {
    AlphaFillRect(0, 0, INT_MAX, INT_MAX, StartValue, EndValue, Direction);
}

void TIEBitmap::AlphaFillRect(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, std::uint8_t Value) {
    TIEBitmap* target = fIsAlpha ? this : AlphaChannel();
    if (target == nullptr) return;
    target->FillRect(x1, y1, x2, y2, Value);
    // FillRect has already notified the target, so this image notifies separately only when the
    // target is its channel.
    if (target != this) Changed();
}

void TIEBitmap::AlphaFillRect(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, std::uint8_t StartValue,
                              std::uint8_t EndValue, TIEGradientDir Direction) {
    // The target is chosen as in the single-value overload, and the byte limits become the ends of
    // an ordinary gradient on that plane.
    TIEBitmap* target = fIsAlpha ? this : AlphaChannel();
    if (target == nullptr) return;
    target->GradientFillRect(x1, y1, x2, y2, StartValue, EndValue, Direction);
    if (target != this) Changed();
}

void TIEBitmap::SyncFull() {
    TIEAccessGuard guard(*this, {iedRead});
    // The bit count is rounded up to whole bytes: 10 pixels of 1 bit need (10 + 7) / 8 = 2. Row
    // padding beyond that is not inspected.
    const IESize dataBytes = (IESize(Width()) * BitCount() + 7) / 8;
    // An empty image is not full. Otherwise fullness is assumed and the flag doubles as the loop
    // condition, so the scan ends at the first row that is missing or holds a byte other than 255.
    fFull = !IsEmpty();
    for (std::int32_t y = 0; fFull && y < Height(); ++y) {
        const std::uint8_t* row = GetScanLine(y);
        fFull = row != nullptr && std::all_of(row, row + dataBytes, [](std::uint8_t b) { return b == 255; });
    }
}

// ---------------------------------------------------------------------------
// Rectangle copies

namespace {

// The copy rectangle of CopyToEx and MergeAlphaRectTo, clipped to both images.
struct CopyRect {
    // The fields are 64-bit so that sums and differences of extreme 32-bit arguments cannot
    // overflow.
    std::int64_t sx = 0, sy = 0, dx = 0, dy = 0, w = 0, h = 0;
    CopyRect(std::int64_t W, std::int64_t H, std::int64_t DW, std::int64_t DH, std::int32_t SrcX, std::int32_t SrcY,
             std::int32_t DstX, std::int32_t DstY, std::int32_t RectWidth, std::int32_t RectHeight) {
        // The upper bound is kept at 0 or more because std::clamp needs ordered limits. For an
        // empty image the start is then 0 and the size computed below is not positive, so empty()
        // reports it.
        dx = std::clamp<std::int64_t>(DstX, 0, std::max<std::int64_t>(DW - 1, 0));
        dy = std::clamp<std::int64_t>(DstY, 0, std::max<std::int64_t>(DH - 1, 0));
        // A negative destination start skips as many source pixels as fall outside. With DstX -5,
        // SrcX 10 and width 20, the copy starts at source 15 and destination 0 and is 15 wide.
        sx = std::clamp<std::int64_t>(DstX < 0 ? std::int64_t{SrcX} - DstX : SrcX, 0, std::max<std::int64_t>(W - 1, 0));
        sy = std::clamp<std::int64_t>(DstY < 0 ? std::int64_t{SrcY} - DstY : SrcY, 0, std::max<std::int64_t>(H - 1, 0));
        // The width is the smallest of three limits: what was asked for after the cut at the near
        // edge, what the source has left, and what the destination has left.
        w = std::min({DstX < 0 ? std::int64_t{RectWidth} + DstX : RectWidth, W - sx, DW - dx});
        h = std::min({DstY < 0 ? std::int64_t{RectHeight} + DstY : RectHeight, H - sy, DH - dy});
    }
    bool empty() const noexcept { return w <= 0 || h <= 0; }
};

}  // namespace

void TIEBitmap::CopyRectTo(TIEBitmap* Dest, std::int32_t SrcX, std::int32_t SrcY, std::int32_t DstX, std::int32_t DstY,
                           std::int32_t RectWidth, std::int32_t RectHeight, bool CopyAlpha) {
    CopyToEx(Dest, SrcX, SrcY, DstX, DstY, RectWidth, RectHeight, CopyAlpha, false);
}

void TIEBitmap::CopyToEx(TIEBitmap* Dest, std::int32_t SrcX, std::int32_t SrcY, std::int32_t DstX, std::int32_t DstY,
                         std::int32_t RectWidth, std::int32_t RectHeight, bool CopyAlpha, bool EllipticalCopy) {
    if (Dest == nullptr) return;
    // The alpha planes are copied first by the same method. Passing false for CopyAlpha stops the
    // recursion after this one level.
    if (CopyAlpha && fAlphaChannel && Dest->AlphaChannel() != nullptr) {
        TIEBitmap* da = Dest->AlphaChannel();
        const bool destFull = da->Full();
        fAlphaChannel->CopyToEx(da, SrcX, SrcY, DstX, DstY, RectWidth, RectHeight, false, EllipticalCopy);
        // Row copies do not maintain the flag, so it is derived: the destination stays full only
        // if it was full before and the source plane is full as well.
        da->SetFull(destFull && fAlphaChannel->Full());
    }
    const CopyRect r(Width(), Height(), Dest->Width(), Dest->Height(), SrcX, SrcY, DstX, DstY, RectWidth, RectHeight);
    const TIEPixelFormat sf = PixelFormat(), df = Dest->PixelFormat();
    if (!r.empty()) {
        TIEAccessGuard gs(*this, {iedRead});
        // A copy inside one image goes through a row buffer: the source and
        // destination rows may be the same storage.
        std::vector<std::uint8_t> rowCopy;
        for (std::int64_t i = 0; i < r.h; ++i) {
            const auto srow = static_cast<std::int32_t>(r.sy + i), drow = static_cast<std::int32_t>(r.dy + i);
            // A virtual source renders each pixel straight into the destination's three bytes. No
            // source row is obtained on this path, so there is none to free.
            if (fOnRenderVirtualPixel && df == ie24RGB) {
                std::uint8_t* d = Dest->GetScanLine(drow);
                for (std::int64_t j = 0; d != nullptr && j < r.w; ++j)
                    fOnRenderVirtualPixel(this, static_cast<std::int32_t>(r.sx + j), srow, d + 3 * (r.dx + j));
                continue;
            }
            const std::uint8_t* s = GetRow(srow);
            if (s != nullptr && Dest == this) {
                rowCopy.assign(s, s + fRowLen);
                s = rowCopy.data();
            }
            std::uint8_t* d = Dest->GetScanLine(drow);
            // The source row was requested before the destination row, so it is given back even
            // when either of them is missing.
            if (s == nullptr || d == nullptr) {
                FreeRow(srow);
                continue;
            }
            // Both starting columns may lie inside a byte, so 1-bit rows go through a bit copy.
            // Pairs of formats that match none of these branches leave the destination row as it
            // is; callers convert beforehand.
            if (sf == ie1g && df == ie1g) {
                IECopyBits(d, s, static_cast<std::int32_t>(r.dx), static_cast<std::int32_t>(r.sx),
                           static_cast<std::int32_t>(r.w), static_cast<std::int32_t>(std::min<IESize>(fRowLen, INT_MAX)));
            } else if (sf == ie1g && df == ie24RGB) {
                for (std::int64_t j = 0; j < r.w; ++j) {
                    const std::int64_t b = r.sx + j;
                    // A set bit becomes white and a clear bit black, by giving all three channel
                    // bytes the same value.
                    const std::uint8_t v = (s[b >> 3] & (0x80u >> (b & 7))) ? 255 : 0;
                    std::memset(d + 3 * (r.dx + j), v, 3);
                }
            } else if (sf == df) {
                // Pairs of ie1g were handled above, so the pixels here occupy whole bytes.
                const std::int64_t bpp = BitCount() / 8;
                std::int64_t off = 0, len = r.w;
                if (EllipticalCopy) {
                    // The result is used as the full length of row i's run, centred in the
                    // rectangle: a run of 60 in a width of 100 starts at offset 20. Pixels outside
                    // the ellipse are not touched.
                    len = IEEllipseHalfChord(static_cast<std::int32_t>(r.w), static_cast<std::int32_t>(r.h),
                                             static_cast<std::int32_t>(i));
                    off = (r.w - len) / 2;
                }
                if (len > 0) std::memmove(d + (r.dx + off) * bpp, s + (r.sx + off) * bpp, static_cast<std::size_t>(len * bpp));
            }
            FreeRow(srow);
        }
    }
    Dest->Changed();
}

void TIEBitmap::MergeAlphaRectTo(TIEBitmap* Dest, std::int32_t SrcX, std::int32_t SrcY, std::int32_t DstX,
                                 std::int32_t DstY, std::int32_t RectWidth, std::int32_t RectHeight,
                                 TIEMergeMethod MergeMethod, double MergePercent) {
    if (Dest == nullptr) return;
    // Either image may itself be an alpha plane, in which case it is used directly.
    TIEBitmap* sa = fIsAlpha ? this : AlphaChannel();
    TIEBitmap* da = Dest->fIsAlpha ? Dest : Dest->AlphaChannel();
    // The merge works on single bytes, so both planes must be ie8g; otherwise it returns without a
    // notification.
    if (sa == nullptr || da == nullptr || sa->PixelFormat() != ie8g || da->PixelFormat() != ie8g) return;
    const CopyRect r(sa->Width(), sa->Height(), da->Width(), da->Height(), SrcX, SrcY, DstX, DstY, RectWidth, RectHeight);
    std::vector<std::uint8_t> src;
    for (std::int64_t i = 0; !r.empty() && i < r.h; ++i) {
        const std::uint8_t* s = sa->GetScanLine(static_cast<std::int32_t>(r.sy + i));
        if (s == nullptr) continue;
        // The source run is copied before the destination row is fetched and written, so a merge
        // within one plane still reads the row's values from before its own writes.
        src.assign(s + r.sx, s + r.sx + r.w);
        std::uint8_t* d = da->GetScanLine(static_cast<std::int32_t>(r.dy + i));
        if (d == nullptr) continue;
        d += r.dx;
        for (std::int64_t j = 0; j < r.w; ++j) {
            const int sv = src[static_cast<std::size_t>(j)], dv = d[j];
            // MergePercent acts as a factor, with 1.0 keeping the source value. At 0.5 a source of
            // 200 counts as 100: over a destination of 180, adding gives 280, which ieClampByte
            // brings into byte range, and subtracting gives 80. The lambda does the multiplication
            // only for the methods that use it.
            const auto scaled = [&] { return ieRound(sv * MergePercent); };
            switch (MergeMethod) {
                case iemmMax: d[j] = static_cast<std::uint8_t>(std::max(sv, dv)); break;
                case iemmMin: d[j] = static_cast<std::uint8_t>(std::min(sv, dv)); break;
                case iemmAdd: d[j] = ieClampByte(dv + scaled()); break;
                case iemmSubtract: d[j] = ieClampByte(dv - scaled()); break;
                case iemmReplaceWithSrc:
                    // A zero source pixel leaves the destination alone, so only the covered part
                    // of the source replaces anything.
                    if (sv != 0) d[j] = ieClampByte(scaled());
                    break;
            }
        }
    }
    Dest->Changed();
}

void TIEBitmap::Negative() {
    IENegativeBitmapRect(*this, 0, 0, Width(), Height(), fOnProgress, this);
    Changed();
}

bool TIEBitmap::Allocate(std::int32_t ImageWidth, std::int32_t ImageHeight, std::int32_t FillColor, std::int32_t Alpha) {
    if (!Allocate(ImageWidth, ImageHeight, ie24RGB)) return false;
    Fill(FillColor);
    // With Alpha at 255 or more the channel is not even requested. Below that, the AlphaChannel()
    // call in the condition comes before the field is used, because the channel may not exist yet.
    if (Alpha < 255 && AlphaChannel() != nullptr) fAlphaChannel->Fill(Alpha);
    return true;
}

}  // namespace ie
