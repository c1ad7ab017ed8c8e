// ieprobe render SRC DST OUT [--format PF] [--dst X,Y,W,H] [--src X,Y,W,H]
//     [--filter rfNAME] [--transparency T] [--opacity O] [--op ielNAME]
//     [--alpha] [--rotate DEG [--background RRGGBB]] [--clip L,T,R,B]
// Draws SRC (a PAM, converted to PF when given) onto DST with
// RenderToTIEBitmap and writes the result as RGB. DST "-" is a white image
// the size of the source, or of the view with --rotate/--clip, which draw
// the rotated or clipped view instead of the source (a rotated alpha view
// shows 0 in its uncovered corners).
//
// ieprobe merge SRC DST OUT [--at X,Y] [--transparency T] [--opacity O]
//     [--op ielNAME]
// MergeWithAlpha of SRC onto DST at (X, Y); OUT is RGB_ALPHA.
#include <cstdio>
#include <memory>
#include <string>

#include "image/buffer/iebitmap.h"
#include "image/buffer/ievirtualbitmaps.h"
#include "tools/ieprobe/ieprobe.h"
#include "tools/ieprobe/probepam.h"
#include "tools/ieprobe/probeargs.h"

namespace {

using namespace ie;
using folio::probe::Args;
using folio::probe::ParseInteger;
using folio::probe::ParseNumbers;
using folio::probe::UsageError;

TIEPixelFormat ParseFormat(const std::string& s) {
    for (int i = 0; i <= static_cast<int>(ie32RGB); ++i)
        if (s == IEPixelFormatName(static_cast<TIEPixelFormat>(i))) return static_cast<TIEPixelFormat>(i);
    throw UsageError{"unknown pixel format: " + s};
}

TIERenderOperation ParseOperation(const std::string& s) {
    TIERenderOperation op{};
    if (!IERenderOperationFromName(s, op)) throw UsageError{"unknown operation: " + s};
    return op;
}

// The options both commands share, read in order from position 3 on.
struct Options {
    std::string format, filter = "rfNone", op = "ielNormal";
    std::vector<double> dst, src, clip, at;
    int transparency = 255;
    double opacity = 1.0;
    bool alpha = false, rotate = false;
    double angle = 0;
    int background = 0xFFFFFF;
};

Options ParseOptions(const Args& args) {
    Options o;
    for (std::size_t i = 3; i < args.size(); ++i) {
        const std::string& a = args[i];
        const auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw UsageError{a + " needs a value"};
            return args[++i];
        };
        if (a == "--format")
            o.format = value();
        else if (a == "--dst")
            o.dst = ParseNumbers(value(), 4, "rectangle");
        else if (a == "--src")
            o.src = ParseNumbers(value(), 4, "rectangle");
        else if (a == "--clip")
            o.clip = ParseNumbers(value(), 4, "rectangle");
        else if (a == "--at")
            o.at = ParseNumbers(value(), 2, "position");
        else if (a == "--filter")
            o.filter = value();
        else if (a == "--transparency")
            o.transparency = ParseInteger(value(), "transparency");
        else if (a == "--opacity")
            o.opacity = ParseNumbers(value(), 1, "opacity")[0];
        else if (a == "--op")
            o.op = value();
        else if (a == "--alpha")
            o.alpha = true;
        else if (a == "--rotate")
            o.rotate = true, o.angle = ParseNumbers(value(), 1, "angle")[0];
        else if (a == "--background")
            o.background = static_cast<int>(std::stoul(value(), nullptr, 16));
        else
            throw UsageError{"unknown option: " + a};
    }
    return o;
}

int Render(const Args& args) {
    if (args.size() < 3) throw UsageError{"needs SRC DST OUT"};
    const Options o = ParseOptions(args);
    auto src = folio::probe::ReadPamBitmap(args[0], folio::probe::TPamGrayAlpha::AsGray);
    if (!o.format.empty()) src->SetPixelFormat(ParseFormat(o.format));
    std::unique_ptr<TIEBitmap> view;
    TIEBitmap* from = src.get();
    if (o.rotate) {
        // RRGGBB as a platform colour: red in the low byte.
        const TColor bg = IEMakeColor(static_cast<std::uint8_t>(o.background >> 16),
                                      static_cast<std::uint8_t>(o.background >> 8),
                                      static_cast<std::uint8_t>(o.background));
        auto rotated = std::make_unique<TIEVirtualRotatedBitmap>(src.get(), o.angle, bg, false);
        if (src->HasAlphaChannel())
            rotated->ReplaceAlphaChannel(std::make_unique<TIEVirtualRotatedBitmap>(src->AlphaChannel(), o.angle, 0, false));
        view = std::move(rotated);
        from = view.get();
    } else if (!o.clip.empty()) {
        view = std::make_unique<TIEVirtualClippedBitmap>(
            src.get(), TRect{static_cast<int>(o.clip[0]), static_cast<int>(o.clip[1]), static_cast<int>(o.clip[2]),
                             static_cast<int>(o.clip[3])},
            false);
        from = view.get();
    }
    std::unique_ptr<TIEBitmap> dst = folio::probe::DrawingTarget(args[1], from->Width(), from->Height());
    const auto rect = [&](const std::vector<double>& r, int i, int whole) {
        return r.empty() ? (i < 2 ? 0 : whole) : static_cast<int>(r[static_cast<std::size_t>(i)]);
    };
    const int W = from->Width(), H = from->Height();
    from->RenderToTIEBitmap(dst.get(), nullptr, nullptr, nullptr, rect(o.dst, 0, 0), rect(o.dst, 1, 0),
                            rect(o.dst, 2, W), rect(o.dst, 3, H), rect(o.src, 0, 0), rect(o.src, 1, 0),
                            rect(o.src, 2, W), rect(o.src, 3, H), o.alpha, false, o.transparency,
                            folio::probe::FilterArgument(o.filter), true, ParseOperation(o.op), o.opacity);
    folio::test::WritePam(args[2], folio::probe::ColourPamFromBitmap(*dst, false));
    return 0;
}

int Merge(const Args& args) {
    if (args.size() < 3) throw UsageError{"needs SRC DST OUT"};
    const Options o = ParseOptions(args);
    auto src = folio::probe::ReadPamBitmap(args[0], folio::probe::TPamGrayAlpha::AsGray);
    auto dst = folio::probe::ReadPamBitmap(args[1], folio::probe::TPamGrayAlpha::AsGray);
    if (src->PixelFormat() != ie24RGB) src->SetPixelFormat(ie24RGB);
    if (dst->PixelFormat() != ie24RGB) dst->SetPixelFormat(ie24RGB);
    const int x = o.at.empty() ? 0 : static_cast<int>(o.at[0]), y = o.at.empty() ? 0 : static_cast<int>(o.at[1]);
    dst->MergeWithAlpha(src.get(), x, y, -1, -1, o.transparency, rfNone, ParseOperation(o.op), false, 0, 0, o.opacity);
    folio::test::WritePam(args[2], folio::probe::ColourPamFromBitmap(*dst, true));
    return 0;
}

folio::probe::Register regRender(
    "render",
    "SRC DST OUT [--format PF] [--dst X,Y,W,H] [--src X,Y,W,H] [--filter rfNAME] [--transparency T] [--opacity O] "
    "[--op ielNAME] [--alpha] [--rotate DEG [--background RRGGBB]] [--clip L,T,R,B]",
    Render);
folio::probe::Register regMerge("merge", "SRC DST OUT [--at X,Y] [--transparency T] [--opacity O] [--op ielNAME]",
                                Merge);

}  // namespace
