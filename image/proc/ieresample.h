// Resampling: the size rule of the processor's resize, the one entry point
// that picks a routine by filter and pixel format, the separable filtered
// resampler with its kernel table, and the direct routines (nearest pixel,
// single-pixel fill, fast linear, gray planes).
//
// Bitmaps are passed as the destination already allocated at the target
// size in the source's pixel format; a routine may change the destination's
// format (24-bit copies of formats it does not work on directly).
#pragma once

#include <cstdint>
#include <vector>

#include "image/buffer/iebitmap.h"
#include "image/buffer/ieprogress.h"
#include "image/buffer/ieresamplefilter.h"

namespace ie {

// ---- size rule and entry points ---------------------------------------------

// Turns a requested size into the target size: -1 on one side keeps the
// source's aspect from the other side, 0 keeps the source's side, other
// negative values are taken as their absolute value, and MaintainAspect
// (kept only when both requests are at least 1) fits the source into the
// box. Both sides negative: left as they are. Computed in 64 bits; a side
// beyond the 32-bit range raises EIEException.
void IECalcResampleSize(std::int32_t& Width, std::int32_t& Height, std::int32_t SrcWidth, std::int32_t SrcHeight,
                        bool MaintainAspect);

// Src into Dst (allocated at the target size in Src's format); the alpha
// channel follows. Equal sizes copy. Raises EIEException for filter and
// format pairs whose routine this engine does not build yet.
void IEResampleBitmap(TIEBitmap& Src, TIEBitmap& Dst, TResampleFilter Filter, const TIEProgressEvent& OnProgress = {},
                      void* Sender = nullptr);
// Bitmap resampled to exactly NewWidth x NewHeight, replacing its storage.
void IEResampleBitmapInPlace(TIEBitmap& Bitmap, TResampleFilter Filter, std::int32_t NewWidth,
                             std::int32_t NewHeight, const TIEProgressEvent& OnProgress = {}, void* Sender = nullptr);

// Every filter but rfNone. SrcAlpha goes to the routines that need it;
// ClipRect (inclusive, or null) limits the fast linear routine.
void IEResampleTwoPass(TIEBitmap& Src, TIEBitmap& Dst, TIEBitmap* SrcAlpha, TResampleFilter Filter,
                       const TIEProgressEvent& OnProgress, void* Sender, const TRect* ClipRect);

// ---- kernel table and contributor lists --------------------------------------

using TIEFilterFunc = double (*)(double);
struct TIEFilterEntry {
    TIEFilterFunc Filter;
    double Support;
};
// Table filters rfTriangle..rfLinear; null for the others.
const TIEFilterEntry* IEResampleFilterEntry(TResampleFilter Filter) noexcept;
double IESinc(double x) noexcept;

// Contributors of every destination index of one direction, flat: the
// entries of index i are [Start[i], Start[i+1]); weights are integers where
// 256 stands for 1.0; WeightSum[i] is the sum of index i's weights.
struct TIEContributors {
    std::vector<std::int32_t> Start;
    std::vector<std::int32_t> Pixel;
    std::vector<std::int32_t> Weight;
    std::vector<std::int32_t> WeightSum;
};
// n source pixels to m destination pixels at scale s with a table filter.
TIEContributors IEBuildContributors(std::int32_t n, std::int32_t m, double s, const TIEFilterEntry& f);
// The scale that aligns the first and last pixel centres.
double IEResampleScale(std::int32_t src, std::int32_t dst) noexcept;

// ---- direct routines ------------------------------------------------------------

// Nearest pixel, every format, whole pixels copied (an ie8p palette too).
void IEStretchNearest(TIEBitmap& Src, TIEBitmap& Dst, const TIEProgressEvent& OnProgress = {},
                      void* Sender = nullptr);
// Every pixel of Dst becomes Src's pixel (0, 0).
void IEResampleFillOnePixel(TIEBitmap& Src, TIEBitmap& Dst);
// Interpolates when enlarging, averages the covered span when reducing.
void IEResampleFastLinear(TIEBitmap& Src, TIEBitmap& Dst, const TIEProgressEvent& OnProgress, void* Sender,
                          const TRect* ClipRect);
void IEResampleFastLinearGray8(TIEBitmap& Src, TIEBitmap& Dst, const TIEProgressEvent& OnProgress, void* Sender,
                               const TRect* ClipRect);
void IEResampleFastLinearGray16(TIEBitmap& Src, TIEBitmap& Dst, const TIEProgressEvent& OnProgress, void* Sender);
// 8-bit planes (ie8g images, alpha channels) and ie16g images, every filter
// but rfNone, single-threaded, no progress.
void IEResampleGray8(TIEBitmap& Src, TIEBitmap& Dst, TResampleFilter Filter, const TRect* ClipRect = nullptr);
void IEResampleGray16(TIEBitmap& Src, TIEBitmap& Dst, TResampleFilter Filter);

// ---- bilinear and bicubic ----------------------------------------------------------

// Mode 0 bilinear, 1 bicubic. Src and Dst in the same format: ie8g, ie24RGB
// or ie32RGB (8-bit), ie16g or ie48RGB (16-bit); other formats return at
// once. SrcAlpha picks the colour at alpha edges of 24-bit enlargements.
void IEResampleBilinearBicubic8(TIEBitmap& Src, TIEBitmap& Dst, TIEBitmap* SrcAlpha, std::int32_t Mode,
                                const TIEProgressEvent& OnProgress = {}, void* Sender = nullptr);
void IEResampleBilinearBicubic16(TIEBitmap& Src, TIEBitmap& Dst, std::int32_t Mode,
                                 const TIEProgressEvent& OnProgress = {}, void* Sender = nullptr);
// Cubic convolution (a = -1) of samples at -1, 0, 1, 2 evaluated at t,
// clamped to lo..hi.
double IEBicubicInterpolate(double t, std::int32_t p0, std::int32_t p1, std::int32_t p2, std::int32_t p3, double lo,
                            double hi) noexcept;

// ---- bilevel sources ------------------------------------------------------------

// Src ie1g; Dst set to ie1g for the projections, ie24RGB otherwise.
void IEResample1Bit(TIEBitmap& Src, TIEBitmap& Dst, TResampleFilter Filter);
// Fixed-point linear interpolation into 24-bit gray; block averages when
// reducing both ways.
void IEResample1BitLinear(TIEBitmap& Src, TIEBitmap& Dst, const TIEProgressEvent& OnProgress, void* Sender);
// The inclusive source rectangle reduced into the whole 24-bit Dst.
void IEResample1BitToRGBAveraged(TIEBitmap& Src, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                                 TIEBitmap& Dst);
// Projection into a 1-bit Dst from a 1-bit or a 24-bit source; Mode 0
// black wins (rfProjectBW), 1 white wins (rfProjectWB).
void IEResample1BitProject(TIEBitmap& Src, TIEBitmap& Dst, std::int32_t Mode, const TIEProgressEvent& OnProgress,
                           void* Sender);
void IEResampleProject1Bit(TIEBitmap& Src, TIEBitmap& Dst, std::int32_t Mode, const TIEProgressEvent& OnProgress,
                           void* Sender);

// The filter-table passes themselves: 24-bit S into 24-bit Dst (threaded,
// with progress), and single-threaded on an ie8g/alpha or ie16g plane.
void IEResampleTableFilter24(TIEBitmap& S, TIEBitmap& Dst, TResampleFilter Filter,
                             const TIEProgressEvent& OnProgress, void* Sender);
void IEResampleTableFilterGray(TIEBitmap& Src, TIEBitmap& Dst, TResampleFilter Filter);

}  // namespace ie
