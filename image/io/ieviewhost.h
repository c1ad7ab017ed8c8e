// What the I/O object needs of the off-screen view it can be attached to.
// The view implements this; the I/O object never sees the view's class.
#pragma once

#include <cstdint>
#include <functional>

#include "image/buffer/iecolor.h"

namespace ie {

class TIEBitmap;
class TBitmap;
class TDirozIzIO;

class TIEIOViewHost {
public:
    virtual ~TIEIOViewHost() = default;

    // Told true when the view is being destroyed, false when it replaced
    // its image.
    using TBitmapChangeEvent = std::function<void(bool destroying)>;

    // The image buffer of the current image layer, else of layer 0; none
    // when the view holds no buffer.
    virtual TIEBitmap* IEBitmap() = 0;
    // The platform bitmap the view wraps (only when it has no buffer).
    virtual TBitmap* Bitmap() = 0;
    virtual bool IEBitmapValid(std::int32_t layer) = 0;
    virtual bool AsyncLoading() = 0;
    virtual void WaitForImageReady() = 0;
    virtual void SetLayersCurrent(std::int32_t layer) = 0;
    virtual std::int32_t LayersCount() = 0;
    virtual void SetModified(bool modified) = 0;
    // Refreshes the view from its image after a load (update reason: I/O).
    virtual void UpdateFromIO() = 0;
    virtual void ImageChange(std::int32_t reason) = 0;
    virtual TColor Background() = 0;
    virtual void SetBackground(TColor color) = 0;
    virtual bool IsThumbnailMultiView() { return false; }
    // The view sits in a parent control (only then does it report loads).
    virtual bool HasParent() = 0;
    // Runs the view's image-loaded event, when it has one.
    virtual void DoImageLoaded(TDirozIzIO* sender) = 0;
    // Whether the calling thread is the view's own.
    virtual bool IsOwnThread() { return true; }

    virtual void* RegisterBitmapChangeEvent(TBitmapChangeEvent callback) = 0;
    virtual void RemoveBitmapChangeEvent(void* handle) = 0;
    // The view calls io.Notification(this, opRemove) when it goes away.
    virtual void FreeNotification(TDirozIzIO* io) = 0;
    virtual void RemoveFreeNotification(TDirozIzIO* io) = 0;
};

}  // namespace ie
