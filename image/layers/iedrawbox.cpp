/*
 * Draws a filled, bordered rectangle, ellipse or rounded rectangle on a canvas. Pen and brush are
 * set up first, then the box is inset for the border and drawn with 32-bit corners. The smoothing
 * mode is put back on return; pen and brush keep the new settings, even when nothing is drawn.
 */
#include "image/layers/iedrawbox.h"

#include <algorithm>

#include "image/buffer/iegeometry.h"

namespace ie {

namespace {

// Restores the smoothing mode on every way out, including the early return for an empty box.
class TSmoothingGuard {
public:
    explicit TSmoothingGuard(TIECanvas& c) : fCanvas(c), fSaved(c.SmoothingMode()) {}
    ~TSmoothingGuard() { fCanvas.SetSmoothingMode(fSaved); }
    TSmoothingGuard(const TSmoothingGuard&) = delete;
    TSmoothingGuard& operator=(const TSmoothingGuard&) = delete;

private:
    TIECanvas& fCanvas;
    TIECanvasSmoothingMode fSaved;
};

}  // namespace

void IEDrawBox(TIECanvas* Canvas, std::int32_t X, std::int32_t Y, std::int32_t Width, std::int32_t Height,
               TColor BorderColor, std::int32_t BorderWidth, double BorderOpacity, TColor FillColor,
               TColor FillColor2, std::int32_t Gradient, double FillOpacity, TIEShape Shape, std::int32_t RoundSize,
               bool AntiAlias) {
    if (Canvas == nullptr) return;
    const bool useGradient = Gradient != 0 && FillColor2 != FillColor && FillColor != clNone && FillColor2 != clNone;
    TSmoothingGuard guard(*Canvas);
    Canvas->SetSmoothingMode(AntiAlias ? iesmAntialias : iesmBestPerformance);
    if (Width == 1 || Height == 1) Shape = iesRectangle;
    // Without a border colour the inset below is zero too, so the fill covers the whole box.
    if (BorderColor == clNone) BorderWidth = 0;
    TIEPen& pen = Canvas->Pen();
    pen.SetStyle(BorderColor == clNone || BorderWidth < 1 ? psClear : psSolid);
    pen.SetColor(BorderColor);
    pen.SetWidth(BorderWidth);
    pen.SetTransparency(IEOpacityToAlpha(BorderOpacity));
    TIEBrush& brush = Canvas->Brush();
    brush.SetStyle(FillColor == clNone ? bsClear : bsSolid);
    brush.SetColor(FillColor);
    brush.SetTransparency(IEOpacityToAlpha(FillOpacity));
    // 64-bit arithmetic: a border wider than the box must not wrap.
    const std::int64_t x = std::int64_t(X) + BorderWidth / 2, y = std::int64_t(Y) + BorderWidth / 2;
    const std::int64_t w = std::int64_t(Width) - BorderWidth, h = std::int64_t(Height) - BorderWidth;
    if (!useGradient) {
        // The brush belongs to the canvas, so a gradient from an earlier call must be reset.
        brush.SetGradient(0, 0, 0);
    } else {
        brush.SetGradient(Gradient, static_cast<std::int32_t>(std::clamp<std::int64_t>(w, INT32_MIN, INT32_MAX)),
                          static_cast<std::int32_t>(std::clamp<std::int64_t>(h, INT32_MIN, INT32_MAX)));
        brush.SetBackTransparency(IEOpacityToAlpha(FillOpacity));
        brush.SetBackColor(FillColor2);
    }
    // A border as wide as the box leaves no inside: Width 4 with BorderWidth 4 gives w = 0.
    if (w <= 0 || h <= 0) return;
    const auto clampi = [](std::int64_t v) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
    };
    const std::int32_t x1 = clampi(x), y1 = clampi(y);
    // X 10, Width 100, BorderWidth 5 give x1 = 12, w = 95, x2 = 107. A w of 1 is widened to 2.
    const std::int32_t x2 = clampi(x + std::max<std::int64_t>(w, 2)), y2 = clampi(y + std::max<std::int64_t>(h, 2));
    switch (Shape) {
        case iesEllipse: Canvas->Ellipse(x1, y1, x2, y2); break;
        case iesRoundRect: Canvas->RoundRect(x1, y1, x2, y2, RoundSize, RoundSize); break;
        default: Canvas->Rectangle(x1, y1, x2, y2); break;
    }
}

}  // namespace ie
