/*
 * Packs and unpacks one image row as PackBits. A signed header byte h is followed by h + 1 literal
 * bytes when it is 0 to 127, or by one byte to repeat 1 - h times when it is -1 to -127; -128 is
 * skipped. The decoder starts at the caller's `consumed` offset and moves it past what it read, so
 * successive rows can share one buffer. The encoder collects a row in memory and hands it to the
 * sink in one write.
 */
#include "image/tiff/codec/iepackbits.h"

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
            const std::uint64_t n = std::min<std::uint64_t>(std::uint64_t(h) + 1, dataLen - in);
            const std::uint64_t keep = std::min(n, rowLen - out);
            if (reverse) {
                for (std::uint64_t i = 0; i < keep; ++i) row[out + i] = byteAt(in + i);
            } else {
                std::memcpy(row + out, data + in, keep);
            }
            // Output grows by the bytes kept, input by the whole packet, so a literal crossing the
            // row's end does not leave its tail to be read as headers.
            out += keep;
            in += n;
        } else if (h != -128) {
            if (in >= dataLen) break;
            // Header 0xFE is -2, hence three copies.
            const std::uint64_t n = std::uint64_t(1 - h);
            const std::uint64_t keep = std::min(n, rowLen - out);
            std::memset(row + out, byteAt(in++), keep);
            out += keep;
        }
    }
    consumed = in;
    return out;
}

void IEPackBitsEncodeRow(const std::uint8_t* row, std::uint64_t count, TIECodecSink& sink,
                         bool& aborting) {
    // worst case: a header for every 128 literal bytes
    std::vector<std::uint8_t> out;
    out.reserve(count + count / 128 + 1);
    auto literal = [&](std::uint64_t from, std::uint64_t to) {
        if (to == from) return;
        out.push_back(static_cast<std::uint8_t>(to - from - 1));
        out.insert(out.end(), row + from, row + to);
    };
    std::uint64_t p = 0;
    std::uint64_t s = 0;
    while (p < count) {
        const std::uint64_t limit = std::min<std::uint64_t>(count, p + 128);
        std::uint64_t q = p + 1;
        while (q < limit && row[q] == row[p]) ++q;
        const std::uint64_t r = q - p;
        // Runs of two or three stay in the pending literal, bytes s to p, since splitting it costs
        // an extra header.
        if (r >= 4) {
            literal(s, p);
            out.push_back(static_cast<std::uint8_t>(1 - static_cast<std::int32_t>(r)));
            out.push_back(row[p]);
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
    IESinkWrite(sink, out.data(), out.size(), aborting);
}

}  // namespace ie
