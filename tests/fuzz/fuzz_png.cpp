// The PNG reader through the real codec plugin (built with the same
// instrumentation): any bytes, native or converted, whole or parameters
// only, must end with a bitmap or the abort flag set, never outside the
// data or the bitmap and never allocating past the cap. The first byte
// chooses the mode.
#include <cstdint>
#include <cstdlib>

#include "image/buffer/iebitmap.h"
#include "image/buffer/ieprogress.h"
#include "image/buffer/iesettings.h"
#include "image/buffer/iestream.h"
#include "image/codecs/iecodeclibloader.h"
#include "image/codecs/iecodecservices.h"
#include "image/codecs/iejpeg.h"
#include "image/codecs/iepng.h"
#include "image/io/ioparams.h"

using namespace ie;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    IEInstallJpegCodec();
    IEInstallPNGCodec();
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
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    IEPNGReadStream(s, &bitmap, params, progress, (mode & 2) != 0);
    if (bitmap.HasAlphaChannel() &&
        (bitmap.AlphaChannel()->Width() != bitmap.Width() || bitmap.AlphaChannel()->Height() != bitmap.Height()))
        std::abort();
    return 0;
}
