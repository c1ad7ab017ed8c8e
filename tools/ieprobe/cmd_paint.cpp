// ieprobe paint SRC DST OUT canvas|canvas-alpha|tbitmap|draw|stretch
//     [--dst X,Y[,W,H]] [--src X,Y,W,H] [--filter rfNAME] [--gamma G]
//     [--background RRGGBB] [--transparency T] [--opacity O] [--format PF]
// Paints SRC (a PAM, converted to PF when given) onto DST ("-": a white
// image the source's size) and writes the result as RGB (stretch: RGB_ALPHA):
//   canvas        RenderToCanvas onto DST's platform canvas (whole source)
//   canvas-alpha  RenderToCanvasWithAlpha onto DST's platform canvas
//   tbitmap       RenderToTBitmapEx onto DST's platform bitmap
//   draw          DrawToTIEBitmap (--dst X,Y: at its own size, with --src
//                 a part of it; --dst X,Y,W,H: into the rectangle)
//   stretch       StretchRectTo
// Defaults: the whole source at 0,0 at its own size, rfNone, gamma 0, white,
// transparency 255, opacity 1. Prints whether the source was left unchanged.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iecanvas.h"
#include "tools/ieprobe/ieprobe.h"
#include "tools/ieprobe/probepam.h"
#include "tools/ieprobe/probeargs.h"
#include "tools/ieprobe/probejson.h"

namespace {

using namespace ie;
using folio::probe::Args;
using folio::probe::UsageError;

struct PaintOptions {
    std::vector<double> dst, src;
    TResampleFilter filter = rfNone;
    double gamma = 0, opacity = 1.0;
    TColor background = clWhite;
    std::int32_t transparency = 255;
    std::string format;
};

PaintOptions ParsePaintOptions(const Args& args) {
    PaintOptions o;
    for (std::size_t i = 4; i < args.size(); ++i) {
        const std::string& a = args[i];
        const auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw UsageError{a + " needs a value"};
            return args[++i];
        };
        if (a == "--dst") {
            const std::string& v = value();
            const bool whole = std::count(v.begin(), v.end(), ',') == 3;
            o.dst = folio::probe::ParseNumbers(v, whole ? 4 : 2, "destination");
        } else if (a == "--src")
            o.src = folio::probe::ParseNumbers(value(), 4, "rectangle");
        else if (a == "--filter")
            o.filter = folio::probe::FilterArgument(value());
        else if (a == "--gamma")
            o.gamma = folio::probe::DoubleArgument(value(), "--gamma");
        else if (a == "--background")
            o.background = folio::probe::ColorArgument(value());
        else if (a == "--transparency")
            o.transparency = folio::probe::IntArgument(value(), "--transparency");
        else if (a == "--opacity")
            o.opacity = folio::probe::DoubleArgument(value(), "--opacity");
        else if (a == "--format")
            o.format = value();
        else
            throw UsageError{"unknown option: " + a};
    }
    return o;
}

int Paint(const Args& args) {
    if (args.size() < 4) throw UsageError{"needs SRC DST OUT MODE"};
    const std::string& mode = args[3];
    const PaintOptions o = ParsePaintOptions(args);
    auto src = folio::probe::ReadPamBitmap(args[0], folio::probe::TPamGrayAlpha::AsGray);
    if (!o.format.empty()) src->SetPixelFormat(folio::probe::PixelFormatArgument(o.format));
    const bool srcAlpha = src->HasAlphaChannel();
    const folio::test::PamImage before = folio::probe::ColourPamFromBitmap(*src, srcAlpha);

    std::unique_ptr<TIEBitmap> dst = folio::probe::DrawingTarget(args[1], src->Width(), src->Height());
    const std::int32_t W = src->Width(), H = src->Height();
    const auto at = [](const std::vector<double>& r, std::size_t i, std::int32_t whole) {
        return i < r.size() ? static_cast<std::int32_t>(r[i]) : (i < 2 ? 0 : whole);
    };
    const std::int32_t dx = at(o.dst, 0, 0), dy = at(o.dst, 1, 0), dw = at(o.dst, 2, W), dh = at(o.dst, 3, H);
    const std::int32_t sx = at(o.src, 0, 0), sy = at(o.src, 1, 0), sw = at(o.src, 2, W), sh = at(o.src, 3, H);

    bool withAlpha = false;
    if (mode == "canvas") {
        if (!o.src.empty()) throw UsageError{"canvas draws the whole source; --src does not apply"};
        src->RenderToCanvas(dst->Canvas(), dx, dy, dw, dh, o.filter, o.gamma, o.background, false);
    } else if (mode == "canvas-alpha") {
        src->RenderToCanvasWithAlpha(dst->Canvas(), dx, dy, dw, dh, sx, sy, sw, sh, o.transparency, o.filter,
                                     ielNormal, o.opacity);
    } else if (mode == "tbitmap") {
        src->RenderToTBitmapEx(dst->VclBitmap(), dx, dy, dw, dh, sx, sy, sw, sh, o.transparency, o.filter, ielNormal,
                               o.opacity);
    } else if (mode == "draw") {
        if (o.dst.size() == 4)
            src->DrawToTIEBitmap(dst.get(), TIERectangle{dx, dy, dw, dh}, TIERectangle{sx, sy, sw, sh}, o.filter);
        else if (!o.src.empty())
            src->DrawToTIEBitmap(dst.get(), dx, dy, TIERectangle{sx, sy, sw, sh});
        else
            src->DrawToTIEBitmap(dst.get(), dx, dy);
    } else if (mode == "stretch") {
        src->StretchRectTo(dst.get(), dx, dy, dw, dh, sx, sy, sw, sh, o.filter, o.transparency, o.opacity);
        withAlpha = true;
    } else {
        throw UsageError{"unknown mode " + mode};
    }
    folio::test::WritePam(args[2], folio::probe::ColourPamFromBitmap(*dst, withAlpha));
    const folio::test::PamImage after = folio::probe::ColourPamFromBitmap(*src, srcAlpha);
    const bool unchanged = after.sameSamples(before) && after.tupltype == before.tupltype &&
                           src->HasAlphaChannel() == srcAlpha;
    std::printf("{\"source_unchanged\":%s}\n", folio::probe::JsonBool(unchanged));
    return 0;
}

folio::probe::Register reg("paint",
                           "SRC DST OUT canvas|canvas-alpha|tbitmap|draw|stretch [--dst X,Y[,W,H]] [--src X,Y,W,H] "
                           "[--filter rfNAME] [--gamma G] [--background RRGGBB] [--transparency T] [--opacity O] "
                           "[--format PF]",
                           Paint);

}  // namespace
