/*
 * Converts pixels and whole rows between RGB, CMYK, CIELab, YCbCr and gray layouts.
 * IEConvertColorRow is the general entry: given page parameters it first offers the row to the
 * installed row functions, and otherwise uses the conversions built in here, which need
 * blue-green-red on at least one side. CMYK goes through installed profile transforms when the
 * settings ask for them and they can be made, and through simple formulas when not. Those
 * transforms are built on first use under a mutex and dropped when another factory is installed.
 * Red and blue are exchanged by SSSE3 shuffles where the processor has them, and by plain loops
 * elsewhere.
 */
#include "image/buffer/iecolorspace.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#include "image/buffer/iecolor.h"
#include "image/buffer/ienumerics.h"
#include "image/buffer/iesettings.h"

namespace ie {

TIEGrayWeights TIEGrayWeights::Current() {
    const auto& s = IEGlobalSettings();
    return TIEGrayWeights{s.RedToGrayCoef(), s.GreenToGrayCoef(), s.BlueToGrayCoef()};
}

// Reads the settings for each pixel; loops over a row take TIEGrayWeights::Current() once instead.
std::uint8_t IEGrayOf(TRGB c) { return TIEGrayWeights::Current().Gray(c); }

namespace {

// The sRGB curve to linear light, for values from 0 to 1. The straight piece near black avoids the
// power function's flat start.
double linearise(double v) noexcept { return v > 0.04045 ? std::pow((v + 0.055) / 1.055, 2.4) : v / 12.92; }
// The cube root is too steep near zero, so small values take a straight line that meets it at the
// limit, where both give about 0.2069.
double labF(double t) noexcept { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; }
// Decides by the cube, because the limit 0.008856 belongs to the value before labF was applied.
// The constant subtracted is 16/116.
double labFInverse(double f) noexcept {
    const double f3 = f * f * f;
    return f3 > 0.008856 ? f3 : (f - 0.13793103448) / 7.787;
}
// Undoes linearise. Colours outside the RGB range arrive here as negative numbers and take the
// linear branch, so the power is never taken of a negative base.
double compand(double v) noexcept { return v > 0.0031308 ? 1.055 * std::pow(v, 0.41666666667) - 0.055 : 12.92 * v; }
std::uint8_t truncByte(double v) noexcept { return ieClampByte(ieTrunc(v)); }
// Limits before the cast, since 130 would otherwise wrap to -126.
std::int8_t truncSignedByte(double v) noexcept {
    const std::int64_t t = ieTrunc(v);
    return static_cast<std::int8_t>(t < -128 ? -128 : (t > 127 ? 127 : t));
}

}  // namespace

// Linear light goes through the XYZ matrix, with X and Z divided by the white point so that white
// comes out near 1 on all three axes. L, from 0 to 100, is stored times 2.55 to fill a byte, while
// a and b are kept in whole units and limited to a signed byte.
TCIELab IERGBToCIELab(TRGB c) noexcept {
    const double R = linearise(c.r / 255.0), G = linearise(c.g / 255.0), B = linearise(c.b / 255.0);
    const double Y = 0.212671 * R + 0.71516 * G + 0.072169 * B;
    const double X = (0.412453 * R + 0.35758 * G + 0.180423 * B) / 0.95047;
    const double Z = (0.019334 * R + 0.119193 * G + 0.950227 * B) / 1.088883;
    const double fx = labF(X), fy = labF(Y), fz = labF(Z);
    const double L = Y > 0.008856 ? 116.0 * fy - 16.0 : 903.3 * Y;
    return TCIELab{truncByte(L * 2.55), truncSignedByte((fx - fy) * 500.0), truncSignedByte((fy - fz) * 200.0)};
}

// The factor on l is 100/255, which undoes the byte scaling: l 255 with a and b 0 makes fx, fy and
// fz all 1, the white point. Lab can name colours that RGB cannot hold; their channels are limited
// to a byte at the end.
TRGB IECIELabToRGB(TCIELab c) noexcept {
    const double fy = (c.l * 0.39215686275 + 16.0) / 116.0;
    const double fx = c.a / 500.0 + fy;
    const double fz = fy - c.b / 200.0;
    const double X = labFInverse(fx) * 0.95047, Y = labFInverse(fy), Z = labFInverse(fz) * 1.08883;
    const double R = 3.2406 * X - 1.5372 * Y - 0.4986 * Z;
    const double G = -0.9689 * X + 1.8758 * Y + 0.0415 * Z;
    const double B = 0.0557 * X - 0.204 * Y + 1.057 * Z;
    auto out = [](double v) { return ieClampByte(ieRound(compand(v) * 255.0)); };
    return IEMakeRGB(out(R), out(G), out(B));
}

// Cb and Cr are centred on 128 so that both signs fit a byte. Fractions are cut rather than
// rounded: pure blue has a Cb of 255.5, stored as 255.
void IERGBToYCbCr(TRGB c, std::int32_t& Y, std::int32_t& Cb, std::int32_t& Cr) noexcept {
    Y = truncByte(0.299 * c.r + 0.587 * c.g + 0.114 * c.b);
    Cb = truncByte(-0.16874 * c.r - 0.33126 * c.g + 0.5 * c.b + 128.0);
    Cr = truncByte(0.5 * c.r - 0.41869 * c.g - 0.08131 * c.b + 128.0);
}

// Sums outside a byte are limited, not wrapped: Y 255 with Cr 255 would make red about 433 and
// gives 255.
TRGB IEYCbCrToRGB(std::int32_t Y, std::int32_t Cb, std::int32_t Cr) noexcept {
    return IEMakeRGB(truncByte(Y + 1.402 * (Cr - 128)), truncByte(Y - 0.34414 * (Cb - 128) - 0.71414 * (Cr - 128)),
                     truncByte(Y + 1.772 * (Cb - 128)));
}

// --- CMYK

TRGB IECMYKToRGBFormula(TCMYK c) noexcept {
    // Inks are stored inverted, 255 meaning no ink and 0 full ink, so each channel is just the
    // product of its ink and black: k 128 with c 128 gives 16384 / 255, which is 64.
    return IEMakeRGB(static_cast<std::uint8_t>(c.k * c.c / 255), static_cast<std::uint8_t>(c.k * c.m / 255),
                     static_cast<std::uint8_t>(c.k * c.y / 255));
}

TCMYK IERGBToCMYKFormula(TRGB c) noexcept {
    // The brightest channel becomes k, so at least one ink ends at 255, no ink. (200, 100, 50)
    // gives c 255, m 127, y 63, k 200; the divisions round down, and the formula back returns
    // (200, 99, 49).
    const int k = std::max({c.r, c.g, c.b});
    // Black is full black ink with no coloured ink, and has to be answered here because k divides
    // below.
    if (k == 0) return TCMYK{255, 255, 255, 0};
    return TCMYK{static_cast<std::uint8_t>(c.r * 255 / k), static_cast<std::uint8_t>(c.g * 255 / k),
                 static_cast<std::uint8_t>(c.b * 255 / k), static_cast<std::uint8_t>(k)};
}

namespace {

std::atomic<TIECMYKTransformsFactory> gCMYKFactory{nullptr};
std::atomic<TIEColorManagedRowFunction> gColorManagedRow{nullptr};
std::atomic<TIEColorManagedRowFunction> gOwnCMYKRow{nullptr};
std::mutex gCMYKMutex;
// Filled under gCMYKMutex before gCMYKReady turns true; profileTransforms hands out its address,
// and rows are converted through it without the lock.
TIECMYKTransforms gCMYKTransforms;
std::atomic<bool> gCMYKReady{false};

// The installed transforms when the settings want the profile and they exist.
const TIECMYKTransforms* profileTransforms() {
    // The setting is asked first, so a conversion does not start the factory while the profile is
    // switched off.
    if (!IEGlobalSettings().UseCMYKProfile()) return nullptr;
    return IEInitCMYKTransforms() ? &gCMYKTransforms : nullptr;
}

}  // namespace

// Forgets the transforms built so far, so the next conversion that wants the profile calls the new
// factory. With nullptr installed, conversions use the formulas.
void IESetCMYKTransformsFactory(TIECMYKTransformsFactory factory) noexcept {
    std::lock_guard lock(gCMYKMutex);
    gCMYKFactory = factory;
    gCMYKTransforms = {};
    gCMYKReady = false;
}

// The first test spares the lock once the transforms exist; the second catches a thread that
// waited while another built them. A failure is not remembered, so each later call tries again.
// The factory runs with the mutex held and must not call this function or install a factory
// itself.
bool IEInitCMYKTransforms() {
    if (gCMYKReady) return true;
    std::lock_guard lock(gCMYKMutex);
    if (gCMYKReady) return true;
    const auto factory = gCMYKFactory.load();
    if (factory == nullptr) return false;
    TIECMYKTransforms t;
    // The result is built in a local and accepted only when both directions are present, so a
    // failed attempt leaves the shared record untouched.
    if (!factory(t) || t.CMYKToRGB == nullptr || t.RGBToCMYK == nullptr) return false;
    gCMYKTransforms = t;
    gCMYKReady = true;
    return true;
}

// Passing nullptr takes the function away again, as the converter tests the pointer before calling
// it.
void IESetColorManagedRowFunction(TIEColorManagedRowFunction f) noexcept { gColorManagedRow = f; }

void IESetOwnCMYKRowFunction(TIEColorManagedRowFunction f) noexcept { gOwnCMYKRow = f; }

namespace {

// Rows go through the profile transforms in chunks, so the colour engine
// is called once per chunk rather than once per pixel.
constexpr std::int32_t kProfileChunk = 256;

// Where the transform cannot be made, out holds the formulas' colours.
void cmykChunkThroughProfile(const TIECMYKTransforms& t, const TCMYK* source, TRGB* out, std::int32_t n) {
    // The work arrays are of fixed size, so n must not exceed kProfileChunk; the callers split
    // longer rows.
    std::uint16_t ink[kProfileChunk * 4] = {}, rgb[kProfileChunk * 3] = {};
    for (std::int32_t i = 0; i < n; ++i) {
        // The transform takes 16-bit words in which more means more ink, the reverse of the stored
        // bytes. Multiplying by 257 stretches a byte over the whole range: 255, no ink, becomes 0,
        // and 0 becomes 65535.
        ink[4 * i] = static_cast<std::uint16_t>(65535 - 257 * source[i].c);
        ink[4 * i + 1] = static_cast<std::uint16_t>(65535 - 257 * source[i].m);
        ink[4 * i + 2] = static_cast<std::uint16_t>(65535 - 257 * source[i].y);
        ink[4 * i + 3] = static_cast<std::uint16_t>(65535 - 257 * source[i].k);
    }
    if (!t.CMYKToRGB(ink, rgb, n)) {
        for (std::int32_t i = 0; i < n; ++i) out[i] = IECMYKToRGBFormula(source[i]);
        return;
    }
    // The high byte undoes the stretch by 257: 200 is 51400 as a word, and 51400 >> 8 is 200.
    for (std::int32_t i = 0; i < n; ++i)
        out[i] = IEMakeRGB(static_cast<std::uint8_t>(rgb[3 * i] >> 8), static_cast<std::uint8_t>(rgb[3 * i + 1] >> 8),
                           static_cast<std::uint8_t>(rgb[3 * i + 2] >> 8));
}

// The way back, with the same limit of kProfileChunk pixels and the same fallback to the formula
// when the transform reports failure.
void rgbChunkThroughProfile(const TIECMYKTransforms& t, const TRGB* source, TCMYK* out, std::int32_t n) {
    std::uint16_t rgb[kProfileChunk * 3] = {}, ink[kProfileChunk * 4] = {};
    for (std::int32_t i = 0; i < n; ++i) {
        rgb[3 * i] = static_cast<std::uint16_t>(source[i].r * 257);
        rgb[3 * i + 1] = static_cast<std::uint16_t>(source[i].g * 257);
        rgb[3 * i + 2] = static_cast<std::uint16_t>(source[i].b * 257);
    }
    if (!t.RGBToCMYK(rgb, ink, n)) {
        for (std::int32_t i = 0; i < n; ++i) out[i] = IERGBToCMYKFormula(source[i]);
        return;
    }
    // Keeps the high byte and inverts it back to the stored sense: full ink, 65535, becomes 0.
    auto inv = [](std::uint16_t w) { return static_cast<std::uint8_t>((w >> 8) ^ 255); };
    for (std::int32_t i = 0; i < n; ++i)
        out[i] = TCMYK{inv(ink[4 * i]), inv(ink[4 * i + 1]), inv(ink[4 * i + 2]), inv(ink[4 * i + 3])};
}

}  // namespace

// Treats the pixel as a chunk of one, with the cost of a whole call into the transform. Rows
// belong in IECMYKRowToRGB.
TRGB IECMYKToRGB(TCMYK c) {
    if (const auto* t = profileTransforms()) {
        TRGB out;
        cmykChunkThroughProfile(*t, &c, &out, 1);
        return out;
    }
    return IECMYKToRGBFormula(c);
}

TCMYK IERGBToCMYK(TRGB c) {
    if (const auto* t = profileTransforms()) {
        TCMYK out;
        rgbChunkThroughProfile(*t, &c, &out, 1);
        return out;
    }
    return IERGBToCMYKFormula(c);
}


// Without weights the converted colours replace dest. With them, each pixel of dest moves towards
// its converted colour by weights[i] / 262144, so dest must already hold valid colours. Weights
// are expected from 0 to 262144; beyond that the sum could leave the byte and wrap.
void IECMYKRowToRGB(const TCMYK* source, TRGB* dest, std::int32_t count, const std::int32_t* weights) {
    const auto* t = profileTransforms();
    TRGB chunk[kProfileChunk];
    for (std::int32_t start = 0; start < count; start += kProfileChunk) {
        const std::int32_t n = std::min(kProfileChunk, count - start);
        const TCMYK* src = source + start;
        // A blend still needs the old pixels of dest, so the new colours go to a scratch chunk
        // first.
        TRGB* out = weights == nullptr ? dest + start : chunk;
        if (t != nullptr)
            cmykChunkThroughProfile(*t, src, out, n);
        else
            for (std::int32_t i = 0; i < n; ++i) out[i] = IECMYKToRGBFormula(src[i]);
        if (weights == nullptr) continue;
        for (std::int32_t i = 0; i < n; ++i) {
            const std::int64_t w = weights[start + i];
            TRGB& d = dest[start + i];
            auto blend = [w](std::uint8_t& v, std::uint8_t to) {
                // With v 100, a target of 200 and weight 131072, half of full, the step is 50 and
                // the result 150. The 64-bit product leaves room for the shift by 18.
                v = static_cast<std::uint8_t>(v + (((std::int64_t{to} - v) * w) >> 18));
            };
            blend(d.r, chunk[i].r);
            blend(d.g, chunk[i].g);
            blend(d.b, chunk[i].b);
        }
    }
}

// The transforms are looked up once per row, so a change of the profile setting takes effect with
// the next row.
void IERGBRowToCMYK(const TRGB* source, TCMYK* dest, std::int32_t count) {
    const auto* t = profileTransforms();
    for (std::int32_t start = 0; start < count; start += kProfileChunk) {
        const std::int32_t n = std::min(kProfileChunk, count - start);
        if (t != nullptr)
            rgbChunkThroughProfile(*t, source + start, dest + start, n);
        else
            for (std::int32_t i = 0; i < n; ++i) dest[start + i] = IERGBToCMYKFormula(source[start + i]);
    }
}

// A plain linear scale, with no gamma: 1.0 gives 255 and 0.5 gives 127, and values outside 0 to 1
// are limited.
std::uint8_t IEFloatGrayToByte(float v) noexcept { return ieClampByte(ieTrunc(static_cast<double>(v) * 255.0)); }

TRGB IERowPixelToRGB(const std::uint8_t* row, TIEPixelFormat format, std::int32_t x,
                     std::span<const TRGB> palette) {
    const auto gray = [](std::uint8_t v) { return TRGB{v, v, v}; };
    const std::size_t i = static_cast<std::size_t>(x);
    switch (format) {
        case ie1g:
            // The leftmost pixel is the highest bit, and a set bit is white: x 10 tests mask 0x20
            // of byte 1.
            return gray((row[i >> 3] & (0x80u >> (i & 7))) ? 255 : 0);
        case ie8p:
            // An index past the end of the palette gives a default record instead of reading
            // beyond the entries.
            return row[i] < palette.size() ? palette[row[i]] : TRGB{};
        case ie8g:
            return gray(row[i]);
        case ie16g:
            // Words are little-endian, so the second byte holds the upper eight bits.
            return gray(row[i * 2 + 1]);
        case ie24RGB:
            return TRGB{row[i * 3], row[i * 3 + 1], row[i * 3 + 2]};
        case ie32f: {
            float f;
            // Copied out because the row pointer need not be aligned for a float.
            std::memcpy(&f, row + i * 4, 4);
            return gray(IEFloatGrayToByte(f));
        }
        case ieCMYK:
            return IECMYKToRGB(TCMYK{row[i * 4], row[i * 4 + 1], row[i * 4 + 2], row[i * 4 + 3]});
        case ie48RGB:
            // Little-endian words red, green, blue: the high byte is the second.
            return IEMakeRGB(row[i * 6 + 1], row[i * 6 + 3], row[i * 6 + 5]);
        case ieCIELab:
            // The a and b bytes are signed, so 0xFF means -1 and not 255.
            return IECIELabToRGB(
                TCIELab{row[i * 3], static_cast<std::int8_t>(row[i * 3 + 1]), static_cast<std::int8_t>(row[i * 3 + 2])});
        case ie32RGB:
            return TRGB{row[i * 4], row[i * 4 + 1], row[i * 4 + 2]};
        case ienull:
            break;
    }
    return TRGB{};
}

// --- Byte order of three-byte pixels

namespace {
// Between separate rows, one pass: each pixel is read as a 4-byte word and
// stored as one, its fourth byte overwritten by the next pixel; the last
// pixel goes alone. (In place, each load would wait on the store before it.)
void SwapRGBWords(std::uint8_t* d, const std::uint8_t* s, std::int32_t count) noexcept {
    std::int32_t i = 0;
    // Each 4-byte access reaches one byte into the next pixel, so the loop has to stop before the
    // last one.
    for (; i + 1 < count; ++i, s += 3, d += 3) {
        std::uint32_t v;
        std::memcpy(&v, s, 4);
        // The word 0x44332211 becomes 0x44112233: the outer bytes of the pixel change places,
        // while the middle one and the neighbour's byte stay.
        v = (v & 0xFF00FF00u) | (v >> 16 & 0xFFu) | (v & 0xFFu) << 16;
        std::memcpy(d, &v, 4);
    }
    if (i < count) {
        const std::uint8_t b = s[0], g = s[1], r = s[2];
        d[0] = r;
        d[1] = g;
        d[2] = b;
    }
}

#if defined(__x86_64__)
// Five pixels per 16-byte shuffle; the sixteenth byte is stored unchanged
// and overwritten by the next step, so a step runs only while at least six
// pixels remain and the word loop ends the row.
__attribute__((target("ssse3"))) void SwapRGBShuffled(std::uint8_t* d, const std::uint8_t* s,
                                                      std::int32_t count) noexcept {
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    std::int32_t i = 0;
    for (; count - i >= 6; i += 5, s += 15, d += 15) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_shuffle_epi8(v, order));
    }
    // Between one and five pixels are left at this point when the row had any.
    SwapRGBWords(d, s, count - i);
}

// The same in place: each block is loaded before the one behind it is
// stored, so that no load waits on a store over its bytes, and the byte a
// store leaves as it was is the one the next block already holds.
__attribute__((target("ssse3"))) void SwapRGBShuffledInPlace(std::uint8_t* p, std::int32_t count) noexcept {
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    std::int32_t i = 0;
    if (count >= 6) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // The look-ahead load ends at byte 31 from p, so 11 pixels, 33 bytes, must remain; 10
        // pixels have only 30.
        for (; count - i >= 11; i += 5, p += 15) {
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 15));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_shuffle_epi8(v, order));
            v = next;
        }
        // The loop ends with one loaded block not yet stored. At least six pixels remain here, so
        // its sixteenth byte still lies inside the row.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_shuffle_epi8(v, order));
        i += 5;
        p += 15;
    }
    for (; i < count; ++i, p += 3) std::swap(p[0], p[2]);
}

// The answer cannot change while the program runs, so the processor is asked on the first call and
// the result kept.
bool HasShuffle() noexcept {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") != 0;
    }();
    return has;
}
#endif
}  // namespace

// The word loop alone, whatever the processor offers. Rows that overlap in part belong with
// IECopyRGBSwapped, which tests for that.
void IECopyRGBSwappedReference(void* dest, const void* source, std::int32_t count) noexcept {
    if (count > 0) SwapRGBWords(static_cast<std::uint8_t*>(dest), static_cast<const std::uint8_t*>(source), count);
}

void IECopyRGBSwapped(void* dest, const void* source, std::int32_t count) noexcept {
    if (count <= 0) return;
    auto* d = static_cast<std::uint8_t*>(dest);
    const auto* s = static_cast<const std::uint8_t*>(source);
    const std::size_t bytes = static_cast<std::size_t>(count) * 3;
    // The direct copies are used only when the two ranges share no byte. Otherwise an early store
    // could destroy source pixels not yet read, so the row is moved first and then swapped where
    // it lies.
    if (d + bytes <= s || s + bytes <= d) {
#if defined(__x86_64__)
        if (HasShuffle()) {
            SwapRGBShuffled(d, s, count);
            return;
        }
#endif
        SwapRGBWords(d, s, count);
        return;
    }
    std::memmove(dest, source, bytes);
    IESwapRGBInPlace(dest, count);
}

void IESwapRGBInPlaceReference(void* data, std::int32_t count) noexcept {
    auto* p = static_cast<std::uint8_t*>(data);
    for (std::int32_t i = 0; i < count; ++i, p += 3) std::swap(p[0], p[2]);
}

void IESwapRGBInPlace(void* data, std::int32_t count) noexcept {
#if defined(__x86_64__)
    if (count > 0 && HasShuffle()) {
        SwapRGBShuffledInPlace(static_cast<std::uint8_t*>(data), count);
        return;
    }
#endif
    IESwapRGBInPlaceReference(data, count);
}

// --- The row converter

namespace {

// Put together from bytes, so rows may start at odd addresses and the order is little-endian on
// every host.
std::uint16_t readWord(const std::uint8_t* p) noexcept { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
void writeWord(std::uint8_t* p, std::uint16_t v) noexcept {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

// Any known layout into blue-green-red; false for layouts it does not read.
bool toBGR(const std::uint8_t* in, TIECMSColorSpace from, TRGB* out, std::int32_t count) {
    switch (from) {
        case iecmsRGB:
            IECopyRGBSwapped(out, in, count);
            return true;
        case iecmsBGR:
            // memmove rather than memcpy, so a row may be converted onto itself.
            std::memmove(out, in, static_cast<std::size_t>(count) * 3);
            return true;
        case iecmsCMYK: {
            // The row may not be aligned for TCMYK; records are bytes, so a
            // plain cast is fine (packed, alignment 1).
            IECMYKRowToRGB(reinterpret_cast<const TCMYK*>(in), out, count);
            return true;
        }
        case iecmsCMYK6:
            // Each pixel takes six bytes but only the first four inks are used. Here 0 means no
            // ink, so the bytes are inverted to the sense TCMYK has.
            for (std::int32_t i = 0; i < count; ++i, in += 6) {
                const TCMYK c{static_cast<std::uint8_t>(in[0] ^ 255), static_cast<std::uint8_t>(in[1] ^ 255),
                              static_cast<std::uint8_t>(in[2] ^ 255), static_cast<std::uint8_t>(in[3] ^ 255)};
                out[i] = IECMYKToRGB(c);
            }
            return true;
        case iecmsCIELab:
            for (std::int32_t i = 0; i < count; ++i, in += 3)
                out[i] = IECIELabToRGB(TCIELab{in[0], static_cast<std::int8_t>(in[1]), static_cast<std::int8_t>(in[2])});
            return true;
        case iecmsGray8:
            // One byte grows to three, so input and output must not share memory: the first store
            // would overwrite the gray values of pixels 1 and 2.
            for (std::int32_t i = 0; i < count; ++i) out[i] = TRGB{in[i], in[i], in[i]};
            return true;
        case iecmsGray16:
            for (std::int32_t i = 0; i < count; ++i, in += 2) {
                const auto v = static_cast<std::uint8_t>(readWord(in) >> 8);
                out[i] = TRGB{v, v, v};
            }
            return true;
        case iecmsRGB48:
            for (std::int32_t i = 0; i < count; ++i, in += 6)
                out[i] = IEMakeRGB(static_cast<std::uint8_t>(readWord(in) >> 8),
                                   static_cast<std::uint8_t>(readWord(in + 2) >> 8),
                                   static_cast<std::uint8_t>(readWord(in + 4) >> 8));
            return true;
        case iecmsRGB48_SE:
            // The words have their high byte first here, so bytes 0, 2 and 4 are the upper halves
            // of red, green and blue.
            for (std::int32_t i = 0; i < count; ++i, in += 6) out[i] = IEMakeRGB(in[0], in[2], in[4]);
            return true;
        case iecmsYCBCR:
            for (std::int32_t i = 0; i < count; ++i, in += 3) out[i] = IEYCbCrToRGB(in[0], in[1], in[2]);
            return true;
    }
    return false;
}

}  // namespace

void IEConvertColorRow(const void* input, TIECMSColorSpace inputColorSpace, void* output,
                       TIECMSColorSpace outputColorSpace, std::int32_t count, TIOParams* ioParams) {
    if (count <= 0) return;
    // The installed function needs both page parameters and the setting. When it returns false the
    // row goes on to the next choices, so it can decline pairs of layouts it does not handle.
    if (ioParams != nullptr && IEGlobalSettings().EnableCMS()) {
        const auto managed = gColorManagedRow.load();
        if (managed != nullptr && managed(input, inputColorSpace, output, outputColorSpace, count, ioParams)) return;
    }
    // CMYK against RGB through the page's own press profile where it has one.
    if (ioParams != nullptr && ((inputColorSpace == iecmsCMYK && outputColorSpace == iecmsBGR) ||
                                (inputColorSpace == iecmsBGR && outputColorSpace == iecmsCMYK))) {
        // Asked only after the managed function was absent, switched off or had declined, and only
        // for these two directions.
        const auto own = gOwnCMYKRow.load();
        if (own != nullptr && own(input, inputColorSpace, output, outputColorSpace, count, ioParams)) return;
    }
    const auto* in = static_cast<const std::uint8_t*>(input);
    auto* out = static_cast<std::uint8_t*>(output);
    if (outputColorSpace == iecmsBGR) {
        toBGR(in, inputColorSpace, reinterpret_cast<TRGB*>(out), count);
        return;
    }
    // From here on the input must be blue-green-red. Between two other layouts nothing is written,
    // so a caller converts in two steps, with a blue-green-red row in between.
    if (inputColorSpace != iecmsBGR) return;
    const auto* src = reinterpret_cast<const TRGB*>(in);
    switch (outputColorSpace) {
        case iecmsCMYK:
            IERGBRowToCMYK(src, reinterpret_cast<TCMYK*>(out), count);
            break;
        case iecmsCIELab:
            for (std::int32_t i = 0; i < count; ++i) reinterpret_cast<TCIELab*>(out)[i] = IERGBToCIELab(src[i]);
            break;
        case iecmsGray8: {
            // Taken once, so the whole row is weighted alike and the settings are not read per
            // pixel.
            const auto w = TIEGrayWeights::Current();
            for (std::int32_t i = 0; i < count; ++i) out[i] = w.Gray(src[i]);
            break;
        }
        case iecmsGray16: {
            const auto w = TIEGrayWeights::Current();
            // The gray value fills the high byte and the low byte stays 0: 200 is written as
            // 51200, and reading the row back in toBGR gives 200 again.
            for (std::int32_t i = 0; i < count; ++i)
                writeWord(out + 2 * i, static_cast<std::uint16_t>(w.Gray(src[i]) << 8));
            break;
        }
        default:
            break;
    }
}

}  // namespace ie
