/*
 * Draws text, filled rectangles and single pixels by turning each into a coverage mask that ends
 * in CompositeMask, which picks the target layout from the bitmap's pixel format and finds rows
 * through CanvasRow. The two stretching copies take another path: they map each target pixel to a
 * source pixel and write it with SetPixelRGB, mirroring the row themselves when the canvas is
 * flipped. Measuring and text output share one text font, built on demand by CurrentFont and kept
 * until the font properties it depends on change.
 */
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

// Saturates instead of wrapping: a width of 3,000,000,000 comes back as 2,147,483,647.
std::int32_t ClampInt(std::int64_t v) {
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// IEColorToRGB resolves system colours first, so the compositor receives plain channel values.
text::TCoverageColor CoverageColor(TColor c) {
    const TRGB rgb = IEColorToRGB(c);
    return {rgb.r, rgb.g, rgb.b};
}

}  // namespace

// An em height of -16 reads as 12 points. A positive cell height gives a negative size, 16 reading
// as -12.
std::int32_t TFont::Size() const noexcept {
    // The inverse of SetSize: -MulDiv(Height, 72, 96).
    return -IEMulDiv(fHeight, 72, 96);
}

void TFont::SetSize(std::int32_t points) noexcept { fHeight = text::FontHeightForSize(points); }

TCanvas::TCanvas(TBitmap* Bitmap) : fBitmap(Bitmap) {}
TCanvas::~TCanvas() = default;

// Rebuilds the text font when name, height or style differs from the key of the last build. Colour
// and quality are left out of the key because they matter only when a mask is composited. The
// returned reference lasts until a later call rebuilds the font, so it must not be kept across a
// font change.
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
            // Without this the font of the earlier key would stay; with it, the next call finds
            // nothing cached and tries the build again.
            fTextFont.reset();
            throw EIEException(e.what());
        }
        // The key is stored only after a successful build, so it describes the font that is really
        // held.
        fFontKeyName = fFont.Name();
        fFontKeyHeight = fFont.Height();
        fFontKeyStyle = fFont.Style();
    }
    return *fTextFont;
}

std::int32_t TCanvas::TextWidth(std::string_view Text) { return ClampInt(CurrentFont().TextWidth(Text)); }

// The height is that of the font's cell, so the text, even an empty one, makes no difference.
std::int32_t TCanvas::TextHeight(std::string_view) { return CurrentFont().Cell().height; }

std::int32_t TCanvas::TextAscent() { return CurrentFont().Cell().ascent; }

// The range check comes before the narrowing cast, so any 64-bit y is accepted and one outside the
// bitmap gives nullptr. On a flipped bitmap 100 rows high, canvas row 0 is bitmap row 99.
std::uint8_t* TCanvas::CanvasRow(std::int64_t y) const {
    if (!fBitmap || y < 0 || y >= fBitmap->Height()) return nullptr;
    const auto row = static_cast<std::int32_t>(fFlipped ? fBitmap->Height() - 1 - y : y);
    return fBitmap->ScanLine(row);
}

// With nothing to draw it returns before the format is looked at, so an unsupported format throws
// only when there is a mask to composite.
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
        // The entries are copied into the compositor's own colour type. how.table only points at
        // this local vector, which therefore has to stay in scope until CompositeCoverage returns.
        for (const TRGB& e : fBitmap->ColorTable()) table.push_back({e.r, e.g, e.b});
        how.table = &table;
    }
    text::CompositeCoverage(Mask, [this](std::int64_t y) { return CanvasRow(y); }, how);
}

// Full coverage in every cell at opacity 255 makes a fill an ordinary mask. The 64-bit edges let
// callers add a width to a 32-bit position without overflow.
void TCanvas::FillRect(std::int64_t X1, std::int64_t Y1, std::int64_t X2, std::int64_t Y2, TColor Color) {
    if (!fBitmap) return;
    text::TCoverageMask m =
        text::NewCoverageMask({X1, Y1, X2, Y2}, {0, 0, fBitmap->Width(), fBitmap->Height()});
    std::fill(m.cov.begin(), m.cov.end(), std::uint8_t(255));
    CompositeMask(m, Color, 255, false);
}

void TCanvas::TextOut(std::int32_t X, std::int32_t Y, std::string_view Text) {
    // Font lookup and layout come before the bitmap test, so a font that cannot be built throws on
    // a measuring canvas too. The reference stays good to the end because none of the drawing
    // calls below goes through CurrentFont.
    text::TTextFont& font = CurrentFont();
    const text::TTextLayout layout = font.Layout(Text);
    if (!fBitmap || fBitmap->Empty()) return;
    const text::TFontCell& cell = font.Cell();
    // The background has to be filled before the glyphs are composited, or it would cover them.
    if (fBrush.Style() == bsSolid)
        FillRect(X, Y, std::int64_t(X) + layout.width, std::int64_t(Y) + cell.height, fBrush.Color());
    const text::TClipRect clip{0, 0, fBitmap->Width(), fBitmap->Height()};
    const text::TCoverageMask mask = font.Rasterise(layout, X, Y, clip);
    CompositeMask(mask, fFont.Color(), 255, fFont.Quality() == fqNonAntialiased);
    // Underline and strike-out run the text's whole width in the font colour.
    for (const TFontStyle line : {fsUnderline, fsStrikeOut}) {
        if ((fFont.Style() & line) == 0 || layout.width <= 0) continue;
        const text::TFontStroke s = line == fsUnderline ? text::UnderlineStroke(font.Metrics(), cell)
                                                        : text::StrikeOutStroke(font.Metrics(), cell);
        // The stroke's top counts from the top of the cell: with Y at 10, a stroke with top 12 and
        // 1 row fills canvas row 22 only.
        const std::int64_t top = std::int64_t(Y) + s.top;
        FillRect(X, top, std::int64_t(X) + layout.width, top + s.rows, fFont.Color());
    }
}

namespace {

// Builds the little-endian value byte by byte, so neither alignment nor the host's byte order
// matters. The caller must make sure that at + 3 lies inside the vector.
std::uint32_t Read32(const std::vector<std::uint8_t>& d, std::size_t at) {
    return std::uint32_t(d[at]) | std::uint32_t(d[at + 1]) << 8 | std::uint32_t(d[at + 2]) << 16 |
           std::uint32_t(d[at + 3]) << 24;
}

// Nearest source index of target index i of n over a source run of m.
std::int64_t NearestSource(std::int64_t i, std::int64_t n, std::int64_t m) { return i * m / n; }

}  // namespace

void TCanvas::StretchDIBits(const std::vector<std::uint8_t>& Dib, std::int32_t SrcX, std::int32_t SrcY,
                            std::int32_t SrcW, std::int32_t SrcH, std::int32_t DstX, std::int32_t DstY,
                            std::int32_t DstW, std::int32_t DstH) {
    if (!fBitmap || fBitmap->Empty() || SrcW <= 0 || SrcH <= 0 || DstW <= 0 || DstH <= 0 || Dib.size() < 40) return;
    // Width and height are read as signed numbers, so a negative height, which marks top-down rows
    // in this format, is turned away by the test below.
    const std::int64_t w = static_cast<std::int32_t>(Read32(Dib, 4)), h = static_cast<std::int32_t>(Read32(Dib, 8));
    const int bits = Dib[14];
    if (Read32(Dib, 0) != 40 || w <= 0 || h <= 0 || (bits != 1 && bits != 8 && bits != 24 && bits != 32)) return;
    // Table entries take 4 bytes: 2 of them for 1 bit, 256 for 8 bits, none for the deeper
    // formats.
    const std::int64_t table = bits == 1 ? 8 : (bits == 8 ? 1024 : 0);
    // Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, which take 4 words
    // or 16 bytes.
    const std::int64_t rowLen = (w * bits + 31) / 32 * 4;
    if (std::int64_t(Dib.size()) - 40 - table < rowLen * h) return;
    // The source rectangle must lie wholly inside the bitmap; unlike the target rectangle it is
    // not clipped.
    if (SrcX < 0 || SrcY < 0 || std::int64_t(SrcX) + SrcW > w || std::int64_t(SrcY) + SrcH > h) return;
    const std::uint8_t* ct = Dib.data() + 40;
    const std::uint8_t* rows = ct + table;
    // Only the loop range is clipped. The mapping still counts from DstX, so the hidden part is
    // skipped rather than squeezed in: with DstX -10 and both widths 20, target column 0 shows
    // source column 10.
    const std::int64_t x0 = std::max<std::int64_t>(DstX, 0), x1 = std::min<std::int64_t>(std::int64_t(DstX) + DstW, fBitmap->Width());
    const std::int64_t y0 = std::max<std::int64_t>(DstY, 0), y1 = std::min<std::int64_t>(std::int64_t(DstY) + DstH, fBitmap->Height());
    for (std::int64_t y = y0; y < y1; ++y) {
        // Stretching 2 source rows over 5 target rows takes source rows 0, 0, 0, 1, 1.
        const std::int64_t sy = SrcY + NearestSource(y - DstY, DstH, SrcH);
        const std::uint8_t* src = rows + (h - 1 - sy) * rowLen;  // bottom-up
        // SetPixelRGB takes bitmap rows, so the flip that CanvasRow does elsewhere is repeated
        // here.
        const auto row = static_cast<std::int32_t>(fFlipped ? fBitmap->Height() - 1 - y : y);
        for (std::int64_t x = x0; x < x1; ++x) {
            const std::int64_t sx = SrcX + NearestSource(x - DstX, DstW, SrcW);
            TRGB c;
            if (bits == 24 || bits == 32) {
                const std::uint8_t* p = src + sx * (bits / 8);
                c = TRGB{p[0], p[1], p[2]};
            } else {
                // The leftmost pixel of a byte is its highest bit: column 10 is in byte 1 at bit
                // 5.
                const unsigned idx = bits == 8 ? src[sx] : (src[sx >> 3] >> (7 - (sx & 7))) & 1u;
                c = TRGB{ct[4 * idx], ct[4 * idx + 1], ct[4 * idx + 2]};
            }
            fBitmap->SetPixelRGB(static_cast<std::int32_t>(x), row, c);
        }
    }
}

void TCanvas::CopyRect(std::int32_t DstX, std::int32_t DstY, std::int32_t DstW, std::int32_t DstH,
                       const TCanvas& Source, std::int32_t SrcX, std::int32_t SrcY, std::int32_t SrcW,
                       std::int32_t SrcH) {
    if (!fBitmap || !Source.fBitmap || DstW <= 0 || DstH <= 0 || SrcW <= 0 || SrcH <= 0) return;
    // Read first: the source may be this canvas.
    const std::int64_t x0 = std::max<std::int64_t>(DstX, 0), x1 = std::min<std::int64_t>(std::int64_t(DstX) + DstW, fBitmap->Width());
    const std::int64_t y0 = std::max<std::int64_t>(DstY, 0), y1 = std::min<std::int64_t>(std::int64_t(DstY) + DstH, fBitmap->Height());
    if (x0 >= x1 || y0 >= y1) return;
    std::vector<std::int64_t> cols;
    for (std::int64_t x = x0; x < x1; ++x) cols.push_back(SrcX + NearestSource(x - DstX, DstW, SrcW));
    std::vector<std::vector<TRGB>> pixels;
    // One flag per visited pixel, row after row; the writing loop walks it with k in the same
    // order.
    std::vector<bool> inside;
    for (std::int64_t y = y0; y < y1; ++y) {
        const std::int64_t sy = SrcY + NearestSource(y - DstY, DstH, SrcH);
        std::vector<TRGB> line;
        for (std::int64_t sx : cols) {
            const bool in = sx >= 0 && sx < Source.fBitmap->Width() && sy >= 0 && sy < Source.fBitmap->Height();
            inside.push_back(in);
            const auto srow = static_cast<std::int32_t>(Source.fFlipped ? Source.fBitmap->Height() - 1 - sy : sy);
            // A pixel outside the source gets a placeholder, which keeps the columns of the line
            // aligned. Its flag is false, so the target pixel keeps its colour.
            line.push_back(in ? Source.fBitmap->GetPixelRGB(static_cast<std::int32_t>(sx), srow) : TRGB{});
        }
        pixels.push_back(std::move(line));
    }
    std::size_t k = 0;
    for (std::int64_t y = y0; y < y1; ++y) {
        const auto row = static_cast<std::int32_t>(fFlipped ? fBitmap->Height() - 1 - y : y);
        for (std::int64_t x = x0; x < x1; ++x, ++k)
            if (inside[k]) fBitmap->SetPixelRGB(static_cast<std::int32_t>(x), row, pixels[y - y0][x - x0]);
    }
}

// CanvasRow serves only as the range check on Y here; the colour itself is read through
// GetPixelRGB with the mirrored row.
TColor TCanvas::Pixel(std::int32_t X, std::int32_t Y) const {
    if (!fBitmap || X < 0 || X >= fBitmap->Width() || !CanvasRow(Y)) return clBlack;
    const std::int32_t row = fFlipped ? fBitmap->Height() - 1 - Y : Y;
    return IERGBToColor(fBitmap->GetPixelRGB(X, row));
}

// Goes through a mask of one fully covered cell, so the pixel is converted to the bitmap's format
// in the same way as text and fills, with the same exception for formats the canvas does not draw
// on.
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
