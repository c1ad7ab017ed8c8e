#include "app/window/previewimage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "image/buffer/iebitmap.h"
#include "image/io/iedirozizio.h"
#include "image/io/ioparams.h"
#include "image/layers/iedirozizview.h"
#include "image/proc/ieproc.h"
#include "platform/pdf/vendorpdf.h"

namespace folio::app {
namespace fs = std::filesystem;

namespace {

std::string LowerExtension(const std::string& path) {
    std::string ext = fs::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

}  // namespace

bool LoadPreviewPage(ie::TDirozIzView& view, const std::string& path, std::int32_t pageIndex,
                     const std::string& password, const std::string& temppath) {
    view.Blank();
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        return false;
    }
    std::string image = path;
    if (LowerExtension(path) == ".pdf") {
        image = temppath + kRenderPageName;
        fs::remove(image, ec);
        folio::pdf::TVendorPDF pdf;
        const int handle = pdf.DAOpenFile(path, password);
        if (handle <= 0) {
            return false;
        }
        const int ref = pdf.DAFindPage(handle, pageIndex + 1);
        const bool rendered = ref > 0 && pdf.DARenderPageToFile(handle, ref, 5, kPreviewPDFDpi, image);
        pdf.DACloseFile(handle);
        if (!rendered) {
            return false;
        }
        pageIndex = 0;
    }
    ie::TDirozIzIO& io = view.IO();
    io.SetWicFastLoading(true);
    io.Params().SetImageIndex(pageIndex);
    const bool ok = io.LoadFromFile(image, true) && !io.Aborting() && !view.IsEmpty();
    if (!ok) {
        view.Blank();
    }
    return ok;
}

QImage ToQImage(ie::TIEBitmap& bitmap) {
    const std::int32_t w = bitmap.Width(), h = bitmap.Height();
    if (w <= 0 || h <= 0) {
        return {};
    }
    ie::TIEBitmap rgb;
    rgb.Assign(&bitmap);
    if (rgb.PixelFormat() != ie::ie24RGB) {
        rgb.SetPixelFormat(ie::ie24RGB);
    }
    // The engine keeps 24-bit rows as blue, green, red.
    QImage out(w, h, QImage::Format_BGR888);
    if (out.isNull()) {
        return {};
    }
    for (std::int32_t y = 0; y < h; ++y) {
        std::memcpy(out.scanLine(y), rgb.GetScanLine(y), static_cast<std::size_t>(w) * 3);
    }
    return out;
}

QImage FitImage(ie::TIEBitmap& bitmap, QSize box) {
    const std::int32_t w = bitmap.Width(), h = bitmap.Height();
    if (w <= 0 || h <= 0 || box.width() <= 0 || box.height() <= 0) {
        return {};
    }
    const double scale = std::min(double(box.width()) / w, double(box.height()) / h);
    const auto tw = static_cast<std::int32_t>(std::clamp(std::lround(w * scale), 1L, long(box.width())));
    const auto th = static_cast<std::int32_t>(std::clamp(std::lround(h * scale), 1L, long(box.height())));
    if (tw == w && th == h) {
        return ToQImage(bitmap);
    }
    ie::TDirozIzView scratch;
    scratch.Assign(&bitmap);
    ie::TIEBitmap fitted;
    scratch.Proc().ResampleTo(fitted, tw, th, ie::rfLanczos3);
    return ToQImage(fitted);
}

}  // namespace folio::app
