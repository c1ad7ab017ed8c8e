// Read-only views of another bitmap that copy no pixels: a rotated view
// (any angle around the centre, a background colour in the uncovered
// corners) and a clipped view (a rectangle of the source as an image of its
// own). Both reflect later changes of the source's pixels; their size is
// fixed at creation, and rows a resized source no longer has read as absent.
#pragma once

#include <memory>
#include <vector>

#include "image/buffer/iebitmap.h"

namespace ie {

class TIEVirtualRotatedBitmap : public TIEBitmap {
public:
    // Rotation in degrees, counter-clockwise. An alpha source gives an ie8g
    // view whose uncovered pixels are Background's red component; any other
    // source an ie24RGB view.
    TIEVirtualRotatedBitmap(TIEBitmap* Source, double Rotation, TColor Background, bool FreeSourceOnDestroy);
    ~TIEVirtualRotatedBitmap() override;

    TIEBitmap* Source() const noexcept { return fSource; }
    double Rotation() const noexcept { return fRotation; }
    // Pixel (SrcX, SrcY) of the view into outval (3 bytes b, g, r, or 1).
    void RenderVirtualPixel(TIEBitmap* Sender, std::int32_t SrcX, std::int32_t SrcY, void* outval);
    // A whole row at once (the same pixels as the event gives), read straight
    // from the source's rows when they lie in one memory block.
    std::uint8_t* GetScanLine(std::int32_t Row) override;

private:
    std::vector<std::uint8_t> fRow;
    TIEBitmap* fSource;
    std::int32_t fSourceWidth, fSourceHeight;
    TIEPixelFormat fSourcePixelFormat;
    bool fFreeSourceOnDestroy;
    double fRotation, fRotationRad;
    TRGB fBackgroundRGB{};
    std::uint8_t fBackgroundGray = 0;
    // Per-column and per-row terms of the source position, kept unrounded
    // so that each position is rounded once.
    std::vector<double> fArx1, fArx2, fAry1, fAry2;
};

class TIEVirtualClippedBitmap : public TIEBitmap {
public:
    // Rect (inclusive corners) is cut to the source.
    TIEVirtualClippedBitmap(TIEBitmap* Source, const TRect& Rect, bool FreeSourceOnDestroy);
    ~TIEVirtualClippedBitmap() override;

    TIEBitmap* Source() const noexcept { return fSource; }
    const TRect& Rect() const noexcept { return fRect; }

    std::uint8_t* GetScanLine(std::int32_t Row) override;
    TRGB* PaletteBuffer() override;
    TRGB GetPalette(std::int32_t index) const override;
    std::int32_t PaletteLength() const override;
    std::int32_t PaletteUsed() const override;
    // A clipped view of the source's alpha channel, made once and kept.
    TIEBitmap* AlphaChannel() override;
    TIEBitmap* AlphaChannelOpt() const noexcept override;
    bool HasAlphaChannel() const noexcept override;
    std::uint8_t* GetSegment(std::int32_t Row, std::int32_t Col, std::int32_t Width) override;
    std::uint8_t* GetRow(std::int32_t Row) override;
    void FreeRow(std::int32_t Row) override;

private:
    // The source row behind view row Row, or nullptr when the source no
    // longer covers it.
    std::uint8_t* SourceRow(std::uint8_t* row);
    bool RowCovered(std::int32_t Row) const;

    TIEBitmap* fSource;
    TRect fRect;
    bool fFreeSourceOnDestroy;
    std::unique_ptr<TIEVirtualClippedBitmap> fAlphaView;
    std::vector<std::uint8_t> fBitRow;  // 1-bit rows shifted to the view's first column
};

}  // namespace ie
