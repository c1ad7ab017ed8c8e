// Our own JPEG and PNG decoders and encoders behind the imaging component:
// one frame each, on libjpeg-turbo and libpng linked into the program, so
// they work whether the codec plugin is there or not. Buffers in, rows out:
// no engine types. The engine's facade (image/formats/wic/iewic.h) chooses
// the pixel layout it wants and places the rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ie::wic {

enum class TContainer : std::uint8_t { None, Jpeg, Png };

// Pixel layouts, named as the component names them. Bytes per pixel:
// BlackWhite and Indexed1 1 bit (most significant bit leftmost; BlackWhite
// 1 = white), Indexed8 1, Gray8 1, Gray16 2 (native order), BGR24 3,
// BGRA32 4, RGB48 6 (native order), CMYK32 4 (ink amounts).
enum class TPixelFormat : std::uint8_t { Unknown, BlackWhite, Indexed1, Indexed8, Gray8, Gray16, BGR24, BGRA32, RGB48, CMYK32 };

std::int32_t BitsPerPixel(TPixelFormat f) noexcept;
// Bytes of a row of width pixels in f, in 64 bits.
std::int64_t RowBytes(TPixelFormat f, std::int64_t width) noexcept;

// The container the bytes start with; None for anything else.
TContainer Sniff(const std::uint8_t* data, std::size_t size) noexcept;

struct TMarker {
    std::uint8_t code = 0;
    std::vector<std::uint8_t> data;
};

struct TFrameInfo {
    TContainer container = TContainer::None;
    std::int32_t width = 0, height = 0;
    // Dots per inch; 0 when the file gives none.
    double dpiX = 0, dpiY = 0;
    // The layout the frame decodes to by its own nature (Unknown: PNG gray
    // of 2 or 4 bits, which only BGR24 takes).
    TPixelFormat format = TPixelFormat::Unknown;
    // Indexed and BGRA32 frames: the source carries alpha (palette alpha,
    // an alpha channel or a transparent colour).
    bool alpha = false;
    // Indexed frames: 0xAARRGGBB per entry.
    std::vector<std::uint32_t> palette;
    // JPEG: 1 gray, 2 RGB, 3 YCbCr, 4 CMYK, 5 YCCK; progressive; the COM
    // and APPn markers in file order.
    std::int32_t jpegColorSpace = 0;
    bool progressive = false;
    std::vector<TMarker> markers;
    // PNG: bit depth, colour type and interlacing as stored.
    std::int32_t pngBitDepth = 0, pngColorType = 0;
    bool interlaced = false;
};

// Codec descriptions: name, author, version.
struct TCodecInfo {
    std::string friendlyName, author, version;
};
TCodecInfo DecoderInfo(TContainer c);
TCodecInfo EncoderInfo(TContainer c);

// Receives decoded rows in order; returning false stops the decode. It is
// called between library calls, so it may throw.
using TRowSink = std::function<bool(std::int32_t y, const std::uint8_t* row)>;

// Where row y may be decoded in place, given the bytes it takes; nullptr
// leaves it in the decoder's own row. A row decoded in place reaches the
// sink at that address, so the sink can skip copying it.
using TRowTarget = std::function<std::uint8_t*(std::int32_t y, std::size_t bytes)>;

// One frame of a JPEG or PNG held in memory (not copied: the bytes must
// outlive the decoder). Failures of the data come back as false with a
// reason; nothing outside the data is read.
class TDecoder {
public:
    TDecoder();
    ~TDecoder();
    TDecoder(const TDecoder&) = delete;
    TDecoder& operator=(const TDecoder&) = delete;

    // Reads the header. maxDecodedBytes caps what the frame decodes to
    // (JPEG: four bytes a pixel; PNG: the inflated rows as stored): a
    // larger frame fails here, before anything is allocated for it.
    bool Open(const std::uint8_t* data, std::size_t size, std::int64_t maxDecodedBytes);
    const TFrameInfo& Info() const noexcept { return fInfo; }
    // Decodes the frame in target: the frame's own format, BGR24 from any,
    // BGRA32 from any frame with alpha, Indexed8 from Indexed1 (indices),
    // Indexed8 from Indexed8. False for another target or bad data.
    bool Decode(TPixelFormat target, const TRowSink& sink, const TRowTarget& into = {});
    const std::string& Error() const noexcept { return fError; }
    // Where in the data the failure was noticed, -1 when unknown.
    std::int64_t ErrorOffset() const noexcept { return fErrorOffset; }
    // The library's words for the first damage it found in data it decoded
    // nonetheless, as it does ("Corrupt JPEG data: bad Huffman code"): a
    // frame decoded whole whose rows may not be the file's. Empty when none.
    const std::string& Damage() const noexcept { return fDamage; }

private:
    bool OpenJpeg();
    bool OpenPng();
    bool DecodeJpeg(TPixelFormat target, const TRowSink& sink, const TRowTarget& into);
    bool DecodePng(TPixelFormat target, const TRowSink& sink);
    bool Fail(std::string why, std::int64_t offset = -1);

    const std::uint8_t* fData = nullptr;
    std::size_t fSize = 0;
    std::int64_t fMaxBytes = 0;
    TFrameInfo fInfo;
    std::string fError;
    std::int64_t fErrorOffset = -1;
    std::string fDamage;
};

struct TEncodeOptions {
    TContainer container = TContainer::Jpeg;
    // Dots per inch written (JFIF density, PNG pHYs); 0 writes none.
    double dpiX = 0, dpiY = 0;
    // JPEG quality 1..100.
    std::int32_t quality = 75;
};

// Hands out row y of the image in the encoder's input format.
using TRowSource = std::function<const std::uint8_t*(std::int32_t y)>;
// Takes encoded bytes; false stops the encode (a failed write). It is
// called from inside the C libraries, so it must not throw.
using TByteSink = std::function<bool(const std::uint8_t* data, std::size_t size)>;

// Encodes one frame. JPEG takes Gray8, BGR24 and CMYK32 (written as they
// come, with the Adobe marker); PNG takes BlackWhite, Gray8, Gray16, BGR24,
// BGRA32, RGB48 and Indexed8 (palette of up to 256 entries 0xAARRGGBB).
// False with error for another format or a failed write.
bool Encode(const TEncodeOptions& options, TPixelFormat format, std::int32_t width, std::int32_t height,
            const std::vector<std::uint32_t>& palette, const TRowSource& rows, const TByteSink& out,
            std::string& error);

}  // namespace ie::wic
