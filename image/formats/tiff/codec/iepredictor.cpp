#include "image/formats/tiff/codec/iepredictor.h"

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ie {

namespace {

// Samples of the row that the predictor covers, 0 when it does not apply.
std::uint64_t SampleCount(std::uint64_t rowBytes, std::uint64_t pixels, std::int32_t samples, std::int32_t bits) {
    if (samples <= 0 || (bits != 8 && bits != 16 && bits != 32 && bits != 64)) return 0;
    const std::uint64_t fit = rowBytes / (static_cast<std::uint64_t>(bits / 8) * samples);
    return std::min(pixels, fit) * static_cast<std::uint64_t>(samples);
}

inline std::uint16_t Load16(const std::uint8_t* p, bool big) {
    return big ? static_cast<std::uint16_t>(p[0] << 8 | p[1])
               : static_cast<std::uint16_t>(p[1] << 8 | p[0]);
}

inline void Store16(std::uint8_t* p, std::uint16_t v, bool big) {
    p[big ? 1 : 0] = static_cast<std::uint8_t>(v);
    p[big ? 0 : 1] = static_cast<std::uint8_t>(v >> 8);
}

// Samples of 32 and 64 bits (floating-point ones included) are differenced
// as the unsigned integers of their bits.
inline std::uint64_t LoadWide(const std::uint8_t* p, std::uint32_t bytes, bool big) {
    std::uint64_t v = 0;
    for (std::uint32_t k = 0; k < bytes; ++k) v = v << 8 | p[big ? k : bytes - 1 - k];
    return v;
}

inline void StoreWide(std::uint8_t* p, std::uint64_t v, std::uint32_t bytes, bool big) {
    for (std::uint32_t k = 0; k < bytes; ++k, v >>= 8) p[big ? bytes - 1 - k : k] = static_cast<std::uint8_t>(v);
}

// One sample at i (in samples) plus or minus the one at j, wrapping at the
// sample's width.
inline void SumWide(std::uint8_t* row, std::uint64_t i, std::uint64_t j, std::uint32_t bytes, bool big, bool minus) {
    const std::uint64_t a = LoadWide(row + i * bytes, bytes, big), b = LoadWide(row + j * bytes, bytes, big);
    StoreWide(row + i * bytes, minus ? a - b : a + b, bytes, big);
}

// The running sums stay in registers instead of being read back from the
// bytes just stored.
template <int kSamples>
void Undo8(std::uint8_t* row, std::uint64_t n) {
    std::uint8_t sum[kSamples];
    for (int k = 0; k < kSamples; ++k) sum[k] = row[k];
    for (std::uint64_t i = kSamples; i + kSamples <= n; i += kSamples) {
        for (int k = 0; k < kSamples; ++k) {
            sum[k] = static_cast<std::uint8_t>(sum[k] + row[i + k]);
            row[i + k] = sum[k];
        }
    }
}

#if defined(__SSE2__)
// The same sums 16 bytes at a time: within a block each sample gets the
// samples of its channel to its left added by shifts of 1, 2, 4 ... pixels,
// then the sums of all blocks before, spread over every pixel. A block
// is the whole pixels that fit in 16 bytes; the bytes after it in the
// register are never stored. Sums wrap as the one-at-a-time ones do, and in
// any order give the same bytes.
// Each byte gets the bytes 1, 2, 4 ... pixels to its left added (kAdd) or
// or-ed in, as far as 16 bytes reach.
template <int kSamples, bool kAdd>
__m128i Spread(__m128i v) {
    const auto op = [](__m128i x, __m128i y) { return kAdd ? _mm_add_epi8(x, y) : _mm_or_si128(x, y); };
    v = op(v, _mm_slli_si128(v, kSamples));
    if constexpr (2 * kSamples < 16) v = op(v, _mm_slli_si128(v, 2 * kSamples));
    if constexpr (4 * kSamples < 16) v = op(v, _mm_slli_si128(v, 4 * kSamples));
    if constexpr (8 * kSamples < 16) v = op(v, _mm_slli_si128(v, 8 * kSamples));
    return v;
}

template <int kSamples>
void Undo8Wide(std::uint8_t* row, std::uint64_t n) {
    constexpr int kBlock = 16 / kSamples * kSamples;
    // Keeps the last pixel's samples of a block, moved to its start.
    alignas(16) std::uint8_t keep[16] = {};
    for (int k = 0; k < kSamples; ++k) keep[k] = 0xFF;
    const __m128i keepMask = _mm_load_si128(reinterpret_cast<const __m128i*>(keep));
    __m128i carry = _mm_setzero_si128();
    std::uint64_t i = 0;
    for (; i + 16 <= n; i += kBlock) {
        const __m128i sums = Spread<kSamples, true>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i)));
        alignas(16) std::uint8_t out[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(out), _mm_add_epi8(sums, carry));
        std::memcpy(row + i, out, kBlock);
        // The block's own sums of its last pixel, repeated over the
        // register, carried on: the next block waits for one addition only.
        carry = _mm_add_epi8(carry, Spread<kSamples, false>(_mm_and_si128(_mm_srli_si128(sums, kBlock - kSamples), keepMask)));
    }
    if (i == 0) {
        Undo8<kSamples>(row, n);
        return;
    }
    // The rest one sample at a time from the last pixel stored.
    for (std::uint64_t j = i; j + kSamples <= n; j += kSamples)
        for (int k = 0; k < kSamples; ++k)
            row[j + k] = static_cast<std::uint8_t>(row[j + k] + row[j + k - kSamples]);
}
#endif

// Both forms: the wide one only where it can run.
void Undo(std::uint8_t* row, std::uint64_t rowBytes, std::uint64_t pixels, std::int32_t samplesPerPixel,
          std::int32_t bitsPerSample, bool bigEndian, bool wide) {
    const std::uint64_t n = SampleCount(rowBytes, pixels, samplesPerPixel, bitsPerSample);
    const auto s = static_cast<std::uint64_t>(samplesPerPixel);
    if (n <= s) return;
#if defined(__SSE2__)
    if (wide && bitsPerSample == 8) {
        switch (samplesPerPixel) {
            case 1: Undo8Wide<1>(row, n); return;
            case 3: Undo8Wide<3>(row, n); return;
            case 4: Undo8Wide<4>(row, n); return;
            default: break;
        }
    }
#else
    (void)wide;
#endif
    if (bitsPerSample == 8) {
        // fixed strides let the compiler keep the running sums in registers
        switch (samplesPerPixel) {
            case 1: Undo8<1>(row, n); return;
            case 3: Undo8<3>(row, n); return;
            case 4: Undo8<4>(row, n); return;
            default:
                for (std::uint64_t i = s; i < n; ++i) row[i] = static_cast<std::uint8_t>(row[i] + row[i - s]);
                return;
        }
    }
    if (bitsPerSample == 16) {
        for (std::uint64_t i = s; i < n; ++i) {
            const auto v =
                static_cast<std::uint16_t>(Load16(row + 2 * i, bigEndian) + Load16(row + 2 * (i - s), bigEndian));
            Store16(row + 2 * i, v, bigEndian);
        }
        return;
    }
    const auto bytes = static_cast<std::uint32_t>(bitsPerSample / 8);
    for (std::uint64_t i = s; i < n; ++i) SumWide(row, i, i - s, bytes, bigEndian, false);
}

// The floating-point predictor's row: n whole samples of `bytes` bytes, s a
// pixel (n is 0 when it does not apply). The row is taken as the writer
// made it, every sample of every pixel.
struct TFloatRow {
    std::uint64_t n = 0, bytes = 0, s = 0;
};

TFloatRow FloatRow(std::uint64_t rowBytes, std::uint64_t pixels, std::int32_t samples, std::int32_t bits) {
    if (samples <= 0 || bits <= 0 || bits % 8 != 0 || bits > 64) return {};
    const auto bytes = static_cast<std::uint64_t>(bits / 8), s = static_cast<std::uint64_t>(samples);
    return {std::min(pixels, rowBytes / (bytes * s)) * s, bytes, s};
}

}  // namespace

void IETIFFUndoPredictorReference(std::uint8_t* row, std::uint64_t rowBytes, std::uint64_t pixels,
                                  std::int32_t samplesPerPixel, std::int32_t bitsPerSample, bool bigEndian) {
    Undo(row, rowBytes, pixels, samplesPerPixel, bitsPerSample, bigEndian, false);
}

void IETIFFUndoPredictor(std::uint8_t* row, std::uint64_t rowBytes, std::uint64_t pixels,
                         std::int32_t samplesPerPixel, std::int32_t bitsPerSample, bool bigEndian) {
    Undo(row, rowBytes, pixels, samplesPerPixel, bitsPerSample, bigEndian, true);
}

void IETIFFApplyPredictor(std::uint8_t* row, std::uint64_t rowBytes, std::uint64_t pixels,
                          std::int32_t samplesPerPixel, std::int32_t bitsPerSample, bool bigEndian) {
    const std::uint64_t n = SampleCount(rowBytes, pixels, samplesPerPixel, bitsPerSample);
    const auto s = static_cast<std::uint64_t>(samplesPerPixel);
    // right to left, so every difference sees its left neighbour's original
    for (std::uint64_t i = n; i-- > s;) {
        if (bitsPerSample == 8) {
            row[i] = static_cast<std::uint8_t>(row[i] - row[i - s]);
        } else if (bitsPerSample == 16) {
            const auto v =
                static_cast<std::uint16_t>(Load16(row + 2 * i, bigEndian) - Load16(row + 2 * (i - s), bigEndian));
            Store16(row + 2 * i, v, bigEndian);
        } else {
            SumWide(row, i, i - s, static_cast<std::uint32_t>(bitsPerSample / 8), bigEndian, true);
        }
    }
}

void IETIFFUndoFloatPredictor(std::uint8_t* row, std::uint64_t rowBytes, std::uint64_t pixels,
                              std::int32_t samplesPerPixel, std::int32_t bitsPerSample, bool bigEndian,
                              std::vector<std::uint8_t>& scratch) {
    const TFloatRow f = FloatRow(rowBytes, pixels, samplesPerPixel, bitsPerSample);
    if (f.n == 0) return;
    const std::uint64_t n = f.n, bytes = f.bytes, s = f.s, len = n * bytes;
    // The differences run over the bytes of the shuffled row, a pixel apart.
    for (std::uint64_t i = s; i < len; ++i) row[i] = static_cast<std::uint8_t>(row[i] + row[i - s]);
    scratch.assign(row, row + len);
    // Plane k holds byte k of every sample, the most significant first.
    for (std::uint64_t k = 0; k < bytes; ++k) {
        const std::uint8_t* plane = scratch.data() + k * n;
        const std::uint64_t at = bigEndian ? k : bytes - 1 - k;
        for (std::uint64_t i = 0; i < n; ++i) row[i * bytes + at] = plane[i];
    }
}

void IETIFFApplyFloatPredictor(std::uint8_t* row, std::uint64_t rowBytes, std::uint64_t pixels,
                               std::int32_t samplesPerPixel, std::int32_t bitsPerSample, bool bigEndian,
                               std::vector<std::uint8_t>& scratch) {
    const TFloatRow f = FloatRow(rowBytes, pixels, samplesPerPixel, bitsPerSample);
    if (f.n == 0) return;
    const std::uint64_t n = f.n, bytes = f.bytes, s = f.s, len = n * bytes;
    scratch.assign(row, row + len);
    for (std::uint64_t k = 0; k < bytes; ++k) {
        const std::uint64_t at = bigEndian ? k : bytes - 1 - k;
        for (std::uint64_t i = 0; i < n; ++i) row[k * n + i] = scratch[i * bytes + at];
    }
    for (std::uint64_t i = len; i-- > s;) row[i] = static_cast<std::uint8_t>(row[i] - row[i - s]);
}

}  // namespace ie
