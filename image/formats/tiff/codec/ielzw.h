// TIFF LZW (compression 5): codes of 9 to 12 bits, most significant bit
// first, Clear 256, end of information 257, the code width raised one code
// early. The decoder also reads the early form some old writers produced
// (codes least significant bit first, the width raised without the early
// step), told apart by how a block starts. The page reader pulls one row at
// a time out of a block and the page writer pushes one row at a time into a
// strip, so both directions keep a state per block that lives across calls.
#pragma once

#include <cstdint>
#include <memory>

#include "image/formats/tiff/codec/iecodecsink.h"
#include "image/formats/tiff/codec/ielzwtypes.h"

namespace ie {

const std::uint8_t* IETIFFLZWDecompress(const std::uint8_t* data, std::uint64_t dataLen,
                                        std::uint64_t rowLen, std::uint64_t blockLen,
                                        TIETIFFLZWDecodeHandle& state, std::int32_t fillOrder);
// Whether the codes ended before the row IETIFFLZWDecompress gave last was
// whole (end of information, the end of the data, or a code the table does
// not hold yet): the block's data hold fewer rows than it claims.
bool IETIFFLZWRowShort(const TIETIFFLZWDecodeHandle& state) noexcept;
// Whether the codes stopped at a code the table does not hold yet, which
// no writer makes: the data are damaged.
bool IETIFFLZWDamaged(const TIETIFFLZWDecodeHandle& state) noexcept;

void IETIFFLZWCompress(const std::uint8_t* data, std::uint64_t count, TIECodecSink& sink,
                       TIETIFFLZWEncodeHandle& state, bool& aborting);

// Whole-block decoding straight into the caller's buffer, for callers that
// want all rows of a block at once.
struct TIELZWBlockResult {
    std::uint64_t produced = 0;  // bytes decoded at the start of out; the rest is zeroed
    bool failed = false;         // corrupt code stream (see above)
};
TIELZWBlockResult IETIFFLZWDecodeBlock(const std::uint8_t* data, std::uint64_t dataLen,
                                       std::uint8_t* out, std::uint64_t outLen,
                                       std::int32_t fillOrder);

}  // namespace ie
