// EXIF blocks: the little TIFF stream in which EXIF data travel in JPEG
// files and between components (page 0 holds the EXIF-derived tags and the
// EXIF, GPS and Interoperability directories, page 1 an optional
// thumbnail), optionally preceded by "Exif" and two zero bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ie {

class TIEStream;
class TIOParams;

// The block of the parameters' EXIF data (and thumbnail, when EXIF_Bitmap
// holds one). A thumbnail needs the JPEG coder; without it the coder's
// missing-library error is raised.
// Fields the block cannot carry are left out, each named in LeftOut when
// given.
std::vector<std::uint8_t> IESaveEXIFToBuffer(TIOParams& Params, bool WithPrefix,
                                             std::vector<std::string>* LeftOut = nullptr);
// Reads a block into the parameters' EXIF fields and thumbnail. False (and
// nothing changed) when a prefix is expected and missing; a block that is
// no TIFF leaves the fields at their reset values.
bool IELoadEXIFFromBuffer(const void* Buffer, std::size_t Size, TIOParams& Params, bool HasPrefix);
// The EXIF fields of a TIFF-structured stream read directly into the
// parameters; the stream position is kept. Always true.
bool IELoadEXIFFromTIFFStream(TIEStream& Stream, TIOParams& Params);

}  // namespace ie
