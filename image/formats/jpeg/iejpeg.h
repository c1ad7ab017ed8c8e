// The JPEG bridges over the codec plugin: the reader (IEReadJpegStream), the
// writer (IEWriteJpegStream) and the stream routines that work on JPEG bytes
// without decoding (ICC chunks, EXIF injection). The start and length
// walkers live with the content tests (iecodecservices.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace ie {

// Marker codes the bridges name.
inline constexpr std::uint8_t IEJpegCOM = 0xFE;
inline constexpr std::uint8_t IEJpegAPP0 = 0xE0;
inline constexpr std::uint8_t IEJpegAPP1 = 0xE1;
inline constexpr std::uint8_t IEJpegAPP2 = 0xE2;
inline constexpr std::uint8_t IEJpegAPP13 = 0xED;
inline constexpr std::uint8_t IEJpegAPP14 = 0xEE;
inline constexpr std::uint8_t IEJpegAPP15 = 0xEF;
// The most data one segment carries (its length field counts itself).
inline constexpr std::size_t IEJpegMaxSegmentData = 65533;

class TIEStream;
class TIEBitmap;
class TIOParams;
struct TProgressRec;

// Decodes the JPEG stream at the position into bitmap and fills params.
//   tablesStream   abbreviated tables read first (not when it is stream or
//                  in a parameters-only read); may be null
//   rgbSamples     the samples are red, green, blue as stored: rows come in
//                  stream order, without colour conversion
//   readMetadata   parse IPTC, EXIF, XMP and annotation markers (also needs
//                  params.GetMetaData)
//   invertCMYK     CMYK samples hold ink amounts: every byte is inverted
//   dropApplied    drop the APP2 markers of a profile applied to the pixels
//   readICC        collect the ICC profile chunks into InputICCProfile
//   maxRows        rows to store; negative: the bitmap's height
//   native         keep gray and CMYK as ie8g and ieCMYK
// Returns the rows stored. Bad data set the abort flag (rows decoded stay);
// without the codec library the imaging component reads the stream when
// "jpg" is in WICFileTypes, else EIEJpegException.
std::int32_t IEReadJpegStream(TIEStream& stream, TIEStream* tablesStream, TIEBitmap* bitmap, TIOParams& params,
                              TProgressRec& progress, bool paramsOnly, bool rgbSamples, bool readMetadata,
                              bool invertCMYK, bool dropApplied, bool readICC, std::int32_t maxRows, bool native);

// Copies the fields of params that IEReadJpegStream sets from a stream it
// decodes (without metadata; the size, resolution and image count aside):
// warnings, markers, samples, colour space, progression, scale used and
// the colour map it drops. A caller that decodes blocks of one page with
// parameters of their own passes the outcome on with it.
void IEJpegCopyDecodeFields(const TIOParams& from, TIOParams& to);

// Encodes bitmap with the coding choices and markers of params. With
// inkAmounts, CMYK samples are written as ink amounts (TIFF pages) instead
// of the inverted form JPEG files keep. Failures set the abort flag; without
// the codec library EIEJpegException before anything is written.
void IEWriteJpegStream(TIEStream& stream, TIEBitmap& bitmap, TIOParams& params, TProgressRec& progress,
                       bool inkAmounts);

// Collects the ICC_PROFILE APP2 chunks of the JPEG at the position into
// params.InputICCProfile; the position is restored.
void IEJpegReadICCProfile(TIEStream& stream, TIOParams& params);
// Replaces the APP2 markers of params.JPEG_MarkerList by the chunks of
// params.InputICCProfile (32,000 profile bytes a chunk). A profile needing
// more than 255 chunks is left out.
void IEJpegWriteICCProfile(TIOParams& params);
// The same with another profile's bytes; with none the APP2 markers are
// only dropped.
void IEJpegWriteICCProfile(TIOParams& params, std::span<const std::uint8_t> profile);

// Copies a JPEG stream, dropping its EXIF APP1 and putting the EXIF block of
// params after the first APP0 or APP1. True when the copy ended without an
// unexpected marker and the block's place was passed.
// block is the EXIF block with its "Exif" header; an empty block or one
// over IEJpegMaxSegmentData bytes is left out (the old one is still dropped).
bool IEJpegInjectEXIFBlock(TIEStream& source, TIEStream& dest, std::span<const std::uint8_t> block,
                           TProgressRec& progress);

// Puts the JPEG bridges into the codec tables and the codec loader behind
// the codec library's availability.
void IEInstallJpegCodec();

}  // namespace ie
