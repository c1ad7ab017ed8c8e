// Conversion of every pixel between two pixel formats, and its installation
// as the image buffer's conversion (where the engine starts).
#pragma once

namespace ie {

class TIEBitmap;

// Source and Dest have the same size and different formats.
void IEConvertBitmapPixels(TIEBitmap& Source, TIEBitmap& Dest);
void IEInstallPixelConversion();

}  // namespace ie
