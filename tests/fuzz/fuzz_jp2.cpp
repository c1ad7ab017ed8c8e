// The JPEG 2000 reader through the real codec plugin (built with the same
// instrumentation): any bytes, whole, reduced, sliced or parameters only,
// must end with a bitmap or the abort flag set, never outside the data or
// the bitmap and never allocating past the cap. The first byte chooses the
// mode.
#include <cstdint>
#include <cstdlib>

#include "image/buffer/iebitmap.h"
#include "image/buffer/ieprogress.h"
#include "image/buffer/iesettings.h"
#include "image/buffer/iestream.h"
#include "image/codecs/iecodeclibloader.h"
#include "image/codecs/iecodecservices.h"
#include "image/codecs/iej2000.h"
#include "image/codecs/iejpeg.h"
#include "image/io/ioparams.h"

using namespace ie;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    IEInstallJpegCodec();
    IEInstallJ2000Codec();
    IECodecLibInitialize(FOLIO_CODECLIB_PATH, true);
    if (!IECodecLibAvailable()) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t mode = data[0];
    TIEMemStream s(data + 1, static_cast<IESize>(size - 1));
    TIEBitmap bitmap;
    TIOParams params;
    params.SetNativePixelFormat((mode & 1) != 0);
    params.SetJ2000_Reduce(((mode >> 2) & 7) == 7 ? -1 : (mode >> 2) & 3);
    IEGlobalSettings().SetJPEG2000SliceMemoryThreshold((mode & 0x20) ? 4096 : 300000000);
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    IEJ2000ReadStream(s, &bitmap, params, progress, (mode & 2) != 0);
    if (!aborting && !(mode & 2) && (bitmap.Width() != params.Width() || bitmap.Height() != params.Height()))
        std::abort();
    return 0;
}
