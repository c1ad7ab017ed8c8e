// Conversion of every pixel between two pixel formats, through the row
// cores, the quantiser (to a palette) and the threshold (to 1 bit). The
// image buffer reaches it through the hook IEInstallPixelConversion fills.
#include "image/proc/iepixelconvert.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iecolorspace.h"
#include "image/buffer/iepixelconv.h"
#include "image/buffer/iepixelconversion.h"
#include "image/proc/iecolordepth.h"
#include "image/proc/iequantizer.h"
#include "image/proc/ierowcores.h"

namespace ie {

namespace {
using pixelconv::Load;
using pixelconv::Store;

// The index is 64-bit, so 4 * x cannot overflow 32 bits on a very wide row; loadWord does the same
// for two-byte samples.
float loadFloat(const std::uint8_t* row, std::int64_t x) noexcept { return Load<float>(row + 4 * x); }
std::uint16_t loadWord(const std::uint8_t* row, std::int64_t x) noexcept { return Load<std::uint16_t>(row + 2 * x); }

// Float samples to integer ranges: clamped, NaN gives 0.
std::uint16_t floatToWord(float v) noexcept { return ieClampWord(ieTrunc(static_cast<double>(v) * 65535.0)); }

// 16-bit gray of a colour by the fixed luminance weights of 8-bit sources.
std::uint16_t gray16Of(TRGB c) noexcept {
    // The weights add up to 257000, so white gives 255 * 257000 / 1000 = 65535, the full 16-bit
    // range, and pure red gives 255 * 54484 / 1000 = 13893. The division drops the fraction.
    return static_cast<std::uint16_t>((std::uint64_t{c.r} * 54484 + std::uint64_t{c.g} * 183241 + std::uint64_t{c.b} * 19275) / 1000);
}
float grayFloatOf(TRGB c) noexcept {
    return static_cast<float>((c.r * 0.2126 + c.g * 0.7152 + c.b * 0.0722) / 255.0);
}
// Takes the high byte of each sample without rounding, so 0x80FF and 0x8000 both become 0x80.
TRGB high8(TRGB48 p) noexcept {
    return IEMakeRGB(static_cast<std::uint8_t>(p.r >> 8), static_cast<std::uint8_t>(p.g >> 8), static_cast<std::uint8_t>(p.b >> 8));
}

// Everything one conversion reads once: weights, the source palette and
// the gray stretch of 8-bit and 16-bit sources.
struct Context {
    TIEPixelFormat sf = ienull, df = ienull;
    std::int32_t width = 0;
    TIEGrayWeights weights;
    // A view of the source bitmap's own palette, not a copy, so the source must keep its palette
    // while rows are converted. It stays empty when the source has no palette buffer.
    std::span<const TRGB> palette;
    TIEGrayStretch stretch;
};

// A source row as blue-green-red pixels, the way converting the source to
// ie24RGB would give them.
void rowTo24(const Context& c, const std::uint8_t* s, TRGB* out) {
    // The caller provides room for width pixels in out. Only the two integer gray cases read
    // c.stretch, so a caller that wants the grays unstretched passes a Context with the stretch
    // cleared, as ditherLevels and the ie32RGB case of convertRow do.
    const std::int32_t w = c.width;
    switch (c.sf) {
        case ie1g: IEExpand1BitRowTo24(s, out, w); break;
        case ie8p: IEPaletteRowTo24(s, c.palette, out, w); break;
        case ie8g: IEGray8RowTo24(s, out, w, c.stretch); break;
        case ie16g:
            for (std::int32_t x = 0; x < w; ++x) {
                const std::uint16_t v = loadWord(s, x);
                // An active stretch maps the whole 16-bit value; otherwise the high byte is taken,
                // so 0x1234 gives 0x12.
                const std::uint8_t g = c.stretch.Active() ? c.stretch.Map(v) : static_cast<std::uint8_t>(v >> 8);
                out[x] = TRGB{g, g, g};
            }
            break;
        case ie24RGB: std::memcpy(out, s, static_cast<std::size_t>(w) * 3); break;
        case ieCMYK: IECMYKRowToRGB(reinterpret_cast<const TCMYK*>(s), out, w); break;
        default:
            for (std::int32_t x = 0; x < w; ++x) out[x] = IERowPixelToRGB(s, c.sf, x, c.palette);
            break;
    }
}

// The ordered-dither level (0..63) of every pixel of a source row.
void ditherLevels(const Context& c, const std::uint8_t* s, std::vector<TRGB>& rgb, std::vector<std::uint8_t>& level) {
    const std::int32_t w = c.width;
    switch (c.sf) {
        case ie8g:
            // Dropping low bits brings both gray depths to the same 0..63 scale: 8-bit 200 gives
            // 200 >> 2 = 50, and its 16-bit counterpart 51400 gives 51400 >> 10 = 50.
            for (std::int32_t x = 0; x < w; ++x) level[static_cast<std::size_t>(x)] = s[x] >> 2;
            return;
        case ie16g:
            for (std::int32_t x = 0; x < w; ++x) level[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(loadWord(s, x) >> 10);
            return;
        case ie48RGB:
            // The weighting works on 8-bit colour, so each sample is cut to its high byte first;
            // the low bytes have no effect on the dithering.
            for (std::int32_t x = 0; x < w; ++x)
                level[static_cast<std::size_t>(x)] = c.weights.Gray(high8(Load<TRGB48>(s + 6 * std::int64_t(x)))) >> 2;
            return;
        default: {
            // A float gray uses its whole 0..1 range, like every other source.
            Context plain = c;
            plain.stretch = {};
            rowTo24(plain, s, rgb.data());
            for (std::int32_t x = 0; x < w; ++x) level[static_cast<std::size_t>(x)] = c.weights.Gray(rgb[static_cast<std::size_t>(x)]) >> 2;
        }
    }
}

// A row of any layout as 16-bit red, green and blue.
void rowTo48(const Context& c, const std::uint8_t* s, std::uint8_t* d) {
    // Gray sources of 16 bits and of float type are handled directly, because a detour through
    // 8-bit colour would lose their finer steps. The default case reads 8-bit colour and widens
    // it. No case here uses c.stretch.
    for (std::int32_t x = 0; x < c.width; ++x) {
        TRGB48 v;
        switch (c.sf) {
            case ie1g: {
                const std::uint16_t u = (s[x >> 3] & (0x80u >> (x & 7))) != 0 ? 65535 : 0;
                v = TRGB48{u, u, u};
                break;
            }
            case ie16g: {
                const std::uint16_t u = loadWord(s, x);
                v = TRGB48{u, u, u};
                break;
            }
            case ie32f: {
                const std::uint16_t u = floatToWord(loadFloat(s, x));
                v = TRGB48{u, u, u};
                break;
            }
            case ie8g: v = IERGBToRGB48(TRGB{s[x], s[x], s[x]}); break;
            default: v = IERGBToRGB48(IERowPixelToRGB(s, c.sf, x, c.palette)); break;
        }
        Store(d + 6 * std::int64_t(x), v);
    }
}

// Picks the conversion by destination format. The rgb vector is a scratch row of at least width
// pixels that the caller allocates once for all rows. Destinations ie1g and ie8p have no case
// here; IEConvertBitmapPixels sends them to toOneBit and toPalette instead.
void convertRow(const Context& c, const std::uint8_t* s, std::uint8_t* d, std::vector<TRGB>& rgb) {
    const std::int32_t w = c.width;
    // Returns a pointer into the shared scratch row, so its pixels hold only until the next row is
    // converted.
    const auto via24 = [&]() -> const TRGB* {
        rowTo24(c, s, rgb.data());
        return rgb.data();
    };
    // Pixels are packed from the highest bit down: x = 10 reads byte 10 >> 3 = 1 with mask 0x80 >>
    // 2 = 0x20.
    const auto bit = [s](std::int64_t x) { return (s[x >> 3] & (0x80u >> (x & 7))) != 0; };
    switch (c.df) {
        case ie8g:
            for (std::int32_t x = 0; x < w; ++x) {
                std::uint8_t v;
                switch (c.sf) {
                    case ie1g: v = bit(x) ? 255 : 0; break;
                    case ie16g: v = static_cast<std::uint8_t>(loadWord(s, x) >> 8); break;
                    case ie32f: v = IEFloatGrayToByte(loadFloat(s, x)); break;
                    case ie48RGB: v = c.weights.Gray(high8(Load<TRGB48>(s + 6 * std::int64_t(x)))); break;
                    default: v = c.weights.Gray(IERowPixelToRGB(s, c.sf, x, c.palette)); break;
                }
                d[x] = v;
            }
            return;
        case ie16g:
            for (std::int32_t x = 0; x < w; ++x) {
                std::uint16_t v;
                switch (c.sf) {
                    case ie1g: v = bit(x) ? 65535 : 0; break;
                    // Multiplying by 257 repeats the byte in both halves of the word, so 0x80
                    // becomes 0x8080 and 255 reaches exactly 65535.
                    case ie8g: v = static_cast<std::uint16_t>(s[x] * 257); break;
                    case ie32f: v = floatToWord(loadFloat(s, x)); break;
                    case ie48RGB: {
                        const auto p = Load<TRGB48>(s + 6 * std::int64_t(x));
                        // These are the weights of gray16Of divided by 257. They add up to 1000,
                        // so a pixel with three equal samples keeps its value: 40000 in each gives
                        // 40000.
                        v = static_cast<std::uint16_t>((std::uint64_t{p.r} * 212 + std::uint64_t{p.g} * 713 + std::uint64_t{p.b} * 75) / 1000);
                        break;
                    }
                    default: v = gray16Of(IERowPixelToRGB(s, c.sf, x, c.palette)); break;
                }
                Store(d + 2 * std::int64_t(x), v);
            }
            return;
        case ie32f:
            for (std::int32_t x = 0; x < w; ++x) {
                float v;
                switch (c.sf) {
                    case ie1g: v = bit(x) ? 1.0f : 0.0f; break;
                    case ie8g: v = static_cast<float>(s[x] / 255.0); break;
                    case ie16g: v = static_cast<float>(loadWord(s, x) / 65535.0); break;
                    case ie48RGB: {
                        const auto p = Load<TRGB48>(s + 6 * std::int64_t(x));
                        v = static_cast<float>((p.r * 0.2126 / 256 + p.g * 0.7152 / 256 + p.b * 0.0722 / 256) / 255.0);
                        break;
                    }
                    default: v = grayFloatOf(IERowPixelToRGB(s, c.sf, x, c.palette)); break;
                }
                Store(d + 4 * std::int64_t(x), v);
            }
            return;
        case ie48RGB: rowTo48(c, s, d); return;
        case ie32RGB: {
            // No gray stretch on the way to 32 bits.
            Context plain = c;
            plain.stretch = {};
            rowTo24(plain, s, rgb.data());
            for (std::int32_t x = 0; x < w; ++x) {
                const TRGB p = rgb[static_cast<std::size_t>(x)];
                Store(d + 4 * std::int64_t(x), TRGBA{p.b, p.g, p.r, 255});
            }
            return;
        }
        // Writes straight into the destination row, so the scratch row is not used on this path.
        case ie24RGB: rowTo24(c, s, reinterpret_cast<TRGB*>(d)); return;
        case ieCMYK: IERGBRowToCMYK(via24(), reinterpret_cast<TCMYK*>(d), w); return;
        case ieCIELab: {
            const TRGB* p = via24();
            for (std::int32_t x = 0; x < w; ++x) Store(d + 3 * std::int64_t(x), IERGBToCIELab(p[x]));
            return;
        }
        default: return;
    }
}

// Rows of Source through fn(sourceRow, destRow, y); the source row stays
// mapped while the destination row is written.
template <typename Fn>
void forEachRow(TIEBitmap& Source, TIEBitmap& Dest, Fn fn) {
    TIEAccessGuard gs(Source, {iedRead});
    TIEAccessGuard gd(Dest, {iedWrite});
    // The destination's height sets the loop, so the source must have at least as many rows.
    for (std::int32_t y = 0; y < Dest.Height(); ++y) {
        const std::uint8_t* s = Source.GetRow(y);
        std::uint8_t* d = Dest.GetScanLine(y);
        // A row that is missing on either side is skipped without an error, and the destination
        // keeps what it held there. The loop then goes on with the next row.
        if (s != nullptr && d != nullptr) fn(s, d, y);
        Source.FreeRow(y);
    }
}

void toPalette(TIEBitmap& Source, TIEBitmap& Dest, const Context& c) {
    TRGB* pal = Dest.PaletteBuffer();
    const std::int32_t palLen = Dest.PaletteLength();
    // Without a palette in the destination there is nothing for indexes to refer to, so no row is
    // written.
    if (pal == nullptr) return;
    const auto setPal = [&](int i, TRGB v) {
        // Entries past the end of the destination palette are dropped, which keeps the fixed loop
        // over 256 grays below from writing outside it.
        if (i < palLen) pal[i] = v;
    };
    switch (c.sf) {
        case ie1g:
            setPal(0, TRGB{0, 0, 0});
            setPal(1, TRGB{255, 255, 255});
            forEachRow(Source, Dest, [&](const std::uint8_t* s, std::uint8_t* d, std::int32_t) {
                for (std::int32_t x = 0; x < c.width; ++x) d[x] = (s[x >> 3] & (0x80u >> (x & 7))) ? 1 : 0;
            });
            return;
        case ie8g:
        case ie16g:
        case ie32f:
            // Entry i is the gray i, so an index and its gray value are the same number. That is
            // why ie8g rows can be copied as they are and the other grays only need reducing to a
            // byte.
            for (int i = 0; i < 256; ++i) setPal(i, TRGB{std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)});
            forEachRow(Source, Dest, [&](const std::uint8_t* s, std::uint8_t* d, std::int32_t) {
                if (c.sf == ie8g) {
                    std::memcpy(d, s, static_cast<std::size_t>(c.width));
                    return;
                }
                for (std::int32_t x = 0; x < c.width; ++x)
                    d[x] = c.sf == ie16g ? static_cast<std::uint8_t>(loadWord(s, x) >> 8) : IEFloatGrayToByte(loadFloat(s, x));
            });
            return;
        default: break;
    }
    // Colour sources: a palette for the 24-bit image from the quantiser. A
    // source in another colour format is quantised through a 24-bit copy.
    std::unique_ptr<TIEBitmap> copy24;
    // Points either at the source itself or at the copy. The copy is owned by copy24, which has to
    // live until the last pass below has read its rows.
    TIEBitmap* rgb = &Source;
    if (c.sf != ie24RGB) {
        copy24 = std::make_unique<TIEBitmap>(Source.Width(), Source.Height(), ie24RGB);
        forEachRow(Source, *copy24, [&](const std::uint8_t* s, std::uint8_t* d, std::int32_t) {
            rowTo24(c, s, reinterpret_cast<TRGB*>(d));
        });
        rgb = copy24.get();
    }
    std::vector<TRGB> map(static_cast<std::size_t>(TIEQuantizer::MaxColors));
    // Keeps the colour count between 1 and what both the palette and a byte index can hold: with
    // 256 entries, a PaletteUsed of 0 gives 1 and one of 300 gives 256.
    const std::int32_t ncol = std::clamp(Dest.PaletteUsed(), 1, std::min(palLen, 256));
    TIEQuantizer q(*rgb, map, ncol);
    // The same colour table that the quantiser worked with goes into the destination, so the
    // indexes it returns in the next pass match the palette entries. The copy stops at the shorter
    // of the two tables.
    std::copy_n(map.begin(), std::min<std::size_t>(static_cast<std::size_t>(palLen), map.size()), pal);
    forEachRow(*rgb, Dest, [&](const std::uint8_t* s, std::uint8_t* d, std::int32_t) {
        const auto* p = reinterpret_cast<const TRGB*>(s);
        for (std::int32_t x = 0; x < c.width; ++x) d[x] = static_cast<std::uint8_t>(q.GetRGBIndex(p[x]));
    });
}

void toOneBit(TIEBitmap& Source, TIEBitmap& Dest, const Context& c) {
    if (Dest.DefaultDitherMethod() != ieOrdered) {
        // The automatic threshold; error diffusion has no 1-bit path of its
        // own here, so it thresholds too rather than leave the image unset.
        IEConvertTo1BitThreshold(Source, Dest, -1, nullptr);
        return;
    }
    std::vector<TRGB> rgb(static_cast<std::size_t>(c.width));
    std::vector<std::uint8_t> level(static_cast<std::size_t>(c.width));
    forEachRow(Source, Dest, [&](const std::uint8_t* s, std::uint8_t* d, std::int32_t y) {
        ditherLevels(c, s, rgb, level);
        // The matrix repeats every eight pixels both ways and is indexed by column first: the
        // pixel at x = 13, y = 9 is compared with entry [5][1].
        const auto ym = static_cast<std::size_t>(y & 7);
        for (std::int32_t x = 0; x < c.width; ++x) {
            const auto mask = static_cast<std::uint8_t>(0x80u >> (x & 7));
            // The comparison is strict, so a level equal to the matrix entry gives a 0 bit, which
            // is black. Both branches write the bit, so the result does not depend on what the row
            // held before.
            if (level[static_cast<std::size_t>(x)] > IEOrderedDitherMatrix[static_cast<std::size_t>(x & 7)][ym])
                d[x >> 3] |= mask;
            else
                d[x >> 3] &= static_cast<std::uint8_t>(~mask);
        }
    });
}

}  // namespace

// Converts every pixel of Source into Dest (same size, other format).
void IEConvertBitmapPixels(TIEBitmap& Source, TIEBitmap& Dest) {
    Context c;
    c.sf = Source.PixelFormat();
    c.df = Dest.PixelFormat();
    c.width = Dest.Width();
    c.weights = TIEGrayWeights::Current();
    if (Source.PaletteBuffer() != nullptr)
        c.palette = std::span<const TRGB>(Source.PaletteBuffer(), static_cast<std::size_t>(Source.PaletteLength()));
    c.stretch = TIEGrayStretch{Source.BlackValue(), Source.WhiteValue()};
    bool stretchedByDest = false;
    // A range set on the destination takes the place of the source's, but only for integer gray
    // going to 24 bits, where rowTo24 applies it. Equal black and white values count as no range.
    if (c.df == ie24RGB && (c.sf == ie8g || c.sf == ie16g) && Dest.WhiteValue() != Dest.BlackValue()) {
        c.stretch = TIEGrayStretch{Dest.BlackValue(), Dest.WhiteValue()};
        stretchedByDest = true;
    }
    // These two formats need more than a row-by-row change: one sets bits by threshold or dither
    // matrix, the other has to fill a palette before it can write indexes.
    if (c.df == ie1g) {
        toOneBit(Source, Dest, c);
    } else if (c.df == ie8p) {
        toPalette(Source, Dest, c);
    } else {
        std::vector<TRGB> rgb(static_cast<std::size_t>(c.width));
        forEachRow(Source, Dest, [&](const std::uint8_t* s, std::uint8_t* d, std::int32_t) { convertRow(c, s, d, rgb); });
    }
    if (stretchedByDest) {
        // The range is now part of the pixel values. Setting both ends to 0 makes them equal, so
        // the test above would not find a range on this bitmap again.
        Dest.SetBlackValue(0);
        Dest.SetWhiteValue(0);
    }
}

void IEInstallPixelConversion() { IESetPixelConversion(&IEConvertBitmapPixels); }

}  // namespace ie
