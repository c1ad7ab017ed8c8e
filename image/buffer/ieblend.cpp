/*
 * Combines a source pixel with the destination pixel under it, according to a chosen operation,
 * and writes the result over the destination. Both public entry points go straight to blend, which
 * splits the operations by ordinal: those below ielRed run channel once for blue, green and red,
 * while the rest need the whole pixel or the row number. Results are narrowed to bytes in blend,
 * so the integer formulas may leave the byte range. The name table and the enum share one order,
 * which the two name lookups rely on.
 */
#include "image/buffer/ieblend.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "image/buffer/iecolor.h"
#include "image/buffer/iecolorspace.h"
#include "image/buffer/ienumerics.h"
#include "image/buffer/iesettings.h"

namespace ie {

namespace {

// Indexed by the enum's ordinal, so a new operation needs its name at the same position and a
// higher count. With too few names the tail would be empty strings, which a lookup of an empty
// name would then match.
constexpr std::array<std::string_view, IERenderOperationCount> kNames = {
    "ielNormal",      "ielAdd",          "ielSub",         "ielDiv",           "ielMul",
    "ielOR",          "ielAND",          "ielXOR",         "ielMAX",           "ielMIN",
    "ielAverage",     "ielScreen",       "ielNegation",    "ielExclusion",     "ielOverlay",
    "ielHardLight",   "ielSoftLight",    "ielXFader",      "ielColorEdge",     "ielColorBurn",
    "ielInverseColorDodge", "ielInverseColorBurn", "ielSoftDodge", "ielSoftBurn", "ielReflect",
    "ielGlow",        "ielFreeze",       "ielEat",         "ielSubtractive",   "ielInterpolation",
    "ielStamp",       "ielRed",          "ielGreen",       "ielBlue",          "ielHue",
    "ielSaturation",  "ielColor",        "ielLuminosity",  "ielStereoBW",      "ielStereoColor",
    "ielStereoColorDubois", "ielStereoEven", "ielStereoOdd", "ielLuminosity2",
};

// Built once, before any rendering can ask for it.
const std::array<std::int32_t, 256> kInterpolation = [] {
    std::array<std::int32_t, 256> t{};
    // Climbs from 0 at i = 0 to 128 at i = 255, so two entries sum to at most 256; that is why
    // ielInterpolation caps the sum at 255.
    for (int i = 0; i < 256; ++i) t[static_cast<std::size_t>(i)] = ieRound32(64.0 - 64.0 * std::cos(i * M_PI / 255.0));
    return t;
}();

// One channel of a per-channel operation; s source, d destination.
int channel(TIERenderOperation op, int s, int d) noexcept {
    // Inputs are 0 to 255, but a result may not be: ielStamp spans -256 to 509, and the caller
    // clamps it.
    switch (op) {
        case ielNormal: return s;
        case ielAdd: return std::min(255, d + s);
        case ielSub: return std::abs(d - s);
        // A zero source divides by 1 and leaves d unchanged.
        case ielDiv: return d / std::max(s, 1);
        // The shift divides by 256, not 255, so 255 with 255 gives 254.
        case ielMul: return (d * s) >> 8;
        case ielOR: return d | s;
        case ielAND: return d & s;
        case ielXOR: return d ^ s;
        case ielMAX: return std::max(d, s);
        case ielMIN: return std::min(d, s);
        case ielAverage: return (d + s) >> 1;
        case ielScreen: return static_cast<int>(ieTrunc(255.0 - (255 - d) * (255 - s) / 255.0));
        // Rises until s + d reaches 255, then falls: a sum of 300 gives 255 - 45 = 210.
        case ielNegation: return 255 - std::abs(255 - (s + d));
        case ielExclusion: return s + d - ((s * d) >> 7);
        case ielOverlay: return d < 128 ? (s * d) >> 7 : 255 - (((255 - s) * (255 - d)) >> 7);
        case ielHardLight: return s < 128 ? (s * d) >> 7 : 255 - (((255 - s) * (255 - d)) >> 7);
        case ielSoftLight: {
            const double sn = s / 255.0, dn = d / 255.0;
            const double v = sn < 0.5 ? 2 * dn * sn + dn * dn * (1 - 2 * sn) : std::sqrt(dn) * (2 * sn - 1) + 2 * dn * (1 - sn);
            return static_cast<int>(ieTrunc(v * 255));
        }
        case ielXFader: {
            const int m = (d * s) >> 8, c = ((255 - d) * (255 - s)) >> 8;
            return m + ((d * (255 - c - m)) >> 8);
        }
        // The test for 255 keeps the divisor above zero. With d = 50 and s = 155 the result is
        // 12800 / 100 = 128.
        case ielColorEdge: return s == 255 ? 255 : std::min(255, (d * 256) / (255 - s));
        case ielColorBurn: return s == 0 ? 0 : std::max(0, 255 - ((255 - d) * 256) / s);
        case ielInverseColorDodge: return d == 255 ? 255 : std::min(255, (s * 256) / (255 - d));
        case ielInverseColorBurn: return d == 0 ? 0 : std::max(0, 255 - ((255 - s) * 256) / d);
        case ielSoftDodge:
            if (d + s < 256) return s == 255 ? 255 : std::min(255, (d * 128) / (255 - s));
            // Here d + s is at least 256 and s at most 255, so d is at least 1 and the division
            // needs no test. The same holds for s in ielSoftBurn.
            return std::max(0, 255 - ((255 - s) * 128) / d);
        case ielSoftBurn:
            if (d + s < 256) return d == 255 ? 255 : std::min(255, (s * 128) / (255 - d));
            return std::max(0, 255 - ((255 - d) * 128) / s);
        case ielReflect: return s == 255 ? 255 : std::min(255, (d * d) / (255 - s));
        case ielGlow: return d == 255 ? 255 : std::min(255, (s * s) / (255 - d));
        case ielFreeze: return s == 0 ? 0 : std::max(0, 255 - (255 - d) * (255 - d) / s);
        case ielEat: return d == 0 ? 0 : std::max(0, 255 - (255 - s) * (255 - s) / d);
        case ielSubtractive: return std::max(0, d + s - 256);
        case ielInterpolation:
            return std::min(255, kInterpolation[static_cast<std::size_t>(s)] + kInterpolation[static_cast<std::size_t>(d)]);
        case ielStamp: return d + 2 * s - 256;
        default: return d;
    }
}

std::uint8_t grayLow8(TRGB p) {
    const auto& st = IEGlobalSettings();
    // The weights are percentages, summed in 64 bits before the division by 100.
    const std::int64_t g = (std::int64_t{st.RedToGrayCoef()} * p.r + std::int64_t{st.GreenToGrayCoef()} * p.g +
                            std::int64_t{st.BlueToGrayCoef()} * p.b) /
                           100;
    // Keeps the low eight bits without clamping: a sum of 256 becomes 0, not 255.
    return static_cast<std::uint8_t>(g);
}

std::uint8_t roundClamp(double v) noexcept { return ieClampByte(ieRound(v)); }

void blend(const TRGB& s, TRGB& d, TIERenderOperation op, std::int32_t row) {
    // Depends on the enum order: every per-channel operation must stay before ielRed.
    if (static_cast<int>(op) < static_cast<int>(ielRed)) {
        // TRGB is filled in the order blue, green, red.
        d = TRGB{ieClampByte(channel(op, s.b, d.b)), ieClampByte(channel(op, s.g, d.g)), ieClampByte(channel(op, s.r, d.r))};
        return;
    }
    switch (op) {
        case ielRed: d.r = s.r; break;
        case ielGreen: d.g = s.g; break;
        case ielBlue: d.b = s.b; break;
        case ielHue:
        case ielSaturation:
        case ielColor:
        case ielLuminosity: {
            // Both pixels are converted before d is overwritten; each case then picks which of
            // hue, saturation and lightness come from the source.
            double sh = 0, ss = 0, sl = 0, dh = 0, ds = 0, dl = 0;
            IERGBToHSL(s, sh, ss, sl);
            IERGBToHSL(d, dh, ds, dl);
            if (op == ielHue)
                d = IEHSLToRGB(sh, ds, dl);
            else if (op == ielSaturation)
                d = IEHSLToRGB(dh, ss, dl);
            else if (op == ielColor)
                d = IEHSLToRGB(sh, ss, dl);
            else
                d = IEHSLToRGB(dh, ds, sl);
            break;
        }
        case ielStereoBW: {
            // The destination serves as the left view and the source as the right. Left gray goes
            // to red, right gray to green and blue.
            const std::uint8_t left = grayLow8(d), right = grayLow8(s);
            d = TRGB{right, right, left};
            break;
        }
        case ielStereoColor: d = s; break;
        case ielStereoColorDubois: {
            // Copies come first because every output channel mixes all six inputs. Each row of
            // weights sums to about 1, so two equal grays stay that gray. Single terms can
            // overshoot, as 1.2264 * 255 is about 313, hence the rounding clamp.
            const double dR = d.r, dG = d.g, dB = d.b, sR = s.r, sG = s.g, sB = s.b;
            const double r = 0.4561 * dR + 0.500484 * dG + 0.176381 * dB - 0.0434706 * sR - 0.0879388 * sG - 0.00155529 * sB;
            const double g = -0.0400822 * dR - 0.0378246 * dG - 0.0157589 * dB + 0.378476 * sR + 0.73364 * sG - 0.0184503 * sB;
            const double b = -0.0152161 * dR - 0.0205971 * dG - 0.00546856 * dB - 0.0721527 * sR - 0.112961 * sG + 1.2264 * sB;
            d = TRGB{roundClamp(b), roundClamp(g), roundClamp(r)};
            break;
        }
        case ielStereoEven:
            // Rows 0, 2, 4 and so on take the source; the others keep the destination.
            if ((row & 1) == 0) d = s;
            break;
        case ielStereoOdd:
            if ((row & 1) != 0) d = s;
            break;
        case ielLuminosity2: {
            std::int32_t sy = 0, scb = 0, scr = 0, dy = 0, dcb = 0, dcr = 0;
            IERGBToYCbCr(s, sy, scb, scr);
            IERGBToYCbCr(d, dy, dcb, dcr);
            // Brightness comes from the source and both chroma values from the destination, in
            // YCbCr where ielLuminosity works in HSL.
            d = IEYCbCrToRGB(sy, dcb, dcr);
            break;
        }
        default: break;
    }
}

}  // namespace

std::string_view IERenderOperationName(TIERenderOperation op) noexcept {
    const auto i = static_cast<std::size_t>(op);
    // The enum's byte can hold ordinals beyond the table, so the index is checked first.
    return i < kNames.size() ? kNames[i] : std::string_view{};
}

bool IERenderOperationFromName(std::string_view name, TIERenderOperation& op) noexcept {
    // The match is exact, including case, and the index found is the ordinal. On failure op keeps
    // its old value.
    for (std::size_t i = 0; i < kNames.size(); ++i)
        if (kNames[i] == name) {
            op = static_cast<TIERenderOperation>(i);
            return true;
        }
    return false;
}

void IEBlendPixel(const TRGB* Src, TRGB* Dst, TIERenderOperation Op, std::int32_t Row) { blend(*Src, *Dst, Op, Row); }

void IEBlendPixelCall(const TRGB* Src, TRGB* Dst, TIERenderOperation Op, std::int32_t Row) {
    blend(*Src, *Dst, Op, Row);
}

// Points at 256 entries owned by this code for the whole run; callers must not free them.
const std::int32_t* IEInterpolationTable() noexcept { return kInterpolation.data(); }

}  // namespace ie
