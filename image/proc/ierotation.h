// Rotation by any angle: the routing by pixel format and quality mode, the
// three-shear rotator with 4096-step weights, the 1-bit and 8-bit nearest
// rotators with truncated trigonometry, the bilinear and bicubic filtered
// rotators and the generic whole-pixel rotator. Angles are in degrees,
// positive counter-clockwise on screen; the canvas grows to the turned
// image and the uncovered corners take the background.
#pragma once

#include <cstdint>
#include <vector>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iebitmapenums.h"
#include "image/buffer/iecolor.h"
#include "image/buffer/ieprogress.h"

namespace ie {

// Turns Bitmap and its alpha channel (corners transparent). Angle 0: nothing.
// A non-finite angle raises EIEException with the image unchanged.
void IERotateEx(TIEBitmap& Bitmap, double Angle, TIEAntialiasMode Mode, TColor BackgroundColor,
                const TIEProgressEvent& OnProgress = {}, void* Sender = nullptr);

// ie24RGB (ie1g goes to IERotate1Bit) in place.
void IERotate24Shear(TIEBitmap& Bitmap, double Angle, bool AntiAlias, TRGB Background,
                     const TIEProgressEvent& OnProgress = {}, void* Sender = nullptr);
// ie8g and ie8p planes in place; other formats untouched.
void IERotate8Shear(TIEBitmap& Plane, double Angle, bool AntiAlias, std::uint8_t Background,
                    const TIEProgressEvent& OnProgress = {}, void* Sender = nullptr);
void IERotate1Bit(TIEBitmap& Bitmap, double Angle, bool WhiteBackground, TProgressRec& Progress);
// ie8g and ie8p planes; other formats untouched.
void IERotate8Nearest(TIEBitmap& Plane, double Angle, std::uint8_t Background);

// Mode ierBilinear or ierBicubic. Dest is allocated here.
void IERotateFiltered(TIEBitmap& Source, TIEBitmap& Dest, double Angle, TColor BackgroundColor,
                      TIEAntialiasMode Mode, const TIEProgressEvent& OnProgress = {}, void* Sender = nullptr);
void IERotateFilteredInPlace(TIEBitmap& Bitmap, double Angle, TColor BackgroundColor, TIEAntialiasMode Mode,
                             const TIEProgressEvent& OnProgress = {}, void* Sender = nullptr);
void IERotateFiltered24(TIEBitmap& Source, TIEBitmap& Dest, double Angle, TColor BackgroundColor,
                        TIEAntialiasMode Mode, const TIEProgressEvent& OnProgress = {}, void* Sender = nullptr);
void IERotateFiltered8(TIEBitmap& Source, TIEBitmap& Dest, double Angle, std::uint8_t Background,
                       TIEAntialiasMode Mode);
void IERotateFilteredAlphaInPlace(TIEBitmap& Plane, double Angle, std::uint8_t Background, TIEAntialiasMode Mode);

// Any pixel format, in place: exact for whole multiples of 90 degrees,
// nearest pixel otherwise (1-bit corners black).
void IERotateGeneric(TIEBitmap& Bitmap, double Angle, TColor BackgroundColor,
                     const TIEProgressEvent& OnProgress = {}, void* Sender = nullptr);

// The pixel bytes (rowBytes of each row) of every row in one block, for
// reading rows at random whatever the bitmap's storage.
std::vector<std::uint8_t> IERowsInMemory(TIEBitmap& b, std::size_t rowBytes);

// Moves Result's storage into Page (Result is left empty); Page keeps its
// own change and progress events.
void IESwitchImageInto(TIEBitmap& Result, TIEBitmap& Page);

}  // namespace ie
