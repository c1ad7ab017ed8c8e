// ieprobe convert IN OUT: TIFF to TIFF, every page loaded through the I/O
// object and saved again, the first page as a new file and each further
// page appended, each with the parameters it was loaded with (compression,
// photometric interpretation, bits, resolution). Other pairs: the first
// page, saved in the format of OUT's extension. Prints the number of pages
// written.
#include <cstdint>
#include <cstdio>
#include <string>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iefiles.h"
#include "image/io/iedirozizio.h"
#include "image/formats/tiff/ietiffformat.h"
#include "image/io/ioparams.h"
#include "tools/ieprobe/failure.h"
#include "tools/ieprobe/ieprobe.h"

namespace {

using namespace ie;

bool IsTIFFName(const std::string& name) {
    const std::string ext = IEExtractFileExt(name);
    return ext == ".tif" || ext == ".tiff";
}

// Any other pair: the first page loaded and saved by OUT's extension, with
// the parameters and markers it was loaded with.
int ConvertOnePage(const std::string& in, const std::string& out) {
    TDirozIzIO io;
    io.SetNativePixelFormat(true);
    if (!io.LoadFromFile(in, true) || io.Aborting()) {
        std::fprintf(stderr, "convert: cannot load page 0 of %s\n", in.c_str());
        return 1;
    }
    io.SaveToFile(out, 0);
    if (io.Aborting()) {
        const std::string why = io.LastFailure().Empty() ? std::string() : ": " + io.LastFailure().Cause;
        std::fprintf(stderr, "convert: cannot save page 0 to %s%s\n", out.c_str(), why.c_str());
        return 1;
    }
    for (const std::string& gone : io.LastLeftOut()) std::fprintf(stderr, "%s: %s\n", in.c_str(), gone.c_str());
    std::printf("1\n");
    return 0;
}

folio::probe::Register reg("convert", "IN OUT", [](const folio::probe::Args& args) {
    if (args.size() != 2) throw folio::probe::UsageError{"needs IN and OUT"};
    if (!IsTIFFName(args[0]) || !IsTIFFName(args[1])) return ConvertOnePage(args[0], args[1]);
    TDirozIzIO io;
    // Pages keep their own pixel format: CMYK, 16-bit and palette pages are
    // written as they were read.
    io.SetNativePixelFormat(true);
    std::int32_t pages = 1;
    for (std::int32_t i = 0; i < pages; ++i) {
        io.Params().SetTIFF_ImageIndex(i);
        pages = LoadFromFileTIFF(io, args[0]);
        if (pages < 0 || io.Aborting()) {
            std::fprintf(stderr, "ieprobe convert: %s\n", folio::probe::FailureText(io, args[0], i).c_str());
            return 1;
        }
        io.Params().SetTIFF_ImageIndex(i);
        if (i == 0)
            SaveToFileTIFF(io, args[1]);
        else if (InsertToFileTIFF(io, args[1]) != i + 1)
            io.SetAborting(true);
        if (io.Aborting()) {
            std::fprintf(stderr, "ieprobe convert: %s\n", folio::probe::FailureText(io, args[1], i).c_str());
            return 1;
        }
        for (const std::string& gone : io.LastLeftOut())
            std::fprintf(stderr, "%s: %s\n", args[0].c_str(), gone.c_str());
    }
    std::printf("%d\n", pages);
    return 0;
});

}  // namespace
