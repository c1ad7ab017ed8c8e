/*
 * Checks the angle, point, ellipse, rotation and fitting helpers against values worked out by
 * hand. The tests share no state, and most run a table of cases through one function, printing the
 * input on failure. Y grows downwards while angles grow counter-clockwise, so a point above the
 * centre lies at 90 degrees. Point lists may hold separator entries, which must be skipped by the
 * bounds and come through rotation and fitting unchanged. Exact comparison marks results that must
 * not drift; a tolerance is given where trigonometry leaves rounding error.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "image/buffer/iegeometry.h"
#include "image/buffer/ienumerics.h"

using namespace ie;

// IENormalizeAngle ends in 0 up to but not including 360, while IEAngleTo180 accepts both ends:
// 180 stays 180 and -540 becomes -180, not 180. The inputs are binary fractions, so the results
// can be compared exactly.
TEST(Geometry, AngleNormalisation) {
    struct Case { double in, normalized, to180; };
    for (const Case c : {Case{-0.5, 359.5, -0.5}, {360, 0, 0}, {720.25, 0.25, 0.25}, {190, 190, -170},
                         {-190, 170, 170}, {180, 180, 180}, {-180, 180, -180}, {-540, 180, -180}}) {
        double a = c.in, b = c.in;
        IENormalizeAngle(a);
        IEAngleTo180(b);
        EXPECT_EQ(a, c.normalized) << c.in;
        EXPECT_EQ(b, c.to180) << c.in;
    }
    // The negated angle is brought back into the positive turn: 190 becomes -190, then 170.
    EXPECT_EQ(IENegateAngle(190), 170);
    EXPECT_EQ(IENegateAngle(-180), 180);
    struct ModCase { double in, out; };
    // This remainder keeps the sign, and -360 stays as it is although 720 becomes 0.
    for (const ModCase c : {ModCase{-360, -360}, {720, 0}, {-90, -90}, {-450, -90}, {370, 10}, {0, 0}})
        EXPECT_EQ(IEAngleMod360(c.in), c.out) << c.in;
    for (int in : {-1, 0, 359, 360, -720, 725}) {
        int a = in;
        IENormalizeAngleInt(a);
        // The C++ remainder takes the sign of the dividend, so 360 is added and the remainder
        // taken again: -1 gives -1, then 359; -720 gives 0, then 360, then 0.
        EXPECT_EQ(a, ((in % 360) + 360) % 360);
    }
    // Unbounded inputs never hang.
    double inf = INFINITY;
    IENormalizeAngle(inf);
    EXPECT_EQ(inf, 0);
}

TEST(Geometry, ArcCosAndOpacity) {
    EXPECT_EQ(IEArcCos(-1), 0);  // not pi
    EXPECT_EQ(IEArcCos(1), 0);
    // An argument outside -1..1 gives 0 instead of the NaN that std::acos would return.
    EXPECT_EQ(IEArcCos(1.5), 0);
    EXPECT_DOUBLE_EQ(IEArcCos(0), IEPi / 2);
    EXPECT_EQ(IEOpacityToAlpha(0.5), 128);      // 127.5 rounds to even
    EXPECT_EQ(IEOpacityToAlpha(0.502), 128);
    EXPECT_EQ(IEOpacityToAlpha(1), 255);
}

TEST(Geometry, PointsAndRectangles) {
    EXPECT_TRUE(IEPointInRect(10, 5, 0, 0, 10, 5));  // edges included
    EXPECT_FALSE(IEPointInRect(11, 5, 0, 0, 10, 5));
    TRect r{5, 5, 6, 6};
    // The rectangle only grows: left goes from 5 to -1 and bottom from 6 to 9, while top and right
    // already enclose the point.
    IEIncludePointInRect(r, -1, 9);
    EXPECT_EQ(r, (TRect{-1, 5, 6, 9}));

    std::vector<TPoint> pts = {{3, 4}, {IEPointSeparator, IEPointSeparator}, {-2, 10}};
    int minX, minY, maxX, maxY;
    IEPointsBounds(pts, minX, minY, maxX, maxY);
    EXPECT_EQ(minX, -2);
    EXPECT_EQ(minY, 4);
    EXPECT_EQ(maxX, 3);
    EXPECT_EQ(maxY, 10);
    IEPointsBounds({}, minX, minY, maxX, maxY);
    // The variables still hold the previous bounds, so this also proves that an empty list writes
    // all four; the OR is zero only if each of them is.
    EXPECT_EQ(minX | minY | maxX | maxY, 0);

    const std::vector<TPoint> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    EXPECT_TRUE(IEPointInPolygon(5, 5, square));
    EXPECT_FALSE(IEPointInPolygon(15, 5, square));
    EXPECT_TRUE(IEPointInPolygon(0, 0, square));    // lower-left edge counts
    EXPECT_FALSE(IEPointInPolygon(5, 10, square));  // y on the top edge does not
}

TEST(Geometry, EllipseAndSnap) {
    // Chord widths of a 10 x 4 ellipse, rows 0..4 (b = 4 -> B = 5).
    const int expect[] = {ieRound32(10 * std::sqrt(1 - 4 * 2.25 / 25)), ieRound32(10 * std::sqrt(1 - 4 * 0.25 / 25)),
                          ieRound32(10 * std::sqrt(1 - 4 * 0.25 / 25)), ieRound32(10 * std::sqrt(1 - 4 * 2.25 / 25)),
                          0};
    // Row 0 lies 1.5 from the middle: sqrt(1 - 9 / 25) = 0.8, a chord of 8. Row 1 gives 9.8,
    // rounded to 10.
    for (int c = 0; c <= 4; ++c) EXPECT_EQ(IEEllipseHalfChord(10, 4, c), expect[c]) << c;
    // The two sizes act as radii here: 20 above the centre gives y = 80.
    EXPECT_EQ(IEEllipsePoint({100, 100}, 10, 20, 90), (TPoint{100, 80}));
    const TDPoint d = IEEllipsePointD({0, 0}, 10, 10, 180);
    EXPECT_DOUBLE_EQ(d.X, -10);
    struct Case { double v, step; int mode, out; };
    // Mode 0 switches halfway between steps, mode 1 later (16 still goes down, 17 up) and mode -1
    // earlier (13 down, 14 up).
    for (const Case c : {Case{14, 10, 0, 10}, {15, 10, 0, 20}, {-15, 10, 0, -20}, {17, 10, 1, 20}, {16, 10, 1, 10},
                         {13, 10, -1, 10}, {14, 10, -1, 20}})
        EXPECT_EQ(IESnapToStep(c.v, c.step, c.mode), c.out) << c.v << " " << c.mode;
}

TEST(Geometry, LineAnglesByDirection) {
    struct Case { double dx, dy, degrees; };
    // The last case has no direction at all and must give 0.
    for (const Case c : {Case{1, 0, 0}, {1, -1, 45}, {0, -1, 90}, {-1, -1, 135}, {-1, 0, 180}, {-1, 1, 225},
                         {0, 1, 270}, {1, 1, 315}, {0, 0, 0}})
        EXPECT_NEAR(IELineAngle(5, 5, 5 + c.dx, 5 + c.dy), c.degrees * IEPi / 180, 1e-12) << c.dx << "," << c.dy;
    EXPECT_NEAR(IESegmentsAngle(0, 0, 1, 0, 1, 1), IEPi / 2, 1e-12);
    // A first segment of zero length has no angle, so the result is exactly 0.
    EXPECT_EQ(IESegmentsAngle(0, 0, 0, 0, 1, 1), 0);
}

TEST(Geometry, TurnsAndThreePointAngles) {
    // The sign follows the cross product of the two directions from the first point: 10 * 10 - 0 *
    // 10 is positive, hence 1. When it is zero, the order along the line decides, as the next
    // cases show.
    EXPECT_EQ(IETurnDirection(0, 0, 10, 0, 10, 10), 1);
    EXPECT_EQ(IETurnDirection(0, 0, 10, 0, 10, -10), -1);
    EXPECT_EQ(IETurnDirection(0, 0, 10, 0, -5, 0), -1);  // opposite directions
    EXPECT_EQ(IETurnDirection(0, 0, 5, 0, 10, 0), 1);    // second point further
    EXPECT_EQ(IETurnDirection(0, 0, 10, 0, 5, 0), 0);
    // The differences reach 4e9, beyond 32 bits. Each product, 8e18 in size, fits in 64 bits, but
    // their difference of -1.6e19 does not, so a plain integer cross product would get the wrong
    // sign.
    EXPECT_EQ(IETurnDirection(-2000000000, 0, 2000000000, 2000000000, 2000000000, -2000000000), -1);

    EXPECT_EQ(IEThreePointAngle(0, 0, 5, 0, 10, 0), IEPi);
    EXPECT_EQ(IEThreePointAngle(3, 0, 3, 4, 3, 9), IEPi);
    // The middle point is the vertex. Swapping the outer points gives the rest of the full turn:
    // 3/2 pi here, 1/2 pi below.
    EXPECT_NEAR(IEThreePointAngle(10, 0, 0, 0, 0, 10), 3 * IEPi / 2, 1e-12);
    EXPECT_NEAR(IEThreePointAngle(0, 10, 0, 0, 10, 0), IEPi / 2, 1e-12);
}

TEST(Geometry, Rotation) {
    std::vector<TPoint> pts = {{10, 0}, {IEPointSeparator, IEPointSeparator}, {3, 4}};
    IERotatePoints(pts, 90, 0, 0);
    EXPECT_EQ(pts[0], (TPoint{0, -10}));
    EXPECT_EQ(pts[1], (TPoint{IEPointSeparator, IEPointSeparator}));
    EXPECT_EQ(pts[2], (TPoint{4, -3}));
    // Half-way offsets round to even: (1,0) by 30 degrees around (0,0) -> (0.866, -0.5).
    std::vector<TPoint> half = {{1, 0}};
    IERotatePoints(half, 30, 0, 0);
    EXPECT_EQ(half[0], (TPoint{1, 0}));

    double x = 10, y = 0;
    IERotatePointD(x, y, 90, 0, 0);
    EXPECT_NEAR(x, 0, 1e-12);
    EXPECT_DOUBLE_EQ(y, -10);

    struct Case { int w, h; double angle; int W, H; };
    // The extent is measured between pixel centres, then one pixel is added: 100 x 50 at 45
    // degrees gives (99 + 49) * 0.7071 + 1 = 105.65, so 106.
    for (const Case c : {Case{100, 50, 90, 50, 100}, {100, 50, 45, 106, 106}, {100, 50, 0, 100, 50},
                         {100, 50, 180, 100, 50}, {7, 3, 30, 7, 6}}) {
        int W, H;
        IEGetRotatedSize(c.w, c.h, {(c.w - 1) / 2.0, (c.h - 1) / 2.0}, c.angle, W, H);
        EXPECT_EQ(W, c.W) << c.w << "x" << c.h << "@" << c.angle;
        EXPECT_EQ(H, c.H) << c.w << "x" << c.h << "@" << c.angle;
    }
    double Wd, Hd;
    IEGetRotatedSizeD(100, 50, 45, Wd, Hd);
    EXPECT_NEAR(Wd, 148 * std::sqrt(0.5) + 1, 1e-9);

    EXPECT_EQ(IERotatedAspectRatio(2, 180), 2);
    EXPECT_EQ(IERotatedAspectRatio(2, 90), 0.5);
    EXPECT_EQ(IERotatedAspectRatio(0, 45), 0);
    int W, H;
    IEGetRotatedSize(2000, 1000, {0, 0}, 45, W, H);
    // For slanted angles the ratio is that of a rotated 2000 x 1000 box, including its rounding to
    // whole pixels.
    EXPECT_EQ(IERotatedAspectRatio(2, 45), double(W) / H);
}

TEST(Geometry, FitRect) {
    struct Case {
        int sw, sh, bw, bh, bx, by;
        bool enlarge, shrink, ch, cv;
        int percent;
        bool fill;
        TRect out;
    };
    for (const Case c : {
             // Scale 50 / 200 = 0.25 gives 50 x 25, and (50 - 25) div 2 = 12 is the top. With
             // fill, the next case takes the larger scale 0.5 and overhangs by 25 on both sides.
             Case{200, 100, 50, 50, 0, 0, true, true, true, true, 0, false, {0, 12, 50, 37}},
             Case{200, 100, 50, 50, 0, 0, true, true, true, true, 0, true, {-25, 0, 75, 50}},
             Case{10, 10, 100, 100, 0, 0, false, true, true, true, 0, false, {45, 45, 55, 55}},
             Case{10, 10, 100, 100, 0, 0, false, true, false, false, 0, false, {0, 0, 10, 10}},
             Case{10, 10, 100, 100, 5, 7, true, false, false, false, 0, false, {5, 7, 105, 107}},
             Case{0, 10, 100, 100, 5, 7, true, true, true, true, 0, false, {5, 7, 0, 0}},
             // Percent: by width s = 100 / (200 * 0.5) = 1, height 100 fits in 100.
             Case{200, 100, 100, 100, 0, 0, true, true, false, false, 50, false, {0, 0, 200, 100}},
             // Percent 100: scale 1000 limited by the height.
             Case{200, 100, 100, 100, 0, 0, true, true, false, false, 100, false, {0, 0, 200, 100}},
             // 3 x 1 into 4 x 4: s = 4/3, height Round(1.333) = 1, width 4.
             Case{3, 1, 4, 4, 0, 0, true, true, true, true, 0, false, {0, 1, 4, 2}},
         }) {
        EXPECT_EQ(IEGetFitRect(c.sw, c.sh, c.bw, c.bh, c.bx, c.by, c.enlarge, c.shrink, c.ch, c.cv, c.percent, c.fill),
                  c.out)
            << c.sw << "x" << c.sh << " in " << c.bw << "x" << c.bh << " fill " << c.fill;
    }
    // The result is offset by the corner of the box: 10 + 12 = 22.
    EXPECT_EQ(IEGetFitRectInRect(200, 100, TRect{10, 10, 60, 60}, true, true, true, true, 0, false),
              (TRect{10, 22, 60, 47}));
    int x = 10, y = 10, w = 50, h = 50;
    IEFitRectXYWH(200, 100, x, y, w, h, true, true, true, true, 0, false);
    // TRect serves here just to compare four numbers; the last two are width and height, not right
    // and bottom.
    EXPECT_EQ((TRect{x, y, w, h}), (TRect{10, 22, 50, 25}));
    int fw, fh;
    IEGetFitSize(200, 100, 50, 50, true, false, fw, fh);
    EXPECT_EQ(fw, 50);
    EXPECT_EQ(fh, 25);
}

TEST(Geometry, FitPointsToRect) {
    std::vector<TPoint> pts = {{0, 0}, {10, 5}, {IEPointSeparator, IEPointSeparator}};
    // Each axis has its own scale: 20 / 10 = 2 across and 100 / 5 = 20 down, so (10, 5) lands on
    // the far corner.
    IEFitPointsToRect(pts, 100, 100, 120, 200, false);
    EXPECT_EQ(pts[0], (TPoint{100, 100}));
    EXPECT_EQ(pts[1], (TPoint{120, 200}));
    EXPECT_EQ(pts[2], (TPoint{IEPointSeparator, IEPointSeparator}));

    // Keeping the aspect: sx = 2, sy = 20 -> sy becomes 2 and the points are
    // centred vertically: offY += (200 - (10 + 100)) div 2 = 45.
    pts = {{0, 0}, {10, 5}};
    IEFitPointsToRect(pts, 100, 100, 120, 200, true);
    EXPECT_EQ(pts[0], (TPoint{100, 145}));
    EXPECT_EQ(pts[1], (TPoint{120, 155}));

    // A single point: both scales 1.
    pts = {{7, 9}};
    IEFitPointsToRect(pts, 1, 2, 3, 4, false);
    EXPECT_EQ(pts[0], (TPoint{1, 2}));
}
