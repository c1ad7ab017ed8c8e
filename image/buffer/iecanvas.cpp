#include "image/buffer/iecanvas.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "image/buffer/ieexception.h"
#include "image/buffer/ienumerics.h"
#include "platform/text/iecoverage.h"
#include "platform/text/ietextlayout.h"

namespace ie {

namespace {

std::int32_t ClampInt(std::int64_t v) {
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

text::TCoverageColor CoverageColor(TColor c) {
    const TRGB rgb = IEColorToRGB(c);
    return {rgb.r, rgb.g, rgb.b};
}

}  // namespace

std::int32_t TFont::Size() const noexcept {
    // The inverse of SetSize: -MulDiv(Height, 72, 96).
    return -IEMulDiv(fHeight, 72, 96);
}

void TFont::SetSize(std::int32_t points) noexcept { fHeight = text::FontHeightForSize(points); }

TCanvas::TCanvas(TBitmap* Bitmap) : fBitmap(Bitmap) {}
TCanvas::~TCanvas() = default;

text::TTextFont& TCanvas::CurrentFont() {
    if (!fTextFont || fFontKeyName != fFont.Name() || fFontKeyHeight != fFont.Height() ||
        fFontKeyStyle != fFont.Style()) {
        text::TTextStyle style;
        style.family = fFont.Name();
        style.bold = (fFont.Style() & fsBold) != 0;
        style.italic = (fFont.Style() & fsItalic) != 0;
        style.height = fFont.Height();
        try {
            fTextFont = std::make_unique<text::TTextFont>(style);
        } catch (const text::ETextError& e) {
            fTextFont.reset();
            throw EIEException(e.what());
        }
        fFontKeyName = fFont.Name();
        fFontKeyHeight = fFont.Height();
        fFontKeyStyle = fFont.Style();
    }
    return *fTextFont;
}

std::int32_t TCanvas::TextWidth(std::string_view Text) { return ClampInt(CurrentFont().TextWidth(Text)); }

std::int32_t TCanvas::TextHeight(std::string_view) { return CurrentFont().Cell().height; }

std::int32_t TCanvas::TextAscent() { return CurrentFont().Cell().ascent; }

std::uint8_t* TCanvas::CanvasRow(std::int64_t y) const {
    if (!fBitmap || y < 0 || y >= fBitmap->Height()) return nullptr;
    const auto row = static_cast<std::int32_t>(fFlipped ? fBitmap->Height() - 1 - y : y);
    return fBitmap->ScanLine(row);
}

void TCanvas::CompositeMask(const text::TCoverageMask& Mask, TColor Color, std::uint8_t Opacity, bool Mono) {
    if (!fBitmap || fBitmap->Empty() || Mask.Empty()) return;
    text::TCoverageComposite how;
    how.color = CoverageColor(Color);
    how.opacity = Opacity;
    how.mono = Mono;
    std::vector<text::TCoverageColor> table;
    switch (fBitmap->PixelFormat()) {
        case pf1bit: how.target = text::TCoverageTarget::Bits1; break;
        case pf8bit: how.target = text::TCoverageTarget::Index8; break;
        case pf24bit: how.target = text::TCoverageTarget::BGR24; break;
        case pf32bit:
        case pfDevice: how.target = text::TCoverageTarget::BGRX32; break;
        default: throw EIEException("the canvas draws on 1, 8, 24 and 32-bit bitmaps only");
    }
    if (how.target == text::TCoverageTarget::Bits1 || how.target == text::TCoverageTarget::Index8) {
        for (const TRGB& e : fBitmap->ColorTable()) table.push_back({e.r, e.g, e.b});
        how.table = &table;
    }
    text::CompositeCoverage(Mask, [this](std::int64_t y) { return CanvasRow(y); }, how);
}

void TCanvas::FillRect(std::int64_t X1, std::int64_t Y1, std::int64_t X2, std::int64_t Y2, TColor Color) {
    if (!fBitmap) return;
    text::TCoverageMask m =
        text::NewCoverageMask({X1, Y1, X2, Y2}, {0, 0, fBitmap->Width(), fBitmap->Height()});
    std::fill(m.cov.begin(), m.cov.end(), std::uint8_t(255));
    CompositeMask(m, Color, 255, false);
}

void TCanvas::TextOut(std::int32_t X, std::int32_t Y, std::string_view Text) {
    text::TTextFont& font = CurrentFont();
    const text::TTextLayout layout = font.Layout(Text);
    if (!fBitmap || fBitmap->Empty()) return;
    const text::TFontCell& cell = font.Cell();
    if (fBrush.Style() == bsSolid)
        FillRect(X, Y, std::int64_t(X) + layout.width, std::int64_t(Y) + cell.height, fBrush.Color());
    const text::TClipRect clip{0, 0, fBitmap->Width(), fBitmap->Height()};
    const text::TCoverageMask mask = font.Rasterise(layout, X, Y, clip);
    CompositeMask(mask, fFont.Color(), 255, fFont.Quality() == fqNonAntialiased);
}

TColor TCanvas::Pixel(std::int32_t X, std::int32_t Y) const {
    if (!fBitmap || X < 0 || X >= fBitmap->Width() || !CanvasRow(Y)) return clBlack;
    const std::int32_t row = fFlipped ? fBitmap->Height() - 1 - Y : Y;
    return IERGBToColor(fBitmap->GetPixelRGB(X, row));
}

void TCanvas::SetPixel(std::int32_t X, std::int32_t Y, TColor C) {
    if (!fBitmap || X < 0 || X >= fBitmap->Width() || !CanvasRow(Y)) return;
    text::TCoverageMask m;
    m.left = X;
    m.top = Y;
    m.width = m.height = 1;
    m.cov.assign(1, 255);
    CompositeMask(m, C, 255, false);
}

}  // namespace ie
