// The JPEG format as the I/O object reaches it: its record and coders
// (installed by IEInstallJpegFormat from the engine's list of formats), and
// the JPEG operations of an I/O object.
#pragma once

#include <string>

namespace ie {

class TDirozIzIO;
class TIEStream;

void IEInstallJpegFormat();

// Writes the I/O object's EXIF fields into an existing JPEG file (or from
// InputStream to OutputStream) without recoding its pixels.
bool InjectJpegEXIF(TDirozIzIO& IO, const std::string& FileName);
bool InjectJpegEXIFStream(TDirozIzIO& IO, TIEStream& InputStream, TIEStream& OutputStream);

}  // namespace ie
