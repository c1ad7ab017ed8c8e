// The kernel table of the filtered resampler and the contributor lists built
// from it.
#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "image/buffer/ieexception.h"
#include "image/buffer/ienumerics.h"
#include "image/proc/ieresample.h"

namespace ie {

namespace {

constexpr double kPi = 3.141592653589793;

double FilterTriangle(double x) {
    const double t = std::fabs(x);
    return t < 1.0 ? 1.0 - t : 0.0;
}

double FilterHermite(double x) {
    const double t = std::fabs(x);
    return t < 1.0 ? (2.0 * t - 3.0) * t * t + 1.0 : 0.0;
}

double FilterBell(double x) {
    const double t = std::fabs(x);
    if (t < 0.5) return 0.75 - t * t;
    if (t < 1.5) {
        const double u = t - 1.5;
        return 0.5 * (u * u);
    }
    return 0.0;
}

double FilterBSpline(double x) {
    const double t = std::fabs(x);
    if (t < 1.0) return 0.5 * t * t * t - t * t + 2.0 / 3.0;
    if (t < 2.0) {
        const double u = 2.0 - t;
        return u * u * u * (1.0 / 6.0);
    }
    return 0.0;
}

double FilterLanczos3(double x) {
    const double t = std::fabs(x);
    return t < 3.0 ? IESinc(t) * IESinc(t / 3.0) : 0.0;
}

double FilterMitchell(double x) {
    const double t = std::fabs(x);
    const double t2 = t * t;
    if (t < 1.0) return (7.0 * t * t2 - 12.0 * t2 + 16.0 / 3.0) / 6.0;
    if (t < 2.0) return (-(7.0 / 3.0) * t * t2 + 12.0 * t2 - 20.0 * t + 32.0 / 3.0) / 6.0;
    return 0.0;
}

double FilterBox(double x) { return (x > -0.5 && x <= 0.5) ? 1.0 : 0.0; }

double FilterLinear(double x) {
    if (x >= -1.0 && x < 0.0) return 1.0 + x;
    if (x >= 0.0 && x < 1.0) return 1.0 - x;
    return 0.0;
}

// Indexed by ordinal - 1 of rfTriangle..rfLinear.
constexpr TIEFilterEntry kTable[] = {
    {FilterTriangle, 1.0}, {FilterHermite, 1.0}, {FilterBell, 1.5},  {FilterBSpline, 2.0},
    {FilterLanczos3, 3.0}, {FilterMitchell, 2.0}, {FilterBox, 1.0}, {FilterLinear, 1.0},
};

// Most entries a box average takes: spread over a wider span, every k-th
// pixel stands for its neighbours, so that sums of 16-bit samples stay
// within 32 bits.
constexpr std::int64_t kMaxBoxEntries = 8192;

// Source index j reflected at the edges and held inside 0..n - 1.
std::int32_t Reflect(std::int64_t j, std::int32_t n) {
    if (j < 0) j = -j;
    if (j >= n) j = 2 * std::int64_t(n) - 1 - j;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(j, 0, n - 1));
}

}  // namespace

double IESinc(double x) noexcept {
    if (x == 0.0) return 1.0;
    const double px = kPi * x;
    return std::sin(px) / px;
}

const TIEFilterEntry* IEResampleFilterEntry(TResampleFilter Filter) noexcept {
    const auto o = static_cast<int>(Filter);
    if (o < static_cast<int>(rfTriangle) || o > static_cast<int>(rfLinear)) return nullptr;
    return &kTable[o - 1];
}

double IEResampleScale(std::int32_t src, std::int32_t dst) noexcept {
    if (src == 1 || dst == 1) return static_cast<double>(dst) / static_cast<double>(src);
    return static_cast<double>(dst - 1) / static_cast<double>(src - 1);
}

TIEContributors IEBuildContributors(std::int32_t n, std::int32_t m, double s, const TIEFilterEntry& f) {
    TIEContributors c;
    const bool shrink = s < 1.0;
    const double width = shrink ? f.Support / s : f.Support;
    const double fscale = shrink ? 1.0 / s : 1.0;
    // Every source index is reached at most a few times per window; a window
    // wider than the source cannot add entries that are not reflections.
    const double perList = 2.0 * width + 3.0;
    if (!(perList * m < static_cast<double>(std::numeric_limits<std::int32_t>::max())))
        throw EIEException("Resampling window too large");
    try {
        c.Start.reserve(static_cast<std::size_t>(m) + 1);
        c.WeightSum.reserve(static_cast<std::size_t>(m));
        const auto guess = static_cast<std::size_t>(ieTrunc(perList * m));
        c.Pixel.reserve(guess);
        c.Weight.reserve(guess);
        for (std::int32_t i = 0; i < m; ++i) {
            c.Start.push_back(static_cast<std::int32_t>(c.Pixel.size()));
            const double center = static_cast<double>(i) / s;
            const std::int64_t left = ieFloor(center - width);
            const std::int64_t right = ieCeil(center + width);
            std::int32_t sum = 0;
            for (std::int64_t j = left; j <= right; ++j) {
                const double d = center - static_cast<double>(j);
                const std::int32_t w =
                    shrink ? ieRound32(f.Filter(d / fscale) * 256.0 / fscale) : ieRound32(f.Filter(d) * 256.0);
                if (w == 0) continue;
                c.Pixel.push_back(Reflect(j, n));
                c.Weight.push_back(w);
                sum += w;
            }
            if (sum <= 0) {
                // Shrunk so far that the rounded weights vanish (or the
                // negative lobes win): the pixel becomes the plain average of
                // the source pixels it covers instead of black.
                const auto first = static_cast<std::size_t>(c.Start.back());
                c.Pixel.resize(first);
                c.Weight.resize(first);
                const double half = std::max(0.5, fscale / 2.0);
                const std::int64_t lo = ieFloor(center - half) + 1, hi = std::max(lo, ieFloor(center + half));
                const std::int64_t step = (hi - lo) / kMaxBoxEntries + 1;
                sum = 0;
                for (std::int64_t j = lo; j <= hi; j += step) {
                    c.Pixel.push_back(Reflect(j, n));
                    c.Weight.push_back(1);
                    ++sum;
                }
            }
            c.WeightSum.push_back(sum);
        }
        c.Start.push_back(static_cast<std::int32_t>(c.Pixel.size()));
    } catch (const std::bad_alloc&) {
        throw EIEException("Not enough memory for resampling");
    }
    return c;
}

}  // namespace ie
