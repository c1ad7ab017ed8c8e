// ieprobe decode FILE PAGE OUT.pam: loads one page of a file through the
// I/O object in its own pixel format and writes it as PAM: palettes as RGB, 1-bit as
// BLACKANDWHITE, CMYK as ink amounts, 16-bit samples at MAXVAL 65535,
// floats scaled from 0..1 to 0..65535, alpha as a further channel.
#include <charconv>
#include <cstring>
#include <stdexcept>
#include <string>

#include "image/io/iedirozizio.h"
#include "image/io/ioparams.h"
#include "tests/support/pam.h"
#include "tools/ieprobe/failure.h"
#include "tools/ieprobe/ieprobe.h"
#include "tools/ieprobe/probepam.h"
#include "tools/ieprobe/tiffpage.h"

namespace folio::probe {

std::int32_t PageArgument(const std::string& text) {
    std::int32_t v = -1;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || v < 0)
        throw UsageError{"PAGE must be a page number"};
    return v;
}

}  // namespace folio::probe

namespace {

using namespace ie;
using folio::probe::BitmapFromPam;
using folio::probe::ToPam;
using folio::test::PamImage;


int Run(const folio::probe::Args& args) {
    const bool rgb = args.size() == 4 && args[3] == "--rgb";
    if (args.size() != 3 && !rgb) throw folio::probe::UsageError{"expects FILE PAGE OUT.pam [--rgb]"};
    const std::int32_t page = folio::probe::PageArgument(args[1]);
    TDirozIzIO io;
    // --rgb: the page in the format an ordinary load gives (CMYK as RGB).
    io.Params().SetNativePixelFormat(!rgb);
    io.Params().SetTIFF_ImageIndex(page);
    io.Params().SetTIFF_Normalize32fImages(false);
    folio::probe::RunOrExplain(io, args[0], page, [&] { return io.LoadFromFile(args[0], true); });
    TIEBitmap& bitmap = *io.IEBitmap();
    folio::test::WritePam(args[2], ToPam(bitmap, bitmap.AlphaChannelOpt()));
    return 0;
}

folio::probe::Register reg("decode", "FILE PAGE OUT.pam [--rgb]", Run);

}  // namespace
