/*
 * Draws rectangles, ellipses and rounded rectangles with the current brush and pen. The three
 * public shape methods only pack their arguments into a shape and hand it to Draw, which
 * rasterises it into a coverage mask clipped to the bitmap and has the platform canvas blend that
 * mask. A gradient fill takes a detour through CompositeGradient, which splits the mask into
 * one-row runs of equal shade. Pen, brush and smoothing mode are read afresh for each shape, so a
 * change affects only later drawing.
 */
#include "image/buffer/iedrawcanvas.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include "image/buffer/iegdiplus.h"
#include "platform/text/ieshape.h"

namespace ie {

namespace {

// The pen and brush setters store any integer, so values are brought into range here: 300 becomes
// 255 and -5 becomes 0 instead of wrapping round.
std::uint8_t Alpha(std::int32_t t) { return static_cast<std::uint8_t>(std::clamp(t, 0, 255)); }

// Linear blend of two colours' channels, t from 0 to 1.
TColor LerpColor(TColor a, TColor b, double t) {
    const TRGB ca = IEColorToRGB(a), cb = IEColorToRGB(b);
    // The difference is taken as a signed int, so a falling channel works too: 200 to 100 at t =
    // 0.25 gives 175.
    const auto mix = [t](std::uint8_t u, std::uint8_t v) {
        return static_cast<std::uint8_t>(std::clamp(std::lround(u + (v - u) * t), 0L, 255L));
    };
    return IEMakeColor(mix(ca.r, cb.r), mix(ca.g, cb.g), mix(ca.b, cb.b));
}

}  // namespace

TIECanvas::TIECanvas(TCanvas* Canvas, bool AntiAlias, bool UseGDIPlus)
    : fCanvas(Canvas), fUsesBackend(UseGDIPlus), fSmoothing(AntiAlias ? iesmAntialias : iesmBestPerformance) {
    if (fUsesBackend) IEGDIPlusLoad();
}

// Gives back the load made in the constructor; copying is disabled, so each load is matched by one
// unload.
TIECanvas::~TIECanvas() {
    if (fUsesBackend) IEGDIPlusUnload(false);
}

bool TIECanvas::AntiAliased() const noexcept {
    return fUsesBackend && fSmoothing == iesmAntialias && IEGDIPlusStarted();
}

void TIECanvas::CompositeGradient(const text::TCoverageMask& fill,
                                  const std::function<double(std::int64_t, std::int64_t)>& At) {
    // Each row goes in runs of pixels that share a colour and transparency,
    // so that a gradient costs one composite per colour step, not per pixel.
    const auto shade = [&](double t) {
        // Rounding to whole steps is what lets neighbouring pixels compare equal and share a run.
        // From 255 to 0, t = 0.5 gives 128.
        const auto alpha = static_cast<std::int32_t>(
            std::lround(fBrush.Transparency() + (fBrush.BackTransparency() - fBrush.Transparency()) * t));
        return std::pair{LerpColor(fBrush.Color(), fBrush.BackColor(), t), Alpha(alpha)};
    };
    for (std::int32_t r = 0; r < fill.height; ++r) {
        const std::int64_t y = fill.top + r;
        std::int32_t start = 0;
        auto current = shade(At(fill.left, y));
        // The extra pass at c == width has no pixel of its own and only flushes the last run.
        // Shades A A B B B flush at c = 2 (two pixels) and at c = 5 (three).
        for (std::int32_t c = 1; c <= fill.width; ++c) {
            const auto next = c < fill.width ? shade(At(fill.left + c, y)) : std::pair{TColor(0), std::uint8_t(0)};
            if (c < fill.width && next == current) continue;
            text::TCoverageMask run;
            run.left = fill.left + start;
            run.top = y;
            run.width = c - start;
            run.height = 1;
            // Coverage plays no part in where runs split, so each pixel's own value is copied and
            // soft edges survive.
            run.cov.assign(fill.Row(r) + start, fill.Row(r) + c);
            fCanvas->CompositeMask(run, current.first, current.second, false);
            start = c;
            current = next;
        }
    }
}

// The fill goes first so that the outline is blended over its edge. Without a canvas or bitmap
// nothing is drawn.
void TIECanvas::Draw(const text::TShape& shape) {
    if (fCanvas == nullptr || fCanvas->Bitmap() == nullptr) return;
    const TBitmap& bmp = *fCanvas->Bitmap();
    const text::TClipRect clip{0, 0, bmp.Width(), bmp.Height()};
    const bool aa = AntiAliased();
    if (fBrush.Style() == bsSolid) {
        text::TCoverageMask fill = text::FillShapeCoverage(shape, aa, clip);
        const std::int32_t g = fBrush.Gradient();
        if (g >= 1 && g <= 3) {
            // Position along the gradient, 0 at its start (the brush colour)
            // and 1 at its end (the back colour): across the box's columns or
            // rows, or outwards from the box's centre to its edge.
            const double bx1 = std::min(shape.x1, shape.x2), by1 = std::min(shape.y1, shape.y2);
            // One less than the extent, so that t reaches 1 on the last column: for x1 = 10 and x2
            // = 20, bw is 9 and column 19 gives 9/9.
            const double bw = std::abs(shape.x2 - shape.x1) - 1, bh = std::abs(shape.y2 - shape.y1) - 1;
            const double cx = bx1 + bw / 2, cy = by1 + bh / 2;
            // The lower limit keeps the radial division valid for a box one pixel wide or high.
            const double rx = std::max(0.5, bw / 2), ry = std::max(0.5, bh / 2);
            const auto at = [&](std::int64_t x, std::int64_t y) {
                double t;
                if (g == 1) t = (double(x) - bx1) / std::max(1.0, bw);
                else if (g == 2) t = (double(y) - by1) / std::max(1.0, bh);
                else t = std::hypot((double(x) - cx) / rx, (double(y) - cy) / ry);
                // A rectangle's corners lie beyond the radial edge, at about 1.41, and so take the
                // plain back colour.
                return std::clamp(t, 0.0, 1.0);
            };
            CompositeGradient(fill, at);
        } else {
            fCanvas->CompositeMask(fill, fBrush.Color(), Alpha(fBrush.Transparency()), false);
        }
    }
    if (fPen.Style() == psSolid && fPen.Width() >= 1) {
        // Pixel centres lie on whole coordinates: an odd-width line is
        // centred half a pixel in, so that it covers whole columns.
        text::TShape outline = shape;
        // Fractional widths are cut down, so 1.9 draws as 1.
        const double w = std::floor(fPen.Width());
        if (std::fmod(w, 2.0) == 1.0) {
            // A width of 3 at x = 10 then spans 9 to 12, three full columns; an even width of 2
            // spans 9 to 11 unshifted.
            outline.x1 += 0.5, outline.y1 += 0.5, outline.x2 += 0.5, outline.y2 += 0.5;
        }
        const text::TCoverageMask line = text::StrokeShapeCoverage(outline, w, aa, clip);
        fCanvas->CompositeMask(line, fPen.Color(), Alpha(fPen.Transparency()), false);
    }
}

void TIECanvas::Rectangle(std::int32_t X1, std::int32_t Y1, std::int32_t X2, std::int32_t Y2) {
    Draw({text::TShapeKind::Rectangle, double(X1), double(Y1), double(X2), double(Y2), 0, 0});
}

void TIECanvas::Ellipse(std::int32_t X1, std::int32_t Y1, std::int32_t X2, std::int32_t Y2) {
    Draw({text::TShapeKind::Ellipse, double(X1), double(Y1), double(X2), double(Y2), 0, 0});
}

void TIECanvas::RoundRect(std::int32_t X1, std::int32_t Y1, std::int32_t X2, std::int32_t Y2, std::int32_t W,
                          std::int32_t H) {
    Draw({text::TShapeKind::RoundRect, double(X1), double(Y1), double(X2), double(Y2), double(W), double(H)});
}

}  // namespace ie
