/*
 * Converts between platform colour values, byte records and HSL, and searches palettes for the
 * nearest entry. Platform values pass through resolve first, which replaces a system colour by its
 * entry in the fixed table; table entries have a zero top byte, so one lookup is enough. The only
 * data the functions share is that constant table.
 */
#include "image/buffer/iecolor.h"

#include <algorithm>
#include <array>

#include "image/buffer/ienumerics.h"

namespace ie {

namespace {

// The classic system colours of the default desktop theme, by index.
constexpr std::array<TColor, 31> kSystemColors = {
    IEMakeColor(200, 200, 200),  // scroll bar
    IEMakeColor(0, 0, 0),        // desktop
    IEMakeColor(153, 180, 209),  // active caption
    IEMakeColor(191, 205, 219),  // inactive caption
    IEMakeColor(240, 240, 240),  // menu
    IEMakeColor(255, 255, 255),  // window
    IEMakeColor(100, 100, 100),  // window frame
    IEMakeColor(0, 0, 0),        // menu text
    IEMakeColor(0, 0, 0),        // window text
    IEMakeColor(0, 0, 0),        // caption text
    IEMakeColor(180, 180, 180),  // active border
    IEMakeColor(244, 247, 252),  // inactive border
    IEMakeColor(171, 171, 171),  // application workspace
    IEMakeColor(0, 120, 215),    // highlight
    IEMakeColor(255, 255, 255),  // highlight text
    IEMakeColor(240, 240, 240),  // button face
    IEMakeColor(160, 160, 160),  // button shadow
    IEMakeColor(109, 109, 109),  // gray text
    IEMakeColor(0, 0, 0),        // button text
    IEMakeColor(0, 0, 0),        // inactive caption text
    IEMakeColor(255, 255, 255),  // button highlight
    IEMakeColor(105, 105, 105),  // 3-D dark shadow
    IEMakeColor(227, 227, 227),  // 3-D light
    IEMakeColor(0, 0, 0),        // tooltip text
    IEMakeColor(255, 255, 225),  // tooltip background
    IEMakeColor(0, 0, 0),        // (unused index)
    IEMakeColor(0, 102, 204),    // hot-tracked item
    IEMakeColor(185, 209, 234),  // active caption gradient
    IEMakeColor(215, 228, 242),  // inactive caption gradient
    IEMakeColor(0, 120, 215),    // menu highlight
    IEMakeColor(240, 240, 240),  // menu bar
};

// Only a top byte of 0xFF selects the table: clWindow has index 5 and becomes white, while clNone,
// with 0x1F on top, passes unchanged.
TColor resolve(TColor c) noexcept {
    const auto u = static_cast<std::uint32_t>(c);
    return (u >> 24) == 0xFF ? IESystemColor(static_cast<int>(u & 0xFF)) : c;
}

// One channel of the HSL conversion: it rises from m1 to m2 over the first sixth of the circle,
// stays at m2 up to one half, falls back until two thirds and is m1 from there. With m1 0, m2 1
// and h 1/12 the result is 0.5. Callers shift h by a third either way, so a single wrap brings it
// back into range.
double hue(double m1, double m2, double h) noexcept {
    if (h < 0)
        h += 1;
    else if (h > 1)
        h -= 1;
    if (6 * h < 1) return m1 + (m2 - m1) * 6 * h;
    if (2 * h < 1) return m2;
    if (3 * h < 2) return m1 + (m2 - m1) * (2.0 / 3.0 - h) * 6;
    return m1;
}

}  // namespace

TColor IESystemColor(int index) noexcept {
    return index >= 0 && index < static_cast<int>(kSystemColors.size()) ? kSystemColors[index] : clBlack;
}

TRGB IEColorToRGB(TColor c) noexcept {
    const auto u = static_cast<std::uint32_t>(resolve(c));
    return IEMakeRGB(u & 0xFF, (u >> 8) & 0xFF, (u >> 16) & 0xFF);
}

TColor IEColorToBGR(TColor c) noexcept {
    const auto u = static_cast<std::uint32_t>(resolve(c));
    // Green and the top byte stay in place while the lowest and third bytes change places:
    // 0x0000FF becomes 0xFF0000.
    return static_cast<TColor>((u & 0xFF00FF00u) | ((u & 0xFF) << 16) | ((u >> 16) & 0xFF));
}

int IENearestPaletteIndex(TRGB c, std::span<const TRGB> palette, int count) noexcept {
    const int n = std::clamp<std::int64_t>(count, 0, static_cast<std::int64_t>(palette.size()));
    int best = 0;
    // One more than the largest possible distance, 195,075, so the first entry examined is taken
    // whatever its colour.
    int bestDistance = 3 * 255 * 255 + 1;
    for (int i = 0; i < n; ++i) {
        const int dr = c.r - palette[i].r, dg = c.g - palette[i].g, db = c.b - palette[i].b;
        const int d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

void IERGBToHSL(TRGB c, double& h, double& s, double& l) noexcept {
    const double r = c.r / 255.0, g = c.g / 255.0, b = c.b / 255.0;
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    l = (mx + mn) / 2;
    // A gray has no hue. Leaving here also keeps the divisions below from a zero delta.
    if (mx == mn) {
        h = 0;
        s = 0;
        return;
    }
    const double delta = mx - mn;
    s = l < 0.5 ? delta / (mx + mn) : delta / (2 - mx - mn);
    // The largest channel picks the sector, counted in sixths of the circle, and red wins a tie.
    if (r == mx)
        h = (g - b) / delta;
    else if (g == mx)
        h = (b - r) / delta + 2;
    else
        h = (r - g) / delta + 4;
    h /= 6;
    // Reds with more blue than green come out negative: (255, 0, 128) gives about -0.084, which
    // wraps to 0.916.
    if (h < 0) h += 1;
}

TRGB IEHSLToRGB(double h, double s, double l) noexcept {
    if (h < 0)
        h += 1;
    else if (h > 1)
        h -= 1;
    s = std::clamp(s, 0.0, 1.0);
    l = std::clamp(l, 0.0, 1.0);
    double r = l, g = l, b = l;
    if (s != 0) {
        // m2 and m1 are the highest and lowest channel values. Pure red, with h 0, s 1 and l 0.5,
        // gives m2 1 and m1 0, and the three calls return 1, 0 and 0.
        const double m2 = l <= 0.5 ? l * (1 + s) : l + s - l * s;
        const double m1 = 2 * l - m2;
        r = hue(m1, m2, h + 1.0 / 3.0);
        g = hue(m1, m2, h);
        b = hue(m1, m2, h - 1.0 / 3.0);
    }
    return IEMakeRGB(ieFloatToByte(r * 255), ieFloatToByte(g * 255), ieFloatToByte(b * 255));
}

}  // namespace ie
