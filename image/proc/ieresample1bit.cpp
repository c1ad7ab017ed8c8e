// Bilevel resampling: smoothing filters give 24-bit gray, the projections
// keep the image bilevel and keep one-pixel black (or white) detail.
#include <cstring>
#include <vector>

#include "image/buffer/ieexception.h"
#include "image/proc/ieresample.h"
#include "image/proc/ierotation.h"

namespace ie {

namespace {

// The leftmost pixel is the highest bit of its byte: x = 10 reads byte 1 with mask 0x20.
inline bool Bit(const std::uint8_t* row, std::int64_t x) noexcept { return (row[x >> 3] & (0x80u >> (x & 7))) != 0; }
inline std::int32_t BitValue(const std::uint8_t* row, std::int64_t x) noexcept { return Bit(row, x) ? 255 : 0; }

void AllocateOrThrow(TIEBitmap& b, std::int32_t w, std::int32_t h, TIEPixelFormat f) {
    if (!b.Allocate(w, h, f)) throw EIEException("Cannot allocate the resampled image");
}

// All three bytes of a pixel get the same value, so the channel order of the 24-bit row does not
// matter.
void WriteGrayRow(std::uint8_t* d, const std::uint8_t* gray, std::int32_t w) noexcept {
    for (std::int32_t x = 0; x < w; ++x) d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = gray[x];
}

// Rounds up to whole bytes without further padding: 10 pixels take 2 bytes. Code that steps
// through the packed rows must use this length and not the bitmap's own row length.
std::size_t BitRowBytes(std::int32_t w) noexcept { return static_cast<std::size_t>((w + 7) / 8); }

// What a projection asks of a source pixel, per source layout.
struct TBitSource {
    // Held by reference, so the vector must outlive the source object; both callers keep it in a
    // local until Project returns.
    const std::vector<std::uint8_t>& rows;
    std::size_t rowBytes;
    bool White(std::int64_t x, std::int64_t y) const noexcept { return Bit(rows.data() + rowBytes * y, x); }
    bool Black(std::int64_t x, std::int64_t y) const noexcept { return !White(x, y); }
};
// White and Black are not opposites here. A pixel counts only when all three channels lie on the
// same side of 128, so pure red, or any pixel with a channel of exactly 128, is neither and leaves
// the destination at its background.
struct TRGBSource {
    const std::vector<std::uint8_t>& rows;
    std::size_t rowBytes;
    bool White(std::int64_t x, std::int64_t y) const noexcept {
        const std::uint8_t* p = rows.data() + rowBytes * y + 3 * x;
        return p[0] > 128 && p[1] > 128 && p[2] > 128;
    }
    bool Black(std::int64_t x, std::int64_t y) const noexcept {
        const std::uint8_t* p = rows.data() + rowBytes * y + 3 * x;
        return p[0] < 128 && p[1] < 128 && p[2] < 128;
    }
};

// Each destination pixel looks at the block of source pixels from its predecessor's position to
// its own, both ends included, and takes the winning colour if one pixel there has it. With 10
// columns reduced to 5 the positions are 0, 2, 4, 6, 8, so pixel 1 tests columns 0 to 2 and pixel
// 2 tests 2 to 4. The shared border column means a single source dot can mark two neighbours.
template <typename Source>
void Project(const Source& src, std::int32_t sW, std::int32_t sH, TIEBitmap& Dst, std::int32_t Mode,
             const TIEProgressEvent& OnProgress, void* Sender) {
    const std::int32_t dW = Dst.Width(), dH = Dst.Height();
    if (Dst.PixelFormat() != ie1g) AllocateOrThrow(Dst, dW, dH, ie1g);
    TIEAccessGuard dstAccess(Dst, {iedWrite});
    std::vector<std::int32_t> col(static_cast<std::size_t>(dW));
    const double rx = static_cast<double>(sW) / dW;
    for (std::int32_t x = 0; x < dW; ++x) col[static_cast<std::size_t>(x)] = ieTrunc32(rx * x);
    const double g = static_cast<double>(sH) / dH;
    const double per = 100.0 / (dH + 0.5);
    for (std::int32_t i = 0; i < dH; ++i) {
        std::uint8_t* d = Dst.GetScanLine(i);
        // The row starts in the losing colour, white for mode 0 and black for mode 1, so the loop
        // below only has to write the hits.
        std::memset(d, Mode == 1 ? 0 : 255, static_cast<std::size_t>(Dst.RowLen()));
        // Rows follow the same rule as columns: row 0 looks at source row 0 alone, later rows span
        // from the previous position to their own.
        const std::int32_t r0 = i == 0 ? 0 : ieTrunc32((i - 1) * g), r1 = i == 0 ? 0 : ieTrunc32(i * g);
        for (std::int32_t x = 0; x < dW; ++x) {
            const std::int32_t c0 = x == 0 ? 0 : col[static_cast<std::size_t>(x) - 1], c1 = x == 0 ? 0 : col[static_cast<std::size_t>(x)];
            bool hit = false;
            // The first hit ends both loops, since further pixels cannot change the result.
            for (std::int32_t r = r0; r <= r1 && !hit; ++r)
                for (std::int32_t c = c0; c <= c1 && !hit; ++c) hit = Mode == 1 ? src.White(c, r) : src.Black(c, r);
            if (!hit) continue;
            const auto mask = static_cast<std::uint8_t>(0x80u >> (x & 7));
            if (Mode == 1)
                d[x >> 3] |= mask;
            else
                d[x >> 3] &= static_cast<std::uint8_t>(~mask);
        }
        if (OnProgress) OnProgress(Sender, ieTrunc32(per * i));
    }
}

[[noreturn]] void ScalerNotBuiltYet() { throw EIEException("The imaging-component scaler is not available"); }

}  // namespace

void IEResample1BitToRGBAveraged(TIEBitmap& Src, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                                 TIEBitmap& Dst) {
    const std::int32_t sW = Src.Width(), sH = Src.Height(), dW = Dst.Width(), dH = Dst.Height();
    if (sW <= 0 || sH <= 0 || dW <= 0 || dH <= 0) return;
    if (Dst.PixelFormat() != ie24RGB) AllocateOrThrow(Dst, dW, dH, ie24RGB);
    const std::size_t rowBytes = BitRowBytes(sW);
    // Rows are packed at rowBytes each, which lets the averaging below reach any row by plain
    // arithmetic.
    const std::vector<std::uint8_t> rows = IERowsInMemory(Src, rowBytes);
    const double vx = static_cast<double>(x2 - x1 + 1) / dW, vy = static_cast<double>(y2 - y1 + 1) / dH;
    const double vyI = static_cast<double>(ieTrunc(vy));
    std::vector<std::int32_t> c0(static_cast<std::size_t>(dW)), c1(static_cast<std::size_t>(dW));
    for (std::int32_t j = 0; j < dW; ++j) {
        // Each span reaches half a step to both sides of j * vx and is clamped to the image. With
        // x1 = 0 and a step of 4, pixel 0 averages columns 0 to 2 and pixel 1 columns 2 to 6.
        c0[static_cast<std::size_t>(j)] = IEClampInt(x1 + ieTrunc32(j * vx - vx / 2), 0, sW - 1);
        c1[static_cast<std::size_t>(j)] = IEClampInt(x1 + ieTrunc32(j * vx + vx / 2), 0, sW - 1);
    }
    std::vector<std::uint8_t> gray(static_cast<std::size_t>(dW));
    TIEAccessGuard dstAccess(Dst, {iedWrite});
    for (std::int32_t i = 0; i < dH; ++i) {
        const std::int32_t r0 = IEClampInt(ieTrunc32(i * vy - vy / 2), 0, sH - 1) + y1;
        const std::int32_t r1 = IEClampInt(ieTrunc32(i * vy + vyI / 2), 0, sH - 1) + y1;
        for (std::int32_t j = 0; j < dW; ++j) {
            std::int64_t set = 0, count = 0;
            // y1 is added after the clamp, so r1 can lie below the image; the extra test leaves
            // such rows out of both sums.
            for (std::int32_t r = r0; r <= r1 && r < sH; ++r) {
                const std::uint8_t* row = rows.data() + rowBytes * static_cast<std::size_t>(r);
                for (std::int32_t c = c0[static_cast<std::size_t>(j)]; c <= c1[static_cast<std::size_t>(j)]; ++c) {
                    set += Bit(row, c) ? 1 : 0;
                    ++count;
                }
            }
            // The share of set bits becomes the gray level: 3 set out of 9 give 255 * 3 / 9 = 85.
            // A block without pixels gives 0 instead of dividing by zero.
            gray[static_cast<std::size_t>(j)] = count > 0 ? static_cast<std::uint8_t>(255 * set / count) : 0;
        }
        WriteGrayRow(Dst.GetScanLine(i), gray.data(), dW);
    }
}

// Interpolates in two passes, first across each source row into a plane of dW by sH bytes, then
// down that plane into the destination. Equal sizes and reductions in both directions leave early
// by other routes.
void IEResample1BitLinear(TIEBitmap& Src, TIEBitmap& Dst, const TIEProgressEvent& OnProgress, void* Sender) {
    const std::int32_t sW = Src.Width(), sH = Src.Height(), dW = Dst.Width(), dH = Dst.Height();
    if (sW <= 0 || sH <= 0 || dW <= 0 || dH <= 0) return;
    const double fx = static_cast<double>(dW) / sW, fy = static_cast<double>(dH) / sH;
    if (fx == 1.0 && fy == 1.0) {
        Dst.AssignEx(&Src, false);
        return;
    }
    // Both sides must shrink for averaging; if only one does, the interpolation below handles both
    // directions.
    if (fx < 1.0 && fy < 1.0) {
        IEResample1BitToRGBAveraged(Src, 0, 0, sW - 1, sH - 1, Dst);
        return;
    }
    if (Dst.PixelFormat() != ie24RGB) AllocateOrThrow(Dst, dW, dH, ie24RGB);
    std::vector<std::int32_t> xi(static_cast<std::size_t>(dW)), xf(static_cast<std::size_t>(dW));
    for (std::int32_t i = 0; i < dW; ++i) {
        const double pos = i / fx;
        xi[static_cast<std::size_t>(i)] = IEMin(ieTrunc32(pos), sW - 1);
        // The fraction is kept in units of 1/131072, which the shift by 17 undoes. Doubling 2
        // columns to 4, pixel 1 sits at 0.5, giving column 0 and fraction 65536; between black and
        // white that yields 127.
        xf[static_cast<std::size_t>(i)] = ieTrunc32((pos - xi[static_cast<std::size_t>(i)]) * 131072);
    }
    // The work plane keeps one gray byte per pixel: its three bytes are equal.
    std::vector<std::uint8_t> work;
    try {
        // The size is multiplied as size_t, as the product of two 32-bit sides could overflow. A
        // failed allocation surfaces as EIEException like the other failures here.
        work.resize(static_cast<std::size_t>(dW) * sH);
    } catch (const std::bad_alloc&) {
        throw EIEException("Not enough memory for resampling");
    }
    // One scale covers both passes: the first counts sH rows, the second continues from sH.
    const double per = 100.0 / (sH + dH + 0.5);
    TIEAccessGuard srcAccess(Src, {iedRead});
    for (std::int32_t r = 0; r < sH; ++r) {
        const std::uint8_t* row = Src.GetScanLine(r);
        std::uint8_t* w = work.data() + static_cast<std::size_t>(dW) * r;
        for (std::int32_t i = 0; i < dW; ++i) {
            const std::int64_t a = BitValue(row, xi[static_cast<std::size_t>(i)]);
            // The last column is its own right neighbour, so pixels beyond its position repeat it
            // and no bit past the row is read.
            const std::int64_t b = BitValue(row, IEMin(xi[static_cast<std::size_t>(i)] + 1, sW - 1));
            w[i] = ieClampByte(a + (((b - a) * xf[static_cast<std::size_t>(i)]) >> 17));
        }
        if (OnProgress) OnProgress(Sender, ieTrunc32(per * r));
    }
    std::vector<std::uint8_t> gray(static_cast<std::size_t>(dW));
    TIEAccessGuard dstAccess(Dst, {iedWrite});
    for (std::int32_t y = 0; y < dH; ++y) {
        const double pos = y / fy;
        const std::int32_t t = IEMin(ieTrunc32(pos), sH - 1);
        const std::int64_t tf = ieTrunc((pos - t) * 131072);
        const std::uint8_t* P = work.data() + static_cast<std::size_t>(dW) * t;
        // On the last source row Q equals P, the difference is zero and the row is repeated.
        const std::uint8_t* Q = t + 1 < sH ? P + dW : P;
        for (std::int32_t x = 0; x < dW; ++x)
            gray[static_cast<std::size_t>(x)] = ieClampByte(P[x] + (((static_cast<std::int64_t>(Q[x]) - P[x]) * tf) >> 17));
        WriteGrayRow(Dst.GetScanLine(y), gray.data(), dW);
        if (OnProgress) OnProgress(Sender, ieTrunc32(per * (y + sH)));
    }
}

void IEResample1BitProject(TIEBitmap& Src, TIEBitmap& Dst, std::int32_t Mode, const TIEProgressEvent& OnProgress,
                           void* Sender) {
    const std::int32_t sW = Src.Width(), sH = Src.Height();
    if (sW <= 0 || sH <= 0 || Dst.Width() <= 0 || Dst.Height() <= 0) return;
    const std::size_t rowBytes = BitRowBytes(sW);
    const std::vector<std::uint8_t> rows = IERowsInMemory(Src, rowBytes);
    Project(TBitSource{rows, rowBytes}, sW, sH, Dst, Mode, OnProgress, Sender);
}

// The row length assumes three bytes per source pixel, so Src must already be 24-bit.
void IEResampleProject1Bit(TIEBitmap& Src, TIEBitmap& Dst, std::int32_t Mode, const TIEProgressEvent& OnProgress,
                           void* Sender) {
    const std::int32_t sW = Src.Width(), sH = Src.Height();
    if (sW <= 0 || sH <= 0 || Dst.Width() <= 0 || Dst.Height() <= 0) return;
    const std::size_t rowBytes = static_cast<std::size_t>(sW) * 3;
    const std::vector<std::uint8_t> rows = IERowsInMemory(Src, rowBytes);
    Project(TRGBSource{rows, rowBytes}, sW, sH, Dst, Mode, OnProgress, Sender);
}

// Picks the route by filter. The bicubic filter shares the linear routine with the other two
// smoothing cases, and filters that reach default go through the kernel table below.
void IEResample1Bit(TIEBitmap& Src, TIEBitmap& Dst, TResampleFilter Filter) {
    switch (Filter) {
        case rfFastLinear:
        case rfBilinear:
        case rfBicubic: IEResample1BitLinear(Src, Dst, {}, nullptr); return;
        case rfProjectBW: IEResample1BitProject(Src, Dst, 0, {}, nullptr); return;
        case rfProjectWB: IEResample1BitProject(Src, Dst, 1, {}, nullptr); return;
        case rfWICNearestNeighbor:
        case rfWICLinear:
        case rfWICCubic:
        case rfWICFant: ScalerNotBuiltYet();
        case rfNone: IEStretchNearest(Src, Dst); return;
        default: break;
    }
    const std::int32_t sW = Src.Width(), sH = Src.Height(), dW = Dst.Width(), dH = Dst.Height();
    if (sW <= 0 || sH <= 0 || dW <= 0 || dH <= 0) return;
    // A single source pixel needs no filtering; its colour fills the destination.
    if (sW == 1 && sH == 1) {
        IEResampleFillOnePixel(Src, Dst);
        return;
    }
    // The filter passes over the bits read as 0 and 255, then gray into the
    // three bytes of each destination pixel.
    TIEBitmap plane(sW, sH, ie8g), gray(dW, dH, ie8g);
    // The constructors report a failed allocation only through an empty bitmap, so this must come
    // before the first scan line is fetched.
    if (plane.IsEmpty() || gray.IsEmpty()) throw EIEException("Cannot allocate the resampled image");
    for (std::int32_t y = 0; y < sH; ++y) {
        const std::uint8_t* s = Src.GetScanLine(y);
        std::uint8_t* p = plane.GetScanLine(y);
        for (std::int32_t x = 0; x < sW; ++x) p[x] = static_cast<std::uint8_t>(BitValue(s, x));
    }
    // Filtering happens between the two gray planes, and Dst is touched only afterwards, so an
    // exception up to this point leaves it as it was.
    IEResampleTableFilterGray(plane, gray, Filter);
    if (Dst.PixelFormat() != ie24RGB) AllocateOrThrow(Dst, dW, dH, ie24RGB);
    TIEAccessGuard dstAccess(Dst, {iedWrite});
    for (std::int32_t y = 0; y < dH; ++y) WriteGrayRow(Dst.GetScanLine(y), gray.GetScanLine(y), dW);
}

}  // namespace ie
