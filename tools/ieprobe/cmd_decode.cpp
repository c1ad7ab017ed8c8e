// ieprobe decode FILE PAGE OUT.pam [--jpeg-scale N]: loads one page of a file through the
// I/O object in its own pixel format and writes it as PAM: palettes as RGB, 1-bit as
// BLACKANDWHITE, CMYK as ink amounts, 16-bit samples at MAXVAL 65535,
// floats scaled from 0..1 to 0..65535, alpha as a further channel. JPEG
// files can be decoded at 1/2, 1/4 or 1/8 of their size. The shared
// parameter options (tools/ieprobe/probeparams.h) apply before loading.
#include <charconv>
#include <cstring>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>

#include "image/io/iedirozizio.h"
#include "image/io/ioparams.h"
#include "tests/support/pam.h"
#include "tools/ieprobe/failure.h"
#include "tools/ieprobe/ieprobe.h"
#include "tools/ieprobe/probepam.h"
#include "tools/ieprobe/probeparams.h"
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
using folio::probe::PamFromBitmap;
using folio::test::PamImage;


TIOJPEGScale JpegScale(const std::string& v) {
    if (v == "1") return ioJPEG_FULLSIZE;
    if (v == "2") return ioJPEG_HALF;
    if (v == "4") return ioJPEG_QUARTER;
    if (v == "8") return ioJPEG_EIGHTH;
    throw folio::probe::UsageError{"--jpeg-scale takes 1, 2, 4 or 8"};
}

int Run(const folio::probe::Args& args) {
    bool rgb = false;
    std::string scale;
    folio::probe::ParamOptions options;
    for (std::size_t i = 3; i < args.size(); ++i) {
        if (folio::probe::ParseParamOption(args, i, options))
            continue;
        else if (args[i] == "--rgb")
            rgb = true;
        else if (args[i] == "--jpeg-scale" && i + 1 < args.size())
            scale = args[++i];
        else
            throw folio::probe::UsageError{"expects FILE PAGE OUT.pam [--rgb] [--jpeg-scale 1|2|4|8]"};
    }
    if (args.size() < 3) throw folio::probe::UsageError{"expects FILE PAGE OUT.pam [--rgb] [--jpeg-scale 1|2|4|8]"};
    const std::int32_t page = folio::probe::PageArgument(args[1]);
    TDirozIzIO io;
    if (!scale.empty()) io.Params().SetJPEG_Scale(JpegScale(scale));
    // --rgb: the page in the format an ordinary load gives (CMYK as RGB).
    io.Params().SetNativePixelFormat(!rgb);
    io.Params().SetTIFF_ImageIndex(page);
    io.Params().SetTIFF_Normalize32fImages(false);
    folio::probe::ApplyParamOptions(io, options);
    folio::probe::RunOrExplain(io, args[0], page, [&] { return io.LoadFromFile(args[0], true); });
    // The pixels are written as decoded; the damage found in them is told.
    if (!io.LastDamage().empty())
        std::cerr << "ieprobe decode: warning: page " << page << " of " << args[0] << ": " << io.LastDamage() << "\n";
    TIEBitmap& bitmap = *io.IEBitmap();
    TIEBitmap* alpha = bitmap.AlphaChannelOpt();
    if (alpha == nullptr && folio::probe::WritePamSpendingBitmap(bitmap, args[2])) return 0;
    folio::probe::WritePamBitmap(bitmap, alpha, args[2]);
    return 0;
}

// ieprobe decodelist LIST OUTDIR: the pages named in LIST, one a line as
// "FILE" (its page 0) or "FILE PAGE", decoded as decode does without options,
// each into OUTDIR/NAME.pam, NAME the file's name and, for a page other than
// 0, "." and the page; prints "NAME: ok" or "NAME: failed: REASON" a line.
// One process for a table of many small pages.
int RunList(const folio::probe::Args& args) {
    if (args.size() != 2) throw folio::probe::UsageError{"expects LIST OUTDIR"};
    std::ifstream list(args[0]);
    if (!list) throw std::runtime_error("cannot read " + args[0]);
    for (std::string line; std::getline(list, line);) {
        if (line.empty()) continue;
        const std::size_t space = line.find(' ');
        const std::string file = line.substr(0, space);
        const std::int32_t page = space == std::string::npos ? 0 : folio::probe::PageArgument(line.substr(space + 1));
        std::string name = file.substr(file.find_last_of('/') + 1);
        if (page != 0) name += "." + std::to_string(page);
        TDirozIzIO io;
        io.Params().SetNativePixelFormat(true);
        io.Params().SetTIFF_ImageIndex(page);
        io.Params().SetTIFF_Normalize32fImages(false);
        try {
            folio::probe::RunOrExplain(io, file, page, [&] { return io.LoadFromFile(file, true); });
        } catch (const std::exception& e) {
            std::cout << name << ": failed: " << e.what() << "\n";
            continue;
        }
        TIEBitmap& bitmap = *io.IEBitmap();
        folio::probe::WritePamBitmap(bitmap, bitmap.AlphaChannelOpt(), args[1] + "/" + name + ".pam");
        std::cout << name << ": ok" << (io.LastDamage().empty() ? "" : " (damaged: " + io.LastDamage() + ")") << "\n";
    }
    return 0;
}

folio::probe::Register regList("decodelist", "LIST OUTDIR", RunList);

folio::probe::Register reg(
    "decode", std::string("FILE PAGE OUT.pam [--rgb] [--jpeg-scale 1|2|4|8] ") + folio::probe::ParamOptionsUsage, Run);

}  // namespace
