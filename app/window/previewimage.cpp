#include "app/window/previewimage.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <system_error>
#include <vector>

#include "image/buffer/iebitmap.h"
#include "image/buffer/ieexception.h"
#include "image/io/iedirozizio.h"
#include "image/io/ioparams.h"
#include "image/layers/iedirozizview.h"
#include "image/proc/ieproc.h"
#include "platform/pdf/vendorpdf.h"

namespace folio::app {
namespace fs = std::filesystem;

namespace {

// Set bits (white pixels) of a bilevel row from pixel x0 up to x1.
std::uint32_t WhitePixels(const std::uint8_t* row, std::int64_t x0, std::int64_t x1) {
    std::uint32_t n = 0;
    for (; x0 < x1 && (x0 & 7) != 0; ++x0) n += (row[x0 >> 3] >> (7 - (x0 & 7))) & 1u;
    for (; x0 + 8 <= x1; x0 += 8) n += static_cast<std::uint32_t>(std::popcount(row[x0 >> 3]));
    for (; x0 < x1; ++x0) n += (row[x0 >> 3] >> (7 - (x0 & 7))) & 1u;
    return n;
}

// A bilevel page shrunk to tw x th gray pixels, each the share of white in
// the block of the page it covers. The page is read a row at a time and
// never widened: the resampler works in colour, three bytes for every pixel
// of the page, which for a large scan is more memory than the machine has.
bool ShrinkBilevel(ie::TIEBitmap& page, ie::TIEBitmap& gray, std::int32_t tw, std::int32_t th) {
    const std::int64_t w = page.Width(), h = page.Height();
    if (!gray.Allocate(tw, th, ie::ie8g)) {
        return false;
    }
    std::vector<std::int64_t> edge(static_cast<std::size_t>(tw) + 1);
    for (std::int32_t tx = 0; tx <= tw; ++tx) {
        edge[static_cast<std::size_t>(tx)] = tx * w / tw;
    }
    std::vector<std::uint32_t> white(static_cast<std::size_t>(tw));
    for (std::int32_t ty = 0; ty < th; ++ty) {
        const std::int64_t y0 = ty * h / th, y1 = std::max(y0 + 1, (ty + 1) * h / th);
        std::fill(white.begin(), white.end(), 0u);
        for (std::int64_t y = y0; y < y1; ++y) {
            const std::uint8_t* row = page.GetScanLine(static_cast<std::int32_t>(y));
            for (std::size_t tx = 0; tx < white.size(); ++tx) {
                white[tx] += WhitePixels(row, edge[tx], std::max(edge[tx + 1], edge[tx] + 1));
            }
        }
        std::uint8_t* out = gray.GetScanLine(ty);
        for (std::size_t tx = 0; tx < white.size(); ++tx) {
            const std::uint64_t area = static_cast<std::uint64_t>(y1 - y0) *
                                       static_cast<std::uint64_t>(std::max<std::int64_t>(edge[tx + 1] - edge[tx], 1));
            out[tx] = static_cast<std::uint8_t>((white[tx] * std::uint64_t{255} + area / 2) / area);
        }
    }
    return true;
}

std::string LowerExtension(const std::string& path) {
    std::string ext = fs::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

}  // namespace

bool LoadPreviewPage(ie::TDirozIzView& view, const std::string& path, std::int32_t pageIndex,
                     const std::string& password, const std::string& temppath, const std::function<bool()>& stopped,
                     std::string* why) {
    view.Blank();
    const auto fail = [&](std::string reason) {
        if (stopped()) reason = "stopped";
        if (why) *why = reason.empty() ? std::string("it cannot be read") : std::move(reason);
        view.Blank();
        return false;
    };
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        return fail("it is not a regular file");
    }
    std::string image = path;
    if (LowerExtension(path) == ".pdf") {
        image = temppath + kRenderPageName;
        fs::remove(image, ec);
        folio::pdf::TVendorPDF pdf;
        pdf.SetRenderStop(stopped);
        const int handle = pdf.DAOpenFile(path, password);
        if (handle <= 0) {
            return fail(pdf.LastCause());
        }
        const int ref = pdf.DAFindPage(handle, pageIndex + 1);
        const bool rendered = ref > 0 && pdf.DARenderPageToFile(handle, ref, 5, kPreviewPDFDpi, image);
        const std::string error = pdf.LastCause();
        pdf.DACloseFile(handle);
        if (!rendered) {
            return fail(error);
        }
        pageIndex = 0;
    }
    ie::TDirozIzIO& io = view.IO();
    io.SetWicFastLoading(true);
    io.Params().SetImageIndex(pageIndex);
    // A large picture's decode hears the stop at its next progress.
    io.SetOnProgress([&io, &stopped](void*, std::int32_t) {
        if (stopped()) io.SetAborting(true);
    });
    const bool loaded = io.LoadFromFile(image, true) && !io.Aborting() && !view.IsEmpty();
    io.SetOnProgress(nullptr);
    return loaded || fail(io.LastFailure().Cause);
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

void KeepPreviewPage(ie::TDirozIzView& view, ie::TDirozIzView& page) {
    ie::TIEBitmap& b = *page.IEBitmap();
    const double scale = std::min(1.0, double(kPreviewMaxSide) / std::max(b.Width(), b.Height()));
    if (b.PixelFormat() == ie::ie1g && scale < 1.0) {
        ie::TIEBitmap gray;
        const auto side = [scale](std::int32_t s) {
            return std::max(1, static_cast<std::int32_t>(std::lround(s * scale)));
        };
        if (ShrinkBilevel(b, gray, side(b.Width()), side(b.Height()))) {
            view.Assign(&gray);
            return;
        }
    }
    view.Assign(&page);
}

std::shared_ptr<ie::TIEBitmap> RunPreviewPage(ie::TDirozIzView& page) {
    auto out = std::make_shared<ie::TIEBitmap>();
    ie::TIEBitmap& b = *page.IEBitmap();
    const std::int32_t w = b.Width(), h = b.Height();
    if (w <= 0 || h <= 0) return out;
    const double scale = std::min(1.0, double(kRunPreviewSide) / std::max(w, h));
    const auto side = [scale](std::int32_t s) {
        return std::max(1, static_cast<std::int32_t>(std::lround(s * scale)));
    };
    try {
        if (scale >= 1.0) {
            out->Assign(&b);
        } else if (b.PixelFormat() == ie::ie1g) {
            if (!ShrinkBilevel(b, *out, side(w), side(h))) out = std::make_shared<ie::TIEBitmap>();
        } else {
            // Read at the target's pixels only: a filter that weighs every
            // pixel of a 20000 x 20000 page would hold the run for seconds
            // for a picture the panel shrinks once more.
            page.Proc().ResampleTo(*out, side(w), side(h), ie::rfFastLinear);
        }
    } catch (const std::bad_alloc&) {
        // The preview is the run's side show: a page it cannot reduce (no
        // memory for the copy, the engine refusing its size) is not shown,
        // and the run goes on. Anything else, a stop heard in the shrink
        // above all, is the run's to hear.
        return std::make_shared<ie::TIEBitmap>();
    } catch (const ie::EIEException&) {
        return std::make_shared<ie::TIEBitmap>();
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
    if (bitmap.PixelFormat() == ie::ie1g && tw <= w && th <= h) {
        ie::TIEBitmap gray;
        return ShrinkBilevel(bitmap, gray, tw, th) ? ToQImage(gray) : QImage();
    }
    ie::TDirozIzView scratch;
    scratch.Assign(&bitmap);
    ie::TIEBitmap fitted;
    scratch.Proc().ResampleTo(fitted, tw, th, ie::rfLanczos3);
    return ToQImage(fitted);
}

}  // namespace folio::app
