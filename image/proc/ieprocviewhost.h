// What the image processor needs of the off-screen view it can be attached
// to. The view implements this; the processor never sees the view's class.
#pragma once

#include <cstdint>
#include <functional>

#include "image/buffer/iecolor.h"
#include "image/buffer/iegeometry.h"

namespace ie {

class TIEBitmap;
class TBitmap;

enum class TIEProcViewChange : std::uint8_t { iectGeneral, iectImageChange, iectDestroying };

class TIEProcViewHost {
public:
    virtual ~TIEProcViewHost() = default;

    // The image buffer of the current layer; none when the view works on a
    // platform bitmap.
    virtual TIEBitmap* IEBitmap() = 0;
    virtual TBitmap* Bitmap() = 0;
    // The current layer holds a bitmap (ForceImage: an image layer is
    // required).
    virtual bool IEBitmapValid(bool ForceImage) = 0;
    virtual void WaitForImageReady() = 0;
    virtual TColor Background() = 0;
    virtual void SetBackground(TColor Color) = 0;
    virtual bool Selected() = 0;
    // SelX1, SelY1, SelX2, SelY2 of the view's selection.
    virtual TRect SelectionRect() = 0;
    virtual std::int32_t LayersCurrent() = 0;
    virtual bool LegacyBitmap() = 0;
    virtual void SetLegacyBitmap(bool Value) = 0;
    // Refreshes the view after its image was edited.
    virtual void UpdateImageEdited() = 0;
    virtual void ImageChange(std::int32_t Reason) = 0;

    using TBitmapChangeEvent = std::function<void(TIEProcViewChange)>;
    virtual void* RegisterBitmapChangeEvent(TBitmapChangeEvent Callback) = 0;
    virtual void RemoveBitmapChangeEvent(void* Handle) = 0;
};

}  // namespace ie
