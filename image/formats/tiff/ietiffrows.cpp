// Decoded rows into image rows, by the page's layout and the image's pixel
// format.
#include <algorithm>
#include <cstring>

#include "image/buffer/iesettings.h"
#include "image/io/ietifftags.h"
#include "image/formats/tiff/ietiffblock.h"

namespace ie {

namespace {

enum TCase : int {
    kNone = 0,
    kRGB8,           // RGB or palette-as-RGB, 3 or 4 samples of 8 bits
    kRGBExtra8,      // RGB with more than 4 samples, extra samples by their meaning
    kRGB16,          // 3 samples of 16 bits
    kRGBA16,         // 4 samples of 16 bits, the fourth skipped
    kRGB15,          // one 16-bit sample holding 5-5-5 colour
    kPalette1,       // 1-bit palette
    kPalette,        // palette indexes of up to 8 bits
    kGray8,          // gray of 8 bits, or of 2, 4 and 7 bits widened
    kGrayExtra8,     // gray with further samples (the second is alpha)
    kGray16,         // gray of 16 bits
    kGray12,         // gray of 12 bits, two pixels in 3 bytes
    kFloat32,        // black-is-zero 32-bit floats
    kBilevel,        // 1-bit gray
    kCMYK8,          // 4 samples of 8 bits
    kCMYKExtra8,     // more than 4 samples of 8 bits, the fifth may be alpha
    kCMYK16,         // 4 samples of 16 bits
    kCIELab8,        // CIE L*a*b* of 8 bits
    kYCbCr21,        // YCbCr with horizontal subsampling 2
};

std::uint16_t Word(const std::uint8_t* p, bool bigEndian) noexcept {
    return bigEndian ? static_cast<std::uint16_t>(p[0] << 8 | p[1]) : static_cast<std::uint16_t>(p[1] << 8 | p[0]);
}

int ChooseCase(const TTIFFReaderContext& c, std::int32_t spp, TIEPixelFormat f) {
    const auto ph = c.PhotometricInterpretation;
    const auto bps = c.BitsPerSample;
    const bool gray = ph == 0 || ph == 1;
    // Samples are taken as unsigned integers except in the two layouts that
    // read them otherwise; signed, floating-point and complex samples
    // anywhere else would come out as noise, so no layout takes them.
    const auto sf = c.SampleFormat;
    if (sf == IETIFFSAMPLEFORMAT_INT && gray && bps == 16) return kGray16;
    if (sf == IETIFFSAMPLEFORMAT_IEEEFP)
        return ph == 1 && bps == 32 && spp == 1 && f == ie32f ? kFloat32 : kNone;
    if (sf != IETIFFSAMPLEFORMAT_UINT && sf != IETIFFSAMPLEFORMAT_VOID) return kNone;
    if ((ph == 2 || ph == 3) && (spp == 3 || spp == 4) && bps == 8) return kRGB8;
    if (ph == 2 && spp > 4 && c.ExtraSamplesCount > 0 && bps == 8) return kRGBExtra8;
    if (ph == 2 && spp == 3 && bps == 16) return kRGB16;
    if (ph == 2 && spp == 4 && bps == 16) return kRGBA16;
    if (ph == 2 && spp == 1 && bps == 16) return kRGB15;
    if (ph == 3 && bps == 1 && spp == 1) return kPalette1;
    if (ph == 3 && bps >= 1 && bps <= 8) return kPalette;
    if (gray && spp == 1 && (bps == 8 || bps == 4 || bps == 2 || bps == 7)) return kGray8;
    if (gray && spp >= 2 && bps == 8) return kGrayExtra8;
    if (gray && bps == 16) return kGray16;
    if (gray && spp == 1 && bps == 12) return kGray12;
    if (gray && spp == 1 && bps == 1) return kBilevel;
    if (ph == 5 && spp == 4 && bps == 8) return kCMYK8;
    if (ph == 5 && spp > 4 && bps == 8) return kCMYKExtra8;
    if (ph == 5 && spp == 4 && bps == 16) return kCMYK16;
    if (ph == 8 && spp == 3 && bps == 8) return kCIELab8;
    if (ph == 6 && spp == 3 && bps == 8 && c.YCbCrSubSampling[0] == 2 && c.YCbCrSubSampling[1] == 1) return kYCbCr21;
    return kNone;
}

// The image format each case writes; a row is stored only into an image of
// that format (the page reader allocates it so).
bool FormatFits(const TTIFFReaderContext& c, int kase, TIEPixelFormat f) {
    switch (kase) {
        case kRGB16: return f == ie48RGB || f == ie24RGB;
        case kPalette: return f == ie8p || f == ie24RGB;
        case kGray8: return f == ie8g || f == ie24RGB;
        case kGray16: return f == ie16g || f == ie24RGB;
        // White-is-zero 12-bit rows have no colour conversion.
        case kGray12: return f == ie16g || (f == ie24RGB && c.PhotometricInterpretation == 1);
        case kFloat32: return f == ie32f;
        case kBilevel: return f == ie1g;
        case kCMYK8:
        case kCMYKExtra8:
        case kCMYK16: return f == ieCMYK || f == ie24RGB;
        case kNone: return true;
        default: return f == ie24RGB;
    }
}

void PutRGB(std::uint8_t* d, std::uint8_t r, std::uint8_t g, std::uint8_t b) noexcept {
    d[0] = b;
    d[1] = g;
    d[2] = r;
}

void PutGray(std::uint8_t* d, std::uint8_t v) noexcept { d[0] = d[1] = d[2] = v; }

// Bytes stored as they are, or with every bit turned round: one copy, or
// eight bytes a step, instead of a step per byte (which the fuzzing build's
// instrumentation keeps from being vectorised).
void CopyInverted(std::uint8_t* d, const std::uint8_t* s, std::size_t n, std::uint8_t inv) noexcept {
    if (n == 0) return;
    if (inv == 0) {
        std::memcpy(d, s, n);
        return;
    }
    const std::uint64_t wide = 0x0101010101010101ull * inv;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, s + i, 8);
        w ^= wide;
        std::memcpy(d + i, &w, 8);
    }
    for (; i < n; ++i) d[i] = static_cast<std::uint8_t>(s[i] ^ inv);
}

}  // namespace

bool IETIFFConvertsLayout(const TTIFFReaderContext& ctx, std::int32_t samplesPerPixel, TIEPixelFormat format) {
    const int kase = ChooseCase(ctx, samplesPerPixel, format);
    return kase != kNone && FormatFits(ctx, kase, format);
}

// One function per sample layout and image format, picked once per block
// by the converter: rows are then stored without asking the layout again.
struct TTIFFRowFuncs {
    using V = TTIFFRowConverter;
    using A = TTIFFRowArgs;

    // The alpha row for the pixels being stored, or none when the page has
    // no alpha channel or the pixels lie outside it.
    static std::uint8_t* Alpha(V& v, const A& a) { return v.fAlpha ? v.AlphaRow(a.y, a.x) : nullptr; }

    static void RGB8(V& v, const A& a) { v.ConvertColor(a.s, static_cast<int>(iecmsRGB), a.d, a.count); }
    // Four samples: the fourth is alpha when the page says so, else skipped.
    template <bool WithAlpha>
    static void RGBX8(V& v, const A& a) {
        std::uint8_t* alpha = WithAlpha ? Alpha(v, a) : nullptr;
        for (std::size_t i = 0; i < a.n; ++i) {
            PutRGB(a.d + 3 * i, a.s[4 * i], a.s[4 * i + 1], a.s[4 * i + 2]);
            if (alpha) alpha[i] = a.s[4 * i + 3];
        }
    }
    static void RGBExtra8(V& v, const A& a) {
        const TTIFFReaderContext& c = v.c;
        const auto S = static_cast<std::size_t>(v.fSpp);
        std::uint8_t* alpha = Alpha(v, a);
        const bool withAlpha = alpha != nullptr;
        const auto extras = std::min<std::size_t>(static_cast<std::size_t>(c.ExtraSamplesCount), S - 3);
        for (std::size_t i = 0; i < a.n; ++i) {
            const std::uint8_t* p = a.s + S * i;
            std::int64_t rgb[3] = {p[0], p[1], p[2]};
            for (std::size_t k = 0; k < extras && withAlpha; ++k) {
                const std::uint8_t val = p[3 + k];
                if (c.ExtraSamplesVal[k] == 1) {
                    alpha[i] = val;
                    const double scale = std::max(val / 255.0, 1.0 / 255.0);
                    for (auto& ch : rgb) ch = ieTrunc(static_cast<double>(ch) / scale);
                } else if (c.ExtraSamplesVal[k] == 2) {
                    alpha[i] = val;
                }
            }
            PutRGB(a.d + 3 * i, ieClampByte(rgb[0]), ieClampByte(rgb[1]), ieClampByte(rgb[2]));
        }
    }
    // 16-bit RGB of Stride bytes a pixel (6, or 8 with a skipped fourth sample).
    template <std::size_t Stride>
    static void RGB16To48(V& v, const A& a) {
        auto* o = reinterpret_cast<std::uint16_t*>(a.d);
        for (std::size_t i = 0; i < a.n; ++i)
            for (std::size_t k = 0; k < 3; ++k) {
                const std::uint16_t w = Word(a.s + Stride * i + 2 * k, v.fBigEndian);
                std::memcpy(o + 3 * i + k, &w, 2);
            }
    }
    template <std::size_t Stride>
    static void RGB16ToRGB(V& v, const A& a) {
        const std::uint8_t* src = a.s;
        if constexpr (Stride != 6) {
            v.fScratch.resize(6 * a.n);
            for (std::size_t i = 0; i < a.n; ++i) std::memcpy(&v.fScratch[6 * i], a.s + Stride * i, 6);
            src = v.fScratch.data();
        }
        v.ConvertColor(src, static_cast<int>(v.fBigEndian ? iecmsRGB48_SE : iecmsRGB48), a.d, a.count);
    }
    static void RGB15(V&, const A& a) {
        for (std::size_t i = 0; i < a.n; ++i) {
            const std::uint32_t w = Word(a.s + 2 * i, false);
            PutRGB(a.d + 3 * i, static_cast<std::uint8_t>((w >> 10) * 8), static_cast<std::uint8_t>(((w >> 5) & 31) * 8),
                   static_cast<std::uint8_t>((w & 31) * 8));
        }
    }
    static void Palette1(V& v, const A& a) {
        for (std::size_t i = 0; i < a.n; ++i) {
            const bool set = (a.s[i >> 3] & (0x80 >> (i & 7))) != 0;
            std::memcpy(a.d + 3 * i, &v.c.MapEntry(set ? 1 : 0), 3);
        }
    }
    // An 8-bit index and a second sample that is alpha as stored (0
    // transparent), as every other layout reads an extra alpha sample.
    static void PaletteAlpha8(V& v, const A& a) {
        std::uint8_t* alpha = Alpha(v, a);
        for (std::size_t i = 0; i < a.n; ++i) {
            std::memcpy(a.d + 3 * i, &v.c.MapEntry(a.s[2 * i]), 3);
            if (alpha) alpha[i] = a.s[2 * i + 1];
        }
    }
    // The first sample of each pixel is the index; depths below 8 bits
    // other than 4 are widened to one index a pixel.
    static std::size_t IndexStride(const V& v) {
        const auto bps = v.c.BitsPerSample;
        return (bps == 8 || bps == 4) ? static_cast<std::size_t>(v.fSpp) : 1;
    }
    static void PaletteIndex(V& v, const A& a) {
        const std::size_t stride = IndexStride(v);
        if (stride == 1) return CopyInverted(a.d, a.s, a.n, 0);
        for (std::size_t i = 0; i < a.n; ++i) a.d[i] = a.s[stride * i];
    }
    static void PaletteRGB(V& v, const A& a) {
        const std::size_t stride = IndexStride(v);
        for (std::size_t i = 0; i < a.n; ++i) std::memcpy(a.d + 3 * i, &v.c.MapEntry(a.s[stride * i]), 3);
    }
    // White-is-zero values are turned round for gray images too, so that an
    // image shows what the page shows.
    static std::uint8_t GrayFlip(const V& v) { return v.c.PhotometricInterpretation == 0 ? 255 : 0; }
    static void Gray8To8(V& v, const A& a) {
        CopyInverted(a.d, a.s, a.n, GrayFlip(v));
    }
    static void Gray8ToRGB(V& v, const A& a) {
        const std::uint8_t flip = GrayFlip(v);
        for (std::size_t i = 0; i < a.n; ++i) PutGray(a.d + 3 * i, static_cast<std::uint8_t>(a.s[i] ^ flip));
    }
    // Gray and further samples: the second is alpha.
    static void GrayAlpha(V& v, const A& a) {
        const auto S = static_cast<std::size_t>(v.fSpp);
        if (std::uint8_t* alpha = Alpha(v, a))
            for (std::size_t i = 0; i < a.n; ++i) alpha[i] = a.s[S * i + 1];
    }
    static void GrayExtra8Black(V& v, const A& a) {
        const auto S = static_cast<std::size_t>(v.fSpp);
        GrayAlpha(v, a);
        v.fScratch.resize(a.n);
        for (std::size_t i = 0; i < a.n; ++i) v.fScratch[i] = a.s[S * i];
        v.ConvertColor(v.fScratch.data(), static_cast<int>(iecmsGray8), a.d, a.count);
    }
    static void GrayExtra8White(V& v, const A& a) {
        const auto S = static_cast<std::size_t>(v.fSpp);
        GrayAlpha(v, a);
        for (std::size_t i = 0; i < a.n; ++i) PutGray(a.d + 3 * i, static_cast<std::uint8_t>(255 - a.s[S * i]));
    }
    // 16-bit gray: only the first sample of a pixel is used.
    static void Gray16To16(V& v, const A& a) {
        const auto S = static_cast<std::size_t>(v.fSpp);
        const std::uint16_t sign = v.c.SampleFormat == 2 ? 0x8000 : 0;
        const bool black = v.c.PhotometricInterpretation == 1;
        for (std::size_t i = 0; i < a.n; ++i) {
            const std::uint16_t w = Word(a.s + 2 * S * i, v.fBigEndian);
            const auto o = static_cast<std::uint16_t>(black ? (w ^ sign) : ~w);
            std::memcpy(a.d + 2 * i, &o, 2);
        }
    }
    static void Gray16ToRGB(V& v, const A& a) {
        const auto S = static_cast<std::size_t>(v.fSpp);
        const std::uint16_t sign = v.c.SampleFormat == 2 ? 0x8000 : 0;
        const bool black = v.c.PhotometricInterpretation == 1;
        // One scanner's pages hold 12 significant bits.
        const int shift = v.c.Software.compare(0, 15, "Look@Molli v1.1") == 0 ? 4 : 8;
        for (std::size_t i = 0; i < a.n; ++i) {
            const std::uint16_t w = Word(a.s + 2 * S * i, v.fBigEndian);
            const std::uint32_t g = black ? static_cast<std::uint32_t>(w ^ sign) : 65535u - w;
            PutGray(a.d + 3 * i, static_cast<std::uint8_t>(g >> shift));
        }
    }
    // 12-bit gray: two pixels in every 3 bytes.
    static std::uint32_t Gray12(const std::uint8_t* s, std::size_t i) {
        const std::uint8_t* g = s + 3 * (i / 2);
        return (i & 1) == 0 ? (g[0] * 16u + (g[1] >> 4)) : ((g[1] & 15u) * 256u + g[2]);
    }
    static void Gray12To16(V&, const A& a) {
        for (std::size_t i = 0; i < a.n; ++i) {
            const auto o = static_cast<std::uint16_t>(Gray12(a.s, i) * 16);
            std::memcpy(a.d + 2 * i, &o, 2);
        }
    }
    static void Gray12ToRGB(V&, const A& a) {
        for (std::size_t i = 0; i < a.n; ++i) PutGray(a.d + 3 * i, static_cast<std::uint8_t>(Gray12(a.s, i) >> 4));
    }
    static void Float32(V& v, const A& a) {
        for (std::size_t i = 0; i < a.n; ++i) {
            std::uint8_t b[4];
            std::memcpy(b, a.s + 4 * i, 4);
            if (v.fBigEndian) {
                std::swap(b[0], b[3]);
                std::swap(b[1], b[2]);
            }
            std::memcpy(a.d + 4 * i, b, 4);
        }
    }
    static void Bilevel(V& v, const A& a) {
        const auto comp = v.c.Compression;
        const auto ph = v.c.PhotometricInterpretation;
        // The fax decoders give 1 for white.
        const bool fax = comp >= 2 && comp <= 4;
        const std::uint8_t inv = ((ph == 0 && !fax) || (ph == 1 && fax)) ? 0xFF : 0;
        std::uint8_t* o = a.line;
        const std::size_t un = a.n;
        if ((a.x & 7) == 0) {
            o += a.x / 8;
            const std::size_t whole = un / 8;
            CopyInverted(o, a.s, whole, inv);
            if (const std::size_t rest = un & 7; rest != 0) {
                const auto mask = static_cast<std::uint8_t>(0xFF << (8 - rest));
                o[whole] = static_cast<std::uint8_t>((o[whole] & ~mask) | ((a.s[whole] ^ inv) & mask));
            }
        } else {
            for (std::size_t i = 0; i < un; ++i) {
                const bool bit = (((a.s[i >> 3] ^ inv) >> (7 - (i & 7))) & 1) != 0;
                const std::size_t t = static_cast<std::size_t>(a.x) + i;
                const auto m = static_cast<std::uint8_t>(0x80 >> (t & 7));
                o[t >> 3] = static_cast<std::uint8_t>(bit ? (o[t >> 3] | m) : (o[t >> 3] & ~m));
            }
        }
    }
    // CMYK of 8 bits (Spp samples, the fifth alpha when the page says so) or
    // of 16 bits; stored inverted, as ink amounts, into a CMYK image or
    // converted to RGB.
    template <bool Wide, bool WithAlpha>
    static void CMYK(V& v, const A& a) {
        const std::size_t stride = Wide ? 8 : static_cast<std::size_t>(v.fSpp);
        std::uint8_t* alpha = WithAlpha ? Alpha(v, a) : nullptr;
        const bool direct = v.fBitmap.PixelFormat() == ieCMYK;
        std::uint8_t* o = a.d;
        if (!direct) {
            v.fScratch.resize(4 * a.n);
            o = v.fScratch.data();
        }
        for (std::size_t i = 0; i < a.n; ++i) {
            const std::uint8_t* p = a.s + stride * i;
            for (std::size_t k = 0; k < 4; ++k)
                o[4 * i + k] = Wide ? static_cast<std::uint8_t>((Word(p + 2 * k, v.fBigEndian) >> 8) ^ 255)
                                    : static_cast<std::uint8_t>(255 - p[k]);
            if (alpha) alpha[i] = p[4];
        }
        if (!direct) v.ConvertColor(o, static_cast<int>(iecmsCMYK), a.d, a.count);
    }
    static void CIELab8(V& v, const A& a) { v.ConvertColor(a.s, static_cast<int>(iecmsCIELab), a.d, a.count); }
    // YCbCr with horizontal subsampling 2: every 4 bytes Y0 Y1 Cb Cr give
    // two pixels.
    static void YCbCr21(V& v, const A& a) {
        v.fScratch.resize(3 * a.n);
        for (std::size_t i = 0; i < a.n; ++i) {
            const std::uint8_t* g = a.s + 4 * (i / 2);
            v.fScratch[3 * i] = g[i & 1];
            v.fScratch[3 * i + 1] = g[2];
            v.fScratch[3 * i + 2] = g[3];
        }
        v.ConvertColor(v.fScratch.data(), static_cast<int>(iecmsYCBCR), a.d, a.count);
    }

    // The function for the layout and the image's format, with the bits of
    // the row each pixel takes.
    static void Pick(V& v, int kase, TIEPixelFormat f) {
        const TTIFFReaderContext& c = v.c;
        const std::int64_t S = v.fSpp;
        const bool alphaSample = c.ExtraSamples >= 1;
        auto use = [&](TTIFFRowConverter::TRowFunc fn, std::int64_t bits) {
            v.fStore = fn;
            v.fBits = bits;
        };
        switch (kase) {
            case kRGB8:
                if (S == 3) use(&RGB8, 24);
                else use(alphaSample ? &RGBX8<true> : &RGBX8<false>, 32);
                break;
            case kRGBExtra8: use(&RGBExtra8, 8 * S); break;
            case kRGB16: use(f == ie48RGB ? &RGB16To48<6> : &RGB16ToRGB<6>, 48); break;
            case kRGBA16: use(f == ie48RGB ? &RGB16To48<8> : &RGB16ToRGB<8>, 64); break;
            case kRGB15: use(&RGB15, 16); break;
            case kPalette1: use(&Palette1, 1); break;
            case kPalette:
                if (S == 2 && c.BitsPerSample == 8) use(&PaletteAlpha8, 16);
                else use(f == ie8p ? &PaletteIndex : &PaletteRGB, 8 * static_cast<std::int64_t>(IndexStride(v)));
                break;
            case kGray8: use(f == ie8g ? &Gray8To8 : &Gray8ToRGB, 8); break;
            case kGrayExtra8: use(c.PhotometricInterpretation == 1 ? &GrayExtra8Black : &GrayExtra8White, 8 * S); break;
            case kGray16: use(f == ie16g ? &Gray16To16 : &Gray16ToRGB, 16 * S); break;
            case kGray12:
                use(f == ie16g ? &Gray12To16 : &Gray12ToRGB, 12);
                v.fPairs = true;
                break;
            case kFloat32: use(&Float32, 32); break;
            case kBilevel: use(&Bilevel, 1); break;
            case kCMYK8: use(&CMYK<false, false>, 8 * S); break;
            case kCMYKExtra8: use(alphaSample ? &CMYK<false, true> : &CMYK<false, false>, 8 * S); break;
            case kCMYK16: use(&CMYK<true, false>, 64); break;
            case kCIELab8: use(&CIELab8, 24); break;
            case kYCbCr21:
                use(&YCbCr21, 16);
                v.fPairs = true;
                break;
            default: break;
        }
    }
};

TTIFFRowConverter::TTIFFRowConverter(TTIFFReaderContext& ctx, TIEBitmap& bitmap, std::int32_t samplesPerPixel)
    : c(ctx), fBitmap(bitmap), fSpp(samplesPerPixel), fBigEndian(!ctx.LittleEndian) {
    const TIEPixelFormat f = bitmap.PixelFormat();
    const int kase = ChooseCase(ctx, samplesPerPixel, f);
    fAlpha = c.AlphaChannel != nullptr && !c.IgnoreAlpha;
    fPixelBytes = static_cast<std::size_t>(IEBitsPerPixelOf(f) / 8);
    if (FormatFits(ctx, kase, f)) TTIFFRowFuncs::Pick(*this, kase, f);
}

bool TTIFFRowConverter::FillsRowsOf(std::int64_t rowBytes) const noexcept {
    using F = TTIFFRowFuncs;
    const TIEPixelFormat f = fBitmap.PixelFormat();
    const std::int64_t width = fBitmap.Width();
    if (rowBytes <= 0 || fBitmap.RowLen() != rowBytes || static_cast<std::int64_t>(fPixelBytes) * width != rowBytes ||
        c.BitsPerSample != 8 || fAlpha)
        return false;
    // The layouts of whole bytes a pixel that keep their size: RGB, gray,
    // CMYK kept as CMYK and palette indexes.
    if (fStore == &F::RGB8) return f == ie24RGB && fSpp == 3 && IEGlobalSettings().ConvertColorFunction() != nullptr;
    if (fStore == &F::Gray8To8) return f == ie8g && fSpp == 1;
    if (fStore == &F::PaletteIndex) return f == ie8p && fSpp == 1;
    if (fStore == &F::CMYK<false, false>) return f == ieCMYK && fSpp == 4;
    return false;
}

void TTIFFRowConverter::ConvertColor(const void* source, int layout, std::uint8_t* dest, std::int32_t count) {
    if (const auto f = IEGlobalSettings().ConvertColorFunction())
        f(source, static_cast<TIECMSColorSpace>(layout), dest, iecmsBGR, count, c.RefParams);
}

std::uint8_t* TTIFFRowConverter::AlphaRow(std::int32_t y, std::int32_t x) {
    TIEBitmap& a = *c.AlphaChannel;
    if (y >= a.Height() || x >= a.Width()) return nullptr;
    a.SetFull(false);
    return a.GetScanLine(y) + x;
}

void TTIFFRowConverter::Store(const std::uint8_t* s, std::int64_t rowBytes, std::int32_t y, std::int32_t x,
                              std::int32_t n) {
    if (fStore == nullptr || n <= 0 || fBits <= 0) return;
    // Layouts that are not widened (1-bit samples beside others, fax rows of
    // several bits) can give fewer bytes than the layout reads per pixel.
    // Whole groups only: 12-bit and subsampled rows pair their pixels.
    const std::int64_t fits = rowBytes * 8 / fBits;
    if (fits < n) n = static_cast<std::int32_t>(fPairs ? fits & ~std::int64_t{1} : fits);
    if (n <= 0) return;
    std::uint8_t* line = Row(y);
    const TTIFFRowArgs args{s, line, line + static_cast<std::size_t>(x) * fPixelBytes, static_cast<std::size_t>(n), n,
                            y, x};
    fStore(*this, args);
}

}  // namespace ie
