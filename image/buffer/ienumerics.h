// The engine's one set of rounding and integer rules. Every image routine
// uses these so that results are the same bytes on every build.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace ie {

// Sizes and offsets of images, rows and files are always 64-bit.
using IESize = std::int64_t;

// Clamps a floating value into the range of integer type T before the
// conversion (converting an out-of-range float is undefined). NaN gives 0.
template <typename T>
constexpr T ieClampToInt(double v) noexcept {
    static_assert(std::is_integral_v<T>);
    if (v != v) return T(0);
    constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
    // max() of 64-bit types is not exactly representable; compare against
    // the first double past the range.
    constexpr double hiExclusive =
        static_cast<double>(std::numeric_limits<T>::max() / 2 + 1) * 2.0;
    if (v <= lo) return std::numeric_limits<T>::min();
    if (v >= hiExclusive) return std::numeric_limits<T>::max();
    return static_cast<T>(v);
}

// Round to the nearest integer, halves to even (banker's rounding, as the
// original platform's Round does). Result clamped to the int64 range.
inline std::int64_t ieRound(double v) noexcept {
    return ieClampToInt<std::int64_t>(std::nearbyint(v));
}
// Round into a 32-bit integer (most pixel code wants int).
inline std::int32_t ieRound32(double v) noexcept {
    return ieClampToInt<std::int32_t>(std::nearbyint(v));
}
// Cut toward zero.
inline std::int64_t ieTrunc(double v) noexcept { return ieClampToInt<std::int64_t>(std::trunc(v)); }
inline std::int32_t ieTrunc32(double v) noexcept { return ieClampToInt<std::int32_t>(std::trunc(v)); }
inline std::int64_t ieFloor(double v) noexcept { return ieClampToInt<std::int64_t>(std::floor(v)); }
inline std::int64_t ieCeil(double v) noexcept { return ieClampToInt<std::int64_t>(std::ceil(v)); }

// Integer division that rounds toward zero and modulo with the sign of the
// dividend: C++ '/' and '%' already behave as the original 'div' and 'mod'.

// Multiply then divide with a 64-bit intermediate, rounding the quotient to
// the nearest integer with halves away from zero. A zero divisor gives -1,
// as the platform routine does; a result outside 32 bits also gives -1.
inline std::int32_t IEMulDiv(std::int32_t number, std::int32_t numerator,
                             std::int32_t denominator) noexcept {
    if (denominator == 0) return -1;
    const std::int64_t p = static_cast<std::int64_t>(number) * numerator;
    std::int64_t den = denominator;
    const bool neg = (p < 0) != (den < 0);
    const std::uint64_t ap = p < 0 ? static_cast<std::uint64_t>(-(p + 1)) + 1 : static_cast<std::uint64_t>(p);
    const std::uint64_t ad = den < 0 ? static_cast<std::uint64_t>(-den) : static_cast<std::uint64_t>(den);
    std::uint64_t q = ap / ad;
    const std::uint64_t r = ap % ad;
    if (r * 2 >= ad) ++q;
    if (q > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()) + (neg ? 1u : 0u))
        return -1;
    return neg ? static_cast<std::int32_t>(-static_cast<std::int64_t>(q)) : static_cast<std::int32_t>(q);
}

// Saturating conversions used by pixel code.
constexpr std::uint8_t ieClampByte(std::int64_t v) noexcept {
    return v < 0 ? 0 : (v > 255 ? 255 : static_cast<std::uint8_t>(v));
}
constexpr std::uint16_t ieClampWord(std::int64_t v) noexcept {
    return v < 0 ? 0 : (v > 65535 ? 65535 : static_cast<std::uint16_t>(v));
}
// Float (0..1 or 0..255 scaled by the caller) to byte: clamp, NaN gives 0.
inline std::uint8_t ieFloatToByte(double v) noexcept {
    if (v != v) return 0;
    return ieClampByte(ieRound(v));
}
inline std::uint16_t ieFloatToWord(double v) noexcept {
    if (v != v) return 0;
    return ieClampWord(ieRound(v));
}

// Checked 64-bit arithmetic for sizes read from files.
inline bool ieMulOverflows(std::int64_t a, std::int64_t b, std::int64_t& out) noexcept {
    return __builtin_mul_overflow(a, b, &out);
}
inline bool ieAddOverflows(std::int64_t a, std::int64_t b, std::int64_t& out) noexcept {
    return __builtin_add_overflow(a, b, &out);
}

// Minimum, maximum, clamping and selection.
constexpr std::int32_t IEMin(std::int32_t a, std::int32_t b) noexcept { return a < b ? a : b; }
constexpr std::int32_t IEMax(std::int32_t a, std::int32_t b) noexcept { return a > b ? a : b; }
constexpr std::int64_t IEMin64(std::int64_t a, std::int64_t b) noexcept { return a < b ? a : b; }
constexpr std::int64_t IEMax64(std::int64_t a, std::int64_t b) noexcept { return a > b ? a : b; }
// b unless a is strictly smaller (larger): with a NaN the second argument wins.
constexpr double IEMinDouble(double a, double b) noexcept { return a < b ? a : b; }
constexpr double IEMaxDouble(double a, double b) noexcept { return a > b ? a : b; }
template <typename T>
constexpr const T* IEMinPointer(const T* p, const T* q) noexcept {
    return std::less<const T*>()(p, q) ? p : q;
}
// The lower bound is tested first, so an inverted range gives min.
constexpr std::int32_t IEClampInt(std::int32_t value, std::int32_t min, std::int32_t max) noexcept {
    return value < min ? min : (value > max ? max : value);
}
constexpr std::uint8_t IEClampByte(std::int64_t value) noexcept { return ieClampByte(value); }
constexpr std::uint16_t IEClampWord(std::int64_t value) noexcept { return ieClampWord(value); }
constexpr std::int32_t IESelectInt(bool flag, std::int32_t a, std::int32_t b) noexcept { return flag ? a : b; }

// Exchanges.
inline void IESwapInt(std::int32_t& a, std::int32_t& b) noexcept { std::swap(a, b); }
inline void IESwapBytes(std::uint8_t& a, std::uint8_t& b) noexcept { std::swap(a, b); }
// Puts a rectangle's top-left corner first.
inline void IEOrderCoords(std::int32_t& x1, std::int32_t& y1, std::int32_t& x2, std::int32_t& y2) noexcept {
    if (x2 < x1) std::swap(x1, x2);
    if (y2 < y1) std::swap(y1, y2);
}

// Base raised to a real exponent.
inline double IEPower(double base, double exponent) noexcept { return std::pow(base, exponent); }

// Approximates value by numerator / denominator, both 32-bit signed, by
// continued fractions until the error is below tolerance. Magnitudes that
// no 32-bit fraction reaches give +-2147483647 / 1; NaN gives 0 / 1.
void IEDoubleToRational(double value, std::int32_t& numerator, std::int32_t& denominator, double tolerance);

// GPS coordinates: degrees, minutes, seconds and a reference letter.
// South ("S") and west ("W") are negative.
double IEGPSToDegrees(double degrees, double minutes, double seconds, std::string_view reference) noexcept;
// refPair is "SN" or "WE": its first letter for a negative value, else its
// second. Minutes and seconds are cut, not rounded.
void IEDegreesToGPS(std::string_view refPair, double value, double& degrees, double& minutes, double& seconds,
                    std::string& reference);

#pragma pack(push, 1)
struct TDPoint {
    double X = 0, Y = 0;
    constexpr bool operator==(const TDPoint&) const = default;
};
// A 16-byte identifier as the platform lays it out.
struct TGUID {
    std::uint32_t D1 = 0;
    std::uint16_t D2 = 0, D3 = 0;
    std::array<std::uint8_t, 8> D4{};
};
#pragma pack(pop)
static_assert(sizeof(TDPoint) == 16 && sizeof(TGUID) == 16);

constexpr TDPoint IEMakeDPoint(double x, double y) noexcept { return TDPoint{x, y}; }
bool IEIsEqualGUID(const TGUID& a, const TGUID& b) noexcept;

}  // namespace ie
