// Fax decoders on arbitrary strips. The first byte picks the scheme, fill
// order and fill-before-EOL flag, the next two the row width; each row is
// decoded into storage of exactly one row so that any write past it is found.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/formats/tiff/codec/ieccitt.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::uint8_t mode = data[0];
    const auto scheme = static_cast<ie::TIECCITTScheme>(mode & 3);
    const int fillOrder = mode & 4 ? 2 : 1;
    const bool fillBeforeEOL = (mode & 8) != 0;
    const std::uint32_t width = 1u + (static_cast<std::uint32_t>(data[1]) << 8 | data[2]) % 5000;
    data += 3;
    size -= 3;

    // Copy the strip so that a read past its end is found too.
    const std::vector<std::uint8_t> strip(data, data + size);
    ie::TIECCITTDecoder dec(scheme, strip.data(), strip.size(), width, fillOrder, fillBeforeEOL);
    for (int y = 0; y < 64 && !(y > 0 && dec.AtEnd()); ++y) {
        std::vector<std::uint8_t> row(ie::IECCITTRowBytes(width));
        dec.DecodeRow(row.data());
    }
    if (mode & 16) {
        // The one-call forms, which start anywhere.
        std::vector<std::uint8_t> row(ie::IECCITTRowBytes(width)), ref(row.size(), 0xFF);
        ie::IECCITTDecodeMH(row.data(), strip.data(), strip.size(), width, fillOrder);
        ie::IECCITTDecode2D(row.data(), strip.data(), strip.size(), width, ref.data(), size * 4, fillOrder,
                            fillBeforeEOL);
    }
    return 0;
}
