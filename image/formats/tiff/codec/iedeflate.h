// Deflate (compressions 8 and 32946): strips are whole zlib-format streams.
// Whole blocks are inflated with libdeflate, and zlib decodes what libdeflate
// refuses, so that faults are reported as zlib finds them. Strips up to
// 128 MB are compressed whole with libdeflate; larger ones stream through
// zlib (window 15 bits, memory level 8, default strategy) as rows arrive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "image/formats/tiff/codec/iecodecsink.h"

namespace ie {

// Raises EIEZLibException("Error") for a negative zlib result, which it
// carries as its Code().
void IEZlibCheck(int result);

// Inflates one whole block into out, which ends up holding the bytes
// produced (at most maxSize: the decoded size the caller expects; data past
// it is ignored). The buffer starts at initialSize bytes (0: the input
// length rounded up to 256) and grows as needed. A corrupt stream ends the
// output where zlib finds the fault; a stream cut short, which zlib cannot
// finish, raises EIEZLibException("Error").
void IEInflateBuffer(const std::uint8_t* data, std::uint64_t length, std::vector<std::uint8_t>& out,
                     std::uint64_t maxSize, std::uint64_t initialSize = 0);

// The same bytes as IEInflateBuffer with maxSize = capacity, written into
// dest, which holds capacity bytes and need not be cleared first: a page
// inflated where its rows are stored, or into memory never zeroed. Returns
// the bytes produced; bytes of dest past them are undefined. With damaged
// given, it tells whether zlib found a fault in the data on its way: one
// that stopped the output short of capacity, or a check value that does
// not match the bytes produced (the output may then be whole in size).
std::uint64_t IEInflateInto(const std::uint8_t* data, std::uint64_t length, std::uint8_t* dest,
                            std::uint64_t capacity, bool* damaged = nullptr);

// Whether a zlib result met while inflating says the data are damaged: a
// fault in the stream, or a dictionary that no TIFF strip may ask for.
bool IEZlibDataFault(int result) noexcept;

// The zlib level for the writer's ZIP setting: 0 fastest, 1 the default (6),
// 2 best.
int IEDeflateLevel(std::int32_t zipCompression);

// Strips up to this size are compressed whole with libdeflate, which is much
// faster than zlib at the same level.
inline constexpr std::uint64_t kIEDeflateWholeLimit = std::uint64_t{128} << 20;

// One Deflate strip written as rows arrive: held until it passes 128 MB, so
// that ordinary pages are compressed whole, and streamed from then on, so
// that no copy of a huge page is held.
class TIEDeflateEncoder {
public:
    // wholeLimit: the most held for libdeflate (smaller only in tests).
    explicit TIEDeflateEncoder(std::int32_t zipCompression, std::uint64_t wholeLimit = kIEDeflateWholeLimit);
    ~TIEDeflateEncoder();
    TIEDeflateEncoder(const TIEDeflateEncoder&) = delete;
    TIEDeflateEncoder& operator=(const TIEDeflateEncoder&) = delete;

    // The strip's size when known: what is held then grows once instead of
    // being copied at every doubling.
    void Reserve(std::uint64_t bytes);
    void Write(const std::uint8_t* data, std::uint64_t count, TIECodecSink& sink, bool& aborting);
    // Ends the stream and writes what is still held.
    void Finish(TIECodecSink& sink, bool& aborting);

private:
    void Run(int flush, TIECodecSink& sink, bool& aborting);
    void Feed(const std::uint8_t* data, std::uint64_t count, TIECodecSink& sink, bool& aborting);

    struct Stream;
    std::unique_ptr<Stream> stream_;
};

// A whole buffer as one zlib stream at the writer's ZIP setting (the same
// bytes the encoder above gives).
std::vector<std::uint8_t> IEDeflateBuffer(const std::uint8_t* data, std::uint64_t count,
                                          std::int32_t zipCompression);

struct TIEFreeBytes {
    void operator()(std::uint8_t* p) const noexcept { std::free(p); }
};
// Bytes in a block from malloc, which goes with them.
struct TIEMallocBytes {
    std::unique_ptr<std::uint8_t, TIEFreeBytes> Bytes;
    std::size_t Size = 0;
};

// A whole buffer as one zlib stream at level (1 to 9, libdeflate's, or
// zlib's past 128 MB), left in the block it was coded into: the room for
// the coder's worst case, shrunk where it lies to the stream's size, so
// that the stream is never copied and no page is touched that the coder
// did not write.
TIEMallocBytes IEDeflateAtLevel(const std::uint8_t* data, std::uint64_t count, int level);

}  // namespace ie
