// The formats the codec bridges and the imaging component read and write,
// as records of the I/O object (installed by IEInstallCodecFormats where
// the engine starts), and the JPEG operations of an I/O object.
#pragma once

#include <string>

namespace ie {

class TDirozIzIO;
class TIEStream;

void IEInstallCodecFormats();

// Writes the I/O object's EXIF fields into an existing JPEG file (or from
// InputStream to OutputStream) without recoding its pixels.
bool InjectJpegEXIF(TDirozIzIO& IO, const std::string& FileName);
bool InjectJpegEXIFStream(TDirozIzIO& IO, TIEStream& InputStream, TIEStream& OutputStream);

}  // namespace ie
