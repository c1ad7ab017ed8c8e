// Pixel formats and the pixel records as they are stored in image rows.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>

namespace ie {

enum class TIEPixelFormat : std::uint8_t {
    ienull = 0,
    ie1g = 1,
    ie8p = 2,
    ie8g = 3,
    ie16g = 4,
    ie24RGB = 5,
    ie32f = 6,
    ieCMYK = 7,
    ie48RGB = 8,
    ieCIELab = 9,
    ie32RGB = 10,
};
inline constexpr int IEPixelFormatCount = 11;

using enum TIEPixelFormat;

// Bits per pixel and channels per pixel, indexed by the format's ordinal.
inline constexpr std::array<int, IEPixelFormatCount> IEBitsPerPixel = {0, 1, 8, 8, 16, 24, 32, 32, 48, 24, 32};
inline constexpr std::array<int, IEPixelFormatCount> IEChannelsPerPixel = {0, 1, 1, 1, 1, 3, 1, 4, 3, 3, 4};

constexpr int IEBitsPerPixelOf(TIEPixelFormat f) noexcept {
    return static_cast<unsigned>(f) < IEPixelFormatCount ? IEBitsPerPixel[static_cast<unsigned>(f)] : 0;
}
constexpr int IEChannelsPerPixelOf(TIEPixelFormat f) noexcept {
    return static_cast<unsigned>(f) < IEPixelFormatCount ? IEChannelsPerPixel[static_cast<unsigned>(f)] : 0;
}

// The name of a format as the code spells it ("ie24RGB"), for tools and logs.
const char* IEPixelFormatName(TIEPixelFormat f) noexcept;

// A set of pixel formats: bit N stands for ordinal N. The empty set means
// "any format".
class TIEPixelFormatSet {
public:
    constexpr TIEPixelFormatSet() = default;
    constexpr TIEPixelFormatSet(std::initializer_list<TIEPixelFormat> fs) {
        for (auto f : fs) bits_ |= bit(f);
    }
    constexpr bool contains(TIEPixelFormat f) const noexcept { return (bits_ & bit(f)) != 0; }
    constexpr bool empty() const noexcept { return bits_ == 0; }
    // True when the set accepts f: f is a member, or the set is empty.
    constexpr bool accepts(TIEPixelFormat f) const noexcept { return empty() || contains(f); }
    constexpr void include(TIEPixelFormat f) noexcept { bits_ |= bit(f); }
    constexpr void exclude(TIEPixelFormat f) noexcept { bits_ &= static_cast<std::uint16_t>(~bit(f)); }
    constexpr std::uint16_t bits() const noexcept { return bits_; }
    constexpr bool operator==(const TIEPixelFormatSet&) const = default;

private:
    static constexpr std::uint16_t bit(TIEPixelFormat f) noexcept {
        return static_cast<std::uint16_t>(1u << (static_cast<unsigned>(f) & 15u));
    }
    std::uint16_t bits_ = 0;
};

// Where a bitmap keeps its pixels.
enum class TIELocation : std::uint8_t { ieMemory, ieFile, ieTBitmap };
using enum TIELocation;

// Which row of storage holds image row 0.
enum class TIEBitmapOrigin : std::uint8_t { ieboBOTTOMLEFT, ieboTOPLEFT };
using enum TIEBitmapOrigin;

// The heap a single memory block comes from.
enum class TIEMemoryAllocator : std::uint8_t { iemaVCL, iemaSystem, iemaAuto };
using enum TIEMemoryAllocator;

// How a conversion to one bit chooses black and white.
enum class TIEDitherMethod : std::uint8_t { ieOrdered, ieThreshold, ieDithering };
using enum TIEDitherMethod;

// Whether a mapped file row is read from the file and written back to it.
enum class TIEDataAccessItem : std::uint8_t { iedRead = 1, iedWrite = 2 };
using enum TIEDataAccessItem;
class TIEDataAccess {
public:
    constexpr TIEDataAccess() = default;
    constexpr TIEDataAccess(std::initializer_list<TIEDataAccessItem> items) {
        for (auto i : items) bits_ |= static_cast<std::uint8_t>(i);
    }
    constexpr bool contains(TIEDataAccessItem i) const noexcept { return (bits_ & static_cast<std::uint8_t>(i)) != 0; }
    constexpr bool empty() const noexcept { return bits_ == 0; }
    constexpr bool operator==(const TIEDataAccess&) const = default;

private:
    std::uint8_t bits_ = 0;
};

#pragma pack(push, 1)
struct TRGB {
    std::uint8_t b = 0, g = 0, r = 0;
    constexpr bool operator==(const TRGB&) const = default;
};
struct TRGBA {
    std::uint8_t b = 0, g = 0, r = 0, a = 0;
    constexpr bool operator==(const TRGBA&) const = default;
};
struct TRGB48 {
    std::uint16_t r = 0, g = 0, b = 0;
    constexpr bool operator==(const TRGB48&) const = default;
};
// Each ink stored inverted: 255 = no ink, 0 = full ink.
struct TCMYK {
    std::uint8_t c = 0, m = 0, y = 0, k = 0;
    constexpr bool operator==(const TCMYK&) const = default;
};
struct TCIELab {
    std::uint8_t l = 0;  // L* x 2.55
    std::int8_t a = 0, b = 0;
    constexpr bool operator==(const TCIELab&) const = default;
};
#pragma pack(pop)

static_assert(sizeof(TRGB) == 3 && sizeof(TRGBA) == 4 && sizeof(TRGB48) == 6 && sizeof(TCMYK) == 4 &&
              sizeof(TCIELab) == 3);

constexpr TRGB CreateRGB(std::uint8_t r, std::uint8_t g, std::uint8_t b) noexcept { return TRGB{b, g, r}; }

// Bits per sample and samples per pixel of a format as image files describe
// it (every format not named below is 8 bits, 3 samples).
void IEPixelFormatToBitsAndSamples(TIEPixelFormat f, int& bitsPerSample, int& samplesPerPixel) noexcept;

// The image type of the external codec library: a depth code and a channel
// count. 1-bit images have their own depth code.
inline constexpr std::uint32_t IECodecLibDepth8 = 0;
inline constexpr std::uint32_t IECodecLibDepth16 = 2;
inline constexpr std::uint32_t IECodecLibDepthFloat = 5;
inline constexpr std::uint32_t IECodecLibDepth1 = 0xA0000001;
void IEPixelFormatToLibImageType(TIEPixelFormat f, std::uint32_t& depth, int& channels) noexcept;
// ienull for any pair that is not one of the library's image types.
TIEPixelFormat IECodecLibImageTypeToPixelFormat(std::uint32_t depth, int channels) noexcept;

}  // namespace ie
