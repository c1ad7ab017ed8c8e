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

}  // namespace ie
