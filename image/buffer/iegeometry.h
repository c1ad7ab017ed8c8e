// Plane geometry shared by the image buffer, the processor and the layers:
// angles, rotated bounds and points, fitting one size into another.
//
// Coordinates are screen-like (x to the right, y downwards). A positive angle
// in degrees turns counter-clockwise as seen on screen, so every rotation uses
// theta = -angle * pi / 180. Rounding is the engine's: halves to even.
#pragma once

#include <cstdint>
#include <span>

#include "image/buffer/ienumerics.h"  // TDPoint

namespace ie {

struct TPoint {
    std::int32_t x = 0, y = 0;
    constexpr bool operator==(const TPoint&) const = default;
};
struct TRect {
    std::int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    constexpr bool operator==(const TRect&) const = default;
};
// A rectangle by its corner and size.
struct TIERectangle {
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    constexpr bool operator==(const TIERectangle&) const = default;
};
struct TDRect {
    double left = 0, top = 0, right = 0, bottom = 0;
    constexpr bool operator==(const TDRect&) const = default;
};

inline constexpr double IEPi = 3.141592653589793;
// A coordinate with this value marks a break in a point list.
inline constexpr std::int32_t IEPointSeparator = 0xFFFFF;

// Angles.
double IEDegToRad(double a) noexcept;
double IERadToDeg(double r) noexcept;
void IENormalizeAngle(double& a) noexcept;          // 0 <= a < 360
void IENormalizeAngleInt(std::int32_t& a) noexcept;  // 0 .. 359
void IEAngleTo180(double& a) noexcept;              // -180 <= a <= 180
double IENegateAngle(double a) noexcept;
double IEAngleMod360(double a) noexcept;
std::int32_t IEOpacityToAlpha(double o) noexcept;
double IEArcCos(double x) noexcept;

// Points and rectangles.
bool IEPointInRect(std::int32_t x, std::int32_t y, std::int32_t left, std::int32_t top, std::int32_t right,
                   std::int32_t bottom) noexcept;
void IEIncludePointInRect(TRect& r, std::int32_t x, std::int32_t y) noexcept;
void IEPointsBounds(std::span<const TPoint> points, std::int32_t& minX, std::int32_t& minY, std::int32_t& maxX,
                    std::int32_t& maxY) noexcept;
void IEPointsBoundsD(std::span<const TDPoint> points, double& minX, double& minY, double& maxX,
                     double& maxY) noexcept;
bool IEPointInPolygon(std::int32_t x, std::int32_t y, std::span<const TPoint> points) noexcept;
std::int32_t IEEllipseHalfChord(std::int32_t a, std::int32_t b, std::int32_t c) noexcept;
TPoint IEEllipsePoint(TPoint centre, double rx, double ry, double angle) noexcept;
TDPoint IEEllipsePointD(TDPoint centre, double rx, double ry, double angle) noexcept;
std::int32_t IESnapToStep(double v, double step, std::int32_t mode) noexcept;

// Angles between lines (radians).
double IESegmentsAngle(double x1, double y1, double x2, double y2, double x3, double y3) noexcept;
double IELineAngle(double x1, double y1, double x2, double y2) noexcept;
std::int32_t IETurnDirection(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                             std::int32_t y2) noexcept;
double IEThreePointAngle(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                         std::int32_t y2) noexcept;

// Rotation.
void IERotatePoints(std::span<TPoint> points, double angle, std::int32_t cx, std::int32_t cy) noexcept;
void IERotatePointD(double& x, double& y, double angle, double cx, double cy) noexcept;
TDRect IEGetRotatedBounds(const TDRect& r, TDPoint centre, double angle) noexcept;
void IEGetRotatedSize(std::int32_t w, std::int32_t h, TDPoint centre, double angle, std::int32_t& W,
                      std::int32_t& H) noexcept;
void IEGetRotatedSizeD(std::int32_t w, std::int32_t h, double angle, double& W, double& H) noexcept;
double IERotatedAspectRatio(double ratio, double angle) noexcept;

// Fitting.
TRect IEGetFitRect(std::int32_t srcW, std::int32_t srcH, std::int32_t boxW, std::int32_t boxH, std::int32_t boxX,
                   std::int32_t boxY, bool CanEnlarge, bool CanShrink, bool CenterH, bool CenterV,
                   std::int32_t Percent, bool Fill) noexcept;
TRect IEGetFitRectInRect(std::int32_t srcW, std::int32_t srcH, const TRect& box, bool CanEnlarge, bool CanShrink,
                         bool CenterH, bool CenterV, std::int32_t Percent, bool Fill) noexcept;
void IEFitRectXYWH(std::int32_t srcW, std::int32_t srcH, std::int32_t& x, std::int32_t& y, std::int32_t& w,
                   std::int32_t& h, bool CanEnlarge, bool CanShrink, bool CenterH, bool CenterV,
                   std::int32_t Percent, bool Fill) noexcept;
void IEFitPointsToRect(std::span<TPoint> points, std::int32_t left, std::int32_t top, std::int32_t right,
                       std::int32_t bottom, bool KeepAspect) noexcept;
// The size of w x h fitted into a box anchored at the origin.
void IEGetFitSize(std::int32_t w, std::int32_t h, std::int32_t boxW, std::int32_t boxH, bool CanEnlarge, bool Fill,
                  std::int32_t& outW, std::int32_t& outH) noexcept;

}  // namespace ie
