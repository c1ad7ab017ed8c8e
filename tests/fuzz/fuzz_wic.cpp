// The imaging component's reader over the JPEG and PNG stand-in: any bytes,
// read in full or for their parameters only, in both pixel-format modes,
// and tested for each type, must end in a frame or the abort flag, without
// reading outside the data or allocating more than the data can justify.
// The first byte chooses the mode and the type.
#include <cstdint>
#include <cstdlib>

#include "image/formats/bridges/iecodecservices.h"
#include "tests/fuzz/fuzzsupport.h"

using namespace ie;

// Each input is capped at a few megabytes decoded, so that the run tries
// many more of them.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    folio::fuzz::StartEngineCapped();
    if (!IEWICAvailable()) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    folio::fuzz::TFuzzRead in(data, size);
    static constexpr TIOFileTypeId kTypes[4] = {ftJPEG, ftPNG, ftWICOther, ftWEBP};
    const TIOFileTypeId type = kTypes[(in.mode >> 2) & 3];
    TIEMemStream check(in.file, static_cast<IESize>(in.fileSize));
    (void)IEWICCheckStream(check, type);

    const bool paramsOnly = (in.mode & 2) != 0;
    IEWICReadStream(in.stream, type, &in.bitmap, in.params, in.progress, paramsOnly);
    const TIEBitmap& bitmap = in.bitmap;
    if (!in.aborting && !paramsOnly && (bitmap.Width() != in.params.Width() || bitmap.Height() != in.params.Height()))
        std::abort();
    if (paramsOnly && !bitmap.IsEmpty()) std::abort();
    return 0;
}
