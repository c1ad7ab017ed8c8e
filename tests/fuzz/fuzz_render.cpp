// Drawing with arbitrary formats, rectangles, scales, handed-in tables,
// adjustment masks, merges and views, painting onto platform canvases and
// stretched copies: nothing is read or written outside an image (the
// sanitizers and the guard bytes around the destination tell).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iecanvas.h"
#include "image/buffer/iemask.h"
#include "image/buffer/ievirtualbitmaps.h"
#include "image/engine/ieengine.h"

using namespace ie;

namespace {

// Hands out the input byte by byte and yields zeros once it is used up. A short input therefore
// still runs through every call below, with zero for each remaining flag, size and coordinate.
struct Reader {
    const std::uint8_t* p;
    std::size_t n;
    std::uint8_t byte() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
    std::int32_t small() { return static_cast<std::int8_t>(byte()) * 3; }  // -384..381
    std::int32_t size() { return byte() % 40; }
};

}  // namespace

// The filtered paths need the processing resamplers.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    IEStartEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader r{data, size};
    // Gives the enum values 1 to 10, so value 0 is not used.
    const auto fmt = static_cast<TIEPixelFormat>(1 + r.byte() % 10);
    const std::int32_t sw = 1 + r.size(), sh = 1 + r.size(), dw = 1 + r.size(), dh = 1 + r.size();
    TIEBitmap src(sw, sh, fmt);
    if (src.IsEmpty()) return 0;
    // The pixels are read before the flags, so a large image can use up the input: 40 by 40 at 24
    // bits takes 4800 bytes. If nothing is left, flags and mode are 0 and the optional steps are
    // skipped.
    for (std::int32_t y = 0; y < sh; ++y) {
        std::uint8_t* row = src.GetScanLine(y);
        for (IESize i = 0; i < src.RowLen(); ++i) row[i] = r.byte();
    }
    // Each of the lower five bits adds one adjustment independently, so they can combine. Bits 32
    // and 64 choose a view, and 128 fills the tables.
    const std::uint8_t flags = r.byte();
    if (flags & 1) src.AlphaFill(r.byte(), r.byte(), gdHorizontal);
    if (flags & 2) src.SetContrast(r.small());
    if (flags & 4) src.SetChannelOffset(r.byte() % 4, r.small());
    if (flags & 8) {
        src.SetBlackValue(r.small());
        src.SetWhiteValue(r.small());
    }
    if (flags & 16) {
        TIEMask* m = src.AdjustmentsMask();
        // The mask gets its own size, 0 to 39 each way, unrelated to the source's, and the shapes
        // drawn into it may lie entirely outside.
        m->AllocateBits(r.size(), r.size(), r.byte() & 1 ? 8 : 1);
        m->SetEllipse(r.small(), r.small(), r.small(), r.small(), r.byte());
        m->SetRectangle(r.small(), r.small(), r.small(), r.small(), r.byte());
    }
    TIEBitmap dst(dw, dh, ie24RGB);
    dst.Fill(0);
    std::unique_ptr<TIEBitmap> view;
    TIEBitmap* from = &src;
    // The rotated view wins when both bits are set. Either view is given the address of src, which
    // is declared earlier and so is destroyed after it.
    if (flags & 32) {
        view = std::make_unique<TIEVirtualRotatedBitmap>(&src, r.small(), clRed, false);
        from = view.get();
    } else if (flags & 64) {
        view = std::make_unique<TIEVirtualClippedBitmap>(&src, TRect{r.small(), r.small(), r.small(), r.small()}, false);
        from = view.get();
    }
    // The tables hold up to 49 entries each, with lengths that need not match each other or the
    // target, and positions that may be negative. Without the flag they are passed empty.
    std::vector<std::int32_t> xl, yl;
    if (flags & 128) {
        for (int i = r.byte() % 50; i > 0; --i) xl.push_back(r.small());
        for (int i = r.byte() % 50; i > 0; --i) yl.push_back(r.small());
    }
    // A braced list reads its values from left to right, an order that ordinary function arguments
    // do not guarantee.
    const TRect upd{r.small(), r.small(), r.small(), r.small()};
    const std::uint8_t mode = r.byte();
    // The byte joined with 255 stays 255 unless mode bit 8 is set, so only then does it vary. The
    // last argument runs from 0.0 to 1.1, slightly past one.
    from->RenderToTIEBitmap(&dst, &xl, &yl, mode & 1 ? &upd : nullptr, r.small(), r.small(), r.small(), r.small(),
                            r.small(), r.small(), r.small(), r.small(), (mode & 2) != 0, (mode & 4) != 0,
                            r.byte() | (mode & 8 ? 0 : 255), rfNone, (mode & 16) != 0,
                            static_cast<TIERenderOperation>(r.byte() % 46), (r.byte() % 12) / 10.0);
    // Merges with unchecked positions on both sides.
    TIEBitmap onto(dw, dh, (mode & 32) ? ie24RGB : ie8p);
    // The remainder keeps the sign, so the sizes run from -59 to 59: -384 % 60 is -24.
    onto.MergeWithAlpha(&src, r.small(), r.small(), r.small() % 60, r.small() % 60, r.byte(), rfNone,
                        static_cast<TIERenderOperation>(r.byte() % 44), false, r.small(), r.small(), r.byte() / 255.0);
    // Mask copies whose box is larger than either image.
    TIEMask m;
    m.AllocateBits(r.size(), r.size(), r.byte() & 1 ? 8 : 1);
    m.SetRectangle(r.small(), r.small(), r.small(), r.small(), r.byte() & 1);
    TIEBitmap small(1 + r.size(), 1 + r.size(), fmt);
    m.CopyIEBitmap(&small, &src, mode & 64, mode & 128, true);
    m.CombineWithAlpha(src.AlphaChannel(), r.small(), r.small(), true);
    // Painting onto a platform canvas, stretched copies and rectangle draws
    // with unchecked rectangles, nearest or filtered.
    const TResampleFilter filter = mode & 8 ? rfTriangle : rfNone;
    TIEBitmap page(dw, dh, ie24RGB);
    page.Fill(0);
    // The origin is chosen before the canvas is first requested, so all drawing on this page sees
    // one row order.
    if (mode & 64) page.SetOrigin(ieboTOPLEFT);
    // The byte divided by 64 gives a factor from 0 to just under 4, zero included.
    src.RenderToCanvas(page.Canvas(), r.small(), r.small(), r.small(), r.small(), filter, r.byte() / 64.0, clWhite,
                       (flags & 1) != 0);
    src.RenderToCanvasWithAlpha(page.Canvas(), r.small(), r.small(), r.small(), r.small(), r.small(), r.small(),
                                r.small(), r.small(), r.byte(), filter, ielNormal, r.byte() / 255.0);
    TIEBitmap plain(dw, dh, ie24RGB);
    src.StretchRectTo(&plain, r.small(), r.small(), r.small(), r.small(), r.small(), r.small(), r.small(), r.small(),
                      filter, r.byte(), r.byte() / 255.0);
    // Both rectangles are independent of the images, so either may be empty, reversed or wholly
    // outside.
    src.DrawToTIEBitmap(&plain, TIERectangle{r.small(), r.small(), r.small(), r.small()},
                        TIERectangle{r.small(), r.small(), r.small(), r.small()}, filter);
    return 0;
}
