// The JPEG 2000 bridges over the codec plugin's decoder and encoder: JP2
// files and bare code streams.
#pragma once

namespace ie {

class TIEStream;
class TIEBitmap;
class TIOParams;
struct TProgressRec;

// Decodes the JP2 file or code stream at the position into bitmap and
// params (only params with paramsOnly), in slices under the global
// JPEG2000SliceMemoryThreshold, reduced by J2000_Reduce (-1: the most that
// keeps params' Width x Height). Bad data set the abort flag with a reason;
// without the codec library EIEJPEG2000Exception.
void IEJ2000ReadStream(TIEStream& stream, TIEBitmap* bitmap, TIOParams& params, TProgressRec& progress,
                       bool paramsOnly);

// Encodes bitmap as JP2 (or a bare code stream) with the J2000_ options of
// params, in tiles under the same threshold.
void IEJ2000WriteStream(TIEStream& stream, TIEBitmap& bitmap, TIOParams& params, TProgressRec& progress,
                        bool codeStream);

// Puts the JPEG 2000 bridges into the codec tables.
void IEInstallJ2000Codec();

}  // namespace ie
