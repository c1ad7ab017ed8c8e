// The shape-drawing canvas over a platform canvas: pen and brush with
// transparency, brush gradients, anti-aliasing, and rectangles, ellipses and
// rounded rectangles. Shapes are rasterised into coverage masks and blended
// by the platform canvas's compositing. Coordinates put pixel centres on
// whole numbers: a 1-pixel pen on x covers column x.
#pragma once

#include <cstdint>
#include <functional>

#include "image/buffer/iecanvas.h"
#include "image/buffer/iecolor.h"

namespace ie::text {
struct TShape;
struct TCoverageMask;
}

namespace ie {

enum class TIECanvasSmoothingMode : std::uint8_t { iesmBestPerformance, iesmAntialias };
using enum TIECanvasSmoothingMode;

// Gradient directions a brush can take (SetGradient takes the value + 1).
enum class TIELayerGradient : std::uint8_t { grdHorizontal, grdVertical, grdRadial };
using enum TIELayerGradient;

class TIEPen {
public:
    TColor Color() const noexcept { return fColor; }
    void SetColor(TColor v) noexcept { fColor = v; }
    TPenStyle Style() const noexcept { return fStyle; }
    void SetStyle(TPenStyle v) noexcept { fStyle = v; }
    double Width() const noexcept { return fWidth; }
    void SetWidth(double v) noexcept { fWidth = v; }
    // 255 opaque .. 0 invisible.
    std::int32_t Transparency() const noexcept { return fTransparency; }
    void SetTransparency(std::int32_t v) noexcept { fTransparency = v; }

private:
    TColor fColor = clBlack;
    TPenStyle fStyle = psSolid;
    double fWidth = 1;
    std::int32_t fTransparency = 255;
};

class TIEBrush {
public:
    TColor Color() const noexcept { return fColor; }
    void SetColor(TColor v) noexcept { fColor = v; }
    TBrushStyle Style() const noexcept { return fStyle; }
    void SetStyle(TBrushStyle v) noexcept { fStyle = v; }
    std::int32_t Transparency() const noexcept { return fTransparency; }
    void SetTransparency(std::int32_t v) noexcept { fTransparency = v; }
    TColor BackColor() const noexcept { return fBackColor; }
    void SetBackColor(TColor v) noexcept { fBackColor = v; }
    std::int32_t BackTransparency() const noexcept { return fBackTransparency; }
    void SetBackTransparency(std::int32_t v) noexcept { fBackTransparency = v; }
    // Gradient 0 switches the gradient off; otherwise a TIELayerGradient
    // value + 1 over a Width x Height shape, from Color to BackColor (radial:
    // Color at the centre, BackColor on the edge).
    void SetGradient(std::int32_t Gradient, std::int32_t Width, std::int32_t Height) noexcept {
        fGradient = Gradient;
        fGradientWidth = Width;
        fGradientHeight = Height;
    }
    std::int32_t Gradient() const noexcept { return fGradient; }

private:
    TColor fColor = clWhite;
    TBrushStyle fStyle = bsSolid;
    std::int32_t fTransparency = 255;
    TColor fBackColor = clWhite;
    std::int32_t fBackTransparency = 255;
    std::int32_t fGradient = 0, fGradientWidth = 0, fGradientHeight = 0;
};

class TIECanvas {
public:
    // A wrapper over Canvas (not owned). UseGDIPlus asks the shape backend
    // to be loaded (counted by the loader); anti-aliasing needs it started.
    explicit TIECanvas(TCanvas* Canvas, bool AntiAlias = true, bool UseGDIPlus = true);
    ~TIECanvas();
    TIECanvas(const TIECanvas&) = delete;
    TIECanvas& operator=(const TIECanvas&) = delete;

    TCanvas* Canvas() const noexcept { return fCanvas; }
    TIEPen& Pen() noexcept { return fPen; }
    TIEBrush& Brush() noexcept { return fBrush; }
    TIECanvasSmoothingMode SmoothingMode() const noexcept { return fSmoothing; }
    void SetSmoothingMode(TIECanvasSmoothingMode v) noexcept { fSmoothing = v; }

    void Rectangle(std::int32_t X1, std::int32_t Y1, std::int32_t X2, std::int32_t Y2);
    void Ellipse(std::int32_t X1, std::int32_t Y1, std::int32_t X2, std::int32_t Y2);
    void RoundRect(std::int32_t X1, std::int32_t Y1, std::int32_t X2, std::int32_t Y2, std::int32_t W,
                   std::int32_t H);

private:
    void Draw(const text::TShape& shape);
    // Fill in the brush's gradient, At giving each pixel's position along it.
    void CompositeGradient(const text::TCoverageMask& fill, const std::function<double(std::int64_t, std::int64_t)>& At);
    bool AntiAliased() const noexcept;

    TCanvas* fCanvas;
    bool fUsesBackend;
    TIEPen fPen;
    TIEBrush fBrush;
    TIECanvasSmoothingMode fSmoothing;
};

}  // namespace ie
