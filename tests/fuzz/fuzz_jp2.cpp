// The JPEG 2000 reader through the real codec plugin: any bytes, whole,
// reduced, sliced or parameters only, must end with a bitmap of the size the
// parameters give or the abort flag set, never outside the data or the
// bitmap and never allocating past the cap.
#include "image/buffer/iesettings.h"
#include "image/formats/jpeg2000/iej2000.h"
#include "tests/fuzz/codecreaderfuzz.h"

using namespace ie;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    folio::fuzz::InitCodecLib();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return folio::fuzz::RunStreamReader(
        data, size, &IEJ2000ReadStream,
        [](std::uint8_t mode, TIOParams& params) {
            params.SetJ2000_Reduce(((mode >> 2) & 7) == 7 ? -1 : (mode >> 2) & 3);
            IEGlobalSettings().SetJPEG2000SliceMemoryThreshold((mode & 0x20) ? 4096 : 300000000);
        },
        [](std::uint8_t mode, TIEBitmap& bitmap, TIOParams& params, bool aborting) {
            if (!aborting && !(mode & 2) && (bitmap.Width() != params.Width() || bitmap.Height() != params.Height()))
                std::abort();
        });
}
