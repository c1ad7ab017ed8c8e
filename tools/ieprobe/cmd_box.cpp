// ieprobe box IN OUT X Y W H [--border C] [--border-width N] [--border-opacity O]
//     [--fill C] [--fill-opacity O] [--fill2 C] [--gradient G] [--shape iesNAME]
//     [--round N] [--antialias] [--format PF] [--no-gdiplus]
// Draws a box on the PAM image with the layers' box helper through the
// image's shape canvas and writes the result; prints the loader's counts.
#include <cstdio>

#include "image/buffer/iedrawcanvas.h"
#include "image/buffer/iegdiplus.h"
#include "image/buffer/iesettings.h"
#include "image/layers/iedrawbox.h"
#include "tools/ieprobe/ieprobe.h"
#include "tools/ieprobe/probeargs.h"
#include "tools/ieprobe/probepam.h"

namespace {

using namespace folio::probe;

// The handler reads the image, walks the options, draws once and then writes, so a bad argument
// throws before OUT is written.
Register reg("box",
             "IN OUT X Y W H [--border RRGGBB] [--border-width N] [--border-opacity O] [--fill RRGGBB] "
             "[--fill-opacity O] [--fill2 RRGGBB] [--gradient G] [--shape iesEllipse|iesRectangle|iesRoundRect] "
             "[--round N] [--antialias] [--format PF] [--no-gdiplus]",
             [](const Args& args) {
                 if (args.size() < 6) throw UsageError{"needs IN OUT X Y W H"};
                 // Loaded ahead of the option loop because --format converts this bitmap as soon
                 // as it is parsed.
                 auto bmp = folio::probe::ReadPamBitmap(args[0]);
                 const std::int32_t x = IntArgument(args[2], "X"), y = IntArgument(args[3], "Y");
                 const std::int32_t w = IntArgument(args[4], "W"), h = IntArgument(args[5], "H");
                 // Without options the border and both fill colours are clNone, the border width
                 // is 1, both opacities are 1 and the shape is a rectangle.
                 ie::TColor border = ie::clNone, fill = ie::clNone, fill2 = ie::clNone;
                 std::int32_t borderWidth = 1, gradient = 0, round = 0;
                 double borderOpacity = 1, fillOpacity = 1;
                 ie::TIEShape shape = ie::iesRectangle;
                 bool antialias = false;
                 // Options begin after the six positional arguments; a repeated colour or number
                 // replaces the earlier one.
                 for (std::size_t i = 6; i < args.size(); ++i) {
                     const std::string& a = args[i];
                     // Steps i onto the value, so the loop's own ++i then moves past it: with
                     // --round at index 6 and its number at index 7, i becomes 7 here and 8 for
                     // the next pass. The reference a was bound before the step, so it still names
                     // the option.
                     const auto next = [&]() -> const std::string& {
                         if (i + 1 >= args.size()) throw UsageError{a + " needs a value"};
                         return args[++i];
                     };
                     if (a == "--border") border = ColorArgument(next());
                     else if (a == "--border-width") borderWidth = IntArgument(next(), "--border-width");
                     else if (a == "--border-opacity") borderOpacity = DoubleArgument(next(), "--border-opacity");
                     else if (a == "--fill") fill = ColorArgument(next());
                     else if (a == "--fill2") fill2 = ColorArgument(next());
                     else if (a == "--fill-opacity") fillOpacity = DoubleArgument(next(), "--fill-opacity");
                     else if (a == "--gradient") gradient = IntArgument(next(), "--gradient");
                     else if (a == "--round") round = IntArgument(next(), "--round");
                     else if (a == "--antialias") antialias = true;
                     else if (a == "--format") bmp->SetPixelFormat(PixelFormatArgument(next()));
                     else if (a == "--no-gdiplus") ie::IEGlobalSettings().SetUseGDIPlus(false);
                     else if (a == "--shape") {
                         // Shape names are matched exactly, case included, and an unknown one is a
                         // usage error.
                         const std::string& s = next();
                         if (s == "iesEllipse") shape = ie::iesEllipse;
                         else if (s == "iesRectangle") shape = ie::iesRectangle;
                         else if (s == "iesRoundRect") shape = ie::iesRoundRect;
                         else throw UsageError{"unknown shape " + s};
                     } else throw UsageError{"unknown option " + a};
                 }
                 // Taken after the loop, so the canvas is requested from the bitmap in the format
                 // --format chose.
                 ie::TIECanvas* canvas = bmp->IECanvas();
                 if (canvas == nullptr) throw std::runtime_error(args[0] + ": the image has no canvas");
                 // Mind the argument order: fillOpacity comes after fill2 and gradient, while
                 // borderOpacity directly follows borderWidth. Numeric types convert implicitly,
                 // so a swapped pair could still compile.
                 ie::IEDrawBox(canvas, x, y, w, h, border, borderWidth, borderOpacity, fill, fill2, gradient,
                               fillOpacity, shape, round, antialias);
                 // Only ie32RGB is converted; other formats go to the writer as they are.
                 if (bmp->PixelFormat() == ie::ie32RGB) bmp->SetPixelFormat(ie::ie24RGB);
                 folio::probe::WritePamBitmap(*bmp, nullptr, args[1]);
                 // Read after the drawing, so the count includes requests the drawing made.
                 std::printf("{\"started\":%s,\"requests\":%d}\n", ie::IEGDIPlusStarted() ? "true" : "false",
                             ie::IEGDIPlusRequestCount());
                 return 0;
             });

}  // namespace
