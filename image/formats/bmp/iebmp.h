// Windows bitmaps (BMP files and bare DIBs), read and written by the engine
// itself: every header version, 1 to 32 bits, RLE4 and RLE8, bit fields with
// alpha or without. Any other encoding fails with its reason.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "image/buffer/ienumerics.h"
#include "image/buffer/iepixelformat.h"

namespace ie {

class TIEStream;
class TIEBitmap;
class TIOParams;
struct TProgressRec;

// Reads the bitmap at the stream's position into bitmap and params.
//   dataSize     bytes of the BMP in the stream; 0 when not known
//   noFileHeader the stream starts at the information header (a DIB)
//   alphaMask    receives the 32-bit files' alpha (ie8g) unless ignoreAlpha,
//                or when it is all 0 or all 255
// Bad data, and encodings it does not decode (embedded JPEG or PNG,
// run-length coding of another depth, unsound bit fields), set the abort
// flag with a reason; nothing is raised.
void IEBMPReadStream(TIEStream& stream, TIEBitmap* bitmap, IESize dataSize, TIOParams& params,
                     TProgressRec& progress, bool paramsOnly, bool noFileHeader,
                     std::unique_ptr<TIEBitmap>& alphaMask, bool ignoreAlpha);

// Writes bitmap as a BMP with the bits, version and compression of params.
// saveAlpha writes a 32-bit file carrying the alpha channel; without it an
// alpha channel is merged onto white first (the caller's bitmap is left as
// it was). A stream that takes fewer bytes sets the abort flag.
void IEBMPWriteStream(TIEStream& stream, TIEBitmap& bitmap, TIOParams& params, TProgressRec& progress,
                      bool saveAlpha);

// Run-length coding of one row of indices (one byte a pixel; below 16 for
// RLE4), end of line included, appended to dest. Returns the bytes added.
IESize IEBMPEncodeRLE8Row(std::span<const std::uint8_t> indices, std::vector<std::uint8_t>& dest);
IESize IEBMPEncodeRLE4Row(std::span<const std::uint8_t> indices, std::vector<std::uint8_t>& dest);

// Decodes RLE8 (bits 8) or RLE4 (bits 4) data into an ie8p bitmap (indices)
// or an ie24RGB one (colours of colorMap; indices past it are black). Rows
// are stored bottom-up unless flip is height - 1. Nothing is written outside
// the bitmap: a run stops at its row's end, a delta leaving the image ends
// the decoding.
void IEBMPDecodeRLE(TIEBitmap& bitmap, std::int32_t bits, std::span<const std::uint8_t> data,
                    std::span<const TRGB> colorMap, TProgressRec& progress, std::int32_t flip);

// Puts the BMP reader and writer into the codec tables.
void IEInstallBMPCodec();

}  // namespace ie
