/*
 * Converts single rows between raw bytes and PackBits codes. The decoder keeps its place in the
 * block only through the caller's `consumed`, so rows have to be decoded in order. The encoder
 * gathers a whole row's codes in a per-thread buffer and hands them to the sink in one write.
 */
#include "image/formats/tiff/codec/iepackbits.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace ie {

namespace {

// Swaps nibbles, then bit pairs, then single bits: 0x01 becomes 0x10, 0x40 and finally 0x80.
std::uint8_t ReverseBits(std::uint8_t b) {
    b = static_cast<std::uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = static_cast<std::uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return static_cast<std::uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

}  // namespace

std::uint64_t IEPackBitsDecodeRow(const std::uint8_t* data, std::uint64_t dataLen,
                                  std::uint64_t& consumed, std::uint8_t* row, std::uint64_t rowLen,
                                  std::int32_t fillOrder) {
    const bool reverse = fillOrder == 2;
    auto byteAt = [&](std::uint64_t i) { return reverse ? ReverseBits(data[i]) : data[i]; };
    std::uint64_t out = 0;
    std::uint64_t in = consumed;
    while (out < rowLen && in < dataLen) {
        const auto h = static_cast<std::int8_t>(byteAt(in++));
        if (h >= 0) {
            // A literal cut off by the block's end shrinks to the bytes left, so neither the copy
            // nor `in` passes dataLen.
            const std::uint64_t n = std::min<std::uint64_t>(std::uint64_t(h) + 1, dataLen - in);
            const std::uint64_t keep = std::min(n, rowLen - out);
            if (reverse) {
                for (std::uint64_t i = 0; i < keep; ++i) row[out + i] = byteAt(in + i);
            } else {
                std::memcpy(row + out, data + in, keep);
            }
            out += keep;
            in += n;
        } else if (h != -128) {
            if (in >= dataLen) break;
            // Header 0xFD is -3 as a signed byte and gives 1 + 3 = 4 copies.
            const std::uint64_t n = std::uint64_t(1 - h);
            const std::uint64_t keep = std::min(n, rowLen - out);
            std::memset(row + out, byteAt(in++), keep);
            out += keep;
        }
    }
    consumed = in;
    return out;
}

namespace {

// How many bytes from p on (at most limit - p) equal row[p]. Rendered pages
// are mostly long runs of one value: compare eight bytes at a time.
std::uint64_t RunLength(const std::uint8_t* row, std::uint64_t p, std::uint64_t limit) {
    // All eight bytes are equal, so the comparison holds in either byte order. A word that differs
    // is left to the byte loop, which finds the exact end.
    const std::uint64_t pattern = 0x0101010101010101ull * row[p];
    std::uint64_t q = p + 1;
    for (std::uint64_t word; q + 8 <= limit; q += 8) {
        std::memcpy(&word, row + q, 8);
        if (word != pattern) break;
    }
    while (q < limit && row[q] == row[p]) ++q;
    return q - p;
}

}  // namespace

void IEPackBitsEncodeRow(const std::uint8_t* row, std::uint64_t count, TIECodecSink& sink,
                         bool& aborting) {
    // Worst case: a header for every 128 literal bytes. The buffer is kept
    // between rows of a thread, so a page costs no allocation per row.
    thread_local std::vector<std::uint8_t> buffer;
    const std::uint64_t worst = count + count / 128 + 1;
    if (buffer.size() < worst) buffer.resize(static_cast<std::size_t>(worst));
    std::uint8_t* const out = buffer.data();
    std::uint64_t n = 0;
    auto literal = [&](std::uint64_t from, std::uint64_t to) {
        if (to == from) return;
        out[n++] = static_cast<std::uint8_t>(to - from - 1);
        std::memcpy(out + n, row + from, static_cast<std::size_t>(to - from));
        n += to - from;
    };
    std::uint64_t p = 0;
    std::uint64_t s = 0;
    while (p < count) {
        // The cap of 128 keeps the run header at -127 or above, clear of the no-op -128; 300 equal
        // bytes become runs of 128, 128 and 44.
        const std::uint64_t r = RunLength(row, p, std::min<std::uint64_t>(count, p + 128));
        if (r >= 4) {
            literal(s, p);
            out[n++] = static_cast<std::uint8_t>(1 - static_cast<std::int32_t>(r));
            out[n++] = row[p];
            p += r;
            s = p;
        } else if (p - s == 128) {
            literal(s, p);
            s = p;
        } else {
            ++p;
        }
    }
    literal(s, p);
    IESinkWrite(sink, out, n, aborting);
}

}  // namespace ie
