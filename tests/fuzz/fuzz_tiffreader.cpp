// The TIFF page reader: any bytes, read as a TIFF file in both pixel-format
// modes, must end in a decoded page or the abort flag, without reading
// outside the data, allocating more than the data can justify or running
// without end. The first byte chooses the page and the mode.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "image/formats/plugin/iecodeclibloader.h"
#include "image/formats/tiff/ietiffread.h"
#include "tests/fuzz/fuzzsupport.h"

using namespace ie;

// The engine starts as a program's does: formats and pixel conversion; JPEG
// pages reach the codec plugin, loaded once from the build. A page of a few
// bytes may still decode to tens of megabytes; capped here so that each
// input costs little and the run tries many more of them.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    folio::fuzz::StartEngineCapped();
    IECodecLibInitialize(FOLIO_CODECLIB_PATH, true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    folio::fuzz::TFuzzRead in(data, size);
    const std::uint8_t mode = in.mode;
    in.params.SetTIFF_ImageIndex((mode >> 1) & 3);
    if ((mode & 8) != 0) in.params.SetTIFF_GetTile((mode >> 4) & 3);
    if ((mode & 64) != 0) in.params.SetTIFF_SubIndex(0);
    std::unique_ptr<TIEBitmap> alpha;
    std::int32_t pages = 0;
    bool ok = false;
    try {
        ok = IETIFFReadImage(&in.bitmap, in.stream, pages, in.params, in.progress, (mode & 128) != 0, &alpha, true,
                             false, false, false);
    } catch (const EIEException&) {
        if (!in.aborting) std::abort();  // an exception must leave the failure reported
        return 0;
    }
    if (ok == in.aborting) std::abort();
    return 0;
}
