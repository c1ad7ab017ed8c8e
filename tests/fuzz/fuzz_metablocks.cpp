// Metadata blocks of a page from arbitrary bytes: the first byte picks the
// reader (ICC profile with its texts, annotation marks with packed bitmaps,
// annotation-object blob). Whatever the bytes, nothing is read outside them
// and what is kept can be saved again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/buffer/ieicc.h"
#include "image/io/ieannot.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t pick = data[0] % 3;
    // A copy of exactly the input, so a read past its end is found.
    const std::vector<std::uint8_t> bytes(data + 1, data + size);
    if (pick == 0) {
        ie::TIEICC icc;
        icc.LoadFromBuffer(bytes.data(), bytes.size());
        (void)icc.Description().size();
        ie::TIEICC srgb;
        srgb.Assign_sRGBProfile();
        if (icc.IsValid() && icc.CheckTransform(ie::iecmsBGR)) {
            const std::uint8_t px[6] = {1, 2, 3, 250, 128, 7};
            std::uint8_t out[6];
            icc.Transform(srgb, ie::iecmsBGR, ie::iecmsBGR, 0, 0, px, out, 2);
        }
    } else if (pick == 1) {
        ie::TIEImagingAnnot a;
        a.LoadFromStandardBuffer(bytes.data(), bytes.size());
        const auto again = a.SaveToStandardBuffer();
        ie::TIEImagingAnnot b;
        b.LoadFromStandardBuffer(again.data(), again.size());
    } else {
        ie::TIERedodUrIzovo r;
        r.LoadFromBuffer(bytes.data(), bytes.size());
        (void)r.SaveToBuffer();
    }
    return 0;
}
