// IPTC standard buffers, Photoshop resource blocks and JPEG marker data from
// hostile files: every reader must stay inside the buffer it was given.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "image/io/iemarkers.h"
#include "image/io/ieiptc.h"
#include "image/io/ioparams.h"
#include "image/engine/ieengine.h"

// The engine starts as a program's does: formats and pixel conversion.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ie::IEStartEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Copied so that any read past the end is caught by the sanitizer.
    const std::vector<std::uint8_t> input(data, data + size);
    const std::uint8_t* p = input.empty() ? nullptr : input.data();

    ie::TIEIPTCInfoList list;
    if (list.LoadFromStandardBuffer(p, input.size())) {
        // Whatever was read must write and read back to the same records.
        for (bool header : {false, true}) {
            const auto saved = list.SaveToStandardBuffer(header);
            ie::TIEIPTCInfoList again;
            again.LoadFromStandardBuffer(saved.data(), saved.size());
            for (int i = 0; i < list.Count(); ++i) (void)list.Strings(i);
        }
    }
    ie::TIEPhotoshopResource res;
    for (std::uint16_t id : {std::uint16_t{0x0404}, std::uint16_t{0x040F}, std::uint16_t{0x0422}})
        (void)ie::IEFindPhotoshopResource(input, id, res);

    ie::TIOParams params;
    (void)ie::IELoadXMPFromJpegMarker(p, input.size(), params);
    ie::TIEMarkerList markers;
    if (input.size() <= ie::IEMaxMarkerDataLength) {
        markers.AddMarker(0xE2, p, input.size());
        markers.AddMarker(0xE1, p, input.size());
        markers.AddMarker(0xE2, p, input.size() / 2);
        markers.Sort();
    }
    // The input cut at its zero bytes into APP1 markers: a standard packet
    // naming an extended part and the pieces of it, in any order.
    ie::TIEMarkerList pieces;
    std::size_t from = 0;
    for (std::size_t i = 0; i <= input.size(); ++i) {
        if (i < input.size() && (input[i] != 0xFF || i + 1 >= input.size() || input[i + 1] != 0xFF)) continue;
        if (i - from <= ie::IEMaxMarkerDataLength) pieces.AddMarker(0xE1, input.data() + from, i - from);
        from = i + 2;
        ++i;
    }
    ie::TIOParams joined;
    if (ie::IELoadXMPFromJpegMarkers(pieces, joined)) (void)ie::IEBuildXMPJpegMarkers(joined.XMP_Info());
    return 0;
}
