// ieprobe wicconvert IN.pam OUT.pam FORMAT [--palette N] [--dither N]: the
// image converted by the imaging component's format converter into FORMAT
// (ie1g, ie8p, ie8g, ...) with the component's palette and dither type
// numbers, written as decode writes.
#include <stdexcept>
#include <string>

#include "image/buffer/iebitmap.h"
#include "image/formats/wic/iewicconvert.h"
#include "tests/support/pam.h"
#include "tools/ieprobe/ieprobe.h"
#include "tools/ieprobe/probeargs.h"
#include "tools/ieprobe/probepam.h"

namespace {

using namespace ie;

int Run(const folio::probe::Args& args) {
    if (args.size() < 3) throw folio::probe::UsageError{"expects IN.pam OUT.pam FORMAT"};
    TIEWICFormatConverter converter;
    for (std::size_t i = 3; i < args.size(); ++i) {
        if (i + 1 >= args.size()) throw folio::probe::UsageError{args[i] + " needs a value"};
        if (args[i] == "--palette")
            converter.SetPaletteType(static_cast<std::uint32_t>(folio::probe::IntArgument(args[++i], "--palette")));
        else if (args[i] == "--dither")
            converter.SetDitherType(static_cast<std::uint32_t>(folio::probe::IntArgument(args[++i], "--dither")));
        else
            throw folio::probe::UsageError{"unknown option " + args[i]};
    }
    const TIEPixelFormat format = folio::probe::PixelFormatArgument(args[2]);
    auto source = folio::probe::ReadPamBitmap(args[0]);
    TIEBitmap dest;
    if (!converter.Convert(*source, dest, format, false))
        throw std::runtime_error("the imaging component cannot convert this image");
    folio::probe::WritePamBitmap(dest, nullptr, args[1]);
    return 0;
}

folio::probe::Register reg("wicconvert", "IN.pam OUT.pam FORMAT [--palette N] [--dither N]", Run);

}  // namespace
