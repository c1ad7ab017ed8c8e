// The imaging component's reader over the JPEG and PNG stand-in: any bytes,
// read in full or for their parameters only, in both pixel-format modes,
// and tested for each type, must end in a frame or the abort flag, without
// reading outside the data or allocating more than the data can justify.
// The first byte chooses the mode and the type.
#include <cstdint>
#include <cstdlib>

#include "image/buffer/iebitmap.h"
#include "image/buffer/ieprogress.h"
#include "image/buffer/iesettings.h"
#include "image/buffer/iestream.h"
#include "image/codecs/iecodecservices.h"
#include "image/engine/ieengine.h"
#include "image/io/ioparams.h"

using namespace ie;

// Each input is capped at a few megabytes decoded, so that the run tries
// many more of them.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    IEStartEngine();
    IEGlobalSettings().SetMaxDecodedBytes(std::int64_t{4} << 20);
    if (!IEWICAvailable()) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t mode = data[0];
    ++data;
    --size;
    static constexpr TIOFileTypeId kTypes[4] = {ftJPEG, ftPNG, ftWICOther, ftWEBP};
    const TIOFileTypeId type = kTypes[(mode >> 2) & 3];
    TIEMemStream check(data, static_cast<IESize>(size));
    (void)IEWICCheckStream(check, type);

    TIEMemStream stream(data, static_cast<IESize>(size));
    TIEBitmap bitmap;
    TIOParams params;
    params.SetNativePixelFormat((mode & 1) != 0);
    bool aborting = false;
    TProgressRec progress;
    IEMakeEmptyProgressRec(progress, &aborting, false);
    const bool paramsOnly = (mode & 2) != 0;
    IEWICReadStream(stream, type, &bitmap, params, progress, paramsOnly);
    if (!aborting && !paramsOnly && (bitmap.Width() != params.Width() || bitmap.Height() != params.Height()))
        std::abort();
    if (paramsOnly && !bitmap.IsEmpty()) std::abort();
    return 0;
}
