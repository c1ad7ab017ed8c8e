// What a layer needs of the view that owns it. The off-screen view
// implements this; a layer never sees the view's class, so an owner of the
// wrong kind cannot exist.
//
// Coordinates: "bitmap" coordinates are those of the view's page (layer
// positions), "screen" coordinates those of the destination the view paints
// into. Off screen the view paints at 100 % and the conversions reduce to an
// offset.
#pragma once

#include <cstdint>

namespace ie {

class TIELayer;
class TIEBitmap;

class TIELayerOwner {
public:
    virtual ~TIELayerOwner() = default;

    // --- The layer list
    virtual std::int32_t LayersCount() = 0;
    // The layer at idx; an index outside the list raises EIEException.
    virtual TIELayer* GetLayer(std::int32_t idx) = 0;
    // Position of layer in the list, -1 when it is not there.
    virtual std::int32_t LayerIndexOf(const TIELayer* layer) = 0;
    // The current layer's index (-1 for none).
    virtual std::int32_t LayersCurrent() = 0;
    // The view's layer options contain loAllowMultiSelect.
    virtual bool AllowMultiSelect() = 0;
    virtual void LayersSelectByGroupIndex(std::int32_t GroupIndex, bool bSelect, bool bUserAction) = 0;
    virtual void LayersArrange(std::int32_t CurIndex, std::int32_t NewIndex, bool SwapBackgroundProps) = 0;

    // --- Change notification
    // Sets the flag that makes the next Update announce a layer change.
    virtual void SetPendingLayersChange() = 0;
    virtual void Update() = 0;
    // The view's bitmap-change notification (iectGeneral).
    virtual void BitmapChangeNotify() = 0;
    // The view's OnLayerSelectionChange, with the layer as sender.
    virtual void LayerSelectionChange(TIELayer* Sender) = 0;

    // --- Geometry of the painting (zoom in percent; 100 off screen)
    virtual double ZoomX() = 0;
    virtual double ZoomY() = 0;
    // Where bitmap pixel 0 lands in the destination, and the scroll origin.
    virtual std::int32_t OffX() = 0;
    virtual std::int32_t OffY() = 0;
    virtual std::int32_t ViewX() = 0;
    virtual std::int32_t ViewY() = 0;
    virtual std::int32_t XScr2Bmp(std::int32_t x) = 0;
    virtual std::int32_t YScr2Bmp(std::int32_t y) = 0;
    virtual std::int32_t XBmp2Scr(std::int32_t x) = 0;
    virtual std::int32_t YBmp2Scr(std::int32_t y) = 0;

    // --- Drawing flags
    virtual bool LayersFastDrawingActive() = 0;
    virtual bool LayersFastOutput() = 0;
    virtual bool EnableAlphaChannel() = 0;
    // Every layer is clipped to layer 0 when painted.
    virtual bool LayersCropped() = 0;
    // Image layers narrower and lower than this are not painted.
    virtual std::int32_t MinBitmapSize() = 0;
    // -1: every layer caches its drawn content; n: the layers below n do.
    virtual std::int32_t LayersCaching() = 0;

    // --- Loading and events
    virtual void WaitForImageReady() = 0;
    // Whether OnBeforeDrawLayer is assigned, and running it.
    virtual bool HasBeforeDrawLayer() = 0;
    virtual void DoBeforeDrawLayer(TIEBitmap* Bitmap, std::int32_t LayerIndex) = 0;
};

}  // namespace ie
