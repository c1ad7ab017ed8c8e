// The JPEG byte-stream walkers: the ICC chunk walk and the EXIF injection
// must stay inside the data, restore or advance positions as they promise,
// and never write more than the input plus the block.
#include <cstdint>
#include <cstdlib>

#include "image/buffer/ieprogress.h"
#include "image/buffer/iestream.h"
#include "image/formats/jpeg/iejpeg.h"
#include "image/buffer/ieicc.h"
#include "image/io/ioparams.h"

using namespace ie;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TIEMemStream s(data, static_cast<IESize>(size));
    TIOParams params;
    IEJpegReadICCProfile(s, params);
    if (s.Position() != 0) std::abort();
    if (params.InputICCProfile().Raw().size() > size) std::abort();

    static const std::uint8_t block[] = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0};
    TIEMemoryStream out;
    TProgressRec progress;
    IEJpegInjectEXIFBlock(s, out, block, progress);
    if (out.Size() > static_cast<IESize>(size + sizeof block + 4)) std::abort();
    return 0;
}
