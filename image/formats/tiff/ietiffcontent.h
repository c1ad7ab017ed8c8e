// Content tests that tell a TIFF stream, a camera RAW file in TIFF form and
// an HD Photo file apart when a stream's type is sniffed. Each leaves the
// stream's position where it was, also when the stream raises.
#pragma once

#include "image/buffer/iestream.h"

namespace ie {

// A classic or BigTIFF header of either byte order whose first directory
// loads and holds the image width and height (tags 256 and 257). Streams of
// 20 bytes or less are never TIFF.
bool IEIsTIFFStream(TIEStream& stream);
// A TIFF-structured camera RAW file: DNG version, a colour-filter-array or
// linear-raw photometric, or sub-directories plus a TIFF/EP id on a main
// image below 200 x 200 pixels.
bool IEIsCameraRAWTIFFStream(TIEStream& stream);
// A little-endian TIFF-like header whose first directory holds the five HD
// Photo image tags.
bool IEIsHDPhotoStream(TIEStream& stream);

}  // namespace ie
