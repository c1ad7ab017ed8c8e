/*
 * Converts a bitmap to another pixel format on a working copy, so Dest is touched only by the
 * closing SwitchTo. IEInstallWICFormatConverter registers a plain function that builds a converter
 * for the call, passes on its options and runs Convert. Formats without a palette go straight
 * through the bitmap's own SetPixelFormat. For ie8p and ie1g the copy becomes 24-bit, a palette is
 * chosen, and the pixels are mapped to palette indices, dithered if asked. An ie1g result is then
 * packed from those indices, which is why its palette must be black first and white second.
 */
#include "image/formats/wic/iewicconvert.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <span>
#include <unordered_map>

#include "image/buffer/iebitmap.h"
#include "image/buffer/ieexception.h"
#include "image/formats/bridges/iecodecservices.h"
#include "image/proc/ieformatconverter.h"
#include "image/proc/iequantizer.h"

namespace ie {

namespace {

constexpr std::uint32_t kCustom = 0, kMedianCut = 1, kFixedBW = 2, kHalftoneFirst = 3, kHalftoneLast = 9,
                        kGray4 = 10, kGray16 = 11, kGray256 = 12;
// Compared by value in MapToPalette; other non-zero dither types share the one ordered matrix, so
// 1 to 7 give the same result.
constexpr std::uint32_t kErrorDiffusion = 8;

// The 8 x 8 ordered-dither thresholds, 0..63.
constexpr std::array<std::uint8_t, 64> kBayer = {
    0,  32, 8,  40, 2,  34, 10, 42, 48, 16, 56, 24, 50, 18, 58, 26, 12, 44, 4,  36, 14, 46, 6,  38, 60, 28, 52, 20,
    62, 30, 54, 22, 3,  35, 11, 43, 1,  33, 9,  41, 51, 19, 59, 27, 49, 17, 57, 25, 15, 47, 7,  39, 13, 45, 5,  37,
    63, 31, 55, 23, 61, 29, 53, 21};

void Unsupported() { throw EIEException("Unsupported pixel format"); }

bool Describable(TIEPixelFormat f) {
    switch (f) {
        case ie1g: case ie8p: case ie8g: case ie16g: case ie24RGB: case ieCMYK: case ie48RGB: return true;
        default: return false;
    }
}

// Evenly spread levels per channel, the component's halftone palettes.
std::vector<TRGB> Cube(int r, int g, int b) {
    std::vector<TRGB> out;
    // Red varies slowest and blue fastest. Four levels give 0, 85, 170 and 255; the max keeps a
    // channel with one level from dividing by zero.
    for (int i = 0; i < r; ++i)
        for (int j = 0; j < g; ++j)
            for (int k = 0; k < b; ++k)
                out.push_back({static_cast<std::uint8_t>(k * 255 / std::max(1, b - 1)),
                               static_cast<std::uint8_t>(j * 255 / std::max(1, g - 1)),
                               static_cast<std::uint8_t>(i * 255 / std::max(1, r - 1))});
    return out;
}

std::vector<TRGB> Grays(int n) {
    std::vector<TRGB> out;
    for (int i = 0; i < n; ++i) {
        // Needs n of at least 2, since n - 1 divides. Two grays give black at index 0 and white at
        // index 1.
        const auto v = static_cast<std::uint8_t>(i * 255 / (n - 1));
        out.push_back({v, v, v});
    }
    return out;
}

// An empty custom palette and an unknown type both leave the switch and get colours from the
// quantizer instead. A custom palette is cut at 256 entries because an index is one byte.
std::vector<TRGB> FixedPalette(std::uint32_t type, TIEBitmap& rgb, const std::vector<TRGB>& custom) {
    switch (type) {
        case kCustom:
            if (!custom.empty()) return std::vector<TRGB>(custom.begin(), custom.begin() + std::min<std::size_t>(custom.size(), 256));
            break;
        case kFixedBW: return Grays(2);
        case kGray4: return Grays(4);
        case kGray16: return Grays(16);
        case kGray256: return Grays(256);
        case kMedianCut: break;  // the image's own colours, below
        default:
            if (type >= kHalftoneFirst && type <= kHalftoneLast) {
                static constexpr int levels[7][3] = {{2, 2, 2}, {3, 3, 3}, {4, 4, 4}, {5, 5, 5},
                                                     {6, 6, 6}, {6, 7, 6}, {8, 8, 4}};
                // Type 8 picks row 5, 6 x 7 x 6 levels or 252 colours; the largest row, 8 x 8 x 4,
                // just fills 256.
                const int* l = levels[type - kHalftoneFirst];
                return Cube(l[0], l[1], l[2]);
            }
            break;
    }
    std::vector<TRGB> map(256);
    TIEQuantizer q(rgb, std::span<TRGB>(map), 256);
    // Keeps at least one entry, because MapToPalette looks up palette[idx] even when the quantizer
    // found no colour.
    map.resize(static_cast<std::size_t>(std::max(1, q.FoundColors())));
    return map;
}

// Keeps a reference to the palette and remembers its answers, so the palette must outlive it and
// stay unchanged meanwhile.
class TNearest {
public:
    explicit TNearest(const std::vector<TRGB>& palette) : fPalette(palette) {}
    std::uint8_t operator()(int r, int g, int b) {
        // Dithering can push a channel outside 0..255; without the clamp the three values would
        // overlap in the packed cache key.
        r = std::clamp(r, 0, 255);
        g = std::clamp(g, 0, 255);
        b = std::clamp(b, 0, 255);
        const std::uint32_t key = (static_cast<std::uint32_t>(r) << 16) | (static_cast<std::uint32_t>(g) << 8) |
                                  static_cast<std::uint32_t>(b);
        if (auto it = fCache.find(key); it != fCache.end()) return it->second;
        std::uint8_t best = 0;
        long bestD = -1;
        for (std::size_t i = 0; i < fPalette.size(); ++i) {
            const long dr = r - fPalette[i].r, dg = g - fPalette[i].g, db = b - fPalette[i].b;
            const long d = dr * dr + dg * dg + db * db;
            // A negative bestD means nothing was compared yet. The strict comparison gives a tie
            // to the lower index.
            if (bestD < 0 || d < bestD) {
                bestD = d;
                best = static_cast<std::uint8_t>(i);
            }
        }
        fCache.emplace(key, best);
        return best;
    }

private:
    const std::vector<TRGB>& fPalette;
    std::unordered_map<std::uint32_t, std::uint8_t> fCache;
};

// Palette indices of an ie24RGB image: the nearest entry, with an ordered
// offset or with the error carried to the neighbours.
void MapToPalette(TIEBitmap& rgb, TIEBitmap& out, const std::vector<TRGB>& palette, std::uint32_t dither) {
    const std::int32_t w = rgb.Width(), h = rgb.Height();
    TNearest nearest(palette);
    // Approximates the step between levels of one channel from the cube root of the palette size:
    // 256 colours give 256 / 6 = 42, 2 colours give 256, and a single colour gets no offset.
    const int spread = palette.size() > 1 ? 256 / static_cast<int>(std::cbrt(static_cast<double>(palette.size())) + 0.5) : 0;
    // Two rows of error sums used in turn. Pixel x sits in cell x + 1, and the spare cell at each
    // end takes the error pushed past the row's edges.
    std::vector<int> err(static_cast<std::size_t>(w + 2) * 3 * 2, 0);
    for (std::int32_t y = 0; y < h; ++y) {
        const std::uint8_t* in = rgb.GetScanLine(y);
        std::uint8_t* o = out.GetScanLine(y);
        int* cur = &err[static_cast<std::size_t>(y & 1) * static_cast<std::size_t>(w + 2) * 3];
        int* next = &err[static_cast<std::size_t>((y + 1) & 1) * static_cast<std::size_t>(w + 2) * 3];
        // This half still holds the sums of the row just finished before this one, so it must be
        // emptied before new errors are added.
        std::fill(next, next + static_cast<std::ptrdiff_t>(w + 2) * 3, 0);
        for (std::int32_t x = 0; x < w; ++x) {
            int c[3] = {in[3 * x + 2], in[3 * x + 1], in[3 * x]};
            if (dither == kErrorDiffusion) {
                for (int k = 0; k < 3; ++k) c[k] += cur[3 * (x + 1) + k] / 16;
            } else if (dither != 0) {
                // With a spread of 42, thresholds 0 and 63 shift the channel by -21 and +20.
                const int t = (kBayer[static_cast<std::size_t>((y & 7) * 8 + (x & 7))] - 32) * spread / 64;
                for (int& v : c) v += t;
            }
            const std::uint8_t idx = nearest(c[0], c[1], c[2]);
            o[x] = idx;
            if (dither == kErrorDiffusion) {
                const TRGB p = palette[idx];
                // The error is measured from the clamped value, so an overshoot beyond black or
                // white is not carried on.
                const int e[3] = {std::clamp(c[0], 0, 255) - p.r, std::clamp(c[1], 0, 255) - p.g,
                                  std::clamp(c[2], 0, 255) - p.b};
                for (int k = 0; k < 3; ++k) {
                    // The weights 7, 3, 5 and 1 go right, below left, below and below right. The
                    // sums stay in sixteenths and are divided only when a pixel uses them.
                    cur[3 * (x + 2) + k] += e[k] * 7;
                    next[3 * x + k] += e[k] * 3;
                    next[3 * (x + 1) + k] += e[k] * 5;
                    next[3 * (x + 2) + k] += e[k];
                }
            }
        }
    }
}

}  // namespace

bool TIEWICFormatConverter::IsAvailable() const { return IEWICAvailable(); }

bool TIEWICFormatConverter::Convert(TIEBitmap& Source, TIEBitmap& Dest, TIEPixelFormat DestPixelFormat,
                                    bool CheckParametersOnly) {
    // Comes first, so an unsupported target throws even when only the parameters are checked or
    // the component is unavailable.
    if (!Describable(DestPixelFormat)) Unsupported();
    if (!IsAvailable() || !Describable(Source.PixelFormat())) return false;
    if (CheckParametersOnly) return true;
    TIEBitmap work;
    work.AssignEx(&Source, false);
    work.RemoveAlphaChannel(false);
    if (DestPixelFormat != ie1g && DestPixelFormat != ie8p) {
        work.SetPixelFormat(DestPixelFormat);
        work.SwitchTo(&Dest);
        return true;
    }
    work.SetPixelFormat(ie24RGB);
    const std::vector<TRGB> palette =
        DestPixelFormat == ie1g ? Grays(2) : FixedPalette(fPaletteType, work, fPalette);
    TIEBitmap indices(work.Width(), work.Height(), ie8p);
    MapToPalette(work, indices, palette, fDitherType);
    if (DestPixelFormat == ie8p) {
        for (std::size_t i = 0; i < palette.size(); ++i) indices.SetPalette(static_cast<std::int32_t>(i), palette[i]);
        indices.SetPaletteUsed(static_cast<std::int32_t>(palette.size()));
        indices.SwitchTo(&Dest);
        return true;
    }
    TIEBitmap bits(work.Width(), work.Height(), ie1g);
    for (std::int32_t y = 0; y < bits.Height(); ++y) {
        const std::uint8_t* in = indices.GetScanLine(y);
        for (std::int32_t x = 0; x < bits.Width(); ++x) bits.SetPixels_ie1g(x, y, in[x] != 0);
    }
    bits.SwitchTo(&Dest);
    return true;
}

namespace {

bool ConvertThroughComponent(TIEBitmap& Source, TIEBitmap& Dest, TIEPixelFormat DestPixelFormat,
                             const TIEFormatConversion& Options) {
    TIEWICFormatConverter converter;
    converter.SetPaletteType(Options.PaletteType);
    converter.SetDitherType(Options.DitherType);
    if (Options.Palette != nullptr) converter.SetPalette(*Options.Palette);
    return converter.Convert(Source, Dest, DestPixelFormat, Options.CheckParametersOnly);
}

}  // namespace

void IEInstallWICFormatConverter() noexcept { IESetFormatConverter(&ConvertThroughComponent); }

}  // namespace ie
