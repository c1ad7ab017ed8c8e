// EXIF blocks from arbitrary bytes: with and without the "Exif" prefix, and
// as a TIFF-structured stream. Bad data leaves fields absent; nothing is
// read outside the block.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/buffer/iestream.h"
#include "image/io/ioparams.h"
#include "image/formats/tiff/ietiffexifblock.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t mode = data[0] % 3;
    const std::vector<std::uint8_t> bytes(data + 1, data + size);
    ie::TIOParams p;
    if (mode == 2) {
        ie::TIEMemStream s(bytes.data(), static_cast<ie::IESize>(bytes.size()));
        ie::IELoadEXIFFromTIFFStream(s, p);
    } else {
        ie::IELoadEXIFFromBuffer(bytes.data(), bytes.size(), p, mode == 1);
    }
    return 0;
}
