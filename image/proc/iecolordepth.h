// Colour-depth cores on whole bitmaps: rows to 24 bits, 24-bit images to
// one bit by ordered dither or by threshold (fixed, automatic from the
// gray histogram's two main tones, or maximum entropy), the gray histogram
// and the average colour.
#pragma once

#include <array>
#include <cstdint>

#include "image/buffer/iepixelformat.h"
#include "image/buffer/ieprogress.h"

namespace ie {

class TIEBitmap;
class TBitmap;
struct TProgressRec;

// Row Row of an ie1g, ie8p, ie8g or ie16g bitmap as 24-bit pixels in Dest
// (gray through the bitmap's own BlackValue..WhiteValue stretch when they
// differ); for ie24RGB the bitmap's own row, also copied into Dest when
// CopyRow. Other formats leave Dest untouched. Dest holds Width pixels.
const TRGB* IEConvertRowTo24(TIEBitmap& Bitmap, std::int32_t Row, TRGB* Dest, bool CopyRow);

// An ie24RGB image to ie1g in place by the 8 x 8 ordered dither; near-white
// pixels stay white. Other formats are left alone. The alpha channel stays.
void IEConvertTo1BitOrdered(TIEBitmap& Bitmap, TProgressRec* Progress);

// Any format into the ie1g Dest (given the source's size when it differs).
// Threshold -1: automatic, the level splitting the page's gray histogram
// into its two main tones (IEOtsuThreshold); -2: maximum entropy of the
// gray histogram; else the fixed level. Gray below it is black.
void IEConvertTo1BitThreshold(TIEBitmap& Source, TIEBitmap& Dest, std::int32_t Threshold, TProgressRec* Progress);
// The same in place, for ie24RGB images only.
void IEConvertTo1BitThresholdInPlace(TIEBitmap& Bitmap, std::int32_t Threshold, TProgressRec* Progress);

// Counts of the gray level of every pixel (ie1g: white in bin 1, black in 0).
void IEGrayHistogram(TIEBitmap& Bitmap, std::array<std::uint64_t, 256>& Histogram);
// The average colour, row means averaged; 128, 128, 128 for an empty image.
void IEAverageRGB(TIEBitmap& Bitmap, std::int32_t& R, std::int32_t& G, std::int32_t& B);

// An ie24RGB image reduced in place to at most NumColors (1..1024)
// colours, staying 24-bit; OutPalette, when given, holds NumColors entries
// and receives the palette. Other formats and counts: nothing.
void IEQuantizeToColors(TIEBitmap& Bitmap, std::int32_t NumColors, TRGB* OutPalette,
                        const TIEProgressEvent& OnProgress = {}, void* Sender = nullptr);

// An ie24RGB Source into Dest as ie8p with NumColors (1..256) palette
// entries, the quantisation error diffused to the right and the row below
// (7, 3, 5 and 1 sixteenths). Other formats and counts: nothing.
void IEErrorDiffusionToPalette(TIEBitmap& Source, TIEBitmap& Dest, std::int32_t NumColors);

// A 1-bit platform bitmap into Dest as a 24-bit one of the same size.
// Other depths: nothing.
void IEConvertTBitmap1To24(TBitmap& Source, TBitmap& Dest, TProgressRec* Progress);

}  // namespace ie
