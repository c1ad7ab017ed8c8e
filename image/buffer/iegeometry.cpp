/*
 * Works out angles, bounds, hit tests, rotations and fitted sizes from plain values, keeping no
 * state between calls. Rotations and ellipse points take degrees and pass through theta, while the
 * functions that measure an angle between lines return radians. The rotated sizes are read off
 * IEGetRotatedBounds, and the rectangle fits all end in IEGetFitRect. Point lists may hold
 * IEPointSeparator as a coordinate, which the bounds, rotation and point fitting code step around;
 * IEPointInPolygon gives it no special treatment.
 */
#include "image/buffer/iegeometry.h"

#include <algorithm>
#include <cmath>

#include "image/buffer/ienumerics.h"

namespace ie {

namespace {

// Rotation angle as used by the standard formulas (counter-clockwise on a
// y-down screen for a positive angle).
double theta(double angle) noexcept { return -angle * IEPi / 180; }

double length(double dx, double dy) noexcept { return std::sqrt(dx * dx + dy * dy); }

std::int32_t round32(double v) noexcept { return ieRound32(v); }

}  // namespace

double IEDegToRad(double a) noexcept { return a * IEPi / 180; }
double IERadToDeg(double r) noexcept { return r * 180 / IEPi; }

// Example: 750 becomes 30 and -30 becomes 330. NaN fails each comparison and comes back unchanged.
// fmod keeps the sign, so the second loop is still needed after it.
void IENormalizeAngle(double& a) noexcept {
    // Infinity would never leave the loops; huge values are brought near the
    // range first so that the loops stay short.
    if (std::isinf(a)) {
        a = 0;
        return;
    }
    if (std::fabs(a) > 360.0 * 1024) a = std::fmod(a, 360.0);
    while (a >= 360) a -= 360;
    while (a < 0) a += 360;
}

// The remainder of a negative number is negative in C++, hence the correction: -30 % 360 is -30,
// which becomes 330.
void IENormalizeAngleInt(std::int32_t& a) noexcept {
    a %= 360;
    if (a < 0) a += 360;
}

// Both ends are kept as they are, so 180 and -180 remain distinct; 270 becomes -90.
void IEAngleTo180(double& a) noexcept {
    if (std::isinf(a)) {
        a = 0;
        return;
    }
    if (std::fabs(a) > 360.0 * 1024) a = std::fmod(a, 360.0);
    while (a > 180) a -= 360;
    while (a < -180) a += 360;
}

// The result is brought into -180..180: 270 gives -270, then 90.
double IENegateAngle(double a) noexcept {
    double r = -a;
    IEAngleTo180(r);
    return r;
}

// The result takes the sign of the input: 400 gives 40; for -400 the floor is -2, so r is 320 and
// then -40. An exact negative turn, -360, stays -360.
double IEAngleMod360(double a) noexcept {
    double r = a - 360 * std::floor(a / 360);
    if (a < 0) r -= 360;
    return r;
}

// Maps 0..1 to 0..255, so 0.5 gives 127.5 and then 128. The range is not checked here.
std::int32_t IEOpacityToAlpha(double o) noexcept { return round32(o * 255); }

// For x strictly between -1 and 1 the sine is rebuilt from the cosine: x = 0.5 gives atan2(0.866,
// 0.5), which is pi / 3.
double IEArcCos(double x) noexcept {
    if (x == 1 || x == -1) return 0;
    const double q = 1 - x * x;
    if (!(q >= 0)) return 0;  // outside -1..1, or NaN
    return std::atan2(std::sqrt(q), x);
}

// All four edges count as inside, so 0, 0, 9, 9 covers 10 x 10 pixels.
bool IEPointInRect(std::int32_t x, std::int32_t y, std::int32_t left, std::int32_t top, std::int32_t right,
                   std::int32_t bottom) noexcept {
    return left <= x && x <= right && top <= y && y <= bottom;
}

// Only ever grows r, so r must start as a real point or rectangle; a default one would keep the
// origin inside the result.
void IEIncludePointInRect(TRect& r, std::int32_t x, std::int32_t y) noexcept {
    r.Left = std::min(r.Left, x);
    r.Right = std::max(r.Right, x);
    r.Top = std::min(r.Top, y);
    r.Bottom = std::max(r.Bottom, y);
}

namespace {
// These overloads let the one template below read integer and floating points alike.
constexpr std::int32_t px(const TPoint& p) noexcept { return p.x; }
constexpr std::int32_t py(const TPoint& p) noexcept { return p.y; }
constexpr double px(const TDPoint& p) noexcept { return p.X; }
constexpr double py(const TDPoint& p) noexcept { return p.Y; }

// The separator is left out of the maximum only. It needs no test for the minimum as long as some
// real coordinate is smaller than it. An empty list gives four zeros.
template <typename P, typename T>
void pointsBounds(std::span<const P> points, T sep, T& minX, T& minY, T& maxX, T& maxY) noexcept {
    if (points.empty()) {
        minX = minY = maxX = maxY = 0;
        return;
    }
    minX = minY = T(2147483647);
    maxX = maxY = T(-2147483647);
    for (const P& p : points) {
        const T x = px(p), y = py(p);
        if (x < minX) minX = x;
        if (y < minY) minY = y;
        if (x > maxX && x != sep) maxX = x;
        if (y > maxY && y != sep) maxY = y;
    }
}
}  // namespace

void IEPointsBounds(std::span<const TPoint> points, std::int32_t& minX, std::int32_t& minY, std::int32_t& maxX,
                    std::int32_t& maxY) noexcept {
    pointsBounds(points, IEPointSeparator, minX, minY, maxX, maxY);
}

void IEPointsBoundsD(std::span<const TDPoint> points, double& minX, double& minY, double& maxX,
                     double& maxY) noexcept {
    pointsBounds(points, double(IEPointSeparator), minX, minY, maxX, maxY);
}

// Even-odd test: counts the edges that cross the row of y to the right of x. The index j trails i
// and starts at the last point, so the closing edge is included. The half-open comparisons count a
// vertex shared by two edges once and skip horizontal edges, which keeps the divisor below from
// being 0.
bool IEPointInPolygon(std::int32_t x, std::int32_t y, std::span<const TPoint> points) noexcept {
    bool inside = false;
    const std::size_t n = points.size();
    if (n == 0) return false;
    std::size_t j = n - 1;
    for (std::size_t i = 0; i < n; j = i++) {
        const TPoint& pi = points[i];
        const TPoint& pj = points[j];
        if ((pi.y <= y && y < pj.y) || (pj.y <= y && y < pi.y)) {
            // The product is a 32-bit integer product: it wraps like one.
            const auto prod = static_cast<std::int32_t>(
                static_cast<std::uint32_t>(static_cast<std::int64_t>(pj.x) - pi.x) *
                static_cast<std::uint32_t>(static_cast<std::int64_t>(y) - pi.y));
            if (x < prod / double(static_cast<std::int64_t>(pj.y) - pi.y) + pi.x) inside = !inside;
        }
    }
    return inside;
}

// Half the width, in row c, of an ellipse with half width a and b + 1 rows. Example: a = 10, b =
// 9, c = 7 gives B = 10, x = 3, q = 0.64 and a result of 8. The check on B prevents a division by
// zero when b is -1.
std::int32_t IEEllipseHalfChord(std::int32_t a, std::int32_t b, std::int32_t c) noexcept {
    const double B = double(b) + 1;
    if (B == 0) return 0;
    const double x = (double(c) + 1) - B / 2;
    const double q = 1 - 4 * x * x / (B * B);
    // Rows outside the ellipse have no chord.
    if (!(q >= 0)) return 0;
    return round32(a * std::sqrt(q));
}

// Angle 0 is to the right and 90 is above the centre, at centre.y - ry. The offset is truncated
// before the centre is added, whereas IEEllipsePointD keeps the fraction.
TPoint IEEllipsePoint(TPoint centre, double rx, double ry, double angle) noexcept {
    const double t = theta(angle);
    return TPoint{static_cast<std::int32_t>(centre.x + ieTrunc32(rx * std::cos(t))),
                  static_cast<std::int32_t>(centre.y + ieTrunc32(ry * std::sin(t)))};
}

TDPoint IEEllipsePointD(TDPoint centre, double rx, double ry, double angle) noexcept {
    const double t = theta(angle);
    return TDPoint{centre.X + rx * std::cos(t), centre.Y + ry * std::sin(t)};
}

// The mode shifts the point at which v moves on to the next step. With step 10, 14 snaps to 10,
// but to 20 for a negative mode; 16 snaps to 20, but to 10 for a positive mode. The offset follows
// the sign of v, so negative values mirror positive ones. The step must not be 0.
std::int32_t IESnapToStep(double v, double step, std::int32_t mode) noexcept {
    double d = mode > 0 ? step / 3 : (mode < 0 ? step * 0.66 : step / 2);
    if (v < 0) d = -d;
    return ieTrunc32(double(ieTrunc((v + d) / step)) * step);
}

// The change of direction at the middle point, not the inner angle: going straight on gives 0 and
// a right-angled bend pi / 2. A segment without length, or a cosine that rounding pushes beyond 1,
// gives 0.
double IESegmentsAngle(double x1, double y1, double x2, double y2, double x3, double y3) noexcept {
    const double l1 = length(x2 - x1, y2 - y1);
    const double l2 = length(x3 - x2, y3 - y2);
    if (l1 != 0 && l2 != 0) {
        const double c = ((x2 - x1) * (x3 - x2) + (y2 - y1) * (y3 - y2)) / (l1 * l2);
        if (std::fabs(c) <= 1) return IEArcCos(c);
    }
    return 0;
}

// Direction from point 1 to point 2, counter-clockwise on screen: right is 0, up pi / 2, left pi,
// down 3 * pi / 2. Each diagonal case measures against a horizontal helper line. Example: (0,1) to
// (1,0) has a bend of 3 * pi / 4, so the result is pi / 4. Equal points give 0.
double IELineAngle(double x1, double y1, double x2, double y2) noexcept {
    if (x1 < x2 && y1 > y2) return IEPi - IESegmentsAngle(x2, y2, x1, y1, x2, y1);
    if (x1 < x2 && y1 < y2) return IESegmentsAngle(x2, y1, x1, y1, x2, y2) + IEPi;
    if (x1 > x2 && y1 < y2) return 2 * IEPi - IESegmentsAngle(x2, y1, x1, y1, x2, y2);
    if (x1 > x2 && y1 > y2) return IESegmentsAngle(x2, y1, x1, y1, x2, y2);
    if (x1 == x2 && y1 > y2) return IEPi / 2;
    if (x1 == x2 && y1 < y2) return 3 * IEPi / 2;
    if (y1 == y2 && x1 > x2) return IEPi;
    return 0;
}

// The sign of the cross product of the two vectors from point 0; 1 means clockwise on a y-down
// screen, as for (0,0), (1,0), (1,1). Points on one line are told apart by position: -1 when point
// 2 lies behind point 0, 1 when it lies beyond point 1, otherwise 0.
std::int32_t IETurnDirection(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                             std::int32_t y2) noexcept {
    using W = __int128;  // differences of 32-bit values squared need more than 64 bits
    const W dx1 = W(x1) - x0, dy1 = W(y1) - y0;
    const W dx2 = W(x2) - x0, dy2 = W(y2) - y0;
    if (dx1 * dy2 > dy1 * dx2) return 1;
    if (dx1 * dy2 < dy1 * dx2) return -1;
    if (dx1 * dx2 < 0 || dy1 * dy2 < 0) return -1;
    if (dx1 * dx1 + dy1 * dy1 < dx2 * dx2 + dy2 * dy2) return 1;
    return 0;
}

// The angle at point 1, counter-clockwise from point 0 to point 2, by the law of cosines. That law
// cannot tell an angle from its mirror image, so IETurnDirection decides. Example: (10,0), (0,0),
// (0,10) gives m = pi / 2 and turn -1, hence 3 * pi / 2. Zero lengths become 1 to keep the divisor
// above 0.
double IEThreePointAngle(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                         std::int32_t y2) noexcept {
    double a = length(double(x2) - x1, double(y2) - y1);
    double b = length(double(x2) - x0, double(y2) - y0);
    double c = length(double(x1) - x0, double(y1) - y0);
    if (a == 0) a = 1;
    if (b == 0) b = 1;
    if (c == 0) c = 1;
    if (b == a + c) {
        const bool vertical = x0 == x1 && x1 == x2 && ((y0 < y1 && y1 < y2) || (y2 < y1 && y1 < y0));
        const bool horizontal = y0 == y1 && y1 == y2 && ((x0 < x1 && x1 < x2) || (x2 < x1 && x1 < x0));
        if (vertical || horizontal) return IEPi;
    }
    const double m = IEArcCos((a * a + c * c - b * b) / (2 * a * c));
    return IETurnDirection(x0, y0, x1, y1, x2, y2) == -1 ? 2 * IEPi - m : m;
}

void IERotatePoints(std::span<TPoint> points, double angle, std::int32_t cx, std::int32_t cy) noexcept {
    const double t = theta(angle);
    const double co = std::cos(t), si = std::sin(t);
    for (TPoint& p : points) {
        // A separator must keep its exact value, or the break in the list would be lost.
        if (p.x == IEPointSeparator || p.y == IEPointSeparator) continue;
        const double dx = double(p.x) - cx, dy = double(p.y) - cy;
        p.x = static_cast<std::int32_t>(cx + ieRound(dx * co - dy * si));
        p.y = static_cast<std::int32_t>(cy + ieRound(dx * si + dy * co));
    }
}

void IERotatePointD(double& x, double& y, double angle, double cx, double cy) noexcept {
    const double t = theta(angle);
    const double co = std::cos(t), si = std::sin(t);
    // Both offsets are taken before x is overwritten, because y depends on the old x as well.
    const double dx = x - cx, dy = y - cy;
    x = cx + dx * co - dy * si;
    y = cy + dx * si + dy * co;
}

// The extremes of a rotated rectangle lie at its corners, so turning four points is enough.
TDRect IEGetRotatedBounds(const TDRect& r, TDPoint centre, double angle) noexcept {
    double xs[4] = {r.left, r.right, r.right, r.left};
    double ys[4] = {r.top, r.top, r.bottom, r.bottom};
    for (int i = 0; i < 4; ++i) IERotatePointD(xs[i], ys[i], angle, centre.X, centre.Y);
    return TDRect{*std::min_element(xs, xs + 4), *std::min_element(ys, ys + 4), *std::max_element(xs, xs + 4),
                  *std::max_element(ys, ys + 4)};
}

// Corners are taken at pixel positions 0..w-1, and the 1 is added back at the end: 100 x 50 turned
// by 90 spans 49 x 99 and gives 50 x 100.
void IEGetRotatedSize(std::int32_t w, std::int32_t h, TDPoint centre, double angle, std::int32_t& W,
                      std::int32_t& H) noexcept {
    const TDRect b = IEGetRotatedBounds(TDRect{0, 0, double(w) - 1, double(h) - 1}, centre, angle);
    W = round32(b.right - b.left + 1);
    H = round32(b.bottom - b.top + 1);
}

void IEGetRotatedSizeD(std::int32_t w, std::int32_t h, double angle, double& W, double& H) noexcept {
    const TDRect b = IEGetRotatedBounds(TDRect{0, 0, double(w) - 1, double(h) - 1},
                                        TDPoint{(double(w) - 1) / 2, (double(h) - 1) / 2}, angle);
    W = b.right - b.left + 1;
    H = b.bottom - b.top + 1;
}

// Angles that round to a multiple of 180 leave the ratio alone, and exact quarter turns invert it.
// Others are measured on a sample 1000 high: ratio 1.5 at 45 degrees gives 1767 x 1767, so 1.
double IERotatedAspectRatio(double ratio, double angle) noexcept {
    if (ieRound(angle) % 180 == 0 || ratio == 0) return ratio;
    if (angle == 90 || angle == 270) return 1 / ratio;
    std::int32_t W = 0, H = 0;
    IEGetRotatedSize(round32(ratio * 1000), 1000, TDPoint{0, 0}, angle, W, H);
    return double(W) / double(H);
}

TRect IEGetFitRect(std::int32_t srcW, std::int32_t srcH, std::int32_t boxW, std::int32_t boxH, std::int32_t boxX,
                   std::int32_t boxY, bool CanEnlarge, bool CanShrink, bool CenterH, bool CenterV,
                   std::int32_t Percent, bool Fill) noexcept {
    if (srcW == 0 || srcH == 0 || boxW == 0 || boxH == 0) return TRect{boxX, boxY, 0, 0};
    // The axis that is tighter in proportion sets the scale; Fill picks the other one, so the box
    // is covered instead. Example: 400 x 200 in 100 x 100 gives 100 x 50, or 200 x 100 with Fill.
    bool byWidth = double(srcW) / boxW > double(srcH) / boxH;
    if (Fill) byWidth = !byWidth;
    // Along the chosen axis: s/b are the source and box sizes, o/ob the other axis.
    const std::int32_t s = byWidth ? srcW : srcH, b = byWidth ? boxW : boxH;
    const std::int32_t o = byWidth ? srcH : srcW, ob = byWidth ? boxH : boxW;
    const bool doFit = s > b ? CanShrink : CanEnlarge;
    std::int64_t w = srcW, h = srcH;
    if (doFit) {
        double scale;
        // A Percent of 1..99 lets that share of the source run over the chosen axis: 400 into 100
        // with 20 scales by 100 / 320 instead of 0.25. From 100 up, the huge scale makes the limit
        // of the other axis decide.
        if (Percent <= 0) {
            scale = double(b) / s;
        } else {
            if (Percent < 100)
                scale = b / (double(std::int64_t(s) * (100 - Percent)) / 100);
            else
                scale = 1000;
            if (ieRound(o * scale) > ob) scale = double(ob) / o;
        }
        h = ieRound(srcH * scale);
        w = ieRound(srcW * scale);
    }
    std::int64_t left = boxX, top = boxY;
    // The offset is negative when the result is larger than the box, so the overhang is split
    // between both sides.
    if (CenterH) left = boxX + ieTrunc(boxW / 2.0 - w / 2.0);
    if (CenterV) top = boxY + ieTrunc(boxH / 2.0 - h / 2.0);
    return TRect{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top), static_cast<std::int32_t>(left + w),
                 static_cast<std::int32_t>(top + h)};
}

TRect IEGetFitRectInRect(std::int32_t srcW, std::int32_t srcH, const TRect& box, bool CanEnlarge, bool CanShrink,
                         bool CenterH, bool CenterV, std::int32_t Percent, bool Fill) noexcept {
    return IEGetFitRect(srcW, srcH, box.Right - box.Left, box.Bottom - box.Top, box.Left, box.Top, CanEnlarge,
                        CanShrink, CenterH, CenterV, Percent, Fill);
}

void IEFitRectXYWH(std::int32_t srcW, std::int32_t srcH, std::int32_t& x, std::int32_t& y, std::int32_t& w,
                   std::int32_t& h, bool CanEnlarge, bool CanShrink, bool CenterH, bool CenterV,
                   std::int32_t Percent, bool Fill) noexcept {
    const TRect r = IEGetFitRectInRect(srcW, srcH, TRect{x, y, x + w, y + h}, CanEnlarge, CanShrink, CenterH,
                                       CenterV, Percent, Fill);
    x = r.Left;
    y = r.Top;
    w = r.Right - r.Left;
    h = r.Bottom - r.Top;
}

void IEFitPointsToRect(std::span<TPoint> points, std::int32_t left, std::int32_t top, std::int32_t right,
                       std::int32_t bottom, bool KeepAspect) noexcept {
    if (points.empty()) return;
    std::int32_t minX, minY, maxX, maxY;
    IEPointsBounds(points, minX, minY, maxX, maxY);
    // A list or a target without extent along an axis keeps scale 1 there, which avoids dividing
    // by 0.
    double sx = (right == left || maxX == minX) ? 1.0 : double(right - left) / (double(maxX) - minX);
    double sy = (bottom == top || maxY == minY) ? 1.0 : double(bottom - top) / (double(maxY) - minY);
    std::int64_t offX = std::int64_t(left) - minX, offY = std::int64_t(top) - minY;
    // The smaller scale serves both axes, and the slack on the other one is halved. Example: a 10
    // x 10 shape into 100 x 50 has scales 10 and 5; offX grows by 25, so x runs from 25 to 75.
    if (KeepAspect) {
        if (sy > sx) {
            offY += (bottom - (ieRound((double(maxY) - minY) * sx) + offY + minY)) / 2;
            sy = sx;
        } else {
            offX += (right - (ieRound((double(maxX) - minX) * sy) + offX + minX)) / 2;
            sx = sy;
        }
    }
    for (TPoint& p : points) {
        if (p.x != IEPointSeparator) p.x = static_cast<std::int32_t>(ieRound((double(p.x) - minX) * sx) + offX + minX);
        if (p.y != IEPointSeparator) p.y = static_cast<std::int32_t>(ieRound((double(p.y) - minY) * sy) + offY + minY);
    }
}

// With the origin at 0 and no centring, Right and Bottom are the size itself. Shrinking is always
// allowed.
void IEGetFitSize(std::int32_t w, std::int32_t h, std::int32_t boxW, std::int32_t boxH, bool CanEnlarge, bool Fill,
                  std::int32_t& outW, std::int32_t& outH) noexcept {
    const TRect r = IEGetFitRect(w, h, boxW, boxH, 0, 0, CanEnlarge, true, false, false, 0, Fill);
    outW = r.Right;
    outH = r.Bottom;
}

}  // namespace ie
