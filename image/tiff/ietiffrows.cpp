// Decoded rows into image rows, by the page's layout and the image's pixel
// format.
#include <algorithm>
#include <cstring>

#include "image/buffer/iesettings.h"
#include "image/io/ietifftags.h"
#include "image/tiff/ietiffblock.h"

namespace ie {

namespace {

// A new value here has to be considered in ChooseCase, FormatFits, SourceBitsPerPixel and Store
// together: the middle two have defaults that accept it silently, as a 24-bit destination and as 8
// bits per sample.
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

// Built byte by byte, so p needs no alignment and the result is a native value: bytes 12 34 (hex)
// give 0x1234 for big-endian data and 0x3412 otherwise.
std::uint16_t Word(const std::uint8_t* p, bool bigEndian) noexcept {
    return bigEndian ? static_cast<std::uint16_t>(p[0] << 8 | p[1]) : static_cast<std::uint16_t>(p[1] << 8 | p[0]);
}

// The first matching test wins, so the order carries meaning: narrower layouts stand before the
// wider ones that would also accept them. The destination format f matters here only for floats;
// for the rest FormatFits decides afterwards.
int ChooseCase(const TTIFFReaderContext& c, std::int32_t spp, TIEPixelFormat f) {
    const auto ph = c.PhotometricInterpretation;
    const auto bps = c.BitsPerSample;
    const bool gray = ph == 0 || ph == 1;
    // Samples are taken as unsigned integers except in the two layouts that
    // read them otherwise; signed, floating-point and complex samples
    // anywhere else would come out as noise, so no layout takes them.
    const auto sf = c.SampleFormat;
    // Stands ahead of the sample format checks because signed 16-bit gray is the one signed layout
    // taken; Store shifts its range by flipping the top bit.
    if (sf == IETIFFSAMPLEFORMAT_INT && gray && bps == 16) return kGray16;
    if (sf == IETIFFSAMPLEFORMAT_IEEEFP)
        return ph == 1 && bps == 32 && spp == 1 && f == ie32f ? kFloat32 : kNone;
    if (sf != IETIFFSAMPLEFORMAT_UINT && sf != IETIFFSAMPLEFORMAT_VOID) return kNone;
    // Photometric 3 with 3 or 4 samples is a palette page whose colours are already expanded. It
    // must be caught before the kPalette test below, which does not look at the sample count and
    // would read the colours as indexes.
    if ((ph == 2 || ph == 3) && (spp == 3 || spp == 4) && bps == 8) return kRGB8;
    if (ph == 2 && spp > 4 && c.ExtraSamplesCount > 0 && bps == 8) return kRGBExtra8;
    if (ph == 2 && spp == 3 && bps == 16) return kRGB16;
    if (ph == 2 && spp == 4 && bps == 16) return kRGBA16;
    if (ph == 2 && spp == 1 && bps == 16) return kRGB15;
    if (ph == 3 && bps == 1 && spp == 1) return kPalette1;
    // The sample count is left open, so 1-bit palette data with several samples, refused by the
    // line above, ends up here.
    if (ph == 3 && bps >= 1 && bps <= 8) return kPalette;
    if (gray && spp == 1 && (bps == 8 || bps == 4 || bps == 2 || bps == 7)) return kGray8;
    if (gray && spp >= 2 && bps == 8) return kGrayExtra8;
    // Extra samples are allowed at this depth; Store steps over them and reads the first of each
    // pixel.
    if (gray && bps == 16) return kGray16;
    if (gray && spp == 1 && bps == 12) return kGray12;
    if (gray && spp == 1 && bps == 1) return kBilevel;
    if (ph == 5 && spp == 4 && bps == 8) return kCMYK8;
    if (ph == 5 && spp > 4 && bps == 8) return kCMYKExtra8;
    if (ph == 5 && spp == 4 && bps == 16) return kCMYK16;
    if (ph == 8 && spp == 3 && bps == 8) return kCIELab8;
    // Only pairs of pixels sharing one chroma pair on the same line are unpacked; other
    // subsamplings fall through to kNone.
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
        // An unsupported layout passes for any format, so callers have to test for kNone
        // themselves.
        case kNone: return true;
        // Cases not named above, kRGBA16 among them, write 24-bit pixels only.
        default: return f == ie24RGB;
    }
}

// Pixels lie in memory as blue, green, red, the same order ConvertColor requests with iecmsBGR, so
// both ways of filling a row agree.
void PutRGB(std::uint8_t* d, std::uint8_t r, std::uint8_t g, std::uint8_t b) noexcept {
    d[0] = b;
    d[1] = g;
    d[2] = r;
}

void PutGray(std::uint8_t* d, std::uint8_t v) noexcept { d[0] = d[1] = d[2] = v; }

}  // namespace

// Makes the same two checks as the TTIFFRowConverter constructor, so a caller can learn beforehand
// whether Store would have a case for the page. The two must be changed together.
bool IETIFFConvertsLayout(const TTIFFReaderContext& ctx, std::int32_t samplesPerPixel, TIEPixelFormat format) {
    const int kase = ChooseCase(ctx, samplesPerPixel, format);
    return kase != kNone && FormatFits(ctx, kase, format);
}

TTIFFRowConverter::TTIFFRowConverter(TTIFFReaderContext& ctx, TIEBitmap& bitmap, std::int32_t samplesPerPixel)
    : c(ctx), fBitmap(bitmap), fSpp(samplesPerPixel), fBigEndian(!ctx.LittleEndian) {
    fCase = ChooseCase(ctx, samplesPerPixel, bitmap.PixelFormat());
    // A format mismatch is folded into kNone, which makes Store return before it touches the
    // image.
    if (!FormatFits(ctx, fCase, bitmap.PixelFormat())) fCase = kNone;
    fAlpha = c.AlphaChannel != nullptr && !c.IgnoreAlpha;
}

// count is in pixels, not bytes. With no conversion function set nothing is written, and dest
// keeps what it held.
void TTIFFRowConverter::ConvertColor(const void* source, int layout, std::uint8_t* dest, std::int32_t count) {
    if (const auto f = IEGlobalSettings().ConvertColorFunction())
        f(source, static_cast<TIECMSColorSpace>(layout), dest, iecmsBGR, count, c.RefParams);
}

// Dereferences the alpha bitmap, so it may be called only when fAlpha is set. Null means the row
// starts outside that bitmap; the colours are then stored without alpha.
std::uint8_t* TTIFFRowConverter::AlphaRow(std::int32_t y, std::int32_t x) {
    TIEBitmap& a = *c.AlphaChannel;
    if (y >= a.Height() || x >= a.Width()) return nullptr;
    a.SetFull(false);
    return a.GetScanLine(y) + x;
}

// Counts the bits Store consumes for each pixel, which can differ from the page's own depth: 4-bit
// gray arrives widened to a byte and counts as 8. It has to match the strides in Store, which
// limits its loops by this figure.
std::int64_t TTIFFRowConverter::SourceBitsPerPixel() const noexcept {
    const std::int64_t S = fSpp;
    switch (fCase) {
        case kRGB16: return 48;
        case kRGBA16:
        case kCMYK16: return 64;
        case kRGB15: return 16;
        case kPalette1:
        case kBilevel: return 1;
        case kPalette:
            if (S == 2 && c.BitsPerSample == 8) return 16;
            return 8 * ((c.BitsPerSample == 8 || c.BitsPerSample == 4) ? S : 1);
        case kGray8: return 8;
        case kGray16: return 16 * S;
        case kGray12: return 12;
        case kFloat32: return 32;
        case kCIELab8: return 24;
        // Two luma bytes and one shared chroma pair make 4 bytes for 2 pixels, so 16 bits each.
        case kYCbCr21: return 16;
        default: return 8 * S;
    }
}

// Reads from the first pixel at s whatever x is; x moves only the destination. The count is
// limited by the source bytes alone, so the caller keeps y and x + n within the bitmap.
void TTIFFRowConverter::Store(const std::uint8_t* s, std::int64_t rowBytes, std::int32_t y, std::int32_t x,
                              std::int32_t n) {
    if (fCase == kNone || n <= 0) return;
    // Layouts that are not widened (1-bit samples beside others, fax rows of
    // several bits) can give fewer bytes than the case reads per pixel.
    const std::int64_t bits = SourceBitsPerPixel();
    // The 16-bit gray test accepts a sample count of 0, which gives 0 bits here and would divide
    // by zero below.
    if (bits <= 0) return;
    // Whole groups only: 12-bit and subsampled rows pair their pixels.
    const std::int64_t fits = rowBytes * 8 / bits;
    // A 6-byte YCbCr row asked for 4 pixels gives 48 / 16 = 3, cut to 2, because the third pixel
    // would need chroma from bytes 6 and 7.
    if (fits < n) n = static_cast<std::int32_t>(fCase == kGray12 || fCase == kYCbCr21 ? fits & ~std::int64_t{1} : fits);
    if (n <= 0) return;
    const TIEPixelFormat f = fBitmap.PixelFormat();
    std::uint8_t* line = fBitmap.GetScanLine(y);
    // For a 1-bit image the division gives 0, so d stays at the start of the line and kBilevel
    // works out its own position from line and x.
    std::uint8_t* d = line + static_cast<std::size_t>(x) * static_cast<std::size_t>(IEBitsPerPixelOf(f) / 8);
    const auto un = static_cast<std::size_t>(n);
    const auto S = static_cast<std::size_t>(fSpp);
    const auto ph = c.PhotometricInterpretation;
    std::uint8_t* alpha = nullptr;
    // The alpha row is looked up on first request, so cases without an alpha sample leave the
    // alpha bitmap untouched.
    auto wantAlpha = [&] {
        if (fAlpha && alpha == nullptr) alpha = AlphaRow(y, x);
        return alpha != nullptr;
    };
    switch (fCase) {
        case kRGB8:
            // Three samples go through the colour conversion; with a fourth, the loop reorders the
            // bytes itself and converts nothing.
            if (S == 3) {
                ConvertColor(s, static_cast<int>(iecmsRGB), d, n);
            } else {
                const bool withAlpha = c.ExtraSamples >= 1 && wantAlpha();
                for (std::size_t i = 0; i < un; ++i) {
                    PutRGB(d + 3 * i, s[4 * i], s[4 * i + 1], s[4 * i + 2]);
                    if (withAlpha) alpha[i] = s[4 * i + 3];
                }
            }
            break;
        case kRGBExtra8: {
            const bool withAlpha = wantAlpha();
            // The tag may announce more extra samples than a pixel has. With 5 samples and a count
            // of 4, only 2 are read, which keeps the loop inside the pixel.
            const auto extras = std::min<std::size_t>(static_cast<std::size_t>(c.ExtraSamplesCount), S - 3);
            for (std::size_t i = 0; i < un; ++i) {
                const std::uint8_t* p = s + S * i;
                std::int64_t rgb[3] = {p[0], p[1], p[2]};
                for (std::size_t k = 0; k < extras && withAlpha; ++k) {
                    const std::uint8_t v = p[3 + k];
                    // In TIFF, 1 marks associated alpha, where the colours are already multiplied
                    // by it, and 2 unassociated alpha. Only the first needs dividing back: a
                    // channel of 64 under alpha 128 becomes 127.
                    if (c.ExtraSamplesVal[k] == 1) {
                        alpha[i] = v;
                        // The floor of 1/255 keeps alpha 0 from dividing by zero. Quotients may
                        // pass 255, as 200 under alpha 128 does with 398, hence the wide integers
                        // and the clamp below.
                        const double scale = std::max(v / 255.0, 1.0 / 255.0);
                        for (auto& ch : rgb) ch = ieTrunc(static_cast<double>(ch) / scale);
                    } else if (c.ExtraSamplesVal[k] == 2) {
                        alpha[i] = v;
                    }
                }
                PutRGB(d + 3 * i, ieClampByte(rgb[0]), ieClampByte(rgb[1]), ieClampByte(rgb[2]));
            }
            break;
        }
        case kRGB16:
        case kRGBA16: {
            const std::size_t stride = fCase == kRGB16 ? 6 : 8;
            if (f == ie48RGB) {
                auto* o = reinterpret_cast<std::uint16_t*>(d);
                for (std::size_t i = 0; i < un; ++i)
                    for (std::size_t k = 0; k < 3; ++k) {
                        const std::uint16_t v = Word(s + stride * i + 2 * k, fBigEndian);
                        std::memcpy(o + 3 * i + k, &v, 2);
                    }
            } else {
                const std::uint8_t* src = s;
                // The conversion is given packed triples, so the fourth sample is squeezed out
                // into the scratch row first.
                if (stride != 6) {
                    fScratch.resize(6 * un);
                    for (std::size_t i = 0; i < un; ++i) std::memcpy(&fScratch[6 * i], s + stride * i, 6);
                    src = fScratch.data();
                }
                // The samples are passed on in the file's byte order; the layout constant tells
                // the conversion which one it is.
                ConvertColor(src, static_cast<int>(fBigEndian ? iecmsRGB48_SE : iecmsRGB48), d, n);
            }
            break;
        }
        case kRGB15:
            for (std::size_t i = 0; i < un; ++i) {
                const std::uint32_t v = Word(s + 2 * i, false);
                // Multiplying by 8 takes 31 to 248, not 255. The top bit of the word is not masked
                // but drops out in the narrowing: 0xFFFF >> 10 is 63, times 8 is 504, whose low
                // byte is 248.
                PutRGB(d + 3 * i, static_cast<std::uint8_t>((v >> 10) * 8), static_cast<std::uint8_t>(((v >> 5) & 31) * 8),
                       static_cast<std::uint8_t>((v & 31) * 8));
            }
            break;
        case kPalette1:
            for (std::size_t i = 0; i < un; ++i) {
                // The leftmost pixel is the highest bit: pixel 10 is tested in byte 1 with mask
                // 0x20.
                const bool set = (s[i >> 3] & (0x80 >> (i & 7))) != 0;
                std::memcpy(d + 3 * i, &c.MapEntry(set ? 1 : 0), 3);
            }
            break;
        case kPalette: {
            if (S == 2 && c.BitsPerSample == 8) {
                // The second sample is alpha as stored (0 transparent), as
                // every other layout reads an extra alpha sample.
                const bool withAlpha = wantAlpha();
                for (std::size_t i = 0; i < un; ++i) {
                    std::memcpy(d + 3 * i, &c.MapEntry(s[2 * i]), 3);
                    if (withAlpha) alpha[i] = s[2 * i + 1];
                }
                break;
            }
            const std::size_t stride = (c.BitsPerSample == 8 || c.BitsPerSample == 4) ? S : 1;
            // An 8-bit palette image takes the bare indexes, and its own palette is not set here;
            // a 24-bit image gets the colours looked up.
            if (f == ie8p) {
                for (std::size_t i = 0; i < un; ++i) d[i] = s[stride * i];
            } else {
                for (std::size_t i = 0; i < un; ++i) std::memcpy(d + 3 * i, &c.MapEntry(s[stride * i]), 3);
            }
            break;
        }
        case kGray8: {
            // White-is-zero values are turned round for gray images too,
            // so that an image shows what the page shows.
            const std::uint8_t flip = ph == 0 ? 255 : 0;
            // Exclusive-or with 255 equals 255 - v, so a white-is-zero 30 is stored as 225.
            if (f == ie8g) {
                for (std::size_t i = 0; i < un; ++i) d[i] = static_cast<std::uint8_t>(s[i] ^ flip);
            } else {
                for (std::size_t i = 0; i < un; ++i) PutGray(d + 3 * i, static_cast<std::uint8_t>(s[i] ^ flip));
            }
            break;
        }
        case kGrayExtra8: {
            if (wantAlpha())
                for (std::size_t i = 0; i < un; ++i) alpha[i] = s[S * i + 1];
            // Black-is-zero values are gathered into a packed row for the colour conversion;
            // white-is-zero ones are inverted and written directly.
            if (ph == 1) {
                fScratch.resize(un);
                for (std::size_t i = 0; i < un; ++i) fScratch[i] = s[S * i];
                ConvertColor(fScratch.data(), static_cast<int>(iecmsGray8), d, n);
            } else {
                for (std::size_t i = 0; i < un; ++i) PutGray(d + 3 * i, static_cast<std::uint8_t>(255 - s[S * i]));
            }
            break;
        }
        case kGray16: {
            // Flipping the top bit moves signed values to 0..65535 in the same order: -32768
            // becomes 0 and -1 becomes 32767.
            const std::uint16_t sign = c.SampleFormat == 2 ? 0x8000 : 0;
            const bool molli = c.Software.compare(0, 15, "Look@Molli v1.1") == 0;
            // Files whose software text starts with that name keep bits 4 to 11 instead of the
            // high byte: 0x0ABC gives 0xAB, not 0x0A. This affects 24-bit images only; 16-bit ones
            // store the full value.
            const int shift = molli ? 4 : 8;
            for (std::size_t i = 0; i < un; ++i) {
                const std::uint16_t v = Word(s + 2 * S * i, fBigEndian);
                if (f == ie16g) {
                    const auto o = static_cast<std::uint16_t>(ph == 1 ? (v ^ sign) : ~v);
                    std::memcpy(d + 2 * i, &o, 2);
                } else {
                    const std::uint32_t g = ph == 1 ? static_cast<std::uint32_t>(v ^ sign) : 65535u - v;
                    PutGray(d + 3 * i, static_cast<std::uint8_t>(g >> shift));
                }
            }
            break;
        }
        case kGray12:
            for (std::size_t i = 0; i < un; ++i) {
                const std::uint8_t* g = s + 3 * (i / 2);
                // Bytes AB CD EF hold the pixels 0xABC and 0xDEF: the middle byte gives its high
                // half to the first and its low half to the second.
                const std::uint32_t p = (i & 1) == 0 ? (g[0] * 16u + (g[1] >> 4)) : ((g[1] & 15u) * 256u + g[2]);
                if (f == ie16g) {
                    // Scales 12 bits to 16 by shifting, so the top value 0xFFF becomes 0xFFF0 and
                    // not 0xFFFF.
                    const auto o = static_cast<std::uint16_t>(p * 16);
                    std::memcpy(d + 2 * i, &o, 2);
                } else if (ph == 1) {
                    PutGray(d + 3 * i, static_cast<std::uint8_t>(p >> 4));
                }
            }
            break;
        case kFloat32:
            for (std::size_t i = 0; i < un; ++i) {
                std::uint8_t b[4];
                std::memcpy(b, s + 4 * i, 4);
                // Big-endian floats are reversed as bytes before they are copied, so no
                // half-swapped value is ever handled as a float.
                if (fBigEndian) {
                    std::swap(b[0], b[3]);
                    std::swap(b[1], b[2]);
                }
                std::memcpy(d + 4 * i, b, 4);
            }
            break;
        case kBilevel: {
            const auto comp = c.Compression;
            const bool fax = comp >= 2 && comp <= 4;
            // Compressions 2 to 4 are the CCITT fax schemes, whose rows are taken with the
            // opposite bit sense, so the photometric test turns round for them. Inverting in the
            // wrong combination would give a negative page.
            const std::uint8_t inv = ((ph == 0 && !fax) || (ph == 1 && fax)) ? 0xFF : 0;
            std::uint8_t* o = line;
            if ((x & 7) == 0) {
                o += x / 8;
                const std::size_t whole = un / 8;
                for (std::size_t i = 0; i < whole; ++i) o[i] = static_cast<std::uint8_t>(s[i] ^ inv);
                // For 13 pixels one whole byte is copied and 5 bits remain: mask 0xF8 takes those
                // and leaves the other 3 bits of the image as they were. Without the test, a
                // multiple of 8 would read one source byte too many.
                if (const std::size_t rest = un & 7; rest != 0) {
                    const auto mask = static_cast<std::uint8_t>(0xFF << (8 - rest));
                    o[whole] = static_cast<std::uint8_t>((o[whole] & ~mask) | ((s[whole] ^ inv) & mask));
                }
            } else {
                // When x is not a multiple of 8, source and destination bytes do not line up, so
                // bits move singly. With x = 10 the first goes to byte 1 under mask 0x20, and its
                // neighbours stay.
                for (std::size_t i = 0; i < un; ++i) {
                    const bool bit = (((s[i >> 3] ^ inv) >> (7 - (i & 7))) & 1) != 0;
                    const std::size_t t = static_cast<std::size_t>(x) + i;
                    const auto m = static_cast<std::uint8_t>(0x80 >> (t & 7));
                    o[t >> 3] = static_cast<std::uint8_t>(bit ? (o[t >> 3] | m) : (o[t >> 3] & ~m));
                }
            }
            break;
        }
        case kCMYK8:
        case kCMYKExtra8:
        case kCMYK16: {
            const bool wide = fCase == kCMYK16;
            const std::size_t stride = wide ? 8 : S;
            const bool withAlpha = fCase == kCMYKExtra8 && c.ExtraSamples >= 1 && wantAlpha();
            std::uint8_t* o = d;
            // A 24-bit destination has 3 bytes per pixel and the inks need 4, so they are
            // collected in the scratch row and converted from there.
            if (f != ieCMYK) {
                fScratch.resize(4 * un);
                o = fScratch.data();
            }
            for (std::size_t i = 0; i < un; ++i) {
                const std::uint8_t* p = s + stride * i;
                // Inks are stored inverted, no ink being 255. 16-bit samples keep only their high
                // byte: 0x1234 gives 0x12, stored as 0xED.
                for (std::size_t k = 0; k < 4; ++k)
                    o[4 * i + k] = wide ? static_cast<std::uint8_t>((Word(p + 2 * k, fBigEndian) >> 8) ^ 255)
                                        : static_cast<std::uint8_t>(255 - p[k]);
                if (withAlpha) alpha[i] = p[4];
            }
            if (f != ieCMYK) ConvertColor(o, static_cast<int>(iecmsCMYK), d, n);
            break;
        }
        case kCIELab8:
            ConvertColor(s, static_cast<int>(iecmsCIELab), d, n);
            break;
        case kYCbCr21:
            fScratch.resize(3 * un);
            for (std::size_t i = 0; i < un; ++i) {
                // Each group is two luma bytes followed by the chroma pair both pixels share.
                // Pixel 3 takes its luma from byte 5 and its chroma from bytes 6 and 7.
                const std::uint8_t* g = s + 4 * (i / 2);
                fScratch[3 * i] = g[i & 1];
                fScratch[3 * i + 1] = g[2];
                fScratch[3 * i + 2] = g[3];
            }
            ConvertColor(fScratch.data(), static_cast<int>(iecmsYCBCR), d, n);
            break;
        default:
            break;
    }
}

}  // namespace ie
