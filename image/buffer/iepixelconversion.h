// The hook through which the image buffer converts pixels between formats:
// the conversion needs the row cores, the quantiser and the threshold of the
// processing code, which sits above the buffer. IEStartEngine installs it.
#pragma once

namespace ie {

class TIEBitmap;

// Converts every pixel of Source into Dest (same size, other format).
using TIEConvertPixelsFunc = void (*)(TIEBitmap& Source, TIEBitmap& Dest);
void IESetPixelConversion(TIEConvertPixelsFunc Func) noexcept;

}  // namespace ie
