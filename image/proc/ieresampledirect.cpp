// Resamplers that read the source pixels directly: nearest pixel, the fill
// from a single pixel, the fast linear family and the routing of the gray
// planes.
#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "image/buffer/ieexception.h"
#include "image/proc/iebandrunner.h"
#include "image/proc/iekernelmode.h"
#include "image/proc/ieresample.h"

namespace ie {

namespace {

// ---- nearest pixel

template <int N>
void NearestRow(const std::uint8_t* src, std::uint8_t* dst, const std::vector<std::int32_t>& col) noexcept {
    // col holds one source column per destination pixel. N is a compile-time pixel size in bytes,
    // so the copy has a fixed length and the same loop serves 8 to 48 bits per pixel.
    for (std::size_t i = 0; i < col.size(); ++i)
        std::memcpy(dst + i * N, src + static_cast<std::size_t>(col[i]) * N, N);
}

// Pixel 0 of a byte is its highest bit. Destination pixel 10, for example, lies in byte 1 under
// mask 0x80 >> 2 = 0x20. Only that bit is changed, so the other seven pixels of the byte survive.
inline void SetBit(const std::uint8_t* src, std::uint8_t* dst, std::size_t i, std::int32_t c) noexcept {
    const auto mask = static_cast<std::uint8_t>(0x80u >> (i & 7));
    if ((src[c >> 3] & (0x80u >> (c & 7))) != 0)
        dst[i >> 3] |= mask;
    else
        dst[i >> 3] &= static_cast<std::uint8_t>(~mask);
}

// The reference: one pixel at a time.
void NearestRowBits(const std::uint8_t* src, std::uint8_t* dst, const std::vector<std::int32_t>& col) noexcept {
    for (std::size_t i = 0; i < col.size(); ++i) SetBit(src, dst, i, col[i]);
}

// The same columns a byte of eight destination pixels at a time. Each
// destination byte's source span is looked at first: a span of white or
// black bytes only (most of a scanned page) gives the byte whole; eight
// bytes' spans are tried together first. Other bytes gather their eight bits.
// The last partial byte goes bit by bit so that its padding bits stay.
class TNearestBitsPlan {
public:
    // Splits each source column into a byte offset and a right shift once, since the columns are
    // the same for every row. Column 13 gives byte 1 and shift 2. Only whole destination bytes are
    // planned; up to seven columns at the end are left to Row.
    explicit TNearestBitsPlan(const std::vector<std::int32_t>& col)
        : fCol(col), fFull(col.size() / 8), fByte(fFull * 8), fShift(fFull * 8), fLo(fFull), fHi(fFull) {
        for (std::size_t k = 0; k < fFull; ++k) {
            for (std::size_t j = 0; j < 8; ++j) {
                const std::int32_t c = col[8 * k + j];
                fByte[8 * k + j] = static_cast<std::uint32_t>(c >> 3);
                fShift[8 * k + j] = static_cast<std::uint8_t>(7 - (c & 7));
            }
            // Columns never decrease, so the span is first to last.
            fLo[k] = fByte[8 * k];
            fHi[k] = fByte[8 * k + 7];
        }
    }

    void Row(const std::uint8_t* src, std::uint8_t* dst) const noexcept {
        std::size_t k = 0;
        while (k < fFull) {
            const std::uint8_t v = src[fLo[k]];
            // The span runs from the first byte of block k to the last byte of block k + 7, so it
            // covers all 64 destination pixels. At a 4:1 reduction these are columns 0 to 252,
            // source bytes 0 to 31. If every byte equals v, all sampled bits are alike and each of
            // the eight results is v itself.
            if (k + 8 <= fFull && (v == 0x00 || v == 0xFF) && Uniform(src + fLo[k], fHi[k + 7] - fLo[k] + 1, v)) {
                std::memset(dst + k, v, 8);
                k += 8;
                continue;
            }
            // After a failed group test all eight bytes are made singly before the next group is
            // tried, so the wide test is run at most once per group. The bound also takes in a
            // last group of fewer than eight bytes.
            for (const std::size_t e = std::min(k + 8, fFull); k < e; ++k) dst[k] = Byte(src, k);
        }
        for (std::size_t i = fFull * 8; i < fCol.size(); ++i) SetBit(src, dst, i, fCol[i]);
    }

private:
    static bool Uniform(const std::uint8_t* p, std::size_t n, std::uint8_t v) noexcept {
        // The multiplication repeats v in all eight bytes, so one comparison checks eight source
        // bytes, whatever the byte order of the machine. memcpy is used for the load because p may
        // have any alignment.
        const std::uint64_t w = 0x0101010101010101ull * v;
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            std::uint64_t x;
            std::memcpy(&x, p + i, 8);
            if (x != w) return false;
        }
        for (; i < n; ++i)
            if (p[i] != v) return false;
        return true;
    }

    std::uint8_t Byte(const std::uint8_t* src, std::size_t k) const noexcept {
        const std::uint8_t v = src[fLo[k]];
        // The short cut is tried only when the first byte is all zeros or all ones; any other
        // value has mixed bits and must be gathered.
        if ((v == 0x00 || v == 0xFF) && Uniform(src + fLo[k], fHi[k] - fLo[k] + 1, v)) return v;
        unsigned out = 0;
        const std::uint32_t* b = fByte.data() + 8 * k;
        const std::uint8_t* sh = fShift.data() + 8 * k;
        // The first pixel is shifted in first and so ends in the highest bit. With source bytes
        // 0xF0, 0x0F and columns 0, 2, 4 to 14, the bits are 1, 1, 0, 0, 0, 0, 1, 1, and the
        // result is 0xC3.
        for (int j = 0; j < 8; ++j) out = (out << 1) | ((src[b[j]] >> sh[j]) & 1u);
        return static_cast<std::uint8_t>(out);
    }

    // Held by reference: the column vector must outlive the plan and keep its contents, because
    // Row still reads it for the last partial byte.
    const std::vector<std::int32_t>& fCol;
    // Must stay declared ahead of the vectors below. Members are initialised in declaration order,
    // and the vectors take their sizes from this count.
    std::size_t fFull;
    std::vector<std::uint32_t> fByte;
    std::vector<std::uint8_t> fShift;
    std::vector<std::uint32_t> fLo, fHi;
};

using TNearestRow = void (*)(const std::uint8_t*, std::uint8_t*, const std::vector<std::int32_t>&) noexcept;

// Chooses by pixel size alone, as nearest sampling moves whole pixels without looking at their
// channels. A size with no copier gives nullptr, which the caller has to test.
TNearestRow NearestRowFor(TIEPixelFormat f) noexcept {
    switch (IEBitsPerPixelOf(f)) {
        case 1: return NearestRowBits;
        case 8: return NearestRow<1>;
        case 16: return NearestRow<2>;
        case 24: return NearestRow<3>;
        case 32: return NearestRow<4>;
        case 48: return NearestRow<6>;
        default: return nullptr;
    }
}

template <typename V>
std::vector<V> NewVector(std::size_t n) {
    // The elements start at zero. Running out of memory is turned into the library's own
    // exception, so callers of the resamplers see a single error type.
    try {
        return std::vector<V>(n);
    } catch (const std::bad_alloc&) {
        throw EIEException("Not enough memory for resampling");
    }
}

// ---- fast linear

struct TClip {
    // Both ends belong to the clip: the width is x2 - x1 + 1, and loops run up to and including x2
    // and y2.
    std::int32_t x1, y1, x2, y2;  // inclusive
};

// A null pointer or the rectangle 0, 0, -1, -1 stands for the whole destination. Otherwise each
// edge is clamped by itself: with dW = 100, a Right of 150 becomes 99.
TClip ClipOf(const TRect* r, std::int32_t dW, std::int32_t dH) noexcept {
    if (r == nullptr || (r->Left == 0 && r->Top == 0 && r->Right == -1 && r->Bottom == -1)) return {0, 0, dW - 1, dH - 1};
    return {IEClampInt(r->Left, 0, dW - 1), IEClampInt(r->Top, 0, dH - 1), IEClampInt(r->Right, 0, dW - 1),
            IEClampInt(r->Bottom, 0, dH - 1)};
}

// T: sample type; C: channels; B: buffer integer (wide enough for values
// extended past a segment's ends).
template <typename T, int C, typename B>
void FastLinear(TIEBitmap& Src, TIEBitmap& Dst, const TIEProgressEvent& OnProgress, void* Sender, const TRect* ClipRect) {
    const std::int32_t sW = Src.Width(), sH = Src.Height(), dW = Dst.Width(), dH = Dst.Height();
    if (sW <= 0 || sH <= 0 || dW <= 0 || dH <= 0) return;
    const double fx = static_cast<double>(dW) / sW;
    const double fy = static_cast<double>(dH) / sH;
    // Equal sizes need no resampling, so the image is assigned whole before guards or tables are
    // set up. ClipRect and OnProgress are not consulted on this path.
    if (fx == 1.0 && fy == 1.0) {
        Dst.AssignImage(&Src);
        return;
    }
    TIEAccessGuard srcAccess(Src, {iedRead});
    TIEAccessGuard dstAccess(Dst, {iedWrite});
    auto x0 = NewVector<std::int32_t>(static_cast<std::size_t>(dW));
    auto x1 = NewVector<std::int32_t>(static_cast<std::size_t>(dW));
    auto frac = NewVector<double>(static_cast<std::size_t>(dW));
    for (std::int32_t i = 0; i < dW; ++i) {
        const double pos = static_cast<double>(i) / fx;
        // The nearest column is taken, not the one below, so frac can be negative. Going from 4 to
        // 10 columns, i = 4 gives pos = 1.6, x0 = 2 and frac = -0.4. The limit sW - 1 covers
        // positions that round up past the last column.
        x0[i] = std::min<std::int32_t>(ieRound32(pos), sW - 1);
        frac[i] = pos - x0[i];
        // The last source column of the run averaged when reducing, inclusive. From 8 to 4 columns
        // the first runs are 0..2 and 2..4, so neighbours share their border column. The tiny
        // addend tips a quotient resting on a half to the upper column.
        x1[i] = std::min<std::int32_t>(ieRound32(static_cast<double>(std::min(i + 1, dW - 1)) / fx + 1e-10), sW - 1);
    }
    const TClip clip = ClipOf(ClipRect, dW, dH);
    const std::size_t rowSamples = static_cast<std::size_t>(dW) * C;
    // Holds every source row already resampled to the destination width. Columns outside the clip
    // stay zero and are not read later.
    auto buf = NewVector<B>(rowSamples * static_cast<std::size_t>(sH));
    // One scale covers both passes: sH steps for the horizontal one, then dH for the vertical. The
    // extra 0.5 keeps the figure under 100; with sH = dH = 100 the last step is 199 * 100 / 200.5,
    // reported as 99.
    const double per = 100.0 / (static_cast<double>(sH) + dH + 0.5);
    const bool progress = static_cast<bool>(OnProgress);
    const bool enlargeX = fx > 1.0, enlargeY = fy > 1.0;
    // Worker threads would call GetScanLine on the same bitmaps at once, so a file-held bitmap or
    // a virtual source keeps both passes on one thread.
    const bool sharable = Src.Location() != ieFile && Dst.Location() != ieFile && !Src.IsVirtual();

    // Resamples one source row into its own slice of buf. No two rows write the same element,
    // which lets bands run side by side.
    const auto hRow = [&](std::int32_t r) {
        const T* p = reinterpret_cast<const T*>(Src.GetScanLine(r));
        B* out = buf.data() + rowSamples * static_cast<std::size_t>(r);
        for (std::int32_t i = clip.x1; i <= clip.x2; ++i) {
            const std::int32_t a = x0[i];
            for (int ch = 0; ch < C; ++ch) {
                std::int64_t v;
                if (enlargeX) {
                    const std::int64_t pa = p[a * C + ch];
                    const std::int64_t pb = p[std::min(a + 1, sW - 1) * C + ch];
                    // A negative frac carries the line beyond pa: with pa = 0, pb = 255 and frac =
                    // -0.4 the value is -102. It is stored unclamped in the signed buffer, and the
                    // vertical pass clamps the final result. At the last column pb equals pa, so
                    // frac has no effect there.
                    v = ieRound(static_cast<double>(pa) + static_cast<double>(pb - pa) * frac[i]);
                } else {
                    std::int64_t sum = 0;
                    // The run keeps at least one column, so the division below cannot be by zero.
                    // That division drops the remainder: samples 10 and 11 average to 10.
                    const std::int32_t b = std::max(a, x1[i]);
                    for (std::int32_t k = a; k <= b; ++k) sum += p[k * C + ch];
                    v = sum / (b - a + 1);
                }
                out[static_cast<std::size_t>(i) * C + ch] = static_cast<B>(v);
            }
        }
    };
    const auto hReport = [&](std::int32_t r) {
        if (progress) OnProgress(Sender, ieTrunc32(per * r));
    };
    const std::int32_t hThreads = sharable ? IEGetProcessingThreadCount(sW, sH) : 1;
    // The vertical pass reads buf across source rows, so all of them must be filled by the time
    // this call returns.
    IERunBands(sH, hThreads, hRow, hReport, hReport, hReport);

    // Builds one destination row from buf. Only columns inside the clip are written; the rest of
    // the row is left as it was.
    const auto vRow = [&](std::int32_t y) {
        T* d = reinterpret_cast<T*>(Dst.GetScanLine(y));
        if (enlargeY) {
            // Unlike the horizontal pass this takes the row below the position, so the fraction a
            // lies between 0 and 1. From 4 to 10 rows, y = 4 gives 1.6: row 1 weighs 0.4 and row 2
            // weighs 0.6.
            const std::int32_t t = ieTrunc32(static_cast<double>(y) / fy);
            const double a = static_cast<double>(y) / fy - t;
            const B* P = buf.data() + rowSamples * static_cast<std::size_t>(std::min(t, sH - 1));
            // Below the last source row there is no partner, so that row is blended with itself.
            const B* Q = t + 1 < sH ? P + rowSamples : P;
            for (std::size_t x = static_cast<std::size_t>(clip.x1) * C; x < static_cast<std::size_t>(clip.x2 + 1) * C; ++x) {
                const double v = static_cast<double>(P[x]) + static_cast<double>(Q[x] - P[x]) * a;
                // The buffer may hold values outside the sample range, so clamping has to come
                // before the narrowing cast, which would otherwise wrap them.
                d[x] = static_cast<T>(std::clamp<std::int64_t>(ieRound(v), 0, sizeof(T) == 1 ? 255 : 65535));
            }
        } else {
            // Averages the source rows r0 to r1, both included. The outer max keeps n at 1 or
            // more.
            const std::int32_t r0 = std::min(ieRound32(static_cast<double>(y) / fy), sH - 1);
            const std::int32_t r1 =
                std::max(r0, std::min(ieRound32(static_cast<double>(std::min(y + 1, dH - 1)) / fy), sH - 1));
            const std::int64_t n = r1 - r0 + 1;
            for (std::size_t x = static_cast<std::size_t>(clip.x1) * C; x < static_cast<std::size_t>(clip.x2 + 1) * C; ++x) {
                std::int64_t sum = 0;
                for (std::int32_t r = r0; r <= r1; ++r) sum += buf[rowSamples * static_cast<std::size_t>(r) + x];
                d[x] = static_cast<T>(std::clamp<std::int64_t>(sum / n, 0, sizeof(T) == 1 ? 255 : 65535));
            }
        }
    };
    const std::int32_t vRows = clip.y2 - clip.y1 + 1;
    const auto vReport = [&](std::int32_t i) {
        if (progress) OnProgress(Sender, ieTrunc32(per * (static_cast<double>(clip.y1 + i) + sH)));
    };
    const std::int32_t vThreads = sharable ? IEGetProcessingThreadCount(dW, vRows) : 1;
    // Bands count from 0 over the clipped rows only, so the index is shifted by clip.y1 to reach
    // the destination row.
    IERunBands(
        vRows, vThreads, [&](std::int32_t i) { vRow(clip.y1 + i); }, vReport, vReport, vReport);
}

}  // namespace

void IEStretchNearest(TIEBitmap& Src, TIEBitmap& Dst, const TIEProgressEvent& OnProgress, void* Sender) {
    const std::int32_t dW = Dst.Width(), dH = Dst.Height(), sW = Src.Width(), sH = Src.Height();
    if (dW <= 0 || dH <= 0 || sW <= 0 || sH <= 0) return;
    // Pixels are copied raw, so both bitmaps need one format; Dst is reallocated at its own size
    // when they differ. This comes before the guards and before any row pointer is taken.
    if (Dst.PixelFormat() != Src.PixelFormat() && !Dst.Allocate(dW, dH, Src.PixelFormat()))
        throw EIEException("Cannot allocate the resampled image");
    const TNearestRow rowFn = NearestRowFor(Src.PixelFormat());
    if (rowFn == nullptr) return;
    TIEAccessGuard srcAccess(Src, {iedRead});
    TIEAccessGuard dstAccess(Dst, {iedWrite});
    auto col = NewVector<std::int32_t>(static_cast<std::size_t>(dW));
    const double rx = static_cast<double>(sW) / dW;
    // Truncation gives the columns 0, 2, 5 and 7 for 10 source and 4 destination pixels. The
    // sequence never decreases, and TNearestBitsPlan depends on that for its spans.
    for (std::int32_t i = 0; i < dW; ++i) col[i] = std::min<std::int32_t>(sW - 1, ieTrunc32(i * rx));
    const double ry = static_cast<double>(sH) / dH;
    const double per = 100.0 / (dH + 0.5);
    std::optional<TNearestBitsPlan> bits;
    // Declared after col and so destroyed before it, as the plan's reference requires. With
    // reference kernels switched on, 1-bit rows go through NearestRowBits instead.
    if (Src.PixelFormat() == ie1g && !IEReferenceKernels()) bits.emplace(col);
    std::int32_t last = -1;
    for (std::int32_t y = 0; y < dH; ++y) {
        const std::int32_t sy = std::min<std::int32_t>(sH - 1, ieTrunc32(y * ry));
        const std::uint8_t* s = Src.GetScanLine(sy);
        std::uint8_t* d = Dst.GetScanLine(y);
        if (s != nullptr && d != nullptr) {
            if (bits)
                bits->Row(s, d);
            else
                rowFn(s, d, col);
        }
        if (OnProgress) {
            const std::int32_t p = ieTrunc32(per * y);
            // Reports only when the whole percentage changes. Starting last at -1 lets the first 0
            // through.
            if (p != last) OnProgress(Sender, p);
            last = p;
        }
    }
    // Palette images had their indices copied, and these keep their colours only together with the
    // source's palette.
    if (Src.PixelFormat() == ie8p) Src.CopyPaletteTo(&Dst);
}

void IEResampleFillOnePixel(TIEBitmap& Src, TIEBitmap& Dst) {
    if (Src.Width() <= 0 || Src.Height() <= 0 || Dst.Width() <= 0 || Dst.Height() <= 0) return;
    // Differing formats need a colour conversion, and a 1-bit pixel has no whole byte to copy, so
    // both go through Fill. The colour is packed with red lowest: r = 1, g = 2, b = 3 gives
    // 197121.
    if (Dst.PixelFormat() != Src.PixelFormat() || Src.PixelFormat() == ie1g) {
        const TRGB c = Src.GetPixels(0, 0);
        Dst.Fill(static_cast<double>(c.r + c.g * 256 + c.b * 65536));
        return;
    }
    // The same format: the pixel itself, so that palette indices, 16-bit
    // and float samples survive exactly.
    const IESize bytes = IEBitsPerPixelOf(Src.PixelFormat()) / 8;
    std::vector<std::uint8_t> pixel(static_cast<std::size_t>(bytes));
    std::memcpy(pixel.data(), Src.GetScanLine(0), pixel.size());
    TIEAccessGuard dstAccess(Dst, {iedWrite});
    for (std::int32_t y = 0; y < Dst.Height(); ++y) {
        std::uint8_t* d = Dst.GetScanLine(y);
        if (d == nullptr) continue;
        for (std::int32_t x = 0; x < Dst.Width(); ++x) std::memcpy(d + x * bytes, pixel.data(), pixel.size());
    }
    if (Src.PixelFormat() == ie8p) Src.CopyPaletteTo(&Dst);
}

void IEResampleFastLinear(TIEBitmap& Src, TIEBitmap& Dst, const TIEProgressEvent& OnProgress, void* Sender,
                          const TRect* ClipRect) {
    // Both bitmaps must hold three 8-bit samples per pixel, as rows are read in that layout with
    // no format test. The 16-bit signed buffer has room for the values extended below 0 or above
    // 255.
    FastLinear<std::uint8_t, 3, std::int16_t>(Src, Dst, OnProgress, Sender, ClipRect);
}

void IEResampleFastLinearGray8(TIEBitmap& Src, TIEBitmap& Dst, const TIEProgressEvent& OnProgress, void* Sender,
                               const TRect* ClipRect) {
    FastLinear<std::uint8_t, 1, std::int16_t>(Src, Dst, OnProgress, Sender, ClipRect);
}

void IEResampleFastLinearGray16(TIEBitmap& Src, TIEBitmap& Dst, const TIEProgressEvent& OnProgress, void* Sender) {
    // 16-bit samples reach 65535, beyond a signed 16-bit buffer even before any extension, hence
    // the 32-bit one.
    FastLinear<std::uint16_t, 1, std::int32_t>(Src, Dst, OnProgress, Sender, nullptr);
}

namespace {

// A range test on the enumeration: the WIC filters must stay contiguous between these two values.
bool IsWICFilter(TResampleFilter f) noexcept { return f >= rfWICNearestNeighbor && f <= rfWICFant; }

}  // namespace

// Routes one gray plane by filter. ClipRect reaches only the fast linear branch; the other routes
// resample the whole plane. The two projection filters share the fast linear path, and a filter
// not named here goes to the table filters.
void IEResampleGray8(TIEBitmap& Src, TIEBitmap& Dst, TResampleFilter Filter, const TRect* ClipRect) {
    if (IsWICFilter(Filter)) {
        IEWICResample(Src, Dst, nullptr, Filter);
        return;
    }
    if (Filter == rfBilinear || Filter == rfBicubic) {
        IEResampleTwoPass(Src, Dst, Src.AlphaChannelOpt(), Filter, {}, nullptr, nullptr);
        return;
    }
    if (Filter == rfFastLinear || Filter == rfProjectBW || Filter == rfProjectWB) {
        IEResampleFastLinearGray8(Src, Dst, {}, nullptr, ClipRect);
        return;
    }
    if (Filter == rfNone) {
        IEStretchNearest(Src, Dst);
        return;
    }
    IEResampleTableFilterGray(Src, Dst, Filter);
}

// Follows the order of tests in IEResampleGray8, but takes no clip, so the fast linear route
// covers the full destination.
void IEResampleGray16(TIEBitmap& Src, TIEBitmap& Dst, TResampleFilter Filter) {
    if (IsWICFilter(Filter)) {
        IEWICResample(Src, Dst, nullptr, Filter);
        return;
    }
    if (Filter == rfBilinear || Filter == rfBicubic) {
        IEResampleTwoPass(Src, Dst, Src.AlphaChannelOpt(), Filter, {}, nullptr, nullptr);
        return;
    }
    if (Filter == rfFastLinear || Filter == rfProjectBW || Filter == rfProjectWB) {
        IEResampleFastLinearGray16(Src, Dst, {}, nullptr);
        return;
    }
    if (Filter == rfNone) {
        IEStretchNearest(Src, Dst);
        return;
    }
    IEResampleTableFilterGray(Src, Dst, Filter);
}

}  // namespace ie
