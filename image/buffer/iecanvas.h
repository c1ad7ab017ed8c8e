// The platform drawing canvas of a memory bitmap: font, brush and pen, text
// output and measuring. Text goes through the text core (font lookup,
// shaping, coverage) and is composited onto the bitmap's rows; without a
// bitmap the canvas only measures.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "image/buffer/iecolor.h"
#include "image/buffer/ietbitmap.h"

namespace ie::text {
class TTextFont;
struct TCoverageMask;
}

namespace ie {

enum TFontStyle : std::uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = std::uint8_t;
enum class TFontQuality : std::uint8_t {
    fqDefault, fqDraft, fqProof, fqNonAntialiased, fqAntialiased, fqClearType, fqClearTypeNatural
};
using enum TFontQuality;
enum class TBrushStyle : std::uint8_t { bsSolid, bsClear };
using enum TBrushStyle;
enum class TPenStyle : std::uint8_t { psSolid, psClear };
using enum TPenStyle;

class TFont {
public:
    const std::string& Name() const noexcept { return fName; }
    void SetName(std::string v) { fName = std::move(v); }
    // Height in pixels: > 0 the cell, < 0 the em, 0 the default em of 11.
    std::int32_t Height() const noexcept { return fHeight; }
    void SetHeight(std::int32_t v) noexcept { fHeight = v; }
    // Points on a 96-dpi canvas; setting it sets Height to -MulDiv(P, 96, 72).
    std::int32_t Size() const noexcept;
    void SetSize(std::int32_t points) noexcept;
    TColor Color() const noexcept { return fColor; }
    void SetColor(TColor v) noexcept { fColor = v; }
    TFontStyles Style() const noexcept { return fStyle; }
    void SetStyle(TFontStyles v) noexcept { fStyle = v; }
    TFontQuality Quality() const noexcept { return fQuality; }
    void SetQuality(TFontQuality v) noexcept { fQuality = v; }

private:
    std::string fName = "Tahoma";
    std::int32_t fHeight = -11;
    TColor fColor = clBlack;
    TFontStyles fStyle = 0;
    TFontQuality fQuality = fqDefault;
};

class TBrush {
public:
    TColor Color() const noexcept { return fColor; }
    void SetColor(TColor v) noexcept { fColor = v; }
    TBrushStyle Style() const noexcept { return fStyle; }
    void SetStyle(TBrushStyle v) noexcept { fStyle = v; }

private:
    TColor fColor = clWhite;
    TBrushStyle fStyle = bsSolid;
};

class TPen {
public:
    TColor Color() const noexcept { return fColor; }
    void SetColor(TColor v) noexcept { fColor = v; }
    TPenStyle Style() const noexcept { return fStyle; }
    void SetStyle(TPenStyle v) noexcept { fStyle = v; }
    std::int32_t Width() const noexcept { return fWidth; }
    void SetWidth(std::int32_t v) noexcept { fWidth = v; }

private:
    TColor fColor = clBlack;
    TPenStyle fStyle = psSolid;
    std::int32_t fWidth = 1;
};

class TCanvas {
public:
    // A canvas over Bitmap (not owned); nullptr gives a measuring canvas.
    explicit TCanvas(TBitmap* Bitmap = nullptr);
    ~TCanvas();
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    TBitmap* Bitmap() const noexcept { return fBitmap; }
    TFont& Font() noexcept { return fFont; }
    TBrush& Brush() noexcept { return fBrush; }
    TPen& Pen() noexcept { return fPen; }

    // Canvas row y is bitmap row Height - 1 - y when flipped (the world
    // transform of an image whose first row is the bitmap's last).
    bool FlippedRows() const noexcept { return fFlipped; }
    void SetFlippedRows(bool v) noexcept { fFlipped = v; }

    // Draws Text with its cell's top-left at (X, Y); a solid brush fills the
    // cell first. Everything is clipped to the bitmap.
    void TextOut(std::int32_t X, std::int32_t Y, std::string_view Text);
    std::int32_t TextWidth(std::string_view Text);
    std::int32_t TextHeight(std::string_view Text);
    // The ascent of the current font, in pixels.
    std::int32_t TextAscent();

    // Composites a coverage mask (in canvas coordinates) in Color at Opacity
    // (0..255); the one path text and shapes share. Mono takes half coverage
    // as the threshold (1-bit bitmaps always do).
    void CompositeMask(const text::TCoverageMask& Mask, TColor Color, std::uint8_t Opacity, bool Mono);
    // Fills [X1, X2) x [Y1, Y2) with Color, clipped.
    void FillRect(std::int64_t X1, std::int64_t Y1, std::int64_t X2, std::int64_t Y2, TColor Color);

    // Draws [SrcX, SrcX + SrcW) x [SrcY, SrcY + SrcH) of a packed
    // device-independent bitmap (40-byte header, colour table, rows
    // bottom-up; 1, 8, 24 or 32 bits) onto [DstX, DstX + DstW) x [DstY,
    // DstY + DstH), each target pixel taking its nearest source pixel (as
    // colour-on-colour stretching does). Source rows count from the top.
    // Bitmaps whose header does not match their size draw nothing.
    void StretchDIBits(const std::vector<std::uint8_t>& Dib, std::int32_t SrcX, std::int32_t SrcY, std::int32_t SrcW,
                       std::int32_t SrcH, std::int32_t DstX, std::int32_t DstY, std::int32_t DstW, std::int32_t DstH);
    // Reads a rectangle of Source and writes it, stretched to the nearest
    // pixel, into a rectangle of this canvas (clipped on both sides).
    void CopyRect(std::int32_t DstX, std::int32_t DstY, std::int32_t DstW, std::int32_t DstH, const TCanvas& Source,
                  std::int32_t SrcX, std::int32_t SrcY, std::int32_t SrcW, std::int32_t SrcH);

    // Pixel access in canvas coordinates (clNone-free TColor values);
    // reading outside gives clBlack, writing outside does nothing.
    TColor Pixel(std::int32_t X, std::int32_t Y) const;
    void SetPixel(std::int32_t X, std::int32_t Y, TColor C);

private:
    text::TTextFont& CurrentFont();
    std::uint8_t* CanvasRow(std::int64_t y) const;

    TBitmap* fBitmap;
    bool fFlipped = false;
    TFont fFont;
    TBrush fBrush;
    TPen fPen;
    std::unique_ptr<text::TTextFont> fTextFont;
    std::string fFontKeyName;
    std::int32_t fFontKeyHeight = 0;
    TFontStyles fFontKeyStyle = 0;
};

}  // namespace ie
