/*
 * Converts rows between sample values and differences from the same sample of the pixel to the
 * left, for 8-bit and 16-bit samples. Both directions first ask SampleCount how many samples to
 * touch, and leave the row alone for other depths. They work in place with wrapping arithmetic, so
 * undoing an applied row restores it exactly. Undo runs left to right because each sum needs the
 * finished left neighbour, and Apply runs the other way.
 */
#include "image/tiff/codec/iepredictor.h"

#include <algorithm>

namespace ie {

namespace {

// Samples of the row that the predictor covers, 0 when it does not apply.
std::uint64_t SampleCount(std::uint64_t rowBytes, std::uint64_t pixels, std::int32_t samples,
                          std::int32_t bits) {
    if (samples <= 0 || (bits != 8 && bits != 16)) return 0;
    // Limits the work to whole pixels that fit: 10 bytes of 3 samples at 8 bits hold 3 pixels, so
    // 9 samples are covered and the last byte stays as it is.
    const std::uint64_t fit = rowBytes / (static_cast<std::uint64_t>(bits / 8) * samples);
    return std::min(pixels, fit) * static_cast<std::uint64_t>(samples);
}

// Assembles the value byte by byte, so neither the host's byte order nor an odd address matters.
inline std::uint16_t Load16(const std::uint8_t* p, bool big) {
    return big ? static_cast<std::uint16_t>(p[0] << 8 | p[1])
               : static_cast<std::uint16_t>(p[1] << 8 | p[0]);
}

inline void Store16(std::uint8_t* p, std::uint16_t v, bool big) {
    p[big ? 1 : 0] = static_cast<std::uint8_t>(v);
    p[big ? 0 : 1] = static_cast<std::uint8_t>(v >> 8);
}

// The running sums stay in registers instead of being read back from the
// bytes just stored.
template <int kSamples>
void Undo8(std::uint8_t* row, std::uint64_t n) {
    std::uint8_t sum[kSamples];
    for (int k = 0; k < kSamples; ++k) sum[k] = row[k];
    for (std::uint64_t i = kSamples; i + kSamples <= n; i += kSamples) {
        for (int k = 0; k < kSamples; ++k) {
            // The cast wraps modulo 256: stored 10, 5, 251 unfolds to 10, 15, 10, as 15 + 251 is
            // 266.
            sum[k] = static_cast<std::uint8_t>(sum[k] + row[i + k]);
            row[i + k] = sum[k];
        }
    }
}

}  // namespace

void IETIFFUndoPredictor(std::uint8_t* row, std::uint64_t rowBytes, std::uint64_t pixels,
                         std::int32_t samplesPerPixel, std::int32_t bitsPerSample, bool bigEndian) {
    const std::uint64_t n = SampleCount(rowBytes, pixels, samplesPerPixel, bitsPerSample);
    const auto s = static_cast<std::uint64_t>(samplesPerPixel);
    // The first pixel has no left neighbour and is stored as is. A count of 0 from SampleCount
    // also leaves here.
    if (n <= s) return;
    if (bitsPerSample == 8) {
        // fixed strides let the compiler keep the running sums in registers
        switch (samplesPerPixel) {
            case 1: Undo8<1>(row, n); return;
            case 3: Undo8<3>(row, n); return;
            case 4: Undo8<4>(row, n); return;
            default:
                for (std::uint64_t i = s; i < n; ++i)
                    row[i] = static_cast<std::uint8_t>(row[i] + row[i - s]);
                return;
        }
    }
    for (std::uint64_t i = s; i < n; ++i) {
        const auto v = static_cast<std::uint16_t>(Load16(row + 2 * i, bigEndian) +
                                                  Load16(row + 2 * (i - s), bigEndian));
        Store16(row + 2 * i, v, bigEndian);
    }
}

void IETIFFApplyPredictor(std::uint8_t* row, std::uint64_t rowBytes, std::uint64_t pixels,
                          std::int32_t samplesPerPixel, std::int32_t bitsPerSample, bool bigEndian) {
    const std::uint64_t n = SampleCount(rowBytes, pixels, samplesPerPixel, bitsPerSample);
    const auto s = static_cast<std::uint64_t>(samplesPerPixel);
    // right to left, so every difference sees its left neighbour's original
    for (std::uint64_t i = n; i-- > s;) {
        if (bitsPerSample == 8) {
            row[i] = static_cast<std::uint8_t>(row[i] - row[i - s]);
        } else {
            const auto v = static_cast<std::uint16_t>(Load16(row + 2 * i, bigEndian) -
                                                      Load16(row + 2 * (i - s), bigEndian));
            Store16(row + 2 * i, v, bigEndian);
        }
    }
}

}  // namespace ie
