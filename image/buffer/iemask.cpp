/*
 * Keeps a selection mask of one or eight bits per pixel and uses it to copy, blend and cut out
 * images. Pixel memory appears as zeros on first use, so a freshly sized mask costs nothing and
 * reads as unselected. Beside the pixels stand an inclusive box, X1..X2 by Y1..Y2, and a flag for
 * "every pixel selected"; SetPixel and the shapes only widen the box, while SyncRect and SyncFull
 * recompute both by scanning. Image copies visit just that box, cut to the images by maskRun, so
 * pixels outside it are not copied. The bitmap methods at the end convert to and from masks and
 * wrap these copies.
 */
#include "image/buffer/iemask.h"

#include <algorithm>
#include <cstring>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iecolorspace.h"

namespace ie {

namespace {

// The leftmost pixel is the top bit of its byte: x = 10 lies in byte 1 under 0x80 >> 2 = 0x20.
constexpr std::uint8_t bitOf(std::int64_t x) noexcept { return static_cast<std::uint8_t>(0x80u >> (x & 7)); }

bool testBit(const std::uint8_t* row, std::int64_t x) noexcept { return (row[x >> 3] & bitOf(x)) != 0; }

void putBit(std::uint8_t* row, std::int64_t x, bool on) noexcept {
    if (on)
        row[x >> 3] |= bitOf(x);
    else
        row[x >> 3] &= static_cast<std::uint8_t>(~bitOf(x));
}

// Pixel x of an image row, as many bytes as one pixel holds (ie1g: a bit).
void copyPixel(std::uint8_t* d, std::int64_t dx, const std::uint8_t* s, std::int64_t sx, TIEPixelFormat f,
               std::int64_t bpp) noexcept {
    // One-bit pixels share a byte with their neighbours, so they are moved singly by mask; bpp
    // plays no part for them.
    if (f == ie1g)
        putBit(d, dx, testBit(s, sx));
    else
        std::memcpy(d + dx * bpp, s + sx * bpp, static_cast<std::size_t>(bpp));
}

// Nearest-neighbour copy of src into dst, which already has the new size and
// src's pixel format: dst pixel (j, i) takes src (Trunc(j W / NW), Trunc(i H / NH)).
void nearestScale(TIEBitmap& src, TIEBitmap& dst) {
    // Both images must have non-zero sizes, which Assign checks before calling. From 100 to 40
    // columns sx is 2.5, so column 3 takes source column Trunc(7.5) = 7.
    const double sx = double(src.Width()) / dst.Width(), sy = double(src.Height()) / dst.Height();
    const TIEPixelFormat f = src.PixelFormat();
    const std::int64_t bpp = src.BitCount() / 8;
    for (std::int32_t i = 0; i < dst.Height(); ++i) {
        const auto y = std::clamp<std::int64_t>(ieTrunc(i * sy), 0, src.Height() - 1);
        const std::uint8_t* s = src.GetScanLine(static_cast<std::int32_t>(y));
        std::uint8_t* d = dst.GetScanLine(i);
        if (s == nullptr || d == nullptr) continue;
        for (std::int32_t j = 0; j < dst.Width(); ++j)
            copyPixel(d, j, s, std::clamp<std::int64_t>(ieTrunc(j * sx), 0, src.Width() - 1), f, bpp);
    }
    // For palette images the loop has copied bare indices, which mean the same colours only
    // together with the source's palette.
    src.CopyPaletteTo(&dst);
}

}  // namespace

// Sets the geometry and drops the old pixels, but leaves the new block to EnsureBits. Negative
// sizes count as 0.
void TIEMask::AllocateBits(std::int32_t width, std::int32_t height, std::int32_t bitsperpixel) {
    FreeBits();
    fWidth = std::max(width, 0);
    fHeight = std::max(height, 0);
    fBitsPerPixel = bitsperpixel;
    // Rows are padded to whole 32-bit words: 10 pixels of one bit take 4 bytes, 5 pixels of eight
    // bits take 8.
    fRowlen = ((IESize(fWidth) * fBitsPerPixel + 31) / 32) * 4;
    // The box starts inside out, so the first min and max against a real pixel give that pixel's
    // own coordinates.
    X1 = Y1 = INT_MAX;
    X2 = Y2 = 0;
    fFull = false;
}

// Leaves the box and fFull as they were; AllocateBits resets those itself.
void TIEMask::FreeBits() {
    fBits.clear();
    fBits.shrink_to_fit();
    fWidth = fHeight = fBitsPerPixel = 0;
    fRowlen = 0;
}

void TIEMask::EnsureBits() {
    // The zero fill matters: callers that read before writing must find every pixel unselected. A
    // mask without area stays without a block, hence the empty checks after each call.
    if (fBits.empty() && fRowlen > 0 && fHeight > 0) fBits.assign(static_cast<std::size_t>(fRowlen * fHeight), 0);
}

std::uint8_t* TIEMask::Bits() {
    EnsureBits();
    return fBits.empty() ? nullptr : fBits.data();
}

// Creates the pixels if needed, so null means a row outside the mask or a mask without area.
std::uint8_t* TIEMask::GetScanLine(std::int32_t Row) {
    EnsureBits();
    if (fBits.empty() || Row < 0 || Row >= fHeight) return nullptr;
    return RowPtr(Row);
}

void TIEMask::SetPixel(std::int32_t x, std::int32_t y, std::int32_t Alpha) {
    if (x < 0 || y < 0 || x >= fWidth || y >= fHeight) return;
    EnsureBits();
    if (fBits.empty()) return;
    // Only selecting widens the box. Clearing a pixel on its edge leaves it too large until
    // SyncRect runs.
    if (Alpha != 0) {
        X1 = std::clamp(std::min(X1, x), 0, fWidth - 1);
        Y1 = std::clamp(std::min(Y1, y), 0, fHeight - 1);
        X2 = std::clamp(std::max(X2, x), 0, fWidth - 1);
        Y2 = std::clamp(std::max(Y2, y), 0, fHeight - 1);
    }
    std::uint8_t* row = RowPtr(y);
    if (fBitsPerPixel == 1) {
        // The flag is only withdrawn here. Selecting the last missing pixel does not set it, since
        // that would take a scan; SyncFull does that.
        if (fFull && Alpha == 0) fFull = false;
        putBit(row, x, Alpha != 0);
    } else {
        if (fFull && Alpha != 255) fFull = false;
        row[x] = static_cast<std::uint8_t>(Alpha);
    }
}

// Never creates the pixels; a mask without them reads as 0.
std::int32_t TIEMask::GetPixel(std::int32_t x, std::int32_t y) const {
    if (x < 0 || y < 0 || x >= fWidth || y >= fHeight || fBits.empty()) return 0;
    const std::uint8_t* row = RowPtr(y);
    // Returns the bit in its place, not 0 or 1: a selected pixel at x = 10 gives 32. Compare the
    // result with zero only.
    if (fBitsPerPixel == 1) return row[x >> 3] & bitOf(x);
    return row[x];
}

bool TIEMask::IsPointInside(std::int32_t x, std::int32_t y) const { return !fBits.empty() && GetPixel(x, y) != 0; }

// Writes columns xa to xb, both included, after cutting them to the row. It does not touch the
// box, so the caller must widen it.
void TIEMask::SpanFill(std::int32_t Alpha, std::int32_t xa, std::int32_t xb, std::int32_t y) {
    EnsureBits();
    if (fBits.empty() || y < 0 || y >= fHeight) return;
    xa = std::max(xa, 0);
    xb = std::min(xb, fWidth - 1);
    if (xb < xa) return;
    std::uint8_t* row = RowPtr(y);
    if (fBitsPerPixel == 1) {
        // On a one-bit mask exactly 1 selects and every other value, 255 included, clears.
        // SetPixel differs: it selects on any non-zero value.
        if (Alpha != 1) fFull = false;
        for (std::int32_t x = xa; x <= xb; ++x) putBit(row, x, Alpha == 1);
    } else {
        if ((Alpha & 0xFF) != 255) fFull = false;
        std::memset(row + xa, Alpha & 0xFF, static_cast<std::size_t>(xb - xa + 1));
    }
}

// Right and Bottom belong to the rectangle: (2, 3, 5, 6) covers 4 by 4 pixels.
void TIEMask::SetRectangle(const TRect& Rect, std::int32_t Alpha) {
    // A 64-bit counter lets y step past the last row without overflow, even for extreme
    // coordinates.
    const std::int64_t last = std::min<std::int64_t>(Rect.Bottom, std::int64_t{fHeight} - 1);
    for (std::int64_t y = std::max<std::int32_t>(Rect.Top, 0); y <= last; ++y)
        SpanFill(Alpha, Rect.Left, Rect.Right, static_cast<std::int32_t>(y));
    // The box grows whatever Alpha is, so clearing a rectangle can widen it as well.
    if (Rect.Left < X1) X1 = std::max(0, Rect.Left);
    if (X2 < Rect.Right) X2 = std::min(fWidth - 1, Rect.Right);
    if (Rect.Top < Y1) Y1 = std::max(0, Rect.Top);
    if (Y2 < Rect.Bottom) Y2 = std::min(fHeight - 1, Rect.Bottom);
}

void TIEMask::SetRectangle(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, std::int32_t Alpha) {
    SetRectangle(TRect{x1, y1, x2, y2}, Alpha);
}

// Fills the ellipse with horizontal spans found by integer error stepping, in two passes that meet
// where the slope changes. Width 4 and Height 2 give columns cx - 2 to cx + 2 on the centre row
// and cx - 1 to cx + 1 on the rows above and below.
void TIEMask::SetEllipse(std::int32_t CenterX, std::int32_t CenterY, std::int32_t Width, std::int32_t Height,
                         std::int32_t Alpha) {
    // Half-axes are whole pixels around a centre pixel, so the full width is 2 * a + 1: both Width
    // 10 and Width 11 cover 11 columns. 64 bits are needed because the stop values are cubic;
    // half-axes of 2000 already reach 16,000,000,000.
    const std::int64_t a = Width / 2, b = Height / 2, cx = CenterX, cy = CenterY;
    X1 = static_cast<std::int32_t>(std::max<std::int64_t>(0, std::min<std::int64_t>(cx - a, X1)));
    X2 = static_cast<std::int32_t>(std::min<std::int64_t>(fWidth - 1, std::max<std::int64_t>(cx + a, X2)));
    Y1 = static_cast<std::int32_t>(std::max<std::int64_t>(0, std::min<std::int64_t>(cy - b, Y1)));
    Y2 = static_cast<std::int32_t>(std::min<std::int64_t>(fHeight - 1, std::max<std::int64_t>(cy + b, Y2)));
    // Draws the mirrored pair of rows at once. The clamp keeps far-off ends from wrapping when
    // narrowed, after which SpanFill cuts them to the mask.
    const auto span = [&](std::int64_t x, std::int64_t y) {
        const auto clampInt = [](std::int64_t v) {
            return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT_MIN, INT_MAX));
        };
        SpanFill(Alpha, clampInt(cx - x), clampInt(cx + x), clampInt(cy + y));
        SpanFill(Alpha, clampInt(cx - x), clampInt(cx + x), clampInt(cy - y));
    };
    if (a == 0 && b == 0) {
        // Both steps would stand still on a one-pixel ellipse.
        span(0, 0);
        return;
    }
    const std::int64_t a2 = 2 * a * a, b2 = 2 * b * b;
    {
        // Steep part, from the side tip (a, 0): y advances each time and x steps in only when the
        // accumulated error calls for it. It ends once b * b * x falls below a * a * y.
        std::int64_t x = a, y = 0, dx = b * b * (1 - 2 * a), dy = a * a, err = 0, stopX = b2 * a, stopY = 0;
        while (stopX >= stopY) {
            span(x, y);
            err += dy;
            if (2 * err + dx > 0) {
                --x;
                err += dx;
                dx += b2;
                stopX -= b2;
            }
            dy += a2;
            ++y;
            stopY += a2;
        }
    }
    {
        // Flat part, from the top (0, b), with the roles exchanged. One row may be drawn several
        // times with growing x; the widest span wins, as all write the same value.
        std::int64_t x = 0, y = b, dx = b * b, dy = a * a * (1 - 2 * b), err = 0, stopX = 0, stopY = a2 * b;
        while (stopY >= stopX) {
            span(x, y);
            err += dx;
            if (2 * err + dy > 0) {
                --y;
                err += dy;
                dy += a2;
                stopY -= a2;
            }
            dx += b2;
            ++x;
            stopX += b2;
        }
    }
}

// Writes whole bytes, so on a one-bit mask 255 selects eight pixels at a time. The box is not
// adjusted.
void TIEMask::Fill(std::int32_t Alpha) {
    EnsureBits();
    std::fill(fBits.begin(), fBits.end(), static_cast<std::uint8_t>(Alpha));
    fFull = Alpha == 255;
}

void TIEMask::Empty() {
    // Pixels that do not exist yet already count as zero, so there is no need to create them.
    if (!fBits.empty()) Fill(0);
    X1 = Y1 = INT_MAX;
    X2 = Y2 = 0;
}

// Visits every pixel to find the tightest box. When none is selected the inside-out start values
// remain, which mark the box as empty.
void TIEMask::SyncRect() {
    EnsureBits();
    X1 = Y1 = INT_MAX;
    X2 = Y2 = 0;
    for (std::int32_t y = 0; y < fHeight; ++y)
        for (std::int32_t x = 0; x < fWidth; ++x)
            if (GetPixel(x, y) != 0) {
                X1 = std::min(X1, x);
                Y1 = std::min(Y1, y);
                X2 = std::max(X2, x);
                Y2 = std::max(Y2, y);
            }
}

// Assumes full and stops at the first pixel that disproves it, so the scan is short for most
// partial masks.
void TIEMask::SyncFull() {
    EnsureBits();
    fFull = true;
    for (std::int32_t y = 0; fFull && y < fHeight; ++y) {
        const std::uint8_t* row = RowPtr(y);
        if (fBitsPerPixel == 1) {
            // Padding bits must not count: for width 10 one byte is compared whole, then only bits
            // 8 and 9 are tested.
            const std::int32_t whole = fWidth / 8;
            fFull = std::all_of(row, row + whole, [](std::uint8_t v) { return v == 255; });
            for (std::int32_t x = whole * 8; fFull && x < fWidth; ++x) fFull = testBit(row, x);
        } else if (fBitsPerPixel == 8) {
            fFull = std::all_of(row, row + fWidth, [](std::uint8_t v) { return v == 255; });
        }
    }
}

// Keeps the top left part of the mask without scaling; added pixels are zero.
void TIEMask::Resize(std::int32_t NewWidth, std::int32_t NewHeight) {
    NewWidth = std::max(NewWidth, 0);
    NewHeight = std::max(NewHeight, 0);
    if (NewWidth == fWidth && NewHeight == fHeight) return;
    const IESize newRowlen = ((IESize(NewWidth) * fBitsPerPixel + 31) / 32) * 4;
    if (!fBits.empty()) {
        std::vector<std::uint8_t> nb(static_cast<std::size_t>(newRowlen * NewHeight), 0);
        const std::int32_t rows = std::min(fHeight, NewHeight);
        const auto len = static_cast<std::size_t>(std::min(fRowlen, newRowlen));
        // Rows lie bottom-up in memory, so each row's place depends on the height. RowPtr still
        // works with the old size here, which is why the members change only after the copy.
        for (std::int32_t y = 0; y < rows; ++y)
            std::memcpy(nb.data() + IESize(NewHeight - 1 - y) * newRowlen, RowPtr(y), len);
        fBits.swap(nb);
    }
    fRowlen = newRowlen;
    fWidth = NewWidth;
    fHeight = NewHeight;
    if (!IsEmpty()) {
        X1 = std::min(X1, NewWidth - 1);
        X2 = std::min(X2, NewWidth - 1);
        Y1 = std::min(Y1, NewHeight - 1);
        Y2 = std::min(Y2, NewHeight - 1);
    }
}

// Scales by nearest neighbour into a new mask of the same depth, which the caller owns. This mask
// keeps its size and box.
std::unique_ptr<TIEMask> TIEMask::CreateResampledMask(std::int32_t NewWidth, std::int32_t NewHeight) {
    auto m = std::make_unique<TIEMask>();
    m->AllocateBits(NewWidth, NewHeight, fBitsPerPixel);
    // Returning early keeps the divisions below from having a zero divisor.
    if (m->Width() <= 0 || m->Height() <= 0) return m;
    const double sx = double(fWidth) / m->Width(), sy = double(fHeight) / m->Height();
    EnsureBits();
    for (std::int32_t i = 0; i < m->Height() && !fBits.empty(); ++i) {
        const std::uint8_t* s = RowPtr(static_cast<std::int32_t>(std::min<std::int64_t>(ieTrunc(i * sy), fHeight - 1)));
        std::uint8_t* d = m->GetScanLine(i);
        for (std::int32_t j = 0; j < m->Width(); ++j) {
            const std::int64_t x = std::min<std::int64_t>(ieTrunc(j * sx), fWidth - 1);
            if (fBitsPerPixel == 1)
                putBit(d, j, testBit(s, x));
            else
                d[j] = s[x];
        }
    }
    // The box is scaled by the same factors rather than scanned: from 100 to 50 columns sx is 2
    // and X1 = 20 becomes 10.
    if (!IsEmpty()) {
        m->X1 = ieTrunc32(X1 / sx);
        m->Y1 = ieTrunc32(Y1 / sy);
        m->X2 = ieTrunc32(X2 / sx);
        m->Y2 = ieTrunc32(Y2 / sy);
    }
    // Each new pixel copies an old one, so a full mask stays full.
    m->fFull = fFull;
    return m;
}

void TIEMask::Assign(const TIEMask* Source) {
    // Assigning to itself must stop here, as AllocateBits would drop the very pixels to be copied.
    if (Source == nullptr || Source == this) return;
    AllocateBits(Source->fWidth, Source->fHeight, Source->fBitsPerPixel);
    // A source without pixels leaves this mask without them too. The box and flag follow after
    // AllocateBits, which resets them.
    if (!Source->fBits.empty()) fBits = Source->fBits;
    X1 = Source->X1;
    Y1 = Source->Y1;
    X2 = Source->X2;
    Y2 = Source->Y2;
    fFull = Source->fFull;
}

// With AdaptSource the image is fitted to this mask's size and depth; otherwise the mask takes the
// image's size. Conversions work on a copy, so Source keeps its format.
void TIEMask::Assign(TIEBitmap* Source, bool AdaptSource) {
    if (Source == nullptr) return;
    std::unique_ptr<TIEBitmap> copy;
    TIEBitmap* img = Source;
    if (AdaptSource) {
        // Scaling comes before the format change because nearestScale needs equal formats on both
        // sides.
        copy = std::make_unique<TIEBitmap>(fWidth, fHeight, Source->PixelFormat());
        if (fWidth > 0 && fHeight > 0 && Source->Width() > 0 && Source->Height() > 0) nearestScale(*Source, *copy);
        copy->SetPixelFormat(fBitsPerPixel == 1 ? ie1g : ie8g);
        img = copy.get();
    } else if (Source->PixelFormat() != ie1g && Source->PixelFormat() != ie8g && Source->PixelFormat() != ie24RGB) {
        // CopyToTIEMask accepts only the three formats tested above and does nothing for others,
        // hence the conversion.
        copy = std::make_unique<TIEBitmap>(Source);
        copy->SetPixelFormat(ie8g);
        img = copy.get();
    }
    img->CopyToTIEMask(this);
    // The box spans the whole image, zero pixels included; SyncRect can tighten it. It must be set
    // after the copy, which resets it.
    X1 = 0;
    Y1 = 0;
    X2 = fWidth - 1;
    Y2 = fHeight - 1;
}

namespace {

// The mask pixels a copy visits: the box cut by the mask, the source and the
// destination (offset by (sx, sy) and (dx, dy)). Empty when x1 > x2.
struct MaskRun {
    std::int64_t x1, y1, x2, y2;
};

// Also hands back the offsets: mask pixel (x, y) reads source (x - sx, y - sy) and writes
// destination (x - dx, y - dy).
MaskRun maskRun(const TIEMask& m, TIEBitmap& Dest, TIEBitmap& Source, bool dstonlymask, bool srconlymask,
                std::int64_t& dx, std::int64_t& dy, std::int64_t& sx, std::int64_t& sy) {
    std::int64_t xe = m.X2, ye = m.Y2;
    if (srconlymask) {
        xe = std::min<std::int64_t>(m.X1 + std::min<std::int64_t>(std::int64_t{m.X2} - m.X1, Source.Width() - 1),
                                    Dest.Width() - 1);
        ye = std::min<std::int64_t>(m.Y1 + std::min<std::int64_t>(std::int64_t{m.Y2} - m.Y1, Source.Height() - 1),
                                    Dest.Height() - 1);
    }
    // With an "only mask" flag that image's pixel (0, 0) lies at the box's corner; without it the
    // image shares the mask's origin.
    dx = dstonlymask ? m.X1 : 0;
    dy = dstonlymask ? m.Y1 : 0;
    sx = srconlymask ? m.X1 : 0;
    sy = srconlymask ? m.Y1 : 0;
    MaskRun r{};
    r.x1 = std::max<std::int64_t>({m.X1, 0, sx, dx});
    r.y1 = std::max<std::int64_t>({m.Y1, 0, sy, dy});
    // Each image's limit is expressed in mask coordinates. With a box from 10 to 29 and
    // dstonlymask, a destination 8 wide ends the run at 10 + 8 - 1 = 17, so columns 10 to 17 land
    // on 0 to 7.
    r.x2 = std::min<std::int64_t>({xe, m.Width() - 1, sx + Source.Width() - 1, dx + Dest.Width() - 1});
    r.y2 = std::min<std::int64_t>({ye, m.Height() - 1, sy + Source.Height() - 1, dy + Dest.Height() - 1});
    if (m.IsEmpty()) r.x2 = r.x1 - 1;
    return r;
}

}  // namespace

// A one-bit mask copies selected pixels whole and needs equal formats. An eight-bit mask blends by
// its value, for the format pairs listed below; other pairs leave the pixels alone.
void TIEMask::CopyIEBitmap(TIEBitmap* Dest, TIEBitmap* Source, bool dstonlymask, bool srconlymask,
                           bool UseAlphaChannel) {
    if (Dest == nullptr || Source == nullptr) return;
    EnsureBits();
    std::int64_t dx = 0, dy = 0, sx = 0, sy = 0;
    const MaskRun r = maskRun(*this, *Dest, *Source, dstonlymask, srconlymask, dx, dy, sx, sy);
    const TIEPixelFormat sf = Source->PixelFormat(), df = Dest->PixelFormat();
    const std::int64_t sbpp = Source->BitCount() / 8, dbpp = Dest->BitCount() / 8;
    TIEAccessGuard guard(*Source, {iedRead});
    std::vector<std::uint8_t> srow;
    for (std::int64_t y = r.y1; !fBits.empty() && r.x1 <= r.x2 && y <= r.y2; ++y) {
        const std::uint8_t* mrow = RowPtr(static_cast<std::int32_t>(y));
        const std::uint8_t* s = Source->GetScanLine(static_cast<std::int32_t>(y - sy));
        if (s == nullptr) continue;
        srow.assign(s, s + Source->RowLen());  // Dest may share the source's row storage
        s = srow.data();
        std::uint8_t* d = Dest->GetScanLine(static_cast<std::int32_t>(y - dy));
        if (d == nullptr) continue;
        for (std::int64_t x = r.x1; x <= r.x2; ++x) {
            const std::int64_t xs = x - sx, xd = x - dx;
            if (fBitsPerPixel == 1) {
                if (sf == df && testBit(mrow, x)) copyPixel(d, xd, s, xs, sf, sbpp);
                continue;
            }
            const int m = mrow[x];
            if (sf == ie1g && df == ie1g) {
                if (m != 0) putBit(d, xd, testBit(s, xs));
                continue;
            }
            // Three channels for a 32-bit destination leave its fourth byte untouched.
            int channels = 0;
            if ((sf == ie32RGB || sf == ie24RGB) && df == ie32RGB)
                channels = 3;
            else if (sf == ie24RGB && df == ie24RGB)
                channels = 3;
            else if ((sf == ie8g && df == ie8g) || (sf == ie8p && df == ie8p))
                channels = 1;
            for (int c = 0; c < channels; ++c) {
                std::uint8_t& dv = d[xd * dbpp + c];
                const int sv = s[xs * sbpp + c];
                // Moves the destination m/256 of the way to the source: from 100 to 200 with m =
                // 128 adds 12800 >> 8 = 50. As the divisor is 256, m = 255 takes 0 towards 200
                // only to 199.
                dv = static_cast<std::uint8_t>(dv + ((m * (sv - dv)) >> 8));
            }
        }
    }
    if (sf == ie8p && df == ie8p) Source->CopyPaletteTo(Dest);
    if (UseAlphaChannel && (Dest->HasAlphaChannel() || Source->HasAlphaChannel()))
        CopyIEBitmapAlpha(Dest, Source, dstonlymask, srconlymask);
    Dest->Changed();
}

// Replaces the destination's alpha within the run instead of blending it: unselected pixels there
// become 0, those outside the run stay.
void TIEMask::CopyIEBitmapAlpha(TIEBitmap* Dest, TIEBitmap* Source, bool dstonlymask, bool srconlymask) {
    if (Dest == nullptr || Source == nullptr) return;
    EnsureBits();
    TIEBitmap* da = Dest->IsAlpha() ? Dest : Dest->AlphaChannel();
    if (da == nullptr) return;
    TIEBitmap* sa = Source->HasAlphaChannel() ? Source->AlphaChannel() : nullptr;
    std::int64_t dx = 0, dy = 0, sx = 0, sy = 0;
    MaskRun r = maskRun(*this, *Dest, *Source, dstonlymask, srconlymask, dx, dy, sx, sy);
    // The alpha images are cut in by their own sizes as well, because the run so far knows only
    // the images they belong to.
    r.x2 = std::min<std::int64_t>(r.x2, dx + da->Width() - 1);
    r.y2 = std::min<std::int64_t>(r.y2, dy + da->Height() - 1);
    if (sa != nullptr) {
        r.x2 = std::min<std::int64_t>(r.x2, sx + sa->Width() - 1);
        r.y2 = std::min<std::int64_t>(r.y2, sy + sa->Height() - 1);
    }
    std::vector<std::uint8_t> opaque;
    for (std::int64_t y = r.y1; !fBits.empty() && r.x1 <= r.x2 && y <= r.y2; ++y) {
        const std::uint8_t* mrow = RowPtr(static_cast<std::int32_t>(y));
        const std::uint8_t* s = nullptr;
        if (sa != nullptr) {
            s = sa->GetScanLine(static_cast<std::int32_t>(y - sy));
        } else {
            // A source without alpha counts as opaque, so the mask alone decides the result.
            opaque.assign(static_cast<std::size_t>(std::max(Source->Width(), 0)), 255);
            s = opaque.data();
        }
        std::uint8_t* d = da->GetScanLine(static_cast<std::int32_t>(y - dy));
        if (s == nullptr || d == nullptr) continue;
        for (std::int64_t x = r.x1; x <= r.x2; ++x) {
            const std::uint8_t sv = s[x - sx];
            std::uint8_t& dv = d[x - dx];
            // The lower of the two wins: source alpha 200 under mask 128 gives 128.
            if (fBitsPerPixel == 1)
                dv = testBit(mrow, x) ? sv : 0;
            else
                dv = mrow[x] != 0 ? std::min(sv, mrow[x]) : 0;
        }
    }
    // The values may have dropped below 255, so the flag is withdrawn without a scan.
    da->SetFull(false);
}

// Lays the alpha image with its corner at (ox, oy) and lowers the mask where they overlap; pixels
// elsewhere stay.
void TIEMask::CombineWithAlpha(TIEBitmap* SourceAlpha, std::int32_t ox, std::int32_t oy, bool SynchronizeBoundingRect) {
    EnsureBits();
    if (SourceAlpha == nullptr || (SourceAlpha->PixelFormat() != ie8g && SourceAlpha->PixelFormat() != ie8p)) return;
    for (std::int64_t i = 0; !fBits.empty() && i < SourceAlpha->Height(); ++i) {
        const std::int64_t my = std::int64_t{oy} + i;
        if (my < 0) continue;
        if (my >= fHeight) break;
        const std::uint8_t* s = SourceAlpha->GetScanLine(static_cast<std::int32_t>(i));
        if (s == nullptr) continue;
        std::uint8_t* row = RowPtr(static_cast<std::int32_t>(my));
        // Limits j so that ox + j stays within the row: with ox = 6, a mask 10 wide and an alpha 8
        // wide, j runs from 0 to 3.
        const std::int64_t j0 = std::max<std::int64_t>(0, -std::int64_t{ox});
        const std::int64_t j1 = std::min<std::int64_t>(SourceAlpha->Width(), std::int64_t{fWidth} - ox);
        for (std::int64_t j = j0; j < j1; ++j) {
            const std::int64_t mx = ox + j;
            if (fBitsPerPixel == 1) {
                // One bit cannot hold partial alpha, so only a zero clears the pixel.
                if (s[j] == 0) putBit(row, mx, false);
            } else {
                row[mx] = std::min(row[mx], s[j]);
            }
        }
    }
    // Optional, because pixels were only lowered: a box that enclosed the selection still does, if
    // perhaps too widely.
    if (SynchronizeBoundingRect) SyncRect();
    SyncFull();
}

// ---------------------------------------------------------------------------
// Images and masks

void TIEBitmap::CopyFromTIEMask(TIEMask* Source) {
    // No mask means everything is selected, so the image keeps its size and is filled with 255. A
    // mask of another depth than 1 or 8 copies nothing.
    if (Source == nullptr) {
        Fill(255);
    } else if (Source->BitsPerPixel() == 1 || Source->BitsPerPixel() == 8) {
        const bool one = Source->BitsPerPixel() == 1;
        Allocate(Source->Width(), Source->Height(), one ? ie1g : ie8g);
        const auto len = static_cast<std::size_t>(std::min(RowLen(), Source->Rowlen()));
        for (std::int32_t y = 0; y < Height(); ++y) {
            std::uint8_t* d = GetScanLine(y);
            const std::uint8_t* s = Source->GetScanLine(y);
            if (d != nullptr && s != nullptr) std::memcpy(d, s, len);
        }
        SetFull(Source->Full());
    }
    if (IsAlpha() && PixelFormat() != ie8g) SetPixelFormat(ie8g);
    Changed();
}

// Resizes Dest to this image and leaves its box empty, so the caller must set the box before
// copying through the mask, as Assign does.
void TIEBitmap::CopyToTIEMask(TIEMask* Dest) {
    if (Dest == nullptr) return;
    const TIEPixelFormat f = PixelFormat();
    if (f != ie1g && f != ie8g && f != ie24RGB) return;
    TIEAccessGuard guard(*this, {iedRead});
    Dest->AllocateBits(Width(), Height(), f == ie1g ? 1 : 8);
    const auto len = static_cast<std::size_t>(std::min(RowLen(), Dest->Rowlen()));
    // Fetched once, so that all rows are weighted alike.
    const TIEGrayWeights w = TIEGrayWeights::Current();
    for (std::int32_t y = 0; y < Height(); ++y) {
        const std::uint8_t* s = GetScanLine(y);
        std::uint8_t* d = Dest->GetScanLine(y);
        if (s == nullptr || d == nullptr) continue;
        if (f == ie24RGB) {
            for (std::int32_t x = 0; x < Width(); ++x)
                d[x] = static_cast<std::uint8_t>(w.Gray(s[3 * x + 2], s[3 * x + 1], s[3 * x]) >> 2);
        } else {
            std::memcpy(d, s, len);
        }
    }
    // Grey values from colour pixels are not checked for 255, so Dest stays marked as not full
    // until SyncFull runs.
    if (f != ie24RGB) Dest->SetFull(Full());
}

// Cuts the box out into Dest, sized to it: X1 = 10 and X2 = 29 give 20 columns. The fill comes
// first because partly selected pixels blend with Background. An empty mask leaves Dest as it was.
void TIEBitmap::CopyWithMask1(TIEBitmap* Dest, TIEMask* SourceMask, TColor Background) {
    if (Dest == nullptr || SourceMask == nullptr || SourceMask->IsEmpty()) return;
    Dest->Allocate(SourceMask->X2 - SourceMask->X1 + 1, SourceMask->Y2 - SourceMask->Y1 + 1, PixelFormat());
    Dest->Fill(static_cast<double>(Background));
    SourceMask->CopyIEBitmap(Dest, this, true, false, true);
}

// Copies the rectangle first, so blending meets equal colours and changes nothing. Unselected
// pixels keep the source's colour, and the mask shows in the alpha channel.
void TIEBitmap::CopyWithMask1(TIEBitmap* Dest, TIEMask* SourceMask) {
    if (Dest == nullptr || SourceMask == nullptr || SourceMask->IsEmpty()) return;
    Dest->Allocate(SourceMask->X2 - SourceMask->X1 + 1, SourceMask->Y2 - SourceMask->Y1 + 1, PixelFormat());
    CopyRectTo(Dest, SourceMask->X1, SourceMask->Y1, 0, 0, Dest->Width(), Dest->Height(), false);
    SourceMask->CopyIEBitmap(Dest, this, true, false, true);
}

// Pastes this image into Dest with its corner at the box's corner. Alpha is passed through
// CopyIEBitmap as an ordinary image, because CopyIEBitmapAlpha would zero Dest's alpha where the
// mask is unselected.
void TIEBitmap::CopyWithMask2(TIEBitmap* Dest, TIEMask* DestMask) {
    if (Dest == nullptr || DestMask == nullptr || DestMask->IsEmpty()) return;
    DestMask->CopyIEBitmap(Dest, this, false, true, false);
    if (HasAlphaChannel()) {
        TIEBitmap* da = Dest->AlphaChannel();
        DestMask->CopyIEBitmap(da, AlphaChannel(), false, true, false);
        da->SetFull(false);
    }
}

}  // namespace ie
