// The TIFF page reader: any bytes, read as a TIFF file in both pixel-format
// modes, must end in a decoded page or the abort flag, without reading
// outside the data, allocating more than the data can justify or running
// without end. The first byte chooses the page and the mode.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iesettings.h"
#include "image/buffer/iestream.h"
#include "image/io/ioparams.h"
#include "image/codecs/iecodeclibloader.h"
#include "image/codecs/iejpeg.h"
#include "image/tiff/ietiffread.h"
#include "image/engine/ieengine.h"

using namespace ie;

// The engine starts as a program's does: formats and pixel conversion; JPEG
// pages reach the codec plugin, loaded once from the build. A page of a few
// bytes may still decode to tens of megabytes; capped here so that each
// input costs little and the run tries many more of them.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ie::IEStartEngine();
    IECodecLibInitialize(FOLIO_CODECLIB_PATH, true);
    IEGlobalSettings().SetMaxDecodedBytes(std::int64_t{4} << 20);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t mode = data[0];
    ++data;
    --size;
    TIEMemStream stream(data, static_cast<IESize>(size));
    TIOParams params;
    params.SetNativePixelFormat((mode & 1) != 0);
    params.SetTIFF_ImageIndex((mode >> 1) & 3);
    if ((mode & 8) != 0) params.SetTIFF_GetTile((mode >> 4) & 3);
    if ((mode & 64) != 0) params.SetTIFF_SubIndex(0);
    TIEBitmap bitmap;
    std::unique_ptr<TIEBitmap> alpha;
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    std::int32_t pages = 0;
    bool ok = false;
    try {
        ok = IETIFFReadImage(&bitmap, stream, pages, params, progress, (mode & 128) != 0, &alpha, true, false, false,
                             false);
    } catch (const EIEException&) {
        if (!aborting) std::abort();  // an exception must leave the failure reported
        return 0;
    }
    if (ok == aborting) std::abort();
    return 0;
}
