// The image buffer's own entry points into processing: mirroring, turning,
// resampling and colour keying of a TIEBitmap and its alpha channel. The
// buffer declares them; their bodies live here, beside the algorithms, so
// that the buffer itself never reaches up into processing.
#include <climits>
#include <cmath>

#include "image/buffer/iebitmap.h"
#include "image/buffer/ieexception.h"
#include "image/proc/ieflip.h"
#include "image/proc/ieresample.h"
#include "image/proc/ierotation.h"
#include "image/proc/ieshadow.h"

namespace ie {

void TIEBitmap::Flip(TFlipDir Dir) {
    if (Dir == fdNone || IsEmpty()) return;
    IEFlipBitmap(*this, Dir);
}

void TIEBitmap::Rotate(double Angle, TIEAntialiasMode AntiAliasMode, TColor BackgroundColor) {
    RotateEx(Angle, AntiAliasMode, BackgroundColor, fOnProgress, this);
}

void TIEBitmap::RotateEx(double Angle, TIEAntialiasMode AntialiasMode, TColor BackgroundColor,
                         const TIEProgressEvent& OnProgress, void* Sender) {
    if (Angle == 0.0 || IsEmpty()) return;
    IERotateEx(*this, Angle, AntialiasMode, BackgroundColor, OnProgress, Sender);
    Changed();
}

void TIEBitmap::Resample(std::int32_t NewWidth, std::int32_t NewHeight, TResampleFilter FilterType,
                         bool MaintainAspectRatio, bool ShrinkOnly) {
    if (IsEmpty() || (NewWidth == Width() && NewHeight == Height())) return;
    // Both sides negative leave the size rule without a target.
    if (NewWidth < 0 && NewHeight < 0) return;
    IECalcResampleSize(NewWidth, NewHeight, Width(), Height(), MaintainAspectRatio);
    if (ShrinkOnly && !(NewWidth < Width() && NewHeight < Height())) return;
    if (NewWidth == Width() && NewHeight == Height()) return;
    IEResampleBitmapInPlace(*this, FilterType, NewWidth, NewHeight, fOnProgress, this);
    Changed();
}

void TIEBitmap::Resample(double ScaleBy, TResampleFilter FilterType) {
    if (IsEmpty() || ScaleBy == 0.0) return;
    if (!std::isfinite(ScaleBy)) throw EIEException("Scale factor is not a number");
    const std::int64_t w = ieRound(Width() * ScaleBy), h = ieRound(Height() * ScaleBy);
    if (w > INT32_MAX || h > INT32_MAX || w < INT32_MIN || h < INT32_MIN) throw EIEException("Resampled size too large");
    Resample(static_cast<std::int32_t>(w), static_cast<std::int32_t>(h), FilterType, false, false);
}

void TIEBitmap::SetTransparentColors(TRGB MinColor, TRGB MaxColor, std::int32_t Alpha) {
    IESetAlphaInColorRange(*this, 0, 0, Width(), Height(), MinColor, MaxColor, Alpha, fOnProgress, this);
}

void TIEBitmap::SetTransparentColors(TColor MinColor, TColor MaxColor, std::int32_t Alpha) {
    SetTransparentColors(IEColorToRGB(MinColor), IEColorToRGB(MaxColor), Alpha);
}

}  // namespace ie
