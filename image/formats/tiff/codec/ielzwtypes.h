// The shapes of the TIFF LZW coders: their per-block states and the
// procedure types, on their own so that the settings, which hold the
// default coders, need nothing else of the codec.
#pragma once

#include <cstdint>
#include <memory>

namespace ie {

class TIECodecSink;

class TIETIFFLZWDecodeState;
class TIETIFFLZWEncodeState;
struct TIETIFFLZWDecodeStateFree {
    void operator()(TIETIFFLZWDecodeState* s) const noexcept;
};
struct TIETIFFLZWEncodeStateFree {
    void operator()(TIETIFFLZWEncodeState* s) const noexcept;
};
using TIETIFFLZWDecodeHandle = std::unique_ptr<TIETIFFLZWDecodeState, TIETIFFLZWDecodeStateFree>;
using TIETIFFLZWEncodeHandle = std::unique_ptr<TIETIFFLZWEncodeState, TIETIFFLZWEncodeStateFree>;

// Hands out the next row of a block.
//   data, dataLen: the whole compressed block; it must outlive the state.
//   rowLen: bytes per row; blockLen: the decoded size the caller expects for
//   the whole block (rows x rowLen), never exceeded.
// With no state yet the state is created for this block and the first row
// returned; with a state the next row is returned (data and sizes are then
// taken from the state); with data == nullptr the state is freed and nullptr
// returned. The result points at rowLen bytes inside the state, valid until
// the next call. When the block ends early (end of information, end of the
// data, a code the table does not hold yet) the rest of the row holds zeros.
// nullptr means the block is corrupt (a code after Clear that is not in the
// table, or a table that would pass 4,096 entries) or the row lies beyond
// blockLen.
using TTIFFLZWDecompFunc = const std::uint8_t* (*)(const std::uint8_t* data, std::uint64_t dataLen,
                                                   std::uint64_t rowLen, std::uint64_t blockLen,
                                                   TIETIFFLZWDecodeHandle& state,
                                                   std::int32_t fillOrder);

// Encodes count bytes of a strip. With no state yet the state is created and
// Clear written first; with a state the bytes continue the same code stream
// (a string may span calls); with data == nullptr the pending code and end of
// information are written, all bits flushed and the state freed. A short
// write to the sink raises aborting.
using TTIFFLZWCompFunc = void (*)(const std::uint8_t* data, std::uint64_t count, TIECodecSink& sink,
                                  TIETIFFLZWEncodeHandle& state, bool& aborting);

}  // namespace ie
