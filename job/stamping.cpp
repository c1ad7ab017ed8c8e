#include "job/stamping.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iecanvas.h"
#include "image/buffer/ienumerics.h"
#include "image/io/iedirozizio.h"
#include "image/io/ioparams.h"
#include "image/layers/iedirozizview.h"
#include "image/layers/ielayer.h"
#include "image/proc/iekernelmode.h"
#include "image/proc/ieproc.h"
#include "image/proc/ieshadow.h"
#include "job/batchjob.h"
#include "job/captiontext.h"
#include "job/jobtext.h"

namespace folio::job {
namespace {

// 1 - percent / 100, held to 0..1.
double OpacityOf(std::int32_t percent) { return std::clamp(1.0 - percent / 100.0, 0.0, 1.0); }

constexpr std::int32_t kDefaultCaptionHeight = 14;

void SetCaptionFont(ie::TCanvas& canvas, TJobSettings& settings, std::int32_t height, ie::TColor color) {
    canvas.Font().SetName(settings.Text("textfont"));
    canvas.Font().SetHeight(height);
    canvas.Font().SetColor(color);
    canvas.Font().SetStyle(static_cast<ie::TFontStyles>((settings.Checked("textbold") ? ie::fsBold : 0) |
                                                        (settings.Checked("textitalic") ? ie::fsItalic : 0)));
}

// The quarter turn before a vertical caption (the turn after is its
// negation); 0 for the other places.
double VerticalTurn(std::string_view place) {
    if (place == "Vertical Left BottomUp" || place == "Vertical Right BottomUp") return -90;
    if (place == "Vertical Left TopDown" || place == "Vertical Right TopDown") return 90;
    return 0;
}

struct TPoint32 {
    std::int32_t x = 0, y = 0;
};

// The text's top-left corner for the place on a W x H page; the right
// margin is m.
TPoint32 CaptionPlace(std::string_view p, std::int32_t W, std::int32_t H, std::int32_t w, std::int32_t h,
                      std::int32_t m) {
    const std::int32_t middleX = (W - w) / 2, centerY = (H - h) / 2, rightX = W - w - m, bottomY = H - h - 2;
    if (p == "Top Left") return {1, 1};
    if (p == "Top Middle") return {middleX, 1};
    if (p == "Top Right") return {rightX, 1};
    if (p == "Center Left") return {1, centerY};
    if (p == "Center Middle" || p == "Diagonal") return {middleX, centerY};
    if (p == "Center Right") return {rightX, centerY};
    if (p == "Bottom Left") return {1, bottomY};
    if (p == "Bottom Middle") return {middleX, bottomY};
    if (p == "Bottom Right") return {rightX, bottomY};
    if (p == "Vertical Left TopDown" || p == "Vertical Right BottomUp") return {1, H - 2 * h - 1};
    return {1, 1};  // "Vertical Left BottomUp", "Vertical Right TopDown"
}

// The picture's top-left corner for the place on a W x H page.
TPoint32 WatermarkPlace(std::string_view p, std::int32_t W, std::int32_t H, std::int32_t w, std::int32_t h) {
    TPoint32 at;
    if (p.ends_with("Middle"))
        at.x = (W - w) / 2;
    else if (p.ends_with("Right"))
        at.x = W - w;
    if (p.starts_with("Center"))
        at.y = (H - h) / 2;
    else if (p.starts_with("Bottom"))
        at.y = H - h;
    return at;
}

// Pixels of the caption layer: each side of the page bounded by 32 bits.
std::int32_t Clamp32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// Captions and watermarks were sized for PDF pages of one pixel a point:
// on the pages of a PDF mode, which keep their resolution, their pixel sizes
// grow with it so that they measure on the page what they always did. Other
// modes draw in the page's pixels. A page without a usable resolution is
// one pixel a point.
struct TStampScale {
    double x = 1, y = 1;
};
TStampScale StampScale(TBatchJob& job, ie::TDirozIzView& workpic) {
    if (job.OutputMode().Format != ofPDF) return {};
    const ie::TIOParams& params = workpic.IO().Params();
    auto of = [](std::int32_t dpi) { return dpi >= 1 ? dpi / 72.0 : 1.0; };
    return {of(params.DpiX()), of(params.DpiY())};
}
std::int32_t Scaled(double v, double k) { return static_cast<std::int32_t>(ie::ieRound(std::clamp(v * k, -2e9, 2e9))); }

// The caption drawn at (tx, ty) on the white page-sized layer through a
// white scratch image around the text's cell (w x h), a text height wider on
// every side, then copied in: the glyphs land on the same pixels as drawn
// on the whole layer, whose platform copy would cost a pass over the page.
// Returns the rectangle (right and bottom exclusive) outside which the
// layer stays white; nothing, with nothing drawn, when the ink reaches the
// scratch's edge inside the layer (a glyph reaching that far is drawn on the
// whole layer instead), or when the reference kernels are asked for.
template <class Draw>
std::optional<ie::TRect> DrawnInBox(ie::TIEBitmap& layer, std::int32_t tx, std::int32_t ty, std::int32_t w,
                                    std::int32_t h, Draw&& draw) {
    if (ie::IEReferenceKernels() || layer.PixelFormat() != ie::ie24RGB) return std::nullopt;
    const std::int64_t m = std::max<std::int64_t>(h, 8);
    const std::int64_t x0 = std::max<std::int64_t>(0, std::int64_t{tx} - m);
    const std::int64_t y0 = std::max<std::int64_t>(0, std::int64_t{ty} - m);
    const std::int64_t x1 = std::min<std::int64_t>(layer.Width(), std::int64_t{tx} + std::max(w, 0) + m);
    const std::int64_t y1 = std::min<std::int64_t>(layer.Height(), std::int64_t{ty} + std::max(h, 0) + m);
    ie::TRect box{static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), static_cast<std::int32_t>(x1),
                  static_cast<std::int32_t>(y1)};
    if (x1 <= x0 || y1 <= y0) return ie::TRect{0, 0, 0, 0};  // the text falls outside the layer
    const auto bw = static_cast<std::int32_t>(x1 - x0), bh = static_cast<std::int32_t>(y1 - y0);
    ie::TIEBitmap scratch;
    if (!scratch.Allocate(bw, bh, 0xFFFFFF, 255)) return std::nullopt;
    draw(scratch, static_cast<std::int32_t>(tx - x0), static_cast<std::int32_t>(ty - y0));
    // Ink on an edge that is not the layer's own may go on beyond it.
    const auto inked = [&](std::int32_t x, std::int32_t y) {
        const ie::TRGB c = scratch.GetPixels_ie24RGB(x, y);
        return !(c.r == 255 && c.g == 255 && c.b == 255);
    };
    for (std::int32_t x = 0; x < bw; ++x)
        if ((y0 > 0 && inked(x, 0)) || (y1 < layer.Height() && inked(x, bh - 1))) return std::nullopt;
    for (std::int32_t y = 0; y < bh; ++y)
        if ((x0 > 0 && inked(0, y)) || (x1 < layer.Width() && inked(bw - 1, y))) return std::nullopt;
    scratch.CopyRectTo(&layer, 0, 0, box.Left, box.Top, bw, bh, false);
    return box;
}

// The job's page view is white behind its layers: new layers start white and
// area a merge adds around the page is white.
void WhiteBehindLayers(ie::TDirozIzView& workpic) {
    if (workpic.Background() != ie::clWhite) workpic.SetBackground(ie::clWhite);
}

}  // namespace

void stamptextcaption(TBatchJob& job, ie::TDirozIzView& workpic, const TJobPage& page) {
    TJobSettings& settings = job.Settings();
    const std::string place = resolvetextalignment(job);
    if (place == "None") return;
    const std::string text =
        expandcaptiontokens(job, page, settings.Text("textcaption"), workpic.IO().Params().EXIF_DateTimeOriginal());

    if (settings.Text("textcolor") == "#FFFFFF") settings.SetText("textcolor", "#FFFFFE");
    const std::string colorText = settings.Text("textcolor");
    const std::optional<ie::TColor> parsed = htmltocolor(colorText);
    if (!parsed)
        job.AddFailure("Error the caption colour \"" + colorText + "\" is not #RRGGBB; the caption is drawn black");
    const ie::TColor color = parsed.value_or(ie::clBlack);

    const double turn = VerticalTurn(place);
    if (turn != 0) workpic.Proc().Rotate(turn, ie::ierBicubic, -1);
    workpic.Update();

    const std::int32_t W = workpic.IEBitmap()->Width(), H = workpic.IEBitmap()->Height();
    const TJobValues values = job.Values();
    const std::int32_t N = values.TextSize;
    const TStampScale k = StampScale(job, workpic);
    const std::int32_t height = Scaled(N == 0 ? kDefaultCaptionHeight : N, k.y);

    // Measured on a scratch canvas: the page may have no canvas form
    // (48-bit, CMYK, L*a*b*) and is never converted for it.
    std::int32_t w = 0, h = 0;
    {
        ie::TIEBitmap scratch;
        ie::TCanvas* canvas = scratch.Canvas();
        if (canvas == nullptr) throw ie::EIEException("no canvas to measure the caption on");
        SetCaptionFont(*canvas, settings, height, color);
        w = canvas->TextWidth(text);
        h = canvas->TextHeight(text);
    }
    const bool shadow = settings.Checked("textdropshadow");
    TPoint32 at = CaptionPlace(place, W, H, w, h, shadow ? 17 : 2);
    {
        // The place's margins alone (the place on an empty page) are points
        // of the PDF page too.
        const TPoint32 margin = CaptionPlace(place, 0, 0, 0, 0, shadow ? 17 : 2);
        at.x += Scaled(margin.x, k.x) - margin.x;
        at.y += Scaled(margin.y, k.y) - margin.y;
    }

    WhiteBehindLayers(workpic);
    // The caption layer: white, the page's size, 24-bit whatever the page.
    const std::int32_t index = workpic.LayersAdd(W, H, ie::ie24RGB, 0, 0);
    ie::TIELayer* layer = workpic.GetLayer(index);
    ie::TIEBitmap* bmp = layer->Bitmap();
    if (!bmp->Allocate(W, H, 0xFFFFFF, 255)) throw ie::EIEException("cannot allocate the caption layer");
    if (place == "Diagonal") layer->SetRotate(45);
    workpic.SetEnableAlphaChannel(true);
    layer->SetOpacity(OpacityOf(values.TextTransparency));
    const auto drawText = [&](ie::TIEBitmap& target, std::int32_t tx, std::int32_t ty) {
        ie::TCanvas* canvas = target.Canvas();
        if (canvas == nullptr) throw ie::EIEException("the caption layer has no canvas");
        SetCaptionFont(*canvas, settings, height, color);
        canvas->Font().SetQuality(ie::fqClearType);
        canvas->Brush().SetStyle(ie::bsClear);
        canvas->Pen().SetStyle(ie::psClear);
        canvas->Pen().SetColor(color);
        canvas->TextOut(tx, ty, text);
    };
    const std::int32_t tx = Clamp32(std::int64_t{at.x} + Scaled(values.TextXPad, k.x));
    const std::int32_t ty = Clamp32(std::int64_t{at.y} + Scaled(values.TextYPad, k.y));
    const ie::TRGB white = ie::IEMakeRGB(255, 255, 255);
    if (const std::optional<ie::TRect> box = DrawnInBox(*bmp, tx, ty, w, h, drawText)) {
        // White everywhere else: transparent there, as the keying below
        // would make it, without visiting the page.
        bmp->AlphaChannel()->Fill(0.0);
        bmp->AlphaFillRect(box->Left, box->Top, box->Right - 1, box->Bottom - 1, 255);
        ie::IESetAlphaInColorRange(*bmp, box->Left, box->Top, box->Right, box->Bottom, white, white, 0);
    } else {
        drawText(*bmp, tx, ty);
        ie::IESetAlphaInColorRange(*bmp, 0, 0, W, H, white, white, 0);
    }
    if (shadow) {
        const std::int32_t r = Scaled(N * 0.05, k.y);
        ie::IEAddSoftShadow(*bmp, r, r, r, 100, false, ie::IEMakeRGB(0, 0, 0), 128);
    }
    workpic.Update();
    workpic.LayersMergeAll(false);
    if (turn != 0) workpic.Proc().Rotate(-turn, ie::ierBicubic, -1);
}

void TBatchJob::readwatermark() {
    fWatermarkRead = true;
    fWatermark.reset();
    fWatermarkName.clear();
    fWatermarkCause.clear();
    if (fSettings.Text("watermarkalignment") == "None") return;
    const std::string file = fSettings.Text("watermarkfile");
    if (file.empty()) return;
    fWatermarkName = file;
    // Opened without waiting on a pipe or a device: only a regular file
    // holds a picture.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        fWatermarkCause = errno == ENOENT ? std::string("not found") : ie::IEErrorText(errno);
        return;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        fWatermarkCause = "not a regular file";
        ::close(fd);
        return;
    }
    // The very file read is the run's input, whatever its name leads to
    // later.
    fRunInputs.emplace(std::pair<std::uint64_t, std::uint64_t>(st.st_dev, st.st_ino), "watermark picture");
    TRunWatermark mark{file, {}};
    std::uint8_t chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            fWatermarkCause = ie::IEErrorText(errno);
            ::close(fd);
            return;
        }
        if (n == 0) break;
        mark.Bytes.insert(mark.Bytes.end(), chunk, chunk + n);
    }
    ::close(fd);
    fWatermark = std::move(mark);
}

const TRunWatermark* TBatchJob::watermarkfile() {
    if (!fWatermarkRead) readwatermark();
    if (fWatermark) return &*fWatermark;
    if (!fWatermarkCause.empty()) watermarkfailed(fWatermarkName, fWatermarkCause);
    return nullptr;
}

void TBatchJob::watermarkfailed(const std::string& file, const std::string& cause) {
    if (fWatermarkTold) return;
    fWatermarkTold = true;
    AddFailure("Error Loading watermark " + file + ": " + cause);
}

void stampwatermark(TBatchJob& job, ie::TDirozIzView& workpic) {
    TJobSettings& settings = job.Settings();
    const std::string place = settings.Text("watermarkalignment");
    const TRunWatermark* mark = job.watermarkfile();
    if (!mark) return;

    // Decoded from the bytes read before the first page, never from the
    // file as it is now.
    ie::TDirozIzView borderpic;
    borderpic.IEBitmap()->SetLocation(ie::ieMemory);
    std::string cause;
    try {
        borderpic.IO().LoadFromBuffer(mark->Bytes.data(), static_cast<ie::IESize>(mark->Bytes.size()), 0);
        if (borderpic.IO().Aborting()) cause = borderpic.IO().LastFailure().Cause;
        if (borderpic.IO().Aborting() && cause.empty()) cause = "it is not a picture the program reads";
    } catch (const std::exception& e) {
        cause = e.what();
    }
    if (cause.empty() && borderpic.IsEmpty()) cause = "no picture of at least 2 x 2 pixels";
    if (!cause.empty() || borderpic.IsEmpty()) {
        job.watermarkfailed(mark->File, cause.empty() ? "it is not a picture the program reads" : cause);
        return;
    }
    ie::TIEBitmap* picture = borderpic.IEBitmap();
    const TJobValues values = job.Values();
    const TStampScale k = StampScale(job, workpic);
    if (k.x != 1 || k.y != 1)
        borderpic.Proc().Resample(std::max(Scaled(picture->Width(), k.x), 1),
                                  std::max(Scaled(picture->Height(), k.y), 1), ie::rfTriangle, false);
    const std::int32_t w = picture->Width(), h = picture->Height();
    const std::int32_t W = workpic.IEBitmap()->Width(), H = workpic.IEBitmap()->Height();
    const TPoint32 at = WatermarkPlace(place, W, H, w, h);

    // A see-through watermark on a bilevel page needs the colours between:
    // the page becomes 24-bit before the merge, and is written so unless the
    // output depth is set (the TIFF modes set it after this step).
    if (workpic.IEBitmap()->PixelFormat() == ie::ie1g &&
        (picture->HasAlphaChannel() || OpacityOf(values.WatermarkTransparency) < 1)) {
        workpic.IEBitmap()->SetPixelFormat(ie::ie24RGB);
        workpic.IO().Params().SetSamplesPerPixel(3);
        workpic.IO().Params().SetBitsPerSample(8);
    }
    WhiteBehindLayers(workpic);
    const std::int32_t index = workpic.LayersAdd(picture, true);
    ie::TIELayer* layer = workpic.GetLayer(index);
    layer->SetPosX(Clamp32(std::int64_t{at.x} + Scaled(values.WatermarkXPad, k.x)));
    layer->SetPosY(Clamp32(std::int64_t{at.y} + Scaled(values.WatermarkYPad, k.y)));
    layer->SetOpacity(OpacityOf(values.WatermarkTransparency));
    workpic.LayersMergeAll(false);
}

}  // namespace folio::job
