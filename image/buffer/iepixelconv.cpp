/*
 * Converts single pixels between RGB records and CMYK, CIELab and gray. CMYK and Gray use integer
 * arithmetic, while the Lab pair goes through linear light and XYZ in doubles. No state is kept,
 * and results are cut or rounded to bytes, so a round trip may shift a channel slightly.
 */
#include "image/buffer/iepixelconv.h"

#include <algorithm>
#include <cmath>

#include "image/buffer/iebufferdeps.h"
#include "image/buffer/ienumerics.h"

namespace ie::pixelconv {

TRGB CMYKToRGB(TCMYK c) noexcept {
    // TRGB starts with blue, so the yellow product comes first.
    return TRGB{std::uint8_t(c.k * c.y / 255), std::uint8_t(c.k * c.m / 255), std::uint8_t(c.k * c.c / 255)};
}

TCMYK RGBToCMYK(TRGB c) noexcept {
    const int k = std::max({c.r, c.g, c.b});
    // Black would divide by zero below; it gets no colour ink and full black. Otherwise r 200, g
    // 100, b 50 gives k 200 and c 255, m 127, y 63.
    if (k == 0) return TCMYK{255, 255, 255, 0};
    return TCMYK{std::uint8_t(c.r * 255 / k), std::uint8_t(c.g * 255 / k), std::uint8_t(c.b * 255 / k),
                 std::uint8_t(k)};
}

namespace {
double linear(double v) { return v > 0.04045 ? std::pow((v + 0.055) / 1.055, 2.4) : v / 12.92; }
double labF(double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; }
double labInv(double f) {
    const double f3 = f * f * f;
    // The cube is what gets compared, so the limit is the same as in labF; 0.13793103448 is
    // 16/116.
    return f3 > 0.008856 ? f3 : (f - 0.13793103448) / 7.787;
}
double compand(double v) { return v > 0.0031308 ? 1.055 * std::pow(v, 0.41666666667) - 0.055 : 12.92 * v; }
}  // namespace

TCIELab RGBToCIELab(TRGB c) noexcept {
    const double R = linear(c.r / 255.0), G = linear(c.g / 255.0), B = linear(c.b / 255.0);
    const double Y = 0.212671 * R + 0.71516 * G + 0.072169 * B;
    const double X = (0.412453 * R + 0.35758 * G + 0.180423 * B) / 0.95047;
    const double Z = (0.019334 * R + 0.119193 * G + 0.950227 * B) / 1.088883;
    const double fx = labF(X), fy = labF(Y), fz = labF(Z);
    const double L = Y > 0.008856 ? 116 * fy - 16 : 903.3 * Y;
    return TCIELab{std::uint8_t(ieTrunc32(L * 2.55)), static_cast<std::int8_t>(ieTrunc32((fx - fy) * 500)),
                   static_cast<std::int8_t>(ieTrunc32((fy - fz) * 200))};
}

TRGB CIELabToRGB(TCIELab c) noexcept {
    const double fy = (c.l * 0.39215686275 + 16) / 116;
    const double fx = c.a / 500.0 + fy, fz = fy - c.b / 200.0;
    const double X = labInv(fx) * 0.95047, Y = labInv(fy), Z = labInv(fz) * 1.08883;
    const double R = 3.2406 * X - 1.5372 * Y - 0.4986 * Z;
    const double G = -0.9689 * X + 1.8758 * Y + 0.0415 * Z;
    const double B = 0.0557 * X - 0.204 * Y + 1.057 * Z;
    // Lab can name colours outside RGB: compand keeps negatives on its linear branch, away from
    // pow, and the clamp brings them to 0.
    return TRGB{ieClampByte(ieRound(compand(B) * 255)), ieClampByte(ieRound(compand(G) * 255)),
                ieClampByte(ieRound(compand(R) * 255))};
}

std::uint8_t Gray(TRGB c) noexcept {
    const auto w = bufferdeps::GrayCoefs();
    // Weights are hundredths: if they add up to 100, white gives 255 * 100 / 100 = 255.
    return static_cast<std::uint8_t>((unsigned(w[0]) * c.r + unsigned(w[1]) * c.g + unsigned(w[2]) * c.b) / 100);
}

}  // namespace ie::pixelconv
