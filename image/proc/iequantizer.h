// TIEQuantizer: chooses a palette of at most NCol colours for one image and
// answers, for any colour, the palette entry that stands for it. Strategies:
// the image's own palette, a gray ramp, the exact list of the image's
// colours, median cut, and a self-organising network of colour neurons.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "image/buffer/iepixelformat.h"

namespace ie {

class TIEBitmap;

// What the quantiser needs of an image.
struct TIEQuantizerSource {
    std::int32_t Width = 0, Height = 0;
    TIEPixelFormat PixelFormat = ienull;
    // True when the image holds only gray values.
    bool GrayScale = false;
    // The palette of an ie8p image.
    std::span<const TRGB> Palette;
    // Row y (0 = top) of an ie24RGB image: Width pixels, valid until the next call.
    std::function<const TRGB*(std::int32_t y)> Row;
};

enum class TIEQuantizerStrategy : std::uint8_t { iqsNone, iqsPalette, iqsGrayRamp, iqsExact, iqsMedianCut, iqsNeuQuant };
using enum TIEQuantizerStrategy;

class TIEQuantizer {
public:
    // The most colours a quantiser makes.
    static constexpr std::int32_t MaxColors = 1024;

    // Fills ColorMap with the palette. NCol is limited to the map's size and
    // to MaxColors; a map without room leaves the quantiser without colours.
    TIEQuantizer(const TIEQuantizerSource& Source, std::span<TRGB> ColorMap, std::int32_t NCol);
    // The same for a bitmap, which must outlive the constructor only.
    TIEQuantizer(TIEBitmap& SrcBitmap, std::span<TRGB> ColorMap, std::int32_t NCol);
    ~TIEQuantizer();
    TIEQuantizer(const TIEQuantizer&) = delete;
    TIEQuantizer& operator=(const TIEQuantizer&) = delete;

    // The entry (0..NCol - 1) standing for cl; a colour the palette does not
    // hold exactly gets the nearest entry.
    std::int32_t GetRGBIndex(TRGB cl) const;
    bool GrayScale() const noexcept { return fGrayScale; }
    std::int32_t NCol() const noexcept { return fNCol; }
    // Entries of the map that were written: the exact list's count, the boxes
    // median cut made, else NCol.
    std::int32_t FoundColors() const noexcept { return fFoundColors; }
    TIEQuantizerStrategy Strategy() const noexcept { return fStrategy; }

    struct TMedianCut;
    struct TNeuQuant;

private:
    bool BuildExactList(const TIEQuantizerSource& Source, std::span<TRGB> ColorMap);

    TIEQuantizerStrategy fStrategy = iqsNone;
    bool fGrayScale = false;
    std::int32_t fNCol = 0;
    std::int32_t fFoundColors = 0;
    std::vector<TRGB> fColors;  // the map as built, for nearest-entry answers
    std::unordered_map<std::uint32_t, std::int32_t> fExact;
    std::unique_ptr<TMedianCut> fMedianCut;
    std::unique_ptr<TNeuQuant> fNeuQuant;
};

// The quantiser's view of a bitmap: rows of an ie24RGB image, the palette
// of an ie8p one, and whether it holds only gray (palette images: every
// entry of the whole palette; 24-, 48- and 32-bit images: every pixel;
// other formats always).
TIEQuantizerSource IEQuantizerSourceOf(TIEBitmap& Bitmap);

// Samples between learning steps of the network for a quality (-1 automatic
// from the pixel count, else 0..100), 1..30.
std::int32_t IENeuQuantSampleFactor(std::int64_t pixels, std::int32_t quality) noexcept;

}  // namespace ie
