/*
 * Converts pixel rows between depths and picks black-and-white split levels from gray histograms.
 * The row functions work straight on the caller's buffers and check no sizes, so source and
 * destination must both hold width pixels. The expanders write 24-bit pixels, and the dither goes
 * the other way, from 24-bit pixels to packed bits. Both threshold searches try each level t from
 * 1 to 255 as a split between the levels below t and those from t up, updating running sums as
 * they go. The only state kept between calls is the 1-bit expansion table.
 */
#include "image/proc/ierowcores.h"

#include <cmath>
#include <cstring>

#include "image/buffer/iecolor.h"
#include "image/buffer/ienumerics.h"

namespace ie {

// Built on the first call and shared afterwards; initialisation of a local static is thread-safe.
// Byte 0xA0, for example, gives white at pixels 0 and 2 and black elsewhere.
const TIE1BitTo24Table& IE1BitTo24Table() noexcept {
    static const TIE1BitTo24Table table = [] {
        TIE1BitTo24Table t{};
        for (unsigned v = 0; v < 256; ++v)
            for (unsigned k = 0; k < 8; ++k) {
                const std::uint8_t c = (v & (0x80u >> k)) ? 255 : 0;
                t[v][k * 3] = t[v][k * 3 + 1] = t[v][k * 3 + 2] = c;
            }
        return t;
    }();
    return table;
}

void IEExpand1BitRowTo24(const std::uint8_t* source, TRGB* dest, std::int32_t width) noexcept {
    // A negative width would leave a negative rest, which becomes a huge size in the last copy.
    if (width <= 0) return;
    const auto& table = IE1BitTo24Table();
    auto* out = reinterpret_cast<std::uint8_t*>(dest);
    // A width of 13 gives one whole byte (24 bytes out) and 5 pixels (15 bytes out), so nothing is
    // written past width.
    const std::int32_t whole = width / 8, rest = width % 8;
    for (std::int32_t i = 0; i < whole; ++i, out += 24) std::memcpy(out, table[source[i]].data(), 24);
    if (rest != 0) std::memcpy(out, table[source[whole]].data(), static_cast<std::size_t>(rest) * 3);
}

void IEPaletteRowTo24(const std::uint8_t* source, std::span<const TRGB> palette, TRGB* dest,
                      std::int32_t width) noexcept {
    for (std::int32_t x = 0; x < width; ++x) dest[x] = source[x] < palette.size() ? palette[source[x]] : TRGB{};
}

// Call only when Active(), since equal ends would divide by zero. With black 100 and white 200, v
// = 150 gives 0.5 * 255, truncated to 127.
std::uint8_t TIEGrayStretch::Map(std::int64_t v) const noexcept {
    const std::int64_t lo = ieTrunc(black), hi = ieTrunc(white);
    if (v < lo) v = lo;
    if (v > hi) v = hi;
    // Fractional ends can overshoot: black 0.5 and white 10 take v = 10 to 268 before the clamp.
    return ieClampByte(ieTrunc(static_cast<double>(v - lo) / (white - black) * 255.0));
}

void IEGray8RowTo24(const std::uint8_t* source, TRGB* dest, std::int32_t width, TIEGrayStretch stretch) noexcept {
    if (stretch.Active()) {
        // 256 possible inputs: map each once.
        std::array<std::uint8_t, 256> lut{};
        for (int v = 0; v < 256; ++v) lut[static_cast<std::size_t>(v)] = stretch.Map(v);
        for (std::int32_t x = 0; x < width; ++x) {
            const std::uint8_t v = lut[source[x]];
            dest[x] = TRGB{v, v, v};
        }
        return;
    }
    for (std::int32_t x = 0; x < width; ++x) dest[x] = TRGB{source[x], source[x], source[x]};
}

void IEGray16RowTo24(const std::uint16_t* source, TRGB* dest, std::int32_t width, TIEGrayStretch stretch) noexcept {
    for (std::int32_t x = 0; x < width; ++x) {
        std::uint16_t w;
        std::memcpy(&w, source + x, 2);
        const std::uint8_t v = stretch.Active() ? stretch.Map(w) : static_cast<std::uint8_t>(w >> 8);
        dest[x] = TRGB{v, v, v};
    }
}

void IEOrderedDitherRow24(const TRGB* source, std::uint8_t* dest, std::int32_t width, std::int32_t y,
                          const TIEGrayWeights& weights) noexcept {
    // The remainder keeps the sign of y in C++, so a negative row is wrapped: -3 becomes 5.
    const std::int32_t ym = ((y % 8) + 8) % 8;
    for (std::int32_t x = 0; x < width; ++x) {
        const TRGB c = source[x];
        // A gray of at most 255 gives at most 63 after the shift, so near-white pixels rank above
        // every other level.
        const std::int32_t level = (c.r > 250 && c.g > 250 && c.b > 250) ? 64 : weights.Gray(c) >> 2;
        const std::uint8_t mask = static_cast<std::uint8_t>(0x80u >> (x & 7));
        if (level > IEOrderedDitherMatrix[static_cast<std::size_t>(x & 7)][static_cast<std::size_t>(ym)])
            dest[x >> 3] |= mask;
        else
            dest[x >> 3] &= static_cast<std::uint8_t>(~mask);
    }
}

std::int32_t IEMaxEntropyThreshold(const std::array<std::uint64_t, 256>& histogram) noexcept {
    std::uint64_t n = 0;
    for (auto h : histogram) n += h;
    if (n == 0) return -2;
    std::array<double, 256> p{};
    double e = 0;
    for (std::size_t i = 0; i < 256; ++i) {
        p[i] = static_cast<double>(histogram[i]) / static_cast<double>(n);
        if (p[i] > 0) e -= p[i] * std::log(p[i]);
    }
    std::int32_t threshold = -2;
    double best = 0;
    // Counts decide whether P is 0 or 1, so that rounding in a running sum
    // cannot let the last level through with 1 - P near 0.
    std::uint64_t below = 0;
    double hb = 0;
    for (std::int32_t t = 1; t <= 255; ++t) {
        const auto prev = static_cast<std::size_t>(t - 1);
        below += histogram[prev];
        if (p[prev] > 0) hb -= p[prev] * std::log(p[prev]);
        if (below == 0 || below == n) continue;
        const double P = static_cast<double>(below) / static_cast<double>(n);
        // The sum of the entropies of the two classes, each normalised by its own share P or 1 -
        // P. Two equally frequent levels give log(0.25) + 2 * log(2) = 0, which does not beat
        // best, so -2 stays.
        const double score = std::log(P - P * P) + hb / P + (e - hb) / (1 - P);
        if (score > best) {
            best = score;
            threshold = t;
        }
    }
    return threshold;
}

std::int32_t IEOtsuThreshold(const std::array<std::uint64_t, 256>& histogram) noexcept {
    std::uint64_t n = 0, sum = 0;
    for (std::size_t i = 0; i < 256; ++i) {
        n += histogram[i];
        sum += i * histogram[i];
    }
    // The class sizes and sums are whole numbers: the scores of a run of
    // empty levels are computed from the same numbers, hence equal, and the
    // split is put in the middle of the gap between two tones.
    std::uint64_t below = 0, belowSum = 0;
    double best = -1;
    std::int32_t first = -1, last = -1;
    for (std::int32_t t = 1; t <= 255; ++t) {
        const auto prev = static_cast<std::uint64_t>(t - 1);
        below += histogram[prev];
        belowSum += prev * histogram[prev];
        if (below == 0 || below == n) continue;
        const auto c0 = static_cast<double>(below), c1 = static_cast<double>(n - below);
        const double m0 = static_cast<double>(belowSum) / c0, m1 = static_cast<double>(sum - belowSum) / c1;
        const double score = c0 * c1 * (m1 - m0) * (m1 - m0);
        if (score > best) {
            best = score;
            first = last = t;
        } else if (score == best && last == t - 1) {
            last = t;
        }
    }
    // One tone (or none): dark pages go black, light ones white.
    if (first < 0) return 128;
    // Ten pixels at 50 and ten at 200 score the same for t = 51 to 200, so the result is (51 + 200
    // + 1) / 2 = 126.
    return (first + last + 1) / 2;
}

}  // namespace ie
