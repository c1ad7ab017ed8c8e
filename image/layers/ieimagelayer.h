// The layer whose content is a bitmap: the page itself (layer 0 of every
// view) and the captions and watermarks put over it. Painting places,
// scales and turns the bitmap; the pixel effects and the blend are the
// base class's RenderLayerBitmap.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "image/layers/ielayer.h"

namespace ie {

class TIEImageLayer : public TIELayer {
public:
    // With JustAssign and a template, the layer takes TemplateBitmap itself
    // (and frees it). Otherwise a new bitmap, of the template's size, format
    // and storage when one is given (its pixels as Allocate leaves them).
    TIEImageLayer(TIELayerOwner* Owner, TIEBitmap* TemplateBitmap, bool JustAssign);
    TIEImageLayer(TIELayerOwner* Owner, std::unique_ptr<TIEBitmap> Bitmap);
    // An ie24RGB bitmap of Width x Height.
    TIEImageLayer(TIELayerOwner* Owner, std::int32_t Width, std::int32_t Height);
    // Another layer turned into an image layer: its content drawn at its
    // size times QualityFactor (a factor above 1 only for a million pixels
    // or more), then its properties.
    TIEImageLayer(TIELayerOwner* Owner, TIELayer* TemplateLayer, double QualityFactor, bool CropAlpha);
    ~TIEImageLayer() override;

    TIEBitmap* Bitmap() override { return fBitmap; }
    void CopyToBitmapEx(std::unique_ptr<TIEBitmap>& Dest, std::int32_t CreateWidth, std::int32_t CreateHeight,
                        bool FastDrawing, bool EnableAlpha, bool UseDisplayAR, std::uint8_t Purpose,
                        bool Flag) override;
    void PaintTo(TIEBitmap* DstBitmap, std::int32_t LyrIdx, std::vector<std::int32_t>* XLUT,
                 std::vector<std::int32_t>* YLUT, const TRect* UpdRect, std::int32_t xDst, std::int32_t yDst,
                 std::int32_t dxDst, std::int32_t dyDst, std::int32_t xSrc, std::int32_t ySrc, std::int32_t dxSrc,
                 std::int32_t dySrc, bool EnableAlpha, bool SolidBackground, TResampleFilter Filter,
                 TIEAntialiasMode RotationFilter, bool ResizingLayer) override;
    void Assign(TIELayer* Source) override;

    double WidthD() const override;
    double HeightD() const override;
    std::int32_t OriginalWidth() const override;
    std::int32_t OriginalHeight() const override;
    bool IsOriginalSize() const override;
    TIESize GetUnrotatedSize() const override;
    bool ImageDrawingIsRotated() const override;
    double PreferredAspectRatio() const override;

    // A BorderWidth-wide rectangle inside (X, Y, Width, Height); nothing for
    // a width <= 0, an empty box or the colour IELayerNoColor. The canvas is
    // asked for only when something will be drawn.
    static void DrawBorder(TIEBitmap* Target, std::int32_t X, std::int32_t Y, std::int32_t Width,
                           std::int32_t Height, std::int32_t BorderWidth, TColor BorderColor);

    // Editing.
    // A FillColor bitmap of max(Width, 1) x max(Height, 1) shown at its own
    // size; a side of 1 or less puts that coordinate at 1.
    void Clear(TColor FillColor, std::int32_t Width, std::int32_t Height);
    // Trims fully transparent borders; false (nothing changed) when every
    // pixel is transparent.
    bool CropAlpha();
    // Shows the bitmap at its own size again, without notice.
    void RestoreSize() noexcept;

    // Whether the layer frees its bitmap.
    bool FreeBitmapOnDestroy() const noexcept { return fFreeBitmapOnDestroy; }
    void SetFreeBitmapOnDestroy(bool v) noexcept { fFreeBitmapOnDestroy = v; }
    // The corners of the turned layer in destination coordinates, from the
    // last rotated paint; (-1, -1) first until then.
    std::array<TPoint, 4> RotatedClientAreaPts{};

protected:
    void SetKindDefaults() override;

private:
    void InitImageLayer();

    TIEBitmap* fBitmap = nullptr;
    bool fFreeBitmapOnDestroy = true;
};

}  // namespace ie
