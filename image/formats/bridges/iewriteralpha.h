// What writers that cannot carry an alpha channel share: the bitmap's alpha
// merged onto white for the length of a write, and the caller's bitmap
// given back as it was afterwards.
#pragma once

#include "image/buffer/iebitmap.h"

namespace ie {

class TIEMergedAlphaScope {
public:
    // Merges only when merge is true and the bitmap has an alpha channel.
    TIEMergedAlphaScope(TIEBitmap& bitmap, bool merge) {
        if (!merge || !bitmap.HasAlphaChannel()) return;
        bitmap.SaveState();
        fSaved = &bitmap;
        bitmap.RemoveAlphaChannel(true, 0xFFFFFF);
    }
    ~TIEMergedAlphaScope() {
        if (fSaved) fSaved->RestoreState();
    }
    TIEMergedAlphaScope(const TIEMergedAlphaScope&) = delete;
    TIEMergedAlphaScope& operator=(const TIEMergedAlphaScope&) = delete;

private:
    TIEBitmap* fSaved = nullptr;
};

}  // namespace ie
