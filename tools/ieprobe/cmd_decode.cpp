// ieprobe decode FILE PAGE OUT.pam [--jpeg-scale N]: loads one page of a file through the
// I/O object in its own pixel format and writes it as PAM: palettes as RGB, 1-bit as
// BLACKANDWHITE, CMYK as ink amounts, 16-bit samples at MAXVAL 65535,
// floats scaled from 0..1 to 0..65535, alpha as a further channel. JPEG
// files can be decoded at 1/2, 1/4 or 1/8 of their size.
#include <charconv>
#include <cstring>
#include <stdexcept>
#include <string>

#include "image/io/iedirozizio.h"
#include "image/io/ioparams.h"
#include "tests/support/pam.h"
#include "tools/ieprobe/failure.h"
#include "tools/ieprobe/ieprobe.h"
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
using folio::test::PamImage;

PamImage ToPam(TIEBitmap& b, TIEBitmap* alpha) {
    PamImage img;
    img.width = b.Width();
    img.height = b.Height();
    const TIEPixelFormat f = b.PixelFormat();
    int channels = 3;
    switch (f) {
        case ie1g:
            img.tupltype = "BLACKANDWHITE", img.maxval = 1, channels = 1;
            alpha = nullptr;
            break;
        case ie8g: img.tupltype = "GRAYSCALE", channels = 1; break;
        case ie16g:
        case ie32f: img.tupltype = "GRAYSCALE", img.maxval = 65535, channels = 1; break;
        case ie48RGB: img.tupltype = "RGB", img.maxval = 65535; break;
        case ieCMYK:
            img.tupltype = "CMYK", channels = 4;
            alpha = nullptr;
            break;
        case ie8p:
        case ie24RGB: img.tupltype = "RGB"; break;
        default: throw std::runtime_error(std::string("no PAM form for ") + IEPixelFormatName(f));
    }
    if (alpha) img.tupltype += "_ALPHA";
    img.depth = channels + (alpha ? 1 : 0);
    img.samples.resize(static_cast<std::size_t>(img.width) * img.height * img.depth);
    for (int y = 0; y < img.height; ++y) {
        const std::uint8_t* row = b.GetScanLine(y);
        for (int x = 0; x < img.width; ++x) {
            std::uint16_t* o = &img.at(x, y, 0);
            switch (f) {
                case ie1g: o[0] = (row[x >> 3] >> (7 - (x & 7))) & 1; break;
                case ie8g: o[0] = row[x]; break;
                case ie16g: std::memcpy(o, row + 2 * x, 2); break;
                case ie32f: {
                    float v;
                    std::memcpy(&v, row + 4 * x, 4);
                    o[0] = ieClampWord(ieRound(static_cast<double>(v) * 65535.0));
                    break;
                }
                case ie48RGB: std::memcpy(o, row + 6 * x, 6); break;
                case ieCMYK:
                    for (int k = 0; k < 4; ++k) o[k] = static_cast<std::uint16_t>(255 - row[4 * x + k]);
                    break;
                case ie8p: {
                    const TRGB c = b.GetPalette(row[x]);
                    o[0] = c.r, o[1] = c.g, o[2] = c.b;
                    break;
                }
                default:
                    o[0] = row[3 * x + 2], o[1] = row[3 * x + 1], o[2] = row[3 * x];
                    break;
            }
        }
        if (alpha) {
            const std::uint8_t* a = alpha->GetScanLine(y);
            for (int x = 0; x < img.width; ++x)
                img.at(x, y, channels) = static_cast<std::uint16_t>(img.maxval == 65535 ? a[x] * 257 : a[x]);
        }
    }
    return img;
}

TIOJPEGScale JpegScale(const std::string& v) {
    if (v == "1") return ioJPEG_FULLSIZE;
    if (v == "2") return ioJPEG_HALF;
    if (v == "4") return ioJPEG_QUARTER;
    if (v == "8") return ioJPEG_EIGHTH;
    throw folio::probe::UsageError{"--jpeg-scale takes 1, 2, 4 or 8"};
}

int Run(const folio::probe::Args& args) {
    if (args.size() != 3 && !(args.size() == 5 && args[3] == "--jpeg-scale"))
        throw folio::probe::UsageError{"expects FILE PAGE OUT.pam [--jpeg-scale 1|2|4|8]"};
    const std::int32_t page = folio::probe::PageArgument(args[1]);
    TDirozIzIO io;
    if (args.size() == 5) io.Params().SetJPEG_Scale(JpegScale(args[4]));
    io.Params().SetNativePixelFormat(true);
    io.Params().SetTIFF_ImageIndex(page);
    io.Params().SetTIFF_Normalize32fImages(false);
    folio::probe::RunOrExplain(io, args[0], page, [&] { return io.LoadFromFile(args[0], true); });
    TIEBitmap& bitmap = *io.IEBitmap();
    folio::test::WritePam(args[2], ToPam(bitmap, bitmap.AlphaChannelOpt()));
    return 0;
}

folio::probe::Register reg("decode", "FILE PAGE OUT.pam [--jpeg-scale 1|2|4|8]", Run);

}  // namespace

folio::test::PamImage folio::probe::PamFromBitmap(ie::TIEBitmap& bitmap, ie::TIEBitmap* alpha) {
    return ::ToPam(bitmap, alpha);
}
