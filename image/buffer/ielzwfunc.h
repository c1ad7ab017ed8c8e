// Entry points of the LZW coders that the settings hand to every parameter
// set. The coders keep their per-strip state behind an opaque pointer that
// they create on the first call and free on the closing call.
#pragma once

#include <cstdint>
#include <vector>

namespace ie {

// Decoder: with no state, creates it for this data and row length and
// returns the first row; with a state and data, the next row; with a state
// and no data, frees the state. Returns nothing (nullptr) when decoding fails.
// The data length bounds every read of the decoder.
using TTIFFLZWDecompFunc = const std::uint8_t* (*)(const std::uint8_t* data, std::int64_t dataLength,
                                                   std::int32_t rowLength, void*& state, std::int32_t fillOrder);

// Encoder: with no state, creates it and codes the data; with a state and
// data, continues the same code stream; with a state and no data, finishes
// the code stream and frees the state. Coded bytes are appended to out.
using TTIFFLZWCompFunc = void (*)(const std::uint8_t* data, std::int32_t length, std::vector<std::uint8_t>& out,
                                  void*& state);

// GIF is not coded by this engine; its coder references are only carried.
using TGIFLZWDecompFunc = void (*)();
using TGIFLZWCompFunc = void (*)();

}  // namespace ie
