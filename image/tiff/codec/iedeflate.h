// Deflate (compressions 8 and 32946): strips are whole zlib-format streams
// (window 15 bits, memory level 8, default strategy). Whole blocks are
// inflated with libdeflate; zlib writes strips as rows arrive and decodes
// what libdeflate refuses, so that faults are reported as zlib finds them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "image/tiff/codec/iecodecsink.h"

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

// The zlib level for the writer's ZIP setting: 0 fastest, 1 zlib's default,
// 2 best.
int IEDeflateLevel(std::int32_t zipCompression);

// One Deflate strip written as rows arrive, so no copy of the page is held.
class TIEDeflateEncoder {
public:
    explicit TIEDeflateEncoder(std::int32_t zipCompression);
    ~TIEDeflateEncoder();
    TIEDeflateEncoder(const TIEDeflateEncoder&) = delete;
    TIEDeflateEncoder& operator=(const TIEDeflateEncoder&) = delete;

    void Write(const std::uint8_t* data, std::uint64_t count, TIECodecSink& sink, bool& aborting);
    // Ends the stream and writes what zlib still holds.
    void Finish(TIECodecSink& sink, bool& aborting);

private:
    void Run(int flush, TIECodecSink& sink, bool& aborting);

    struct Stream;
    std::unique_ptr<Stream> stream_;
};

// A whole buffer as one zlib stream at the writer's ZIP setting (the same
// bytes the encoder above gives).
std::vector<std::uint8_t> IEDeflateBuffer(const std::uint8_t* data, std::uint64_t count,
                                          std::int32_t zipCompression);

}  // namespace ie
