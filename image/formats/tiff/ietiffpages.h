// Whole-page operations on TIFF files: counting pages and deleting pages
// (the file rebuilt compactly, classic or BigTIFF, either byte order).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/buffer/iestream.h"

namespace ie {

// Pages in the main chain of the TIFF data at the stream's position; 0 for
// data that is not TIFF. The position is restored.
std::int32_t IETIFFCountPages(TIEStream& Stream);

// Removes the pages of the ascending list of 0-based indexes from the TIFF
// data at the stream's position and rewrites the stream compactly; indexes
// that do not exist are ignored. Returns the pages kept, 0 (stream
// unchanged) when the data are not TIFF or cannot be rebuilt.
std::int32_t IETIFFDeletePages(TIEStream& Stream, const std::int32_t* Pages, std::int32_t Count);
std::int32_t IETIFFDeletePage(TIEStream& Stream, std::int32_t PageIndex);

// The same on a file. The rebuilt file is written beside the original and
// renamed over it, so a failure part-way leaves the original as it was.
// Raises EFOpenError/EFCreateError when the file cannot be read or the
// replacement cannot be written.
std::int32_t IEDeleteTIFFFilePages(const std::string& FileName, const std::vector<std::int32_t>& Pages);
std::int32_t IEDeleteTIFFFilePage(const std::string& FileName, std::int32_t PageIndex);

// Writes Data to a new file beside FileName and renames it over FileName,
// so that a failure part-way leaves the old file as it was. Raises
// EFCreateError/EWriteError.
void IEReplaceFile(const std::string& FileName, const void* Data, IESize Size);

class TIOParams;
// Gives page PageIndex of the TIFF data at Input's position the EXIF data
// of Params: the EXIF-derived tags of the main directory and the EXIF
// (with Interoperability) and GPS directories are taken from the EXIF
// block of Params, a tag the block lacks is removed, every other tag and
// page stays. The whole TIFF is written to Output (at Input's position
// when it is the same stream, which is then cut after it). False, and
// nothing written, when the input is not TIFF.
bool IETIFFInjectEXIF(TIEStream& Input, TIEStream& Output, std::int32_t PageIndex, TIOParams& Params);
// The same on files; OutputFile is written beside itself and renamed into
// place, so it may be InputFile.
bool IETIFFInjectEXIF(const std::string& InputFile, const std::string& OutputFile, std::int32_t PageIndex,
                      TIOParams& Params);

}  // namespace ie
