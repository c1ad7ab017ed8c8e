/*
 * Provides two bitmaps that hold no image of their own and compute pixels from a source bitmap on
 * request: one rotated by an angle, one cut to a rectangle. The rotated view prepares coordinate
 * tables in its constructor, and each pixel or row request looks up the nearest source pixel or
 * paints the background. The clipped view shifts row and column and forwards to the source, so
 * most of its rows are the source's own memory. Both check the source's current size and format on
 * each access. The source must outlive the view unless the view was told to delete it.
 */
#include "image/buffer/ievirtualbitmaps.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "image/buffer/iecolorspace.h"
#include "image/buffer/iecopybits.h"
#include "image/buffer/iepixelconv.h"

namespace ie {

void TIEBitmap::SetVirtualLayout(std::int32_t w, std::int32_t h, TIEPixelFormat f, std::int32_t bitAlignment) {
    FreeImage(true);
    // Negative sizes become 0. The derived values are recomputed last, once size, format and
    // alignment are all in place.
    fWidth = std::max(w, 0);
    fHeight = std::max(h, 0);
    fPixelFormat = f;
    fBitAlignment = bitAlignment;
    RecomputeDerived();
}

namespace {

// Copies the display adjustments, so that a view renders as its source does.
void copyAdjustments(TIEBitmap& from, TIEBitmap& to) {
    to.SetContrast(from.Contrast());
    for (int i = 0; i < 4; ++i) to.SetChannelOffset(i, from.GetChannelOffset(i));
    to.SetBlackValue(from.BlackValue());
    to.SetWhiteValue(from.WhiteValue());
}

}  // namespace

// ---------------------------------------------------------------------------
// Rotated view

TIEVirtualRotatedBitmap::TIEVirtualRotatedBitmap(TIEBitmap* Source, double Rotation, TColor Background,
                                                 bool FreeSourceOnDestroy)
    : fSource(Source),
      fSourceWidth(Source != nullptr ? Source->Width() : 0),
      fSourceHeight(Source != nullptr ? Source->Height() : 0),
      fSourcePixelFormat(Source != nullptr ? Source->PixelFormat() : ienull),
      fFreeSourceOnDestroy(FreeSourceOnDestroy),
      fRotation(Rotation),
      fRotationRad(Rotation * IEPi / 180) {
    const double c = std::cos(fRotationRad), s = std::sin(fRotationRad);
    const double SW = fSourceWidth, SH = fSourceHeight;
    // The size of the box around the turned source: 100 x 50 at 90 degrees has a cosine near 0 and
    // a sine of 1, giving 50 x 100.
    const std::int32_t W = ieRound32(std::fabs(SW * c) + std::fabs(SH * s));
    const std::int32_t H = ieRound32(std::fabs(SW * s) + std::fabs(SH * c));
    const bool alpha = Source != nullptr && Source->IsAlpha();
    SetIsAlpha(alpha);
    // An alpha source gives an 8-bit gray view; any other gives 24-bit RGB, whatever its own
    // format.
    SetVirtualLayout(W, H, alpha ? ie8g : ie24RGB, 8);
    fBackgroundRGB = IEColorToRGB(Background);
    fBackgroundGray = static_cast<std::uint8_t>(Background & 0xFF);
    if (Source != nullptr) copyAdjustments(*Source, *this);
    // Centres are measured between pixel centres, so a width of 4 has its centre at 1.5. At angle
    // 0 each pixel then maps onto itself.
    const double cxS = (SW - 1) / 2, cyS = (SH - 1) / 2, cxD = (W - 1) / 2.0, cyD = (H - 1) / 2.0;
    fArx1.resize(static_cast<std::size_t>(std::max(W, 0)));
    fArx2.resize(fArx1.size());
    fAry1.resize(static_cast<std::size_t>(std::max(H, 0)));
    fAry2.resize(fAry1.size());
    for (std::int32_t x = 0; x < W; ++x) {
        // The rotation back to the source is split into column and row parts, so a pixel costs one
        // subtraction and one addition. For a 4 x 2 source at 90 degrees the view is 2 x 4; its
        // pixel (0, 0) gives x = 1.5 + 1.5 = 3 and y = 0 + 0 = 0, the source's top right corner.
        fArx1[static_cast<std::size_t>(x)] = cxS + (x - cxD) * c;
        fArx2[static_cast<std::size_t>(x)] = cyS + (x - cxD) * s;
    }
    for (std::int32_t y = 0; y < H; ++y) {
        fAry1[static_cast<std::size_t>(y)] = (y - cyD) * s;
        fAry2[static_cast<std::size_t>(y)] = (y - cyD) * c;
    }
    SetOnRenderVirtualPixel([this](TIEBitmap* sender, std::int32_t x, std::int32_t y, void* out) {
        RenderVirtualPixel(sender, x, y, out);
    });
}

TIEVirtualRotatedBitmap::~TIEVirtualRotatedBitmap() {
    if (fFreeSourceOnDestroy) delete fSource;
}

void TIEVirtualRotatedBitmap::RenderVirtualPixel(TIEBitmap*, std::int32_t SrcX, std::int32_t SrcY, void* outval) {
    auto* out = static_cast<std::uint8_t*>(outval);
    const bool gray = PixelFormat() == ie8g;
    const auto background = [&] {
        if (gray)
            *out = fBackgroundGray;
        else
            pixelconv::Store(out, fBackgroundRGB);
    };
    // Checked first because the coordinates index the tables below.
    if (SrcX < 0 || SrcY < 0 || SrcX >= Width() || SrcY >= Height() || fSource == nullptr) return background();
    const auto xi = static_cast<std::size_t>(SrcX), yi = static_cast<std::size_t>(SrcY);
    const double sxd = std::nearbyint(fArx1[xi] - fAry1[yi]), syd = std::nearbyint(fArx2[xi] + fAry2[yi]);
    // A source resized since the view was made is read only where it still is.
    const double SW = std::min(fSourceWidth, fSource->Width()), SH = std::min(fSourceHeight, fSource->Height());
    // Tested as doubles, before the conversion to integers, and written as a negation so that a
    // NaN also ends in the background.
    if (!(sxd >= 0 && sxd < SW && syd >= 0 && syd < SH) || fSource->PixelFormat() != fSourcePixelFormat)
        return background();
    const auto sx = static_cast<std::int32_t>(sxd), sy = static_cast<std::int32_t>(syd);
    if (fSourcePixelFormat == ie24RGB) {
        const std::uint8_t* p = fSource->GetSegment(sy, sx, 1);
        if (p == nullptr) return background();
        std::memcpy(out, p, 3);
    } else if (gray && fSourcePixelFormat == ie8g) {
        const std::uint8_t* p = fSource->GetSegment(sy, sx, 1);
        if (p == nullptr) return background();
        *out = *p;
    } else if (gray) {
        *out = IEGrayOf(fSource->GetPixels(sx, sy));
    } else {
        pixelconv::Store(out, fSource->GetPixels(sx, sy));
    }
}

// The row is built in one buffer owned by the view: the next call overwrites it, and writing to it
// does not change the source.
std::uint8_t* TIEVirtualRotatedBitmap::GetScanLine(std::int32_t Row) {
    if (Row < 0 || Row >= Height()) return nullptr;
    const bool gray = PixelFormat() == ie8g;
    const int bpp = gray ? 1 : 3;
    fRow.resize(static_cast<std::size_t>(std::max<IESize>(RowLen(), 1)));
    std::uint8_t* out = fRow.data();
    const std::int32_t W = Width();
    // Straight reads need the source's own layout, unchanged since creation,
    // with its rows in one block at a fixed stride.
    const std::int32_t SH = fSource != nullptr ? std::min(fSourceHeight, fSource->Height()) : 0;
    const std::int32_t SW = fSource != nullptr ? std::min(fSourceWidth, fSource->Width()) : 0;
    const bool layout = fSource != nullptr && fSource->PixelFormat() == fSourcePixelFormat && !fSource->IsVirtual() &&
                        fSource->Location() != ieFile &&
                        ((gray && fSourcePixelFormat == ie8g) || (!gray && fSourcePixelFormat == ie24RGB)) && SH > 0;
    const std::uint8_t* first = layout ? fSource->GetScanLine(0) : nullptr;
    const std::uint8_t* last = layout ? fSource->GetScanLine(SH - 1) : nullptr;
    // The stride is measured from the first and last rows and is negative for a source stored
    // bottom-up: three rows of 12 bytes with last - first = -24 give -12.
    const std::ptrdiff_t stride = SH > 1 && first != nullptr && last != nullptr ? (last - first) / (SH - 1) : 0;
    // Confirms the measured stride: it must equal the row length and lead exactly from first to
    // last. A source that hands out one shared buffer for both rows gives 0 and fails the test
    // when it has more than one row.
    const bool straight = first != nullptr && last != nullptr &&
                          (SH == 1 || (std::abs(stride) == fSource->RowLen() && first + stride * (SH - 1) == last));
    if (!straight) {
        // The slow path asks for each pixel separately and works for sources whose rows cannot be
        // addressed directly.
        for (std::int32_t x = 0; x < W; ++x) RenderVirtualPixel(this, x, Row, out + IESize(x) * bpp);
        return out;
    }
    const double r1 = fAry1[static_cast<std::size_t>(Row)], r2 = fAry2[static_cast<std::size_t>(Row)];
    for (std::int32_t x = 0; x < W; ++x) {
        // Must stay the same mapping as in RenderVirtualPixel, or rows and single pixels of one
        // view would disagree.
        const double sxd = std::nearbyint(fArx1[static_cast<std::size_t>(x)] - r1);
        const double syd = std::nearbyint(fArx2[static_cast<std::size_t>(x)] + r2);
        std::uint8_t* o = out + IESize(x) * bpp;
        if (sxd >= 0 && sxd < SW && syd >= 0 && syd < SH) {
            const std::uint8_t* p = first + stride * static_cast<std::ptrdiff_t>(syd) + IESize(sxd) * bpp;
            if (gray) {
                *o = *p;
            } else {
                o[0] = p[0], o[1] = p[1], o[2] = p[2];
            }
        } else if (gray) {
            *o = fBackgroundGray;
        } else {
            pixelconv::Store(o, fBackgroundRGB);
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// Clipped view

TIEVirtualClippedBitmap::TIEVirtualClippedBitmap(TIEBitmap* Source, const TRect& Rect, bool FreeSourceOnDestroy)
    : fSource(Source), fFreeSourceOnDestroy(FreeSourceOnDestroy) {
    const std::int32_t SW = Source != nullptr ? Source->Width() : 0, SH = Source != nullptr ? Source->Height() : 0;
    // Right and Bottom are inclusive, hence the - 1 here and the + 1 below. Left -5 and Right 200
    // on a source 100 wide become 0 and 99, a width of 100.
    fRect = TRect{std::max(Rect.Left, 0), std::max(Rect.Top, 0), std::min(Rect.Right, SW - 1), std::min(Rect.Bottom, SH - 1)};
    const std::int32_t W = std::max(fRect.Right - fRect.Left + 1, 0), H = std::max(fRect.Bottom - fRect.Top + 1, 0);
    // An empty cut gets this one form, whose width and height both work out as 0.
    if (W == 0 || H == 0) fRect = TRect{0, 0, -1, -1};
    SetIsAlpha(Source != nullptr && Source->IsAlpha());
    SetVirtualLayout(W == 0 || H == 0 ? 0 : W, W == 0 || H == 0 ? 0 : H, Source != nullptr ? Source->PixelFormat() : ienull,
                     Source != nullptr ? Source->BitAlignment() : 32);
    if (Source != nullptr) copyAdjustments(*Source, *this);
    // Every pixel is reached through the row operations; the event serves
    // callers that ask a virtual bitmap for single pixels.
    SetOnRenderVirtualPixel([this](TIEBitmap*, std::int32_t x, std::int32_t y, void* out) {
        const std::int32_t bytes = std::max(BitCount() / 8, 1);
        if (x < 0 || x >= Width()) return;
        const std::uint8_t* row = GetScanLine(y);
        if (row == nullptr) return;
        // A 1-bit pixel is delivered as a whole byte, 255 or 0; other formats are copied as they
        // are stored.
        if (PixelFormat() == ie1g)
            *static_cast<std::uint8_t*>(out) = (row[x >> 3] & (0x80u >> (x & 7))) ? 255 : 0;
        else
            std::memcpy(out, row + IESize(x) * bytes, static_cast<std::size_t>(bytes));
    });
}

TIEVirtualClippedBitmap::~TIEVirtualClippedBitmap() {
    // The alpha view points into the source's alpha channel, so it goes before the source may be
    // deleted.
    fAlphaView.reset();
    if (fFreeSourceOnDestroy) delete fSource;
}

bool TIEVirtualClippedBitmap::RowCovered(std::int32_t Row) const {
    if (fSource == nullptr || Row < 0 || Row >= Height()) return false;
    // Checked anew on each access, since the source may have shrunk or changed format after the
    // view was made. The sum is 64-bit so that it cannot overflow.
    return std::int64_t{Row} + fRect.Top < fSource->Height() && fRect.Right < fSource->Width() &&
           fSource->PixelFormat() == PixelFormat();
}

std::uint8_t* TIEVirtualClippedBitmap::SourceRow(std::uint8_t* row) {
    if (row == nullptr) return nullptr;
    if (PixelFormat() != ie1g) return row + IESize(fRect.Left) * (BitCount() / 8);
    // A left edge on a byte boundary needs only a pointer shift: Left 16 starts two bytes in. Left
    // 10 falls inside a byte, so the bits are copied into place below.
    if (fRect.Left % 8 == 0) return row + fRect.Left / 8;
    // This copy is reused by the next row request, and writes to it do not reach the source,
    // unlike writes to the rows returned above.
    fBitRow.assign(static_cast<std::size_t>(std::max<IESize>(RowLen(), 1)), 0);
    IECopyBits(fBitRow.data(), row, 0, fRect.Left, Width(),
               static_cast<std::int32_t>(std::min<IESize>(fSource->RowLen(), INT32_MAX)));
    return fBitRow.data();
}

std::uint8_t* TIEVirtualClippedBitmap::GetScanLine(std::int32_t Row) {
    if (!RowCovered(Row)) return nullptr;
    return SourceRow(fSource->GetScanLine(Row + fRect.Top));
}

std::uint8_t* TIEVirtualClippedBitmap::GetRow(std::int32_t Row) {
    if (!RowCovered(Row)) return nullptr;
    return SourceRow(fSource->GetRow(Row + fRect.Top));
}

void TIEVirtualClippedBitmap::FreeRow(std::int32_t Row) {
    // Uses the same row shift and the same check as GetRow, so the source is told to free the row
    // it was asked for.
    if (RowCovered(Row)) fSource->FreeRow(Row + fRect.Top);
}

std::uint8_t* TIEVirtualClippedBitmap::GetSegment(std::int32_t Row, std::int32_t Col, std::int32_t Width) {
    if (!RowCovered(Row) || Col < 0 || Width < 0 || std::int64_t{Col} + Width > this->Width()) return nullptr;
    if (PixelFormat() == ie1g) {
        std::uint8_t* row = GetScanLine(Row);
        // Points to the byte that holds the pixel, not to the pixel: for Col 10 that is byte 1,
        // and the caller has to skip two bits.
        return row == nullptr ? nullptr : row + Col / 8;
    }
    return fSource->GetSegment(Row + fRect.Top, Col + fRect.Left, Width);
}

// The palette is the source's own, so a change made through this pointer shows in both bitmaps.
TRGB* TIEVirtualClippedBitmap::PaletteBuffer() { return fSource != nullptr ? fSource->PaletteBuffer() : nullptr; }
TRGB TIEVirtualClippedBitmap::GetPalette(std::int32_t index) const {
    return fSource != nullptr ? fSource->GetPalette(index) : TRGB{};
}
std::int32_t TIEVirtualClippedBitmap::PaletteLength() const { return fSource != nullptr ? fSource->PaletteLength() : 0; }
std::int32_t TIEVirtualClippedBitmap::PaletteUsed() const { return fSource != nullptr ? fSource->PaletteUsed() : 0; }

TIEBitmap* TIEVirtualClippedBitmap::AlphaChannel() {
    // Created on first request and kept. It uses the already clamped rectangle and does not own
    // the channel; a source that is itself an alpha channel gets none.
    if (!fAlphaView && fSource != nullptr && !fSource->IsAlpha()) {
        TIEBitmap* a = fSource->AlphaChannel();
        if (a != nullptr) fAlphaView = std::make_unique<TIEVirtualClippedBitmap>(a, fRect, false);
    }
    return fAlphaView.get();
}

// Creates nothing, so it returns null until AlphaChannel has been called, even when
// HasAlphaChannel is already true because of the source.
TIEBitmap* TIEVirtualClippedBitmap::AlphaChannelOpt() const noexcept { return fAlphaView.get(); }

bool TIEVirtualClippedBitmap::HasAlphaChannel() const noexcept {
    return fAlphaView != nullptr || (fSource != nullptr && fSource->HasAlphaChannel());
}

}  // namespace ie
