/*
 * Resizes an image row by row, pulling source rows from one callback and writing each result into
 * a row supplied by another. ScaleRows checks the layout, then picks either plain pixel picking or
 * a separable filter. The filter first builds a table of source ranges and weights per direction,
 * then mixes rows and columns in floating point and rounds only when storing. Destination rows are
 * produced from top to bottom, while source rows may be requested more than once, so the source
 * callback has to allow that.
 */
#include "platform/wic/iewicscaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace ie::wic {

namespace {

// Source pixels and weights of every destination index of one direction:
// index i takes [first[i], first[i] + count[i]) with weights from
// weight[offset[i]].
struct TTaps {
    std::vector<std::int32_t> first, count;
    // Always equals the size of weight at the moment the index is added, so the weights of all
    // indices lie end to end.
    std::vector<std::size_t> offset;
    std::vector<double> weight;
};

double Triangle(double x) noexcept {
    x = std::fabs(x);
    return x < 1.0 ? 1.0 - x : 0.0;
}

// Cubic convolution with a = -0.5.
double Cubic(double x) noexcept {
    x = std::fabs(x);
    // Gives 1 at 0, 0.5625 at 0.5 and 0 at 1. Between 1 and 2 the result is negative, -0.0625 at
    // 1.5, which is why mixed values can leave the sample range and need clamping.
    if (x < 1.0) return (1.5 * x - 2.5) * x * x + 1.0;
    if (x < 2.0) return ((-0.5 * x + 2.5) * x - 4.0) * x + 2.0;
    return 0.0;
}

// Scales the weights of the index added last so that they sum to 1, which keeps flat areas
// unchanged even where the image edge cuts the kernel short. It edits the back of first and count,
// so it must run right after that index's weights are pushed, with from as its offset.
void Normalise(TTaps& t, std::size_t from, std::int32_t nearest) {
    double sum = 0.0;
    for (std::size_t k = from; k < t.weight.size(); ++k) sum += t.weight[k];
    if (sum == 0.0) {
        // No pixel in reach carries weight: the nearest one stands alone.
        t.weight.resize(from);
        t.weight.push_back(1.0);
        t.first.back() = nearest;
        t.count.back() = 1;
        return;
    }
    for (std::size_t k = from; k < t.weight.size(); ++k) t.weight[k] /= sum;
}

// Shrinking stretches the kernel by the ratio so that no source pixel is skipped; enlarging keeps
// its natural width. For n = 8, m = 4 and the triangle, index 1 has centre 3 and support 2, takes
// pixels 1 to 4 with raw weights 0.25, 0.75, 0.75, 0.25, and ends with 0.125, 0.375, 0.375, 0.125.
TTaps KernelTaps(std::int32_t n, std::int32_t m, TScaleMode mode) {
    const double ratio = static_cast<double>(n) / m;
    const double widen = std::max(ratio, 1.0);
    const bool cubic = mode == TScaleMode::Cubic;
    const double support = (cubic ? 2.0 : 1.0) * widen;
    TTaps t;
    for (std::int32_t i = 0; i < m; ++i) {
        const double centre = (i + 0.5) * ratio;
        // Adding 0.5 and truncating rounds to the nearest pixel edge; clamping at 0 first keeps
        // the start inside the image.
        const auto lo = static_cast<std::int32_t>(std::max(centre - support + 0.5, 0.0));
        const auto hi = static_cast<std::int32_t>(std::min(centre + support + 0.5, static_cast<double>(n)));
        const std::size_t from = t.weight.size();
        t.first.push_back(lo);
        t.count.push_back(std::max(hi - lo, 0));
        t.offset.push_back(from);
        for (std::int32_t j = lo; j < hi; ++j) {
            const double x = (j + 0.5 - centre) / widen;
            t.weight.push_back(cubic ? Cubic(x) : Triangle(x));
        }
        Normalise(t, from, std::min(static_cast<std::int32_t>(centre), n - 1));
    }
    return t;
}

// Each destination pixel covers [i * ratio, (i + 1) * ratio) of the source;
// every source pixel weighs by the length it shares with that span.
TTaps AreaTaps(std::int32_t n, std::int32_t m) {
    // For n = 5 and m = 2 the ratio is 2.5: index 0 spans 0 to 2.5, shares 1, 1 and 0.5 with
    // pixels 0 to 2, and gets weights 0.4, 0.4 and 0.2.
    const double ratio = static_cast<double>(n) / m;
    TTaps t;
    for (std::int32_t i = 0; i < m; ++i) {
        const double a = i * ratio, b = std::min((i + 1) * ratio, static_cast<double>(n));
        const auto lo = static_cast<std::int32_t>(std::floor(a));
        const auto hi = std::min(static_cast<std::int32_t>(std::ceil(b)), n);
        const std::size_t from = t.weight.size();
        t.first.push_back(lo);
        t.count.push_back(std::max(hi - lo, 0));
        t.offset.push_back(from);
        for (std::int32_t j = lo; j < hi; ++j) t.weight.push_back(std::min(b, j + 1.0) - std::max(a, static_cast<double>(j)));
        Normalise(t, from, std::min(lo, n - 1));
    }
    return t;
}

TTaps Taps(std::int32_t n, std::int32_t m, TScaleMode mode) {
    return mode == TScaleMode::Fant ? AreaTaps(n, m) : KernelTaps(n, m, mode);
}

std::int32_t NearestSource(std::int32_t i, std::int32_t n, std::int32_t m) noexcept {
    // Maps the centre of the destination pixel: with n = 10 and m = 4, indices 0 to 3 take source
    // pixels 1, 3, 6 and 8.
    const auto s = static_cast<std::int64_t>((i + 0.5) * n / m);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(s, 0, n - 1));
}

void ScaleNearest(const TScaleLayout& layout, std::int32_t sW, std::int32_t sH, const TSourceRow& src,
                  std::int32_t dW, std::int32_t dH, const TDestRow& dst, const TScaleProgress& progress) {
    std::vector<std::int32_t> col(static_cast<std::size_t>(dW));
    for (std::int32_t x = 0; x < dW; ++x) col[static_cast<std::size_t>(x)] = NearestSource(x, sW, dW);
    const std::size_t pixelBytes = static_cast<std::size_t>(layout.channels) * (layout.bitsPerSample / 8);
    for (std::int32_t y = 0; y < dH; ++y) {
        const std::uint8_t* s = src(NearestSource(y, sH, dH));
        // The source pointer is still read after this call, so fetching the destination row must
        // not invalidate it.
        std::uint8_t* d = dst(y);
        if (layout.bitsPerSample == 1) {
            // The loop only sets bits, so the row has to start at zero; this also leaves the
            // padding bits of the last byte clear.
            std::memset(d, 0, (static_cast<std::size_t>(dW) + 7) / 8);
            for (std::int32_t x = 0; x < dW; ++x) {
                const std::int32_t c = col[static_cast<std::size_t>(x)];
                if (s[c >> 3] & (0x80u >> (c & 7))) d[x >> 3] |= static_cast<std::uint8_t>(0x80u >> (x & 7));
            }
        } else {
            for (std::int32_t x = 0; x < dW; ++x)
                std::memcpy(d + static_cast<std::size_t>(x) * pixelBytes,
                            s + static_cast<std::size_t>(col[static_cast<std::size_t>(x)]) * pixelBytes, pixelBytes);
        }
        if (progress) progress(y + 1);
    }
}

// Reading and writing one sample layout, chosen once per call.
template <typename T>
void AddRow(const std::uint8_t* row, double w, std::vector<double>& acc) {
    const T* s = reinterpret_cast<const T*>(row);
    for (std::size_t k = 0; k < acc.size(); ++k) acc[k] += w * s[k];
}

template <typename T>
void StoreRow(const std::vector<double>& v, std::uint8_t* row) {
    T* d = reinterpret_cast<T*>(row);
    // The inner cast undoes integer promotion of the complement, giving 255 or 65535.
    constexpr double top = static_cast<double>(static_cast<T>(~T{0}));
    // Clamping comes before the cast because converting an out-of-range double to an integer is
    // undefined.
    for (std::size_t k = 0; k < v.size(); ++k) d[k] = static_cast<T>(std::nearbyint(std::clamp(v[k], 0.0, top)));
}

// One row's columns mixed: in holds srcWidth pixels, out dstWidth.
void MixColumns(const TTaps& cols, std::size_t ch, const std::vector<double>& in, std::vector<double>& out) {
    std::fill(out.begin(), out.end(), 0.0);
    for (std::size_t x = 0; x < cols.first.size(); ++x) {
        double* o = &out[x * ch];
        const double* w = &cols.weight[cols.offset[x]];
        // Taps count pixels while the buffers hold interleaved samples, hence the factor ch here
        // and the step of ch below.
        const double* m = &in[static_cast<std::size_t>(cols.first[x]) * ch];
        for (std::int32_t k = 0; k < cols.count[x]; ++k, m += ch)
            for (std::size_t c = 0; c < ch; ++c) o[c] += w[k] * m[c];
    }
}

void Clamp(std::vector<double>& v, double top) {
    for (double& x : v) x = std::clamp(x, 0.0, top);
}

// Columns are mixed first when they grow more than rows, rows first
// otherwise, the order common resizers use, so that cubic overshoot is
// clamped at the same stage. Rows first keep a single mixed row; columns
// first keep only the mixed source rows still in reach.
template <typename T>
void ScaleFiltered(const TScaleLayout& layout, std::int32_t sW, std::int32_t sH, const TSourceRow& src,
                   std::int32_t dW, std::int32_t dH, const TDestRow& dst, TScaleMode mode,
                   const TScaleProgress& progress) {
    const std::size_t ch = static_cast<std::size_t>(layout.channels);
    const TTaps rows = Taps(sH, dH, mode), cols = Taps(sW, dW, mode);
    constexpr double top = static_cast<double>(static_cast<T>(~T{0}));
    // Compares growth factors: 100x100 to 300x200 gives 3 > 2, so columns go first. Equal factors
    // go rows first.
    const bool columnsFirst = static_cast<double>(dW) / sW > static_cast<double>(dH) / sH;
    std::vector<double> in(static_cast<std::size_t>(sW) * ch), out(static_cast<std::size_t>(dW) * ch);
    std::vector<std::vector<double>> mixedRows(columnsFirst ? static_cast<std::size_t>(sH) : 0);
    std::int32_t kept = 0;  // rows below this are out of reach and freed
    for (std::int32_t y = 0; y < dH; ++y) {
        const auto yi = static_cast<std::size_t>(y);
        const std::int32_t first = rows.first[yi];
        const double* w = &rows.weight[rows.offset[yi]];
        if (columnsFirst) {
            // Swapping with a temporary releases the memory, which clear() would not. A freed row
            // is never mixed again as long as first does not decrease from one destination row to
            // the next.
            for (; kept < first; ++kept) std::vector<double>().swap(mixedRows[static_cast<std::size_t>(kept)]);
            std::fill(out.begin(), out.end(), 0.0);
            for (std::int32_t k = 0; k < rows.count[yi]; ++k) {
                std::vector<double>& r = mixedRows[static_cast<std::size_t>(first + k)];
                // An empty vector marks a source row not mixed yet, so neighbouring destination
                // rows share the work.
                if (r.empty()) {
                    // AddRow accumulates, so the buffer is zeroed first and the weight 1.0 makes
                    // it a plain load.
                    std::fill(in.begin(), in.end(), 0.0);
                    AddRow<T>(src(first + k), 1.0, in);
                    r.resize(out.size());
                    MixColumns(cols, ch, in, r);
                    Clamp(r, top);
                }
                for (std::size_t i = 0; i < out.size(); ++i) out[i] += w[k] * r[i];
            }
        } else {
            std::fill(in.begin(), in.end(), 0.0);
            for (std::int32_t k = 0; k < rows.count[yi]; ++k) AddRow<T>(src(first + k), w[k], in);
            // Limits overshoot from the row pass before the columns see it; StoreRow clamps what
            // the column pass adds.
            Clamp(in, top);
            MixColumns(cols, ch, in, out);
        }
        StoreRow<T>(out, dst(y));
        if (progress) progress(y + 1);
    }
}

}  // namespace

TScaleMode ScaleModeFromNumber(std::int32_t mode) noexcept {
    // The number is cast directly, so the enumerators' values must stay in step with the numbers
    // callers pass.
    return mode >= 0 && mode <= 3 ? static_cast<TScaleMode>(mode) : TScaleMode::NearestNeighbor;
}

void ScaleRows(const TScaleLayout& layout, std::int32_t srcWidth, std::int32_t srcHeight, const TSourceRow& src,
               std::int32_t dstWidth, std::int32_t dstHeight, const TDestRow& dst, TScaleMode mode,
               const TScaleProgress& progress) {
    // One-bit images go to nearest neighbour whatever the mode, as the filters only handle whole 8
    // or 16-bit samples.
    const bool bilevel = layout.bitsPerSample == 1 && layout.channels == 1;
    if (!bilevel && !((layout.bitsPerSample == 8 || layout.bitsPerSample == 16) && layout.channels >= 1 &&
                      layout.channels <= 4))
        throw std::invalid_argument("Unsupported sample layout for scaling");
    // An empty size returns without calling any callback, but an unsupported layout has already
    // thrown by then.
    if (srcWidth < 1 || srcHeight < 1 || dstWidth < 1 || dstHeight < 1) return;
    if (bilevel || mode == TScaleMode::NearestNeighbor)
        ScaleNearest(layout, srcWidth, srcHeight, src, dstWidth, dstHeight, dst, progress);
    else if (layout.bitsPerSample == 8)
        ScaleFiltered<std::uint8_t>(layout, srcWidth, srcHeight, src, dstWidth, dstHeight, dst, mode, progress);
    else
        ScaleFiltered<std::uint16_t>(layout, srcWidth, srcHeight, src, dstWidth, dstHeight, dst, mode, progress);
}

}  // namespace ie::wic
