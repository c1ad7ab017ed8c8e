// The TIFF format as the I/O object reaches it: its record (installed by
// IEInstallTIFFFormat from the engine's list of formats) and the TIFF
// operations of an I/O object, which run in the I/O object's frame.
#pragma once

#include <cstdint>
#include <string>

namespace ie {

class TDirozIzIO;
class TIEStream;

void IEInstallTIFFFormat();

// -1 when the load failed, else the number of pages in the file. The page
// loaded is the parameters' TIFF_ImageIndex.
std::int32_t LoadFromFileTIFF(TDirozIzIO& IO, const std::string& FileName);
// With the I/O object's StreamHeaders the image must be framed by the
// 12-byte "TIFF" header, and the stream is left after the framed length.
std::int32_t LoadFromStreamTIFF(TDirozIzIO& IO, TIEStream& Stream);
void SaveToFileTIFF(TDirozIzIO& IO, const std::string& FileName);
void SaveToStreamTIFF(TDirozIzIO& IO, TIEStream& Stream);
// The page count after the insertion (at the parameters' TIFF_ImageIndex),
// 0 when it was refused.
std::int32_t InsertToFileTIFF(TDirozIzIO& IO, const std::string& FileName);
std::int32_t InsertToStreamTIFF(TDirozIzIO& IO, TIEStream& Stream);
// Deletes the page at TIFF_ImageIndex and inserts the image in its place.
std::int32_t ReplaceFileTIFF(TDirozIzIO& IO, const std::string& FileName);
std::int32_t ReplaceStreamTIFF(TDirozIzIO& IO, TIEStream& Stream);

// The pages of a TIFF file (its directory chain).
std::int32_t IETIFFFileFrameCount(const std::string& FileName);

}  // namespace ie
