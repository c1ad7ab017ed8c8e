// The binary interface of the codec plugin (libzoderaza64.so): the root
// object TIECodecLib that the plugin's one export creates, and the JPEG, PNG
// and JPEG 2000 objects it hands out.
//
// Every object is reference counted (AddRef/Release; the last Release frees
// it inside the plugin). Every method is noexcept and returns a status, 0 for
// success; results come back through out-parameters. Texts are 8-bit. No C++
// exception and no longjmp crosses this boundary: the plugin catches its
// coders' errors, sets the abort flag of the error handler bound to the call
// and returns a failure status, which the engine's bridges turn into their
// own behaviour.
//
// The slot order of every class is fixed by the plugin version
// (IECodecLibExpectedVersion): add nothing in the middle.
#pragma once

#include <cstdint>

#include "image/buffer/iestreamprovider.h"

namespace ie {

using TIECLStatus = std::int32_t;
inline constexpr TIECLStatus IECL_OK = 0;
inline constexpr TIECLStatus IECL_FAILED = 1;
// The object or operation is declared but not built into this plugin; from
// a decoder's header, a layout it reads but does not decode (its error text
// says which).
inline constexpr TIECLStatus IECL_NOTIMPL = 2;
inline constexpr TIECLStatus IECL_BADARG = 3;

// Selector of TIECodecLib::info giving the version text.
inline constexpr std::int32_t IECL_INFO_VERSION = 1;

// JPEG colour-space codes (stream, output, input and stored).
inline constexpr std::int32_t IECL_JCS_UNKNOWN = 0;  // as output: the samples as stored, no conversion
inline constexpr std::int32_t IECL_JCS_GRAY = 1;
inline constexpr std::int32_t IECL_JCS_RGB = 2;  // as output or input: blue, green, red byte order
inline constexpr std::int32_t IECL_JCS_YCBCR = 3;
inline constexpr std::int32_t IECL_JCS_CMYK = 4;
inline constexpr std::int32_t IECL_JCS_YCCK = 5;

// Name of the factory export: void iev_IECodecLib_create(TIECodecLib** out).
inline constexpr const char* IECodecLibFactoryName = "iev_IECodecLib_create";

class TIECLObject {
public:
    virtual std::uint32_t AddRef() noexcept = 0;
    virtual std::uint32_t Release() noexcept = 0;

protected:
    ~TIECLObject() = default;
};

// A library stream: the plugin's reader/writer over a
// DUVEredidOvarozIveduzOvudovod of the caller (which it keeps referenced).
class TIECLStream : public TIECLObject {
protected:
    ~TIECLStream() = default;
};

// Warning codes are the JPEG library's message codes. This one says the
// data ended before the image did: the coder goes on as if an end-of-image
// marker were there, filling the rest of the picture with gray.
inline constexpr std::int32_t IECL_JWRN_JPEG_EOF = 120;
// The entropy data of a scan met a marker (the end-of-image marker of a file
// whose data stop halfway, say) while rows still needed them: the coder
// fills what is missing with gray, as for the end of the data.
inline constexpr std::int32_t IECL_JWRN_HIT_MARKER = 117;

// Bound to the caller's abort flag: fatal coder errors set it.
class TIEJpegErrorHandler : public TIECLObject {
public:
    virtual TIECLStatus warning_count(std::int32_t* count) noexcept = 0;
    virtual TIECLStatus last_warning(std::int32_t* code) noexcept = 0;
    // The coder's text of the last fatal error ("" when none).
    virtual TIECLStatus last_error(const char** text) noexcept = 0;
    // The coder's text of the first warning that says the data are damaged
    // though it decoded them ("Corrupt JPEG data: bad Huffman code"; ""
    // when none).
    virtual TIECLStatus damage_warning(const char** text) noexcept = 0;

protected:
    ~TIEJpegErrorHandler() = default;
};

// One saved marker of a decoded stream; valid until the decoder is destroyed.
struct TIEJpegMarkerRef;

class TIEJpegDecoder : public TIECLObject {
public:
    virtual TIECLStatus set_error_handler(TIEJpegErrorHandler* handler) noexcept = 0;
    virtual TIECLStatus create() noexcept = 0;
    virtual TIECLStatus set_source(TIECLStream* stream, std::int32_t bufferSize) noexcept = 0;
    // result: 1 a header, 2 tables only.
    virtual TIECLStatus read_header(std::int32_t requireImage, std::int32_t* result) noexcept = 0;
    virtual TIECLStatus save_markers(std::int32_t code, std::int32_t maxLength) noexcept = 0;
    virtual TIECLStatus density(std::int32_t* unit, std::int32_t* x, std::int32_t* y) noexcept = 0;
    virtual TIECLStatus first_marker(const TIEJpegMarkerRef** marker) noexcept = 0;
    virtual TIECLStatus marker(const TIEJpegMarkerRef* marker, std::int32_t* code, const std::uint8_t** data,
                               std::int32_t* length, const TIEJpegMarkerRef** next) noexcept = 0;
    virtual TIECLStatus jpeg_color_space(std::int32_t* space) noexcept = 0;
    virtual TIECLStatus set_out_color_space(std::int32_t space) noexcept = 0;
    virtual TIECLStatus set_dct_method(std::int32_t method) noexcept = 0;
    virtual TIECLStatus progressive(std::int32_t* flag) noexcept = 0;
    virtual TIECLStatus image_size(std::int32_t* width, std::int32_t* height) noexcept = 0;
    virtual TIECLStatus set_scale(std::int32_t num, std::int32_t denom) noexcept = 0;
    virtual TIECLStatus start(std::int32_t* ok) noexcept = 0;
    virtual TIECLStatus output_size(std::int32_t* width, std::int32_t* height, std::int32_t* components) noexcept = 0;
    virtual TIECLStatus output_scanline(std::int32_t* line) noexcept = 0;
    virtual TIECLStatus read_scanlines(std::uint8_t* row, std::int32_t count, std::int32_t* read) noexcept = 0;
    virtual TIECLStatus finish() noexcept = 0;
    virtual TIECLStatus destroy() noexcept = 0;

protected:
    ~TIEJpegDecoder() = default;
};

class TIEJpegEncoder : public TIECLObject {
public:
    virtual TIECLStatus set_error_handler(TIEJpegErrorHandler* handler) noexcept = 0;
    virtual TIECLStatus create() noexcept = 0;
    virtual TIECLStatus set_destination(TIECLStream* stream, std::int32_t bufferSize) noexcept = 0;
    virtual TIECLStatus set_size(std::int32_t width, std::int32_t height) noexcept = 0;
    virtual TIECLStatus set_input(std::int32_t colorSpace, std::int32_t components) noexcept = 0;
    virtual TIECLStatus set_defaults() noexcept = 0;
    virtual TIECLStatus set_color_space(std::int32_t stored) noexcept = 0;
    virtual TIECLStatus set_density(std::int32_t unit, std::uint16_t x, std::uint16_t y) noexcept = 0;
    virtual TIECLStatus set_dct_method(std::int32_t method) noexcept = 0;
    virtual TIECLStatus set_optimal_huffman(std::int32_t flag) noexcept = 0;
    virtual TIECLStatus set_smoothing(std::int32_t factor) noexcept = 0;
    virtual TIECLStatus set_quality(std::int32_t quality, std::int32_t forceBaseline) noexcept = 0;
    virtual TIECLStatus set_sampling(std::int32_t component, std::int32_t h, std::int32_t v) noexcept = 0;
    virtual TIECLStatus set_cmyk_marker(std::int32_t flag) noexcept = 0;
    virtual TIECLStatus set_progression() noexcept = 0;
    virtual TIECLStatus start(std::int32_t writeAllTables) noexcept = 0;
    virtual TIECLStatus write_marker(std::int32_t code, const std::uint8_t* data, std::int32_t length) noexcept = 0;
    virtual TIECLStatus next_scanline(std::int32_t* line) noexcept = 0;
    virtual TIECLStatus write_scanlines(const std::uint8_t* row, std::int32_t count,
                                        std::int32_t* written) noexcept = 0;
    virtual TIECLStatus finish() noexcept = 0;
    virtual TIECLStatus destroy() noexcept = 0;

protected:
    ~TIEJpegEncoder() = default;
};

// ---- PNG
//
// The error and warning functions get the error context given when the
// coder was made; after the error function returns, the coder gives up the
// call, which returns IECL_FAILED. The read function returns the bytes it
// delivered (fewer ends the read as an error, "Read Error"); the write
// function the bytes it took (the caller watches for fewer itself).

// Transforms of TIEPngDecoder::set_transform (the value is not used).
inline constexpr std::int32_t IECL_PNG_EXPAND = 1;  // palette to RGB, gray of 1 to 4 bits to 8
// 16-bit samples to 8 bits: colour v * 255 / 65535 truncated, alpha rounded up
inline constexpr std::int32_t IECL_PNG_SCALE_16 = 2;
inline constexpr std::int32_t IECL_PNG_PACKING = 3;  // samples below 8 bits one a byte
inline constexpr std::int32_t IECL_PNG_GRAY_TO_RGB = 4;
inline constexpr std::int32_t IECL_PNG_BGR = 5;            // blue, green, red order
inline constexpr std::int32_t IECL_PNG_SWAP = 6;           // 16-bit samples little-endian
inline constexpr std::int32_t IECL_PNG_TRNS_TO_ALPHA = 7;  // a tRNS chunk becomes an alpha sample

using TIEPngMessageFunc = void (*)(void* context, const char* text) noexcept;
using TIEPngReadFunc = std::int32_t (*)(void* context, std::uint8_t* data, std::int32_t count) noexcept;
using TIEPngWriteFunc = std::int32_t (*)(void* context, const std::uint8_t* data, std::int32_t count) noexcept;
using TIEPngFlushFunc = void (*)(void* context) noexcept;

class TIEPngTextList : public TIECLObject {
public:
    virtual TIECLStatus count(std::int32_t* n) noexcept = 0;
    virtual TIECLStatus set(std::int32_t index, const char* key, const char* text) noexcept = 0;
    virtual TIECLStatus get(std::int32_t index, const char** key, const char** text) noexcept = 0;

protected:
    ~TIEPngTextList() = default;
};

class TIEPngDecoder : public TIECLObject {
public:
    virtual TIECLStatus created(std::int32_t* ok) noexcept = 0;
    virtual TIECLStatus set_read(void* context, TIEPngReadFunc read) noexcept = 0;
    virtual TIECLStatus read_info() noexcept = 0;
    virtual TIECLStatus header(std::int32_t* width, std::int32_t* height, std::int32_t* depth, std::int32_t* colorType,
                               std::int32_t* interlace, std::int32_t* compression, std::int32_t* filter) noexcept = 0;
    // Every text in UTF-8: a tEXt or zTXt chunk's Latin-1 converted.
    virtual TIECLStatus texts(std::int32_t* count, TIEPngTextList** list) noexcept = 0;
    // The bKGD colour scaled to 8 bits (a palette index resolved).
    virtual TIECLStatus background(std::int32_t* present, std::uint16_t* r, std::uint16_t* g,
                                   std::uint16_t* b) noexcept = 0;
    virtual TIECLStatus set_transform(std::int32_t transform, std::int32_t value) noexcept = 0;
    virtual TIECLStatus set_interlace_handling(std::int32_t* passes) noexcept = 0;
    virtual TIECLStatus update_info() noexcept = 0;
    virtual TIECLStatus pixels_per_unit(std::int32_t* x, std::int32_t* y, std::int32_t* unit) noexcept = 0;
    virtual TIECLStatus palette(const std::uint8_t** rgb, std::int32_t* count) noexcept = 0;
    virtual TIECLStatus interlace_type(std::int32_t* type) noexcept = 0;
    virtual TIECLStatus channels(std::int32_t* n) noexcept = 0;
    virtual TIECLStatus read_rows(std::uint8_t** rows, std::uint8_t** display, std::int32_t count) noexcept = 0;
    virtual TIECLStatus read_end() noexcept = 0;
    virtual TIECLStatus trns(const std::uint8_t** alpha, std::int32_t* count, std::uint16_t* gray, std::uint16_t* r,
                             std::uint16_t* g, std::uint16_t* b) noexcept = 0;
    // The iCCP profile inflated, and the eXIf block (a TIFF stream, no
    // "Exif" prefix), of the chunks read so far; none: null and 0. Valid
    // until the decoder goes.
    virtual TIECLStatus iccp(const std::uint8_t** profile, std::int32_t* length) noexcept = 0;
    virtual TIECLStatus exif(const std::uint8_t** block, std::int32_t* length) noexcept = 0;

protected:
    ~TIEPngDecoder() = default;
};

class TIEPngEncoder : public TIECLObject {
public:
    virtual TIECLStatus created(std::int32_t* ok) noexcept = 0;
    virtual TIECLStatus set_write(void* context, TIEPngWriteFunc write, TIEPngFlushFunc flush) noexcept = 0;
    virtual TIECLStatus set_palette(const std::uint8_t* rgb, std::int32_t count) noexcept = 0;
    virtual TIECLStatus set_trns(const std::uint8_t* alpha, std::int32_t count) noexcept = 0;
    virtual TIECLStatus set_header(std::int32_t width, std::int32_t height, std::int32_t depth, std::int32_t colorType,
                                   std::int32_t interlace, std::int32_t compression, std::int32_t filter) noexcept = 0;
    virtual TIECLStatus set_pixels_per_unit(std::int32_t x, std::int32_t y, std::int32_t unit) noexcept = 0;
    virtual TIECLStatus set_filter(std::int32_t method, std::int32_t filters) noexcept = 0;
    // Samples at the image's bit depth; gray images take r.
    virtual TIECLStatus set_background(std::uint16_t r, std::uint16_t g, std::uint16_t b,
                                       std::int32_t index) noexcept = 0;
    virtual TIECLStatus set_level(std::int32_t level) noexcept = 0;
    virtual TIECLStatus set_bgr() noexcept = 0;
    // compression: -1 a tEXt chunk, 0 a zTXt chunk (both Latin-1 text), 1
    // an uncompressed and 2 a compressed iTXt chunk (UTF-8 text).
    virtual TIECLStatus set_text(std::int32_t index, std::int32_t compression, const char* key,
                                 const char* text) noexcept = 0;
    virtual TIECLStatus write_info() noexcept = 0;
    virtual TIECLStatus set_interlace_handling(std::int32_t* passes) noexcept = 0;
    virtual TIECLStatus write_rows(const std::uint8_t* const* rows, std::int32_t count) noexcept = 0;
    virtual TIECLStatus write_end() noexcept = 0;
    // An ICC profile for the iCCP chunk, set after the header. A profile
    // libpng refuses fails this call only, without an error report.
    virtual TIECLStatus set_iccp(const std::uint8_t* profile, std::int32_t length) noexcept = 0;
    // An EXIF block (a TIFF stream, no "Exif" prefix) for the eXIf chunk,
    // set before write_info.
    virtual TIECLStatus set_exif(const std::uint8_t* block, std::int32_t length) noexcept = 0;

protected:
    ~TIEPngEncoder() = default;
};

// ---- JPEG 2000 (declared; built by the JPEG 2000 issue)

class TIEJ2000Image : public TIECLObject {
public:
    virtual TIECLStatus created(std::int32_t* ok) noexcept = 0;
    virtual TIECLStatus fill_row(std::int32_t row, const std::uint8_t* samples, const std::uint8_t* alpha,
                                 std::int32_t x0, std::int32_t y0, std::int32_t width,
                                 std::int32_t height) noexcept = 0;

protected:
    ~TIEJ2000Image() = default;
};

class TIEJ2000Decoder : public TIECLObject {
public:
    virtual TIECLStatus set_option(std::int32_t option) noexcept = 0;
    virtual TIECLStatus set_input(TIECLStream* stream) noexcept = 0;
    // format 2: JP2 file, 0: code stream.
    virtual TIECLStatus read_header(std::int32_t format, std::int32_t* width, std::int32_t* height,
                                    std::int32_t* components, std::int32_t* bits, std::int32_t* rowBits,
                                    std::int32_t* color, std::int32_t* alpha, std::int32_t* ok) noexcept = 0;
    virtual TIECLStatus set_reduce(std::int32_t reduce) noexcept = 0;
    virtual TIECLStatus decode_region(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                                      std::int32_t* hasAlpha) noexcept = 0;
    virtual TIECLStatus copy_row(std::int32_t row, std::uint8_t* samples, std::uint8_t* alpha) noexcept = 0;
    // The decoder's own words for the last failure ("" when it gave none);
    // valid until the next call.
    virtual const char* error_text() noexcept = 0;

protected:
    ~TIEJ2000Decoder() = default;
};

class TIEJ2000Encoder : public TIECLObject {
public:
    virtual TIECLStatus set_progression(std::int32_t order) noexcept = 0;
    virtual TIECLStatus set_quality(std::int32_t layer, float value) noexcept = 0;
    virtual TIECLStatus set_rate(std::int32_t layer, float value) noexcept = 0;
    virtual TIECLStatus set_lossy(std::int32_t value) noexcept = 0;
    virtual TIECLStatus set_image(TIEJ2000Image* image) noexcept = 0;
    virtual TIECLStatus set_output(TIECLStream* stream) noexcept = 0;
    virtual TIECLStatus start(std::int32_t format, std::int32_t* ok) noexcept = 0;
    virtual TIECLStatus tile_count(std::int32_t* count) noexcept = 0;
    virtual TIECLStatus tile_rect(std::int32_t tile, std::int32_t* x0, std::int32_t* y0, std::int32_t* x1,
                                  std::int32_t* y1) noexcept = 0;
    virtual TIECLStatus write_tile(std::int32_t tile, std::int32_t* ok) noexcept = 0;
    virtual TIECLStatus finish(std::int32_t* ok) noexcept = 0;

protected:
    ~TIEJ2000Encoder() = default;
};

// ---- the root

class TIECodecLib : public TIECLObject {
public:
    virtual TIECLStatus info(std::int32_t selector, const char** text) noexcept = 0;
    virtual TIECLStatus new_stream(DUVEredidOvarozIveduzOvudovod* provider, TIECLStream** out) noexcept = 0;
    virtual TIECLStatus new_jpeg_error_handler(bool* aborting, TIEJpegErrorHandler** out) noexcept = 0;
    virtual TIECLStatus new_jpeg_decoder(TIEJpegDecoder** out) noexcept = 0;
    virtual TIECLStatus new_jpeg_encoder(TIEJpegEncoder** out) noexcept = 0;
    virtual TIECLStatus new_png_decoder(void* errorContext, TIEPngMessageFunc error, TIEPngMessageFunc warning,
                                        TIEPngDecoder** out) noexcept = 0;
    virtual TIECLStatus new_png_encoder(void* errorContext, TIEPngMessageFunc error, TIEPngMessageFunc warning,
                                        TIEPngEncoder** out) noexcept = 0;
    virtual TIECLStatus png_io_context(void* rawHandle, void** context) noexcept = 0;
    virtual TIECLStatus png_error_context(void* rawHandle, void** context) noexcept = 0;
    // 0 when the bytes match the PNG signature from start for count bytes.
    virtual TIECLStatus png_sig_cmp(const std::uint8_t* bytes, std::int32_t start, std::int32_t count,
                                    std::int32_t* result) noexcept = 0;
    virtual TIECLStatus new_png_text_list(std::int32_t count, TIEPngTextList** out) noexcept = 0;
    virtual TIECLStatus new_j2000_decoder(TIEJ2000Decoder** out) noexcept = 0;
    virtual TIECLStatus new_j2000_encoder(TIEJ2000Encoder** out) noexcept = 0;
    // color 1 RGB, 2 gray, 3 YCbCr.
    virtual TIECLStatus new_j2000_image(std::int32_t width, std::int32_t height, std::int32_t color, std::int32_t bits,
                                        std::int32_t alpha, std::int32_t subsamplingH, std::int32_t subsamplingV,
                                        std::int32_t tileWidth, std::int32_t tileHeight,
                                        TIEJ2000Image** out) noexcept = 0;

protected:
    ~TIECodecLib() = default;
};

using TIECodecLibCreateFunc = void (*)(TIECodecLib** out);

}  // namespace ie
