// The PNG bridges over the codec plugin's PNG decoder and encoder.
#pragma once

namespace ie {

class TIEStream;
class TIEBitmap;
class TIOParams;
struct TProgressRec;

// Decodes the PNG at the stream's position into bitmap and params (only
// params with paramsOnly). Bad or cut data set the abort flag with a reason
// (rows decoded stay); "Extra compressed data" is not a failure. Without the
// codec library the imaging component reads the stream when "png" is in
// WICFileTypes, else EIEPNGException.
void IEPNGReadStream(TIEStream& stream, TIEBitmap* bitmap, TIOParams& params, TProgressRec& progress,
                     bool paramsOnly);

// Encodes bitmap with the colour type and depth its params ask for;
// alphaMask (an ie8g plane of the bitmap's size, or null) becomes an alpha
// channel or a transparent palette entry. A coder error raises
// EInvalidGraphic ("Error on creating PNG"); a stream that takes fewer
// bytes sets the abort flag.
void IEPNGWriteStream(TIEStream& stream, TIEBitmap& bitmap, TIOParams& params, TProgressRec& progress,
                      TIEBitmap* alphaMask);

// Puts the PNG bridges into the codec tables.
void IEInstallPNGCodec();

}  // namespace ie
