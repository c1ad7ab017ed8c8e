// The PNG reader through the real codec plugin: any bytes, native or
// converted, whole or parameters only, must end with a bitmap whose alpha
// channel has its size, or the abort flag set, never outside the data or the
// bitmap and never allocating past the cap.
#include "image/formats/png/iepng.h"
#include "tests/fuzz/codecreaderfuzz.h"

using namespace ie;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    folio::fuzz::InitCodecLib();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return folio::fuzz::RunStreamReader(
        data, size, &IEPNGReadStream, [](std::uint8_t, TIOParams&) {},
        [](std::uint8_t, TIEBitmap& bitmap, TIOParams&, bool) {
            if (bitmap.HasAlphaChannel() && (bitmap.AlphaChannel()->Width() != bitmap.Width() ||
                                             bitmap.AlphaChannel()->Height() != bitmap.Height()))
                std::abort();
        });
}
