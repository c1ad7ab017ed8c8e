// PackBits rows and the predictors: decoding stays inside the row and the
// block, coding round-trips, and the two directions of the horizontal and of
// the floating-point predictor undo each other on any row.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "image/formats/tiff/codec/iepackbits.h"
#include "image/formats/tiff/codec/iepredictor.h"

using namespace ie;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::uint64_t rowLen = (data[0] | (data[1] & 0x07) << 8) + 1;
    const std::int32_t fillOrder = data[2] & 1 ? 2 : 1;
    const std::int32_t samples = (data[2] >> 1) % 6 + 1;
    // Sample sizes beyond 16 bits from bits of the length's byte it leaves.
    constexpr std::int32_t kWide[] = {0, 32, 64, 24};
    const std::int32_t wide = kWide[(data[1] >> 3) & 3];
    const std::int32_t bits = wide != 0 ? wide : (data[2] & 0x80 ? 16 : 8);
    const bool big = data[2] & 0x40;
    data += 3;
    size -= 3;

    std::vector<std::uint8_t> row(rowLen);
    std::uint64_t consumed = 0;
    for (int r = 0; r < 64 && consumed < size; ++r) {
        const std::uint64_t before = consumed;
        if (IEPackBitsDecodeRow(data, size, consumed, row.data(), rowLen, fillOrder) > rowLen) std::abort();
        if (consumed <= before || consumed > size) std::abort();
    }

    std::vector<std::uint8_t> coded;
    TIEVectorSink sink(coded);
    bool aborting = false;
    IEPackBitsEncodeRow(data, size, sink, aborting);
    std::vector<std::uint8_t> back(size);
    consumed = 0;
    if (IEPackBitsDecodeRow(coded.data(), coded.size(), consumed, back.data(), size, 1) != size) std::abort();
    if (consumed != coded.size() || (size && std::memcmp(back.data(), data, size) != 0)) std::abort();

    const std::uint64_t pixels = size / (samples * bits / 8) + 3;  // asks past the row
    std::vector<std::uint8_t> work(data, data + size);
    IETIFFApplyPredictor(work.data(), work.size(), pixels, samples, bits, big);
    IETIFFUndoPredictor(work.data(), work.size(), pixels, samples, bits, big);
    if (size && std::memcmp(work.data(), data, size) != 0) std::abort();
    std::vector<std::uint8_t> scratch;
    IETIFFApplyFloatPredictor(work.data(), work.size(), pixels, samples, bits, big, scratch);
    IETIFFUndoFloatPredictor(work.data(), work.size(), pixels, samples, bits, big, scratch);
    if (size && std::memcmp(work.data(), data, size) != 0) std::abort();
    // Undone on bytes no writer made, it still stays inside the row.
    IETIFFUndoFloatPredictor(work.data(), work.size(), pixels, samples, bits, big, scratch);
    return 0;
}
