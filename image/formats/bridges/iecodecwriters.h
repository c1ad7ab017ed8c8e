// What the savers use of the codec bridges: the writers per format and the
// EXIF injector of JPEG files. The bridges install them when they start;
// while a bridge is missing its entry answers the way a missing library
// does: the JPEG, PNG and JPEG 2000 writers raise the library error, the
// BMP writer and the imaging component report a failed write.
#pragma once

#include <cstdint>

#include "image/io/ieioenums.h"

namespace ie {

class TIEStream;
class TIEBitmap;
class TIOParams;
struct TProgressRec;

using TIEWriteJpegStreamFunc = void (*)(TIEStream& stream, TIEBitmap& bitmap, TIOParams& params,
                                        TProgressRec& progress);
using TIEWriteBMPStreamFunc = void (*)(TIEStream& stream, TIEBitmap& bitmap, TIOParams& params,
                                       TProgressRec& progress, bool handleTransparency);
// alpha: the image's alpha plane (ie8g) when it has one, else none.
using TIEWritePNGStreamFunc = void (*)(TIEStream& stream, TIEBitmap& bitmap, TIOParams& params,
                                       TProgressRec& progress, TIEBitmap* alpha);
// codec 0: JP2 file, 1: bare code stream.
using TIEWriteJ2000StreamFunc = void (*)(TIEStream& stream, TIEBitmap& bitmap, TIOParams& params,
                                         TProgressRec& progress, std::int32_t codec);
using TIEWICWriteStreamFunc = void (*)(TIEStream& stream, TIEBitmap& bitmap, TIOParams& params,
                                       TProgressRec& progress, TIOFileTypeId fileType);
using TIEJpegInjectEXIFFunc = bool (*)(TIEStream& input, TIEStream& output, TIOParams& params,
                                       TProgressRec& progress);

struct TIECodecWriters {
    TIEWriteJpegStreamFunc WriteJpegStream = nullptr;
    TIEWriteBMPStreamFunc WriteBMPStream = nullptr;
    TIEWritePNGStreamFunc WritePNGStream = nullptr;
    TIEWriteJ2000StreamFunc WriteJ2000Stream = nullptr;
    TIEWICWriteStreamFunc WICWriteStream = nullptr;
    TIEJpegInjectEXIFFunc JpegInjectEXIF = nullptr;
};

// The process-wide table the bridges fill when they start.
TIECodecWriters& IECodecWriters() noexcept;

void IEWriteJpegStream(TIEStream& stream, TIEBitmap& bitmap, TIOParams& params, TProgressRec& progress);
void IEWriteBMPStream(TIEStream& stream, TIEBitmap& bitmap, TIOParams& params, TProgressRec& progress,
                      bool handleTransparency);
void IEWritePNGStream(TIEStream& stream, TIEBitmap& bitmap, TIOParams& params, TProgressRec& progress,
                      TIEBitmap* alpha);
void IEWriteJ2000Stream(TIEStream& stream, TIEBitmap& bitmap, TIOParams& params, TProgressRec& progress,
                        std::int32_t codec);
void IEWICWriteStream(TIEStream& stream, TIEBitmap& bitmap, TIOParams& params, TProgressRec& progress,
                      TIOFileTypeId fileType);
bool IEJpegInjectEXIF(TIEStream& input, TIEStream& output, TIOParams& params, TProgressRec& progress);

}  // namespace ie
