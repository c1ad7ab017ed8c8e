// Drawing a TIEBitmap onto platform canvases and platform bitmaps, the
// shorthand drawing calls onto other images, and stretched copies that
// write the destination's alpha channel. All of them draw from the image
// without changing it: blending over a background happens on a copy.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iecanvas.h"
#include "image/buffer/iecopybits.h"
#include "image/buffer/ieexception.h"
#include "image/buffer/iegeometry.h"
#include "image/buffer/ieprogress.h"
#include "image/buffer/ierenderhooks.h"

namespace ie {

namespace {

// The processing resamplers, which only the filtered paths need.
const TIERenderResamplers& Resamplers(bool available) {
    // The paths that use no filter never get here, so they work without the resamplers being
    // installed. Callers pass whether the one function they need is set, and mostly use the call
    // just for its exception.
    if (!available)
        throw EIEException("Drawing with a resampling filter needs the processing resamplers (IEInstallRenderResamplers)");
    return IERenderResamplers();
}

// Largest packed bitmap one strip of a canvas drawing may take.
constexpr std::int64_t kMaxStripBytes = 40 * 1024 * 1024;

// Gamma G as a table over 0..255: (i / 255) ^ (1 / G), scaled back to 0..255.
std::array<std::uint8_t, 256> GammaTable(double Gamma) {
    // With Gamma 2.2 entry 128 becomes 186, so values above 1 brighten the middle tones while 0
    // and 255 stay. Callers sort out Gamma 0 and 1 beforehand.
    std::array<std::uint8_t, 256> t{};
    const double g = 1.0 / Gamma;
    for (int i = 0; i < 256; ++i) {
        const double v = std::pow(i * 0.00392156862745098, g) * 255;
        // NaN is replaced before the clamp, since std::clamp would pass it through to the
        // conversion.
        t[static_cast<std::size_t>(i)] = ieFloatToByte(std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 255.0));
    }
    return t;
}

// The three colour bytes of every pixel of Count pixels from Row.
void MapColours(std::uint8_t* Row, std::int64_t Count, const std::array<std::uint8_t, 256>& t) noexcept {
    // Works on packed three-byte pixels, so padding at the end of a row is not touched.
    for (std::int64_t i = 0; i < 3 * Count; ++i) Row[i] = t[Row[i]];
}

// Transparency is a ceiling for the alpha value, not a factor; Opacity then scales the result,
// which is truncated. Alpha 200 with Transparency 128 and Opacity 0.5 gives 64.
std::uint8_t Weight(std::int64_t a, std::int32_t Transparency, double Opacity) noexcept {
    return ieClampByte(ieTrunc(double(std::min<std::int64_t>(Transparency, a)) * Opacity));
}

}  // namespace

// Right and Bottom are exclusive here: the width is Right - Left, without the + 1 that the
// inclusive rectangles of AssignRect need.
void TIEBitmap::RenderToCanvas(TCanvas* DestCanvas, const TRect& DestRect, TResampleFilter Filter, double Gamma,
                               TColor BackgroundColor, bool MaintainAR) {
    RenderToCanvas(DestCanvas, DestRect.Left, DestRect.Top, DestRect.Right - DestRect.Left,
                   DestRect.Bottom - DestRect.Top, Filter, Gamma, BackgroundColor, MaintainAR);
}

// Draws the whole image into the given rectangle. Without a filter the image is packed once and
// the platform stretches it; with one, a copy is resampled to the final size and sent in strips.
// Empty images, images without a format and empty rectangles draw nothing.
void TIEBitmap::RenderToCanvas(TCanvas* DestCanvas, std::int32_t xDst, std::int32_t yDst, std::int32_t dxDst,
                               std::int32_t dyDst, TResampleFilter Filter, double Gamma, TColor BackgroundColor,
                               bool MaintainAR) {
    IEPrintLogWrite("TIEBitmap.RenderToCanvas: begin");
    if (DestCanvas == nullptr || Width() < 1 || Height() < 1 || dxDst <= 0 || dyDst <= 0 || PixelFormat() == ienull)
        return;
    if (MaintainAR) {
        // The fit changes the position and size variables in place, and a very flat or narrow
        // image can end up without any width or height, so the size is tested again.
        IEFitRectXYWH(Width(), Height(), xDst, yDst, dxDst, dyDst, true, true, true, true, 0, false);
        if (dxDst <= 0 || dyDst <= 0) return;
    }
    // A local object, so the access ends on every return and exception below.
    TIEAccessGuard access(*this, {iedRead});
    // A partial alpha channel is shown over the background. Drawing must not
    // change what is drawn, so the blend goes into a copy.
    TIEBitmap* source = this;
    std::unique_ptr<TIEBitmap> blended;
    // Blending is needed only for a 24-bit image whose channel is not marked full. In the other
    // cases source stays this image and no copy is made.
    if (PixelFormat() == ie24RGB && HasAlphaChannel() && !AlphaChannelOpt()->Full()) {
        blended = std::make_unique<TIEBitmap>(this);
        blended->RemoveAlphaChannel(true, static_cast<std::int32_t>(BackgroundColor));
        source = blended.get();
    }

    if (Filter == rfNone) {
        IEPrintLogWrite("TIEBitmap.RenderToCanvas: filter=none, gamma=1, gamma=0");
        std::vector<std::uint8_t> dib = IECopyBitmapToDIBEx(*source, 0, 0, 0, 0, 200, 200);
        if (dib.empty()) return;
        // Byte 14 of the packed bitmap's header holds the bits per pixel. Gamma is applied to
        // three-byte pixels only, as other depths hold indexes or another layout.
        if (Gamma != 1 && Gamma != 0 && dib[14] == 24) {
            const auto t = GammaTable(Gamma);
            // Rows are padded to 4 bytes: 5 pixels take 15 bytes and give a row length of 16. The
            // pixels start after the 40-byte header, since a 24-bit bitmap made here has no colour
            // table in between.
            const std::int64_t w = source->Width(), rowLen = (w * 24 + 31) / 32 * 4;
            for (std::int64_t y = 0; y < source->Height(); ++y) MapColours(dib.data() + 40 + y * rowLen, w, t);
        }
        IEPrintLogWrite("TIEBitmap.RenderToCanvas: calling _DIBDrawTo");
        IEDrawDIB(*DestCanvas, dib, 0, 0, source->Width(), source->Height(), xDst, yDst, dxDst, dyDst);
        IEPrintLogWrite("TIEBitmap.RenderToCanvas: end");
        return;
    }

    // Strips keep every packed bitmap below 40 MiB and a quarter of the
    // image's temporary-file threshold.
    const std::int64_t R = IEBitmapRowLen(dxDst, 24, BitAlignment());
    // Rows per strip, from the threshold and from the 40 MiB limit, whichever is smaller. With
    // rows of 30000 bytes the second limit allows 1398. At least one row is kept, because a height
    // of 0 would make the drawing loop below run forever.
    std::int64_t h = std::max<std::int64_t>(1, std::min<std::int64_t>(dyDst, MinFileSize() / 4 / std::max<std::int64_t>(R, 1)));
    h = std::max<std::int64_t>(1, std::min(h, kMaxStripBytes / std::max<std::int64_t>(R, 1)));
    IEPrintLogWrite("TIEBitmap.RenderToCanvas: stripHeight=" + std::to_string(h));
    IEPrintLogWrite("TIEBitmap.RenderToCanvas: allocating " + std::to_string(dxDst) + "x" + std::to_string(dyDst));
    TIEBitmap sized;
    const TIERenderResamplers& rs = IERenderResamplers();
    // The source format picks the resampler: 1-bit and 24-bit images get one that honours Filter,
    // other formats use the nearest one, which is not given the filter at all. If the sized image
    // cannot be allocated, nothing is drawn.
    if (source->PixelFormat() == ie1g) {
        IEPrintLogWrite("TIEBitmap.RenderToCanvas: _Resample1BitEx");
        Resamplers(rs.OneBit != nullptr);
        // The two projection filters keep the result 1-bit. Other filters produce intermediate
        // shades and need a 24-bit target.
        const bool project = Filter == rfProjectBW || Filter == rfProjectWB;
        if (!sized.Allocate(dxDst, dyDst, project ? ie1g : ie24RGB)) return;
        rs.OneBit(*source, sized, Filter);
    } else if (source->PixelFormat() == ie24RGB) {
        IEPrintLogWrite("TIEBitmap.RenderToCanvas: _ResampleEx");
        Resamplers(rs.TwoPass != nullptr);
        if (!sized.Allocate(dxDst, dyDst, ie24RGB)) return;
        rs.TwoPass(*source, sized, Filter, TRect{0, 0, -1, -1});
    } else {
        IEPrintLogWrite("TIEBitmap.RenderToCanvas: _IEBmpStretchEx");
        Resamplers(rs.Nearest != nullptr);
        if (!sized.Allocate(dxDst, dyDst, source->PixelFormat())) return;
        rs.Nearest(*source, sized);
    }
    // Applied to the resampled copy, so the image itself keeps its colours. A 1-bit result or
    // another format is left out.
    if (sized.PixelFormat() == ie24RGB && Gamma != 1 && Gamma > 0) {
        IEPrintLogWrite("TIEBitmap.RenderToCanvas: gamma");
        const auto t = GammaTable(Gamma);
        for (std::int32_t y = 0; y < sized.Height(); ++y) MapColours(sized.GetScanLine(y), sized.Width(), t);
    }
    for (std::int64_t y = 0; y < dyDst; y += h) {
        IEPrintLogWrite("TIEBitmap.RenderToCanvas: PrintPict y=" + std::to_string(y));
        // The last strip takes what remains: 1000 rows in strips of 300 end with one of 100.
        const std::int64_t rows = std::min(h, std::int64_t(dyDst) - y);
        IEDrawBitmapRect(*DestCanvas, xDst, static_cast<std::int32_t>(std::min<std::int64_t>(yDst + y, INT32_MAX)),
                         sized, 0, static_cast<std::int32_t>(y), dxDst, static_cast<std::int32_t>(rows));
    }
    IEPrintLogWrite("TIEBitmap.RenderToCanvas: end");
}

// Draws at the image's own size. The size matches and the filter is rfNone, so this takes the path
// without resampling, and Gamma 0 switches the correction off. White shows through partly
// transparent pixels.
void TIEBitmap::DrawToCanvas(TCanvas* DestCanvas, std::int32_t xDst, std::int32_t yDst) {
    RenderToCanvas(DestCanvas, xDst, yDst, Width(), Height(), rfNone, 0, clWhite, false);
}

// The blending routines need a TIEBitmap as destination, so the canvas area is copied to a
// section, drawn on there and copied back. The canvas must have a bitmap behind it, because what
// it shows now is the background for the blend.
void TIEBitmap::RenderToCanvasWithAlpha(TCanvas* Dest, std::int32_t xDst, std::int32_t yDst, std::int32_t dxDst,
                                        std::int32_t dyDst, std::int32_t xSrc, std::int32_t ySrc, std::int32_t dxSrc,
                                        std::int32_t dySrc, std::int32_t Transparency, TResampleFilter Filter,
                                        TIERenderOperation RenderOperation, double Opacity) {
    if (Dest == nullptr || Dest->Bitmap() == nullptr || dxDst <= 0 || dyDst <= 0) return;
    // What the canvas shows there, as a 24-bit section, drawn on and put back.
    TBitmap section;
    // RenderToTBitmap asks for the same depth: a 24-bit bitmap is wrapped in place, so the drawing
    // lands in the section itself.
    section.SetPixelFormat(pf24bit);
    section.SetSize(dxDst, dyDst);
    TCanvas sectionCanvas(&section);
    sectionCanvas.CopyRect(0, 0, dxDst, dyDst, *Dest, xDst, yDst, dxDst, dyDst);
    {
        // The block ends the wrapper's life before the section is copied back, so nothing else
        // refers to the section's pixels by then.
        TIEBitmap wrapper;
        wrapper.EncapsulateTBitmap(&section, false);
        RenderToTIEBitmapEx(&wrapper, 0, 0, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc, true, Transparency, Filter,
                            RenderOperation, Opacity);
    }
    Dest->CopyRect(xDst, yDst, dxDst, dyDst, sectionCanvas, 0, 0, dxDst, dyDst);
}

// Draws the whole image at its own size, with Transparency and Opacity passed on and plain
// ielNormal blending.
void TIEBitmap::DrawToCanvasWithAlpha(TCanvas* DestCanvas, std::int32_t xDst, std::int32_t yDst,
                                      std::int32_t Transparency, double Opacity) {
    RenderToCanvasWithAlpha(DestCanvas, xDst, yDst, Width(), Height(), 0, 0, Width(), Height(), Transparency, rfNone,
                            ielNormal, Opacity);
}

// Wraps the caller's bitmap and lets RenderToTIEBitmap draw straight into it. The wrapper does not
// outlive the call, while ABitmap must stay valid for all of it. A null bitmap is ignored, but a
// wrong depth throws.
void TIEBitmap::RenderToTBitmap(TBitmap* ABitmap, std::vector<std::int32_t>* XLUT, std::vector<std::int32_t>* YLUT,
                                const TRect* UpdRect, std::int32_t xDst, std::int32_t yDst, std::int32_t dxDst,
                                std::int32_t dyDst, std::int32_t xSrc, std::int32_t ySrc, std::int32_t dxSrc,
                                std::int32_t dySrc, bool EnableAlpha, bool SolidBackground, std::int32_t Transparency,
                                TResampleFilter Filter, bool FreeTables, TIERenderOperation RenderOperation,
                                double Opacity) {
    if (ABitmap == nullptr) return;
    // Other depths would be wrapped as another format or copied, and the
    // drawing would not reach the caller's bitmap.
    if (ABitmap->PixelFormat() != pf24bit)
        throw EIEException("Rendering needs a 24-bit platform bitmap destination");
    TIEBitmap wrapper;
    wrapper.EncapsulateTBitmap(ABitmap, false);
    RenderToTIEBitmap(&wrapper, XLUT, YLUT, UpdRect, xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc, EnableAlpha,
                      SolidBackground, Transparency, Filter, FreeTables, RenderOperation, Opacity);
}

// Shorthand for a drawing without prepared position tables and without an update rectangle, with
// alpha enabled and no solid background.
void TIEBitmap::RenderToTBitmapEx(TBitmap* Dest, std::int32_t xDst, std::int32_t yDst, std::int32_t dxDst,
                                  std::int32_t dyDst, std::int32_t xSrc, std::int32_t ySrc, std::int32_t dxSrc,
                                  std::int32_t dySrc, std::int32_t Transparency, TResampleFilter Filter,
                                  TIERenderOperation RenderOperation, double Opacity) {
    RenderToTBitmap(Dest, nullptr, nullptr, nullptr, xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc, true, false,
                    Transparency, Filter, true, RenderOperation, Opacity);
}

// Whole image at its own size, with full Transparency and Opacity, so the image's own alpha alone
// decides how much of Dest remains visible.
void TIEBitmap::DrawToTIEBitmap(TIEBitmap* Dest, std::int32_t XDest, std::int32_t YDest) {
    RenderToTIEBitmapEx(Dest, XDest, YDest, Width(), Height(), 0, 0, Width(), Height(), true, 255, rfNone, ielNormal,
                        1.0);
}

void TIEBitmap::DrawToTIEBitmap(TIEBitmap* Dest, std::int32_t XDest, std::int32_t YDest, const TIERectangle& SrcRect) {
    if (SrcRect.width == 0 || SrcRect.height == 0) return;
    const std::int32_t w = std::min(SrcRect.width, Width()), h = std::min(SrcRect.height, Height());
    RenderToTIEBitmapEx(Dest, XDest, YDest, w, h, SrcRect.x, SrcRect.y, w, h, true, 255, rfNone, ielNormal, 1.0);
}

void TIEBitmap::DrawToTIEBitmap(TIEBitmap* Dest, const TIERectangle& DestRect, const TIERectangle& SrcRect,
                                TResampleFilter Filter) {
    if (DestRect.width == 0 || DestRect.height == 0 || SrcRect.width == 0 || SrcRect.height == 0) return;
    // The source width is cut to what lies right of SrcRect.x: in an image 100 wide, x 80 with
    // width 50 leaves 20. The destination rectangle is passed on uncut. The subtraction is done in
    // 64 bits because a far negative x would overflow 32.
    const auto w = static_cast<std::int32_t>(std::min<std::int64_t>(SrcRect.width, std::int64_t(Width()) - SrcRect.x));
    const auto h = static_cast<std::int32_t>(std::min<std::int64_t>(SrcRect.height, std::int64_t(Height()) - SrcRect.y));
    RenderToTIEBitmapEx(Dest, DestRect.x, DestRect.y, DestRect.width, DestRect.height, SrcRect.x, SrcRect.y, w, h, true,
                        255, Filter, ielNormal, 1.0);
}

namespace {

// Source positions of the run from p1 to p2, kept inside the source: a
// rectangle reaching past it repeats the edge instead of reading outside the
// rows.
std::vector<std::int32_t> StretchPositions(std::int64_t p1, std::int64_t p2, std::int32_t pDst, std::int64_t scale,
                                           std::int32_t pSrc, std::int64_t sourceSize) {
    // One entry per destination pixel, both ends included, so callers must pass p1 <= p2. The
    // scale is fixed point with 16384 as 1. Stretching 100 pixels to 200 gives 8192, and the pixel
    // 5 places from pDst reads 5 * 8192 / 16384 = 2 places from pSrc. Offsets count from pDst and
    // not from p1, so cutting the left side off does not shift the picture.
    std::vector<std::int32_t> out(static_cast<std::size_t>(p2 - p1 + 1));
    for (std::int64_t p = p1; p <= p2; ++p)
        out[static_cast<std::size_t>(p - p1)] =
            static_cast<std::int32_t>(std::clamp<std::int64_t>((p - pDst) * scale / 16384 + pSrc, 0, sourceSize - 1));
    return out;
}

}  // namespace

// Writes colours unblended and puts the resulting weight into the destination's alpha channel,
// which is created if missing. Dest keeps the opacity to be used when it is drawn later. With a
// filter and differing sizes, the work goes through a resampled image and a second call to this
// method.
void TIEBitmap::StretchRectTo(TIEBitmap* Dest, std::int32_t xDst, std::int32_t yDst, std::int32_t dxDst,
                              std::int32_t dyDst, std::int32_t xSrc, std::int32_t ySrc, std::int32_t dxSrc,
                              std::int32_t dySrc, TResampleFilter Filter, std::int32_t Transparency, double Opacity) {
    if (Dest == nullptr || dxDst <= 0 || dyDst <= 0 || dxSrc <= 0 || dySrc <= 0 || Width() < 1 || Height() < 1) return;
    if (Dest->PixelFormat() != ie24RGB)
        throw EIEException("Stretching needs an ie24RGB destination, not " +
                           std::string(IEPixelFormatName(Dest->PixelFormat())));
    TIEAccessGuard access(*this, {iedRead});

    // Equal sizes need no resampling, so the filter is ignored for them.
    if (Filter != rfNone && (dxSrc != dxDst || dySrc != dyDst)) {
        // Resample the source rectangle to the destination size, then copy 1:1.
        const TIERenderResamplers& rs = IERenderResamplers();
        TIEBitmap sized;
        // A 1-bit source goes this way when it is being widened or has alpha; other formats always
        // do. The region is cut out first, so the resampler does not see pixels outside it.
        if (PixelFormat() != ie1g || dxSrc < dxDst || HasAlphaChannel()) {
            TIEBitmap part;
            if (!part.Allocate(dxSrc, dySrc, PixelFormat())) return;
            CopyPaletteTo(&part);
            CopyRectTo(&part, xSrc, ySrc, 0, 0, dxSrc, dySrc, true);
            if (PixelFormat() == ie1g) {
                Resamplers(rs.OneBit != nullptr);
                const bool project = Filter == rfProjectBW || Filter == rfProjectWB;
                if (!sized.Allocate(dxDst, dyDst, project ? ie1g : ie24RGB)) return;
                rs.OneBit(part, sized, Filter);
            } else {
                Resamplers(rs.TwoPass != nullptr);
                // The two-pass resampler works on 24-bit colours. The conversion happens on the
                // cut-out part, and this image keeps its format. The palette was copied before so
                // that indexed pixels get their colours.
                if (part.PixelFormat() != ie24RGB) part.SetPixelFormat(ie24RGB);
                if (!sized.Allocate(dxDst, dyDst, ie24RGB)) return;
                rs.TwoPass(part, sized, Filter, TRect{0, 0, -1, -1});
            }
            if (part.HasAlphaChannel()) {
                Resamplers(rs.Gray8 != nullptr);
                // Alpha is resampled on its own as 8-bit gray. The call to AlphaChannel() on sized
                // creates the target at the new size, and the full flag is then carried over from
                // the part.
                rs.Gray8(*part.AlphaChannel(), *sized.AlphaChannel(), Filter, TRect{0, 0, -1, -1});
                sized.AlphaChannel()->SetFull(part.AlphaChannel()->Full());
            }
        } else {
            // A shrinking 1-bit source without alpha is averaged into grays.
            Resamplers(rs.OneBitAveraged != nullptr);
            // The averaging resampler reads this image directly, so the rectangle is inclusive and
            // kept inside it: in an image 100 wide, xSrc 90 with dxSrc 20 gives Right 99. The sums
            // are 64-bit, as position plus size may exceed 32 bits.
            const TRect r{std::clamp(xSrc, 0, Width() - 1), std::clamp(ySrc, 0, Height() - 1),
                          static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t(xSrc) + dxSrc - 1, 0, Width() - 1)),
                          static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t(ySrc) + dySrc - 1, 0, Height() - 1))};
            if (!sized.Allocate(dxDst, dyDst, ie24RGB)) return;
            rs.OneBitAveraged(*this, sized, r);
        }
        // sized has the destination size and the filter is rfNone, so the second call skips the
        // resampling branch and cannot recurse further. Transparency and Opacity are applied
        // there, and only there.
        sized.StretchRectTo(Dest, xDst, yDst, dxDst, dyDst, 0, 0, dxDst, dyDst, rfNone, Transparency, Opacity);
        return;
    }

    // The run: the destination rectangle cut to the destination.
    const std::int64_t DW = Dest->Width(), DH = Dest->Height(), SW = Width(), SH = Height();
    // The bounds are inclusive. At xDst -5 and dxDst 20 the run covers columns 0 to 14. If nothing
    // falls inside Dest, the method returns before an alpha channel is created for it.
    const std::int64_t x1 = std::max<std::int64_t>(xDst, 0), y1 = std::max<std::int64_t>(yDst, 0);
    const std::int64_t x2 = std::min<std::int64_t>(std::int64_t(xDst) + dxDst, DW) - 1;
    const std::int64_t y2 = std::min<std::int64_t>(std::int64_t(yDst) + dyDst, DH) - 1;
    if (x1 > x2 || y1 > y2) return;
    const std::int64_t xs = ieTrunc(double(dxSrc) / dxDst * 16384), ys = ieTrunc(double(dySrc) / dyDst * 16384);
    // The positions are worked out once per column and row, so the pixel loops need no scaling or
    // bounds tests of their own.
    const std::vector<std::int32_t> cols = StretchPositions(x1, x2, xDst, xs, xSrc, SW);
    const std::vector<std::int32_t> rows = StretchPositions(y1, y2, yDst, ys, ySrc, SH);
    const bool contiguous = cols.back() - cols.front() == std::int64_t(cols.size()) - 1;

    TIEBitmap* srcAlpha = nullptr;
    // A channel marked full counts as no channel: each pixel would have alpha 255, and the flat
    // weight below gives the same result without reading it.
    if (HasAlphaChannel() && !AlphaChannelOpt()->Full()) srcAlpha = AlphaChannelOpt();
    TIEBitmap* dstAlpha = Dest->AlphaChannel();
    const std::int32_t T = std::clamp(Transparency, 0, 255);
    // NaN counts as fully transparent, and it must be caught before the clamp, which would let it
    // pass.
    const double O = std::isnan(Opacity) ? 0.0 : std::clamp(Opacity, 0.0, 1.0);
    // The weight shared by all pixels when the source has no partial alpha. Transparency 255 with
    // Opacity 0.5 gives 127, as the product is truncated.
    const std::uint8_t flat = Weight(255, T, O);
    const TIEPixelFormat f = PixelFormat();
    for (std::int64_t y = y1; y <= y2; ++y) {
        const std::int32_t sy = rows[static_cast<std::size_t>(y - y1)];
        std::uint8_t* a = dstAlpha->GetScanLine(static_cast<std::int32_t>(y));
        if (srcAlpha != nullptr) {
            const std::uint8_t* sa = srcAlpha->GetScanLine(sy);
            for (std::int64_t x = x1; x <= x2; ++x) a[x] = Weight(sa[cols[static_cast<std::size_t>(x - x1)]], T, O);
        } else {
            std::memset(a + x1, flat, static_cast<std::size_t>(x2 - x1 + 1));
        }
        if (f != ie1g && f != ie24RGB) continue;
        const std::uint8_t* s = GetScanLine(sy);
        std::uint8_t* d = Dest->GetScanLine(static_cast<std::int32_t>(y));
        if (f == ie24RGB && contiguous) {
            // memmove and not memcpy, because Dest may be this same image and the two runs can
            // then overlap within a row.
            std::memmove(d + 3 * x1, s + 3 * std::int64_t(cols.front()), static_cast<std::size_t>(3 * (x2 - x1 + 1)));
            continue;
        }
        for (std::int64_t x = x1; x <= x2; ++x) {
            const std::int32_t sx = cols[static_cast<std::size_t>(x - x1)];
            std::uint8_t* p = d + 3 * x;
            if (f == ie24RGB) {
                std::memcpy(p, s + 3 * std::int64_t(sx), 3);
            } else {
                // The leftmost pixel is the highest bit of its byte. Column 10 is in byte 1 under
                // the mask 0x20, and a set bit becomes white.
                const std::uint8_t v = (s[sx >> 3] & (0x80u >> (sx & 7))) != 0 ? 255 : 0;
                p[0] = p[1] = p[2] = v;
            }
        }
    }
    // The flag is only ever cleared here. An opaque run covers just part of Dest and says nothing
    // about the pixels around it, so it does not set the flag.
    if (srcAlpha != nullptr || flat < 255) dstAlpha->SetFull(false);
    dstAlpha->Changed();
    Dest->Changed();
}

}  // namespace ie
