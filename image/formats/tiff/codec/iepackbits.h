// PackBits (compression 32773): a signed header byte, then either a literal
// of header + 1 bytes or one byte repeated 1 - header times; -128 is a no-op.
// Rows are coded on their own, never across a row's end.
#pragma once

#include <cstdint>

#include "image/formats/tiff/codec/iecodecsink.h"

namespace ie {

// Decodes the next row of a block into row[0..rowLen). `consumed` is the
// block's read position and runs on across the rows of the block. Stops when
// the row is full or the block's data is used up; output past the row's end
// is dropped (its input still consumed). Returns the bytes written: a short
// row leaves the rest of the buffer as it was. FillOrder 2 reverses the bits
// of every input byte first.
std::uint64_t IEPackBitsDecodeRow(const std::uint8_t* data, std::uint64_t dataLen,
                                  std::uint64_t& consumed, std::uint8_t* row, std::uint64_t rowLen,
                                  std::int32_t fillOrder);

// Codes one row: runs of 4 to 128 equal bytes, everything else in literals
// of at most 128 bytes (runs of 2 or 3 stay inside literals).
void IEPackBitsEncodeRow(const std::uint8_t* row, std::uint64_t count, TIECodecSink& sink,
                         bool& aborting);

}  // namespace ie
