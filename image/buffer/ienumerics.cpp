#include "image/buffer/ienumerics.h"

#include <cstring>

namespace ie {

void IEDoubleToRational(double value, std::int32_t& numerator, std::int32_t& denominator, double tolerance) {
    constexpr double kMax = 2147483647.0;
    if (std::isnan(value)) {
        numerator = 0;
        denominator = 1;
        return;
    }
    const std::int32_t sign = value < 0 ? -1 : 1;
    const double v = std::fabs(value);
    // Whole numbers (also every magnitude past 2^52, and infinity) and values
    // past the largest numerator have no better 32-bit fraction than n / 1.
    if (v == std::trunc(v) || v >= kMax) {
        numerator = sign * static_cast<std::int32_t>(std::min(v, kMax));
        denominator = 1;
        return;
    }
    if (v < 1e-19) {
        numerator = sign;
        denominator = 999999999;
        return;
    }
    // Continued fractions; every convergent's denominator grows at least as
    // fast as the Fibonacci numbers, so the loop ends within ~46 steps.
    double n = std::trunc(v), d = 1;
    double dPrev = 0, dCur = 1, x = v;
    for (;;) {
        x = 1 / (x - std::trunc(x));
        const double dNext = dCur * std::trunc(x) + dPrev;
        dPrev = dCur;
        dCur = dNext;
        const double m = std::trunc(v * dCur + 0.5);
        if (m > kMax || dCur > kMax) break;
        n = m;
        d = dCur;
        if (std::fabs(v - n / d) < tolerance || x == std::trunc(x)) break;
    }
    numerator = sign * static_cast<std::int32_t>(n);
    denominator = static_cast<std::int32_t>(d);
}

double IEGPSToDegrees(double degrees, double minutes, double seconds, std::string_view reference) noexcept {
    const double r = degrees + minutes / 60 + seconds / 3600;
    return reference == "W" || reference == "S" ? -r : r;
}

void IEDegreesToGPS(std::string_view refPair, double value, double& degrees, double& minutes, double& seconds,
                    std::string& reference) {
    const std::size_t which = value < 0 ? 0 : 1;
    reference = which < refPair.size() ? std::string(1, refPair[which]) : std::string();
    const double a = std::fabs(value);
    degrees = std::trunc(a);
    const double m = (a - degrees) * 60;
    minutes = std::trunc(m);
    seconds = (m - minutes) * 60;
}

bool IEIsEqualGUID(const TGUID& a, const TGUID& b) noexcept { return std::memcmp(&a, &b, sizeof(TGUID)) == 0; }

}  // namespace ie
