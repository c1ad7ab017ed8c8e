// Deflate strips: inflating any input either raises the zlib error or gives
// at most the expected size, into a buffer of its own or into the rows.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "image/buffer/ieexception.h"
#include "image/formats/tiff/codec/iedeflate.h"

using namespace ie;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::uint64_t maxSize = (data[0] | data[1] << 8 | (data[2] & 0x3F) << 16) + 1;
    data += 3;
    size -= 3;
    std::vector<std::uint8_t> out;
    try {
        IEInflateBuffer(data, size, out, maxSize, size % 3 == 0 ? 1 : 0);
    } catch (const EIEZLibException&) {
        return 0;
    }
    if (out.size() > maxSize) std::abort();
    std::vector<std::uint8_t> rows(maxSize);
    bool damaged = false;
    try {
        const std::uint64_t n = IEInflateInto(data, size, rows.data(), rows.size(), &damaged);
        if (n > maxSize) std::abort();
    } catch (const EIEZLibException&) {
        return 0;
    }
    return 0;
}
