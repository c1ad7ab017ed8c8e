// What the I/O framework uses of the codec bridges: the content tests and
// stream walkers that format detection needs, the availability of the codec
// library and of the imaging component, and the readers the I/O object
// calls per format.
//
// The readers are installed by the bridges themselves (IECodecBridges());
// while a bridge is missing its entry answers the way a missing library
// does: the JPEG, PNG and JPEG 2000 readers raise the library error, the
// BMP reader reports a failed read, and the imaging component decodes
// nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "image/buffer/ienumerics.h"
#include "image/io/ieioenums.h"

namespace ie {

class TIEStream;
class TIEBitmap;
class TIOParams;
struct TProgressRec;

// Version the codec library must report.
inline constexpr const char* IECodecLibExpectedVersion = "5.3.0.0";
// The message of the error raised when a coder needs the missing library.
std::string IECodecLibMissingMessage();
[[noreturn]] void IERaiseCodecLibMissing();

// ---- content tests and walkers (all leave the stream's position alone)

// Bytes from the position to just after the end-of-image marker, or to the
// end of the stream when there is none. Never fails.
IESize IEJpegStreamLength(TIEStream& stream) noexcept;
// With search, the position of the bytes FF D8 FF at one of the 150 offsets
// from the position; without, 0 when they are at the position. -1 when
// absent.
IESize IEJpegFindStart(TIEStream& stream, bool search);
// The PNG signature, compared only while the codec library is available.
bool IEIsPNGStream(TIEStream& stream);
// A JPEG 2000 file: the 12-byte signature box.
bool IEIsJP2Stream(TIEStream& stream);
// A bare JPEG 2000 code stream: start-of-codestream then SIZ.
bool IEIsJ2KStream(TIEStream& stream);

// The most bytes a decoded image of a stream with bytesLeft bytes may need:
// what the codecs can expand data to (1,032 to 1), never less than 64 MiB;
// the setting MaxDecodedBytes, when above 0, takes the place of all that.
std::int64_t IEDecodeCap(IESize bytesLeft) noexcept;

// What a JPEG decoder keeps of a progressive stream of width x height
// pixels in that many components: the coefficients of the whole image, 128
// bytes a block of 8 x 8 samples, at full resolution whatever the output
// scale, with the blocks sampling factors up to 4 pad each side with.
std::uint64_t IEJpegCoefficientBytes(std::int64_t width, std::int64_t height, std::int64_t components) noexcept;

// ---- availability

// The codec library is loaded and of the expected version (the settings'
// CodecLibAvailableFunc; none installed means not available).
bool IECodecLibAvailable();
// The imaging component can be used (the settings' WICAvailableFunc; none
// installed means not available).
bool IEWICAvailable();
// The imaging component decodes the stream as fileType; false without it.
bool IEWICCheckStream(TIEStream& stream, TIOFileTypeId fileType);
// Frames of a file through the imaging component; 0 without it.
std::int32_t IEWICGetFrameCount(const std::string& fileName, TIOFileTypeId fileType);

// ---- readers

// Returns the number of rows decoded.
using TIEReadJpegStreamFunc = std::int32_t (*)(TIEStream& stream, TIEStream* tableStream, TIEBitmap* bitmap,
                                               TIOParams& params, TProgressRec& progress, bool paramsOnly,
                                               bool suppressYCbCr, std::int32_t rowLimit, bool nativePixelFormat);
// alphaMask receives an ie8g plane (owned by the caller) when the image has
// alpha and ignoreAlpha is false.
using TIEReadBMPStreamFunc = void (*)(TIEStream& stream, TIEBitmap* bitmap, IESize length, TIOParams& params,
                                      TProgressRec& progress, bool paramsOnly,
                                      std::unique_ptr<TIEBitmap>& alphaMask, bool ignoreAlpha);
using TIEReadPNGStreamFunc = void (*)(TIEStream& stream, TIEBitmap* bitmap, TIOParams& params,
                                      TProgressRec& progress, bool paramsOnly);
using TIEReadJ2000StreamFunc = void (*)(TIEStream& stream, TIEBitmap* bitmap, TIOParams& params,
                                        TProgressRec& progress, bool paramsOnly);
using TIEWICReadStreamFunc = void (*)(TIEStream& stream, TIOFileTypeId fileType, TIEBitmap* bitmap,
                                      TIOParams& params, TProgressRec& progress, bool paramsOnly);
using TIEWICCheckStreamFunc = bool (*)(TIEStream& stream, TIOFileTypeId fileType);
using TIEWICGetFrameCountFunc = std::int32_t (*)(const std::string& fileName, TIOFileTypeId fileType);

struct TIECodecBridges {
    TIEReadJpegStreamFunc ReadJpegStream = nullptr;
    TIEReadBMPStreamFunc ReadBMPStream = nullptr;
    TIEReadPNGStreamFunc ReadPNGStream = nullptr;
    TIEReadJ2000StreamFunc ReadJ2000Stream = nullptr;
    TIEWICReadStreamFunc WICReadStream = nullptr;
    TIEWICCheckStreamFunc WICCheckStream = nullptr;
    TIEWICGetFrameCountFunc WICGetFrameCount = nullptr;
};

// The process-wide table the bridges fill when they start.
TIECodecBridges& IECodecBridges() noexcept;

std::int32_t IEReadJpegStream(TIEStream& stream, TIEStream* tableStream, TIEBitmap* bitmap, TIOParams& params,
                              TProgressRec& progress, bool paramsOnly, bool suppressYCbCr, std::int32_t rowLimit,
                              bool nativePixelFormat);
void IEReadBMPStream(TIEStream& stream, TIEBitmap* bitmap, IESize length, TIOParams& params, TProgressRec& progress,
                     bool paramsOnly, std::unique_ptr<TIEBitmap>& alphaMask, bool ignoreAlpha);
void IEReadPNGStream(TIEStream& stream, TIEBitmap* bitmap, TIOParams& params, TProgressRec& progress,
                     bool paramsOnly);
void IEReadJ2000Stream(TIEStream& stream, TIEBitmap* bitmap, TIOParams& params, TProgressRec& progress,
                       bool paramsOnly);
// Decodes frame ImageIndex; without the imaging component nothing is
// decoded (the bitmap stays as it was).
void IEWICReadStream(TIEStream& stream, TIOFileTypeId fileType, TIEBitmap* bitmap, TIOParams& params,
                     TProgressRec& progress, bool paramsOnly);

}  // namespace ie
