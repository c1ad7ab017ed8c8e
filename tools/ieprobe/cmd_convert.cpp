// ieprobe convert IN.tif OUT.tif: every page of a TIFF file loaded through
// the I/O object and saved again, the first page as a new file and each
// further page appended, each with the parameters it was loaded with
// (compression, photometric interpretation, bits, resolution). Prints the
// number of pages written.
#include <cstdint>
#include <cstdio>

#include "image/buffer/iebitmap.h"
#include "image/io/iedirozizio.h"
#include "image/tiff/ietiffformat.h"
#include "image/io/ioparams.h"
#include "tools/ieprobe/ieprobe.h"

namespace {

using namespace ie;

folio::probe::Register reg("convert", "IN.tif OUT.tif", [](const folio::probe::Args& args) {
    if (args.size() != 2) throw folio::probe::UsageError{"needs IN.tif and OUT.tif"};
    TDirozIzIO io;
    // Pages keep their own pixel format: CMYK, 16-bit and palette pages are
    // written as they were read.
    io.SetNativePixelFormat(true);
    std::int32_t pages = 1;
    for (std::int32_t i = 0; i < pages; ++i) {
        io.Params().SetTIFF_ImageIndex(i);
        pages = LoadFromFileTIFF(io, args[0]);
        if (pages < 0 || io.Aborting()) {
            std::fprintf(stderr, "convert: cannot load page %d of %s\n", i, args[0].c_str());
            return 1;
        }
        io.Params().SetTIFF_ImageIndex(i);
        if (i == 0)
            SaveToFileTIFF(io, args[1]);
        else if (InsertToFileTIFF(io, args[1]) != i + 1)
            io.SetAborting(true);
        if (io.Aborting()) {
            std::fprintf(stderr, "convert: cannot save page %d to %s\n", i, args[1].c_str());
            return 1;
        }
    }
    std::printf("%d\n", pages);
    return 0;
});

}  // namespace
