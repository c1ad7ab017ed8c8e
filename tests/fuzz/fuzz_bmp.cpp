// The BMP reader: any bytes, as a file, as a bare DIB or as run-length data
// alone, must end with a bitmap or the abort flag set, never outside the
// data or the bitmap and never allocating past the cap. The first byte
// chooses the mode.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "image/buffer/iebitmap.h"
#include "image/buffer/ieprogress.h"
#include "image/buffer/iestream.h"
#include "image/formats/bmp/iebmp.h"
#include "image/io/ioparams.h"

using namespace ie;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t mode = data[0];
    ++data;
    --size;
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    if ((mode & 3) == 3) {
        // Run-length data alone into a small image of either form.
        const std::int32_t w = 1 + (mode >> 4), h = 1 + ((mode >> 2) & 3);
        TIEBitmap bitmap(w, h, (mode & 0x80) ? ie8p : ie24RGB);
        std::vector<TRGB> map(mode & 0x0F);
        IEBMPDecodeRLE(bitmap, (mode & 0x40) ? 4 : 8, {data, size}, map, progress, (mode & 0x20) ? h - 1 : 0);
        return 0;
    }
    TIEMemStream s(data, static_cast<IESize>(size));
    TIEBitmap bitmap;
    TIOParams params;
    params.SetNativePixelFormat((mode & 4) != 0);
    std::unique_ptr<TIEBitmap> alpha;
    IEBMPReadStream(s, &bitmap, (mode & 8) ? static_cast<IESize>(size) : 0, params, progress, (mode & 0x10) != 0,
                    (mode & 1) != 0, alpha, (mode & 2) != 0);
    if (alpha && (alpha->Width() != bitmap.Width() || alpha->Height() != bitmap.Height())) std::abort();
    return 0;
}
