// The drawing canvases of TIEBitmap: the platform canvas over the image's
// platform bitmap and the shape-drawing canvas over it.
#include "image/buffer/iebitmap.h"
#include "image/buffer/iecanvas.h"
#include "image/buffer/iedrawcanvas.h"

namespace ie {

void TIEBitmap::FreeCanvases() noexcept {
    // The shape canvas sits on the platform canvas: it goes first.
    fIECanvas.reset();
    fCanvas.reset();
}

TCanvas* TIEBitmap::Canvas() {
    if (fLocation == ieMemory || fLocation == ieFile) {
        if (fPixelFormat == ienull) fPixelFormat = ie24RGB;
        SetLocation(ieTBitmap);
    }
    // An image without pixels still gets a (24-bit, empty) platform bitmap
    // to measure and draw on.
    if (fLocation == ieTBitmap && fBitmap == nullptr && (fWidth < 1 || fHeight < 1)) {
        fBitmap = new TBitmap();
        fBitmap->SetPixelFormat(pf24bit);
        fEncapsulatedFromTBitmap = false;
    }
    if (fBitmap == nullptr) return nullptr;
    if (!fCanvas || fCanvas->Bitmap() != fBitmap) {
        FreeCanvases();
        fCanvas = std::make_unique<TCanvas>(fBitmap);
    }
    AdjustCanvasOrientation();
    return fCanvas.get();
}

TIECanvas* TIEBitmap::IECanvas() {
    TCanvas* c = Canvas();
    if (c == nullptr) return nullptr;
    if (!fIECanvas || fIECanvas->Canvas() != c) fIECanvas = std::make_unique<TIECanvas>(c, true, true);
    return fIECanvas.get();
}

void TIEBitmap::AdjustCanvasOrientation() {
    if (fBitmap == nullptr || !fCanvas) return;
    fCanvas->SetFlippedRows(fOrigin == ieboTOPLEFT);
    Changed();
}

}  // namespace ie
