// A layer owner for tests: a list of layers painted at 100 % into a page the
// size of layer 0, the way the off-screen view merges its layers, with
// counters for the notices the layers send.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "image/buffer/iebitmap.h"
#include "image/buffer/ieexception.h"
#include "image/buffer/ienumerics.h"
#include "image/layers/ieimagelayer.h"
#include "image/layers/ielayer.h"
#include "image/layers/ielayerowner.h"

namespace ie::layerstest {

// The list owns its layers, so a raw pointer from AddImage stays valid while the vector grows and
// ends with its element. Each layer is built with this object's address, so the owner must stay in
// place while they live.
class TTestOwner : public TIELayerOwner {
public:
    std::vector<std::unique_ptr<TIELayer>> Layers;
    std::int32_t Current = 0;
    // While this is false, selection follows Current and SetSelected has no effect on a layer.
    bool MultiSelect = false;
    bool Fast = false;
    // In percent, for both axes. XScr2Bmp and YScr2Bmp divide by it, so it must not be zero.
    double Zoom = 100;
    // Counts calls of SetPendingLayersChange. AddImage resets it, so a test sees only the notices
    // sent after its last added layer.
    int PendingChanges = 0;
    int Updates = 0;
    int WaitCalls = 0;

    // Layer 0: a page of w x h filled with colour (red in the low byte).
    TTestOwner(std::int32_t w, std::int32_t h, TColor colour = 0xFFFFFF) {
        auto page = std::make_unique<TIEImageLayer>(this, w, h);
        page->Bitmap()->Fill(double(colour));
        Layers.push_back(std::move(page));
    }

    TIEImageLayer* AddImage(std::unique_ptr<TIEBitmap> b, double x, double y) {
        auto l = std::make_unique<TIEImageLayer>(this, std::move(b));
        // The layer is not in the list yet, so during these two calls LayerIndexOf would answer -1
        // for it.
        l->SetPosXD(x);
        l->SetPosYD(y);
        TIEImageLayer* raw = l.get();
        Layers.push_back(std::move(l));
        // Drops the notices caused by placing the layer.
        PendingChanges = 0;
        return raw;
    }
    // A bad index throws from at(), but the cast is unchecked: the layer at i has to be a
    // TIEImageLayer.
    TIEImageLayer* Image(std::size_t i) { return static_cast<TIEImageLayer*>(Layers.at(i).get()); }

    // Every visible layer onto a white bitmap of the page's size at Zoom.
    std::unique_ptr<TIEBitmap> Paint(TResampleFilter filter = rfNone, TIEAntialiasMode rot = ierNone) {
        TIEBitmap* page = Layers[0]->Bitmap();
        const std::int32_t w = XBmp2Scr(page->Width()), h = YBmp2Scr(page->Height());
        auto out = std::make_unique<TIEBitmap>(w, h, ie24RGB);
        out->Fill(double(0xFFFFFF));
        // Painting runs from the page upwards, so later layers cover earlier ones.
        for (std::size_t i = 0; i < Layers.size(); ++i) {
            if (!Layers[i]->Visible()) continue;
            // The whole page is the source and the whole w x h output the target. At Zoom 200 a
            // page of 40 x 30 gives an output of 80 x 60.
            Layers[i]->PaintTo(out.get(), static_cast<std::int32_t>(i), nullptr, nullptr, nullptr, 0, 0, w, h, 0, 0,
                               page->Width(), page->Height(), true, i == 0, filter, rot, false);
        }
        return out;
    }

    std::int32_t LayersCount() override { return static_cast<std::int32_t>(Layers.size()); }
    TIELayer* GetLayer(std::int32_t idx) override {
        if (idx < 0 || idx >= LayersCount()) throw EIEException("List index out of bounds");
        return Layers[static_cast<std::size_t>(idx)].get();
    }
    // Compares addresses, so a layer that belongs to no list or to another owner gives -1.
    std::int32_t LayerIndexOf(const TIELayer* layer) override {
        for (std::size_t i = 0; i < Layers.size(); ++i)
            if (Layers[i].get() == layer) return static_cast<std::int32_t>(i);
        return -1;
    }
    std::int32_t LayersCurrent() override { return Current; }
    bool AllowMultiSelect() override { return MultiSelect; }
    void LayersSelectByGroupIndex(std::int32_t g, bool sel, bool) override {
        for (auto& l : Layers)
            if (l->GroupIndex() == g) l->SetSelectedFlag(sel);
    }
    // Does nothing, so layers keep the index they were added with.
    void LayersArrange(std::int32_t, std::int32_t, bool) override {}
    void SetPendingLayersChange() override { ++PendingChanges; }
    void Update() override { ++Updates; }
    void BitmapChangeNotify() override {}
    void LayerSelectionChange(TIELayer*) override {}
    double ZoomX() override { return Zoom; }
    double ZoomY() override { return Zoom; }
    std::int32_t OffX() override { return 0; }
    std::int32_t OffY() override { return 0; }
    std::int32_t ViewX() override { return 0; }
    std::int32_t ViewY() override { return 0; }
    // The factor 100.0 makes this a double calculation, so a large x does not overflow before the
    // division. At Zoom 50, screen 30 is page 60. Fractions are lost on the way to the screen, so
    // a round trip need not return the same coordinate.
    std::int32_t XScr2Bmp(std::int32_t x) override { return ieTrunc32(x * 100.0 / Zoom); }
    std::int32_t YScr2Bmp(std::int32_t y) override { return ieTrunc32(y * 100.0 / Zoom); }
    std::int32_t XBmp2Scr(std::int32_t x) override { return ieTrunc32(x * Zoom / 100); }
    std::int32_t YBmp2Scr(std::int32_t y) override { return ieTrunc32(y * Zoom / 100); }
    bool LayersFastDrawingActive() override { return Fast; }
    bool LayersFastOutput() override { return false; }
    bool EnableAlphaChannel() override { return true; }
    bool LayersCropped() override { return false; }
    std::int32_t MinBitmapSize() override { return 2; }
    std::int32_t LayersCaching() override { return 0; }
    void WaitForImageReady() override { ++WaitCalls; }
    bool HasBeforeDrawLayer() override { return false; }
    void DoBeforeDrawLayer(TIEBitmap*, std::int32_t) override {}
};

// An ie24RGB bitmap of w x h filled with one colour.
inline std::unique_ptr<TIEBitmap> Solid(std::int32_t w, std::int32_t h, TColor c) {
    auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
    b->Fill(double(c));
    return b;
}

// Seeded noise, every pixel opaque.
inline std::unique_ptr<TIEBitmap> Noise(std::int32_t w, std::int32_t h, std::uint32_t seed) {
    auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
    std::uint32_t s = seed;
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x) {
            // The unsigned multiplication wraps modulo 2^32, which is well defined. The same seed
            // and size therefore give the same picture, and tests rebuild their expected pages
            // this way. The three channels come from the upper bytes, as the low bits of such a
            // generator repeat soonest.
            s = s * 1664525u + 1013904223u;
            b->SetPixels_ie24RGB(x, y, TRGB{std::uint8_t(s >> 24), std::uint8_t(s >> 16), std::uint8_t(s >> 8)});
        }
    return b;
}

// The smallest rectangle (inclusive) of pixels that differ from white.
inline TRect InkBox(TIEBitmap& b) {
    // Starts inside out so that the first coloured pixel sets all four sides: a single one at (3,
    // 5) gives {3, 5, 3, 5}. A fully white bitmap keeps Right = -1, which is how a caller
    // recognises that nothing was drawn.
    TRect r{b.Width(), b.Height(), -1, -1};
    for (std::int32_t y = 0; y < b.Height(); ++y)
        for (std::int32_t x = 0; x < b.Width(); ++x) {
            const TRGB p = b.GetPixels_ie24RGB(x, y);
            if (p.r == 255 && p.g == 255 && p.b == 255) continue;
            r.Left = std::min(r.Left, x);
            r.Top = std::min(r.Top, y);
            r.Right = std::max(r.Right, x);
            r.Bottom = std::max(r.Bottom, y);
        }
    return r;
}

}  // namespace ie::layerstest
