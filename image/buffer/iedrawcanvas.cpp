#include "image/buffer/iedrawcanvas.h"

#include <algorithm>
#include <cmath>

#include "image/buffer/iegdiplus.h"
#include "platform/text/ieshape.h"

namespace ie {

namespace {

std::uint8_t Alpha(std::int32_t t) { return static_cast<std::uint8_t>(std::clamp(t, 0, 255)); }

// Linear blend of two colours' channels, t from 0 to 1.
TColor LerpColor(TColor a, TColor b, double t) {
    const TRGB ca = IEColorToRGB(a), cb = IEColorToRGB(b);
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

TIECanvas::~TIECanvas() {
    if (fUsesBackend) IEGDIPlusUnload(false);
}

bool TIECanvas::AntiAliased() const noexcept {
    return fUsesBackend && fSmoothing == iesmAntialias && IEGDIPlusStarted();
}

void TIECanvas::Draw(const text::TShape& shape) {
    if (fCanvas == nullptr || fCanvas->Bitmap() == nullptr) return;
    const TBitmap& bmp = *fCanvas->Bitmap();
    const text::TClipRect clip{0, 0, bmp.Width(), bmp.Height()};
    const bool aa = AntiAliased();
    if (fBrush.Style() == bsSolid) {
        text::TCoverageMask fill = text::FillShapeCoverage(shape, aa, clip);
        const std::int32_t g = fBrush.Gradient();
        if (g == 1 || g == 2) {
            // A linear gradient: each column (or row) of the fill in its own
            // colour and transparency along the shape's box.
            const bool horizontal = g == 1;
            const double from = horizontal ? std::min(shape.x1, shape.x2) : std::min(shape.y1, shape.y2);
            const double span = std::max(1.0, std::abs(horizontal ? shape.x2 - shape.x1 : shape.y2 - shape.y1) - 1);
            const std::int32_t n = horizontal ? fill.width : fill.height;
            for (std::int32_t i = 0; i < n; ++i) {
                text::TCoverageMask stripe;
                stripe.left = horizontal ? fill.left + i : fill.left;
                stripe.top = horizontal ? fill.top : fill.top + i;
                stripe.width = horizontal ? 1 : fill.width;
                stripe.height = horizontal ? fill.height : 1;
                stripe.cov.resize(std::size_t(stripe.width) * std::size_t(stripe.height));
                for (std::int32_t k = 0; k < (horizontal ? fill.height : fill.width); ++k)
                    stripe.cov[std::size_t(k)] = horizontal ? fill.Row(k)[i] : fill.Row(i)[k];
                const double pos = double((horizontal ? stripe.left : stripe.top)) - from;
                const double t = std::clamp(pos / span, 0.0, 1.0);
                const auto alpha = static_cast<std::int32_t>(
                    std::lround(fBrush.Transparency() + (fBrush.BackTransparency() - fBrush.Transparency()) * t));
                fCanvas->CompositeMask(stripe, LerpColor(fBrush.Color(), fBrush.BackColor(), t), Alpha(alpha), false);
            }
        } else {
            // Radial gradients are not drawn as such: the fill takes the
            // brush colour.
            fCanvas->CompositeMask(fill, fBrush.Color(), Alpha(fBrush.Transparency()), false);
        }
    }
    if (fPen.Style() == psSolid && fPen.Width() >= 1) {
        // Pixel centres lie on whole coordinates: an odd-width line is
        // centred half a pixel in, so that it covers whole columns.
        text::TShape outline = shape;
        const double w = std::floor(fPen.Width());
        if (std::fmod(w, 2.0) == 1.0) {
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
