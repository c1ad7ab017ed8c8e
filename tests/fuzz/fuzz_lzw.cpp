// LZW strips: the row-at-a-time decoder and the whole-block decoder must
// agree on any input, stay inside their buffers, and the encoder must give
// back what it was given.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "image/formats/tiff/codec/ielzw.h"

using namespace ie;

// Four header bytes set the row length, row count and fill order. The rest serves twice: as LZW
// code for both decoders, then as plain bytes to encode and decode again, and a mismatch in either
// half aborts.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    // Twelve bits plus one keep a row between 1 and 4096 bytes, so never empty.
    const std::uint64_t rowLen = (data[0] | (data[1] & 0x0F) << 8) + 1;
    const std::uint64_t rows = data[2] % 32 + 1;
    const std::int32_t fillOrder = data[3] & 1 ? 2 : 1;
    data += 4;
    size -= 4;

    std::vector<std::uint8_t> block(rowLen * rows);
    const auto whole = IETIFFLZWDecodeBlock(data, size, block.data(), block.size(), fillOrder);

    TIETIFFLZWDecodeHandle state;
    for (std::uint64_t r = 0; r < rows; ++r) {
        const std::uint8_t* row = IETIFFLZWDecompress(data, size, rowLen, block.size(), state, fillOrder);
        if (!row) {
            // A null row needs a failed block decode too; the reverse is allowed, since rows may
            // still come out when the block as a whole fails.
            if (!whole.failed) std::abort();
            break;
        }
        if (!whole.failed && std::memcmp(row, block.data() + r * rowLen, rowLen) != 0) std::abort();
    }
    IETIFFLZWDecompress(nullptr, 0, 0, 0, state, fillOrder);

    std::vector<std::uint8_t> code;
    TIEVectorSink sink(code);
    TIETIFFLZWEncodeHandle enc;
    bool aborting = false;
    // The last piece may be short: 10 bytes with rowLen 4 go in as 4, 4 and 2.
    for (std::size_t off = 0; off < size; off += rowLen)
        IETIFFLZWCompress(data + off, std::min<std::size_t>(rowLen, size - off), sink, enc, aborting);
    IETIFFLZWCompress(nullptr, 0, sink, enc, aborting);
    std::vector<std::uint8_t> back(size);
    // Fill order 1 whatever the header chose, because the encoder is given none.
    const auto r = IETIFFLZWDecodeBlock(code.data(), code.size(), back.data(), back.size(), 1);
    if (r.failed || r.produced != size || (size && std::memcmp(back.data(), data, size) != 0)) std::abort();
    return 0;
}
