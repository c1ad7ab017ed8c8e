// A script of view operations read from the bytes (add, insert, remove,
// clear, align, make current, assign, merge, layer properties with extreme
// positions, sizes, angles, opacities and shadows) on a page of at most
// 64 x 64 pixels in any format, with at most four merges. Every failure is an EIEException that
// leaves the layer list as it was, and the view's followers always hold
// its current bitmap.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "image/buffer/iebitmap.h"
#include "image/buffer/ieexception.h"
#include "image/buffer/iesettings.h"
#include "image/engine/ieengine.h"
#include "image/io/iedirozizio.h"
#include "image/layers/iedirozizview.h"
#include "image/layers/ieimagelayer.h"
#include "image/proc/ieproc.h"

using namespace ie;

namespace {

const TIEPixelFormat kFormats[] = {ie1g, ie8p, ie8g, ie16g, ie24RGB, ie32f, ieCMYK, ie48RGB, ieCIELab, ie32RGB};

class TReader {
public:
    TReader(const std::uint8_t* d, std::size_t n) : fData(d), fSize(n) {}
    bool More() const { return fAt < fSize; }
    std::uint8_t Byte() { return fAt < fSize ? fData[fAt++] : 0; }
    std::int32_t Int() {
        static const std::int32_t extremes[] = {0, -1, -2, 1, 2, INT32_MIN, INT32_MAX, 0x7FFFFFF4, 0x7FFFFFF5,
                                                0x7FFFFFF6, 0x7FFFFFF7, -1000000, 1000000, 3000, -70, 63};
        const std::uint8_t b = Byte();
        return b < 0xF0 ? (b % 160) - 40 : extremes[b - 0xF0];
    }
    double Real() {
        static const double extremes[] = {std::numeric_limits<double>::quiet_NaN(),
                                          std::numeric_limits<double>::infinity(),
                                          -std::numeric_limits<double>::infinity(),
                                          1e300,
                                          -1e300,
                                          0.5,
                                          -0.0,
                                          720.0,
                                          -90.0,
                                          45.0,
                                          1e-9,
                                          2.0,
                                          360.5,
                                          -400.0,
                                          0.25,
                                          1.0};
        const std::uint8_t b = Byte();
        return b < 0xF0 ? (b - 120) / 10.0 : extremes[b - 0xF0];
    }

private:
    const std::uint8_t* fData;
    std::size_t fSize;
    std::size_t fAt = 0;
};

void Check(bool ok) {
    if (!ok) std::abort();
}

// The view's current bitmap is its current image layer's (or layer 0's),
// and the I/O object and processor hold that same bitmap.
void CheckInvariants(TDirozIzView& v) {
    Check(v.LayersCount() >= 1);
    Check(v.GetLayer(0)->Kind() == ielkImage);
    const std::int32_t c = v.LayersCurrent();
    Check(c >= 0 && c < v.LayersCount());
    TIELayer* cur = v.GetLayer(c);
    Check(v.IEBitmap() == (cur->Kind() == ielkImage ? cur->Bitmap() : v.GetLayer(0)->Bitmap()));
    Check(v.IO().AttachedIEBitmap() == v.IEBitmap());
    Check(v.Proc().AttachedIEBitmap() == v.IEBitmap());
}

// The shadow's blur is bounded by the layer's size and the kernel (at most
// 100 taps each side), but under the fuzzer's instrumentation every tap of
// every pixel is traced: a 64 x 64 layer with the widest kernel costs seconds
// a merge. Finite radii stay small (the kernel and canvas arithmetic is the
// same at every size); the huge and non-finite ones that must be refused
// stay as they are.
double ShadowRadius(double v) { return std::isfinite(v) && std::abs(v) < 1e6 ? std::fmod(v, 4.0) : v; }

// The pixels the shadows of a merge blur, each layer grown by the widest
// kernel of a small radius: merges over more than this are skipped, for the
// same reason.
bool ShadowWorkFits(TDirozIzView& v) {
    std::int64_t pixels = 0;
    for (std::int32_t i = 1; i < v.LayersCount(); ++i) {
        TIELayer* l = v.GetLayer(i);
        if (!l->SoftShadow.Enabled) continue;
        pixels += (std::llabs(l->Width()) + 40) * (std::llabs(l->Height()) + 40);
    }
    return pixels <= 64 * 64 * 16;
}

void SetProperty(TIELayer* l, TReader& r) {
    switch (r.Byte() % 12) {
        case 0: l->SetPosX(r.Int()); break;
        case 1: l->SetPosY(r.Int()); break;
        case 2: l->SetPosXD(r.Real() * 1000); break;
        case 3: l->SetWidthD(r.Real() * 100); break;
        case 4: l->SetHeight(r.Int()); break;
        case 5: l->SetRotate(r.Real() * 30); break;
        case 6: l->SetOpacity(r.Real()); break;
        case 7: l->SetTransparency(r.Int()); break;
        case 8:
            l->SoftShadow.Enabled = true;
            l->SoftShadow.Radius = ShadowRadius(r.Real());
            l->SoftShadow.OffsetX = r.Int();
            l->SoftShadow.OffsetY = r.Int();
            break;
        case 9: l->SetVisible(r.Byte() & 1); break;
        case 10: l->SetFlip(static_cast<TFlipDir>(r.Byte() % 3)); break;
        default: l->SetAlphaEdgeFeathering(r.Int() % 8); break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    IEStartEngine();
    // Keeps every layer bitmap and merged page small.
    IEGlobalSettings().SetMaxDecodedBytes(std::int64_t{1} << 20);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    TReader r(data, size);
    const TIEPixelFormat pf = kFormats[r.Byte() % std::size(kFormats)];
    const std::int32_t w = r.Byte() % 64 + 1, h = r.Byte() % 64 + 1;
    TIEBitmap page(w, h, pf);
    if (page.IsEmpty()) return 0;
    const std::uint8_t fill = r.Byte();
    for (std::int32_t y = 0; y < h; ++y) std::memset(page.GetScanLine(y), fill + y, std::size_t(page.RowLen()));
    if (pf == ie32f) page.Fill(0.5);

    TDirozIzView v;
    v.SetBackground(static_cast<TColor>(fill) * 0x010101);
    v.Assign(&page);
    CheckInvariants(v);
    TDirozIzView other;
    // Each merge paints every layer: a few show what merging does.
    int merges = 0;
    for (int steps = 0; r.More() && steps < 40; ++steps) {
        const std::uint8_t op = r.Byte() % 9;
        const std::int32_t countBefore = v.LayersCount();
        try {
            switch (op) {
                case 0: {
                    const auto kind = static_cast<TIELayerKind>(r.Byte() % 7);
                    const std::int32_t x = r.Int(), y = r.Int(), lw = r.Int(), lh = r.Int();
                    v.LayersAdd(kind, x, y, lw, lh);
                    break;
                }
                case 1: {
                    const std::int32_t pos = r.Int();
                    const std::int32_t lw = r.Int(), lh = r.Int();
                    v.LayersInsert(pos, lw, lh, kFormats[r.Byte() % std::size(kFormats)], r.Int(), r.Int());
                    break;
                }
                case 2: v.LayersRemove(r.Int() % 6); break;
                case 3: v.LayersClear(r.Byte() & 1); break;
                case 4: v.LayersAlign(static_cast<TIEAlignLayers>(r.Byte() % 14), r.Int() % 6); break;
                case 5: v.SetLayersCurrent(r.Int() % 6); break;
                case 6:
                    if (r.Byte() & 1) {
                        other.Assign(&v);
                        v.Assign(&other);
                    } else {
                        v.Assign(&page);
                    }
                    break;
                case 7: {
                    if (++merges > 4 || !ShadowWorkFits(v)) break;
                    const std::int32_t l0w = v.GetLayer(0)->Bitmap()->Width();
                    try {
                        v.LayersMergeAll(false);
                    } catch (const EIEException&) {
                        // A refused merge leaves every layer in place.
                        Check(v.LayersCount() == countBefore);
                        Check(v.GetLayer(0)->Bitmap()->Width() == l0w);
                        throw;
                    }
                    break;
                }
                default: {
                    const std::int32_t i = r.Int() % 6;
                    if (i >= 0 && i < v.LayersCount()) SetProperty(v.GetLayer(i), r);
                    break;
                }
            }
        } catch (const EIEException&) {
            // Refused operations insert and remove nothing.
            if (op != 6) Check(v.LayersCount() == countBefore);
        }
        CheckInvariants(v);
    }
    return 0;
}
