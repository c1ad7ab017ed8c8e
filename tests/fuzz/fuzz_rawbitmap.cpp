// RAW image records from anywhere: loading either gives an image whose rows
// all came from the record, or false with the bitmap exactly as it was.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iestream.h"

using namespace ie;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> record(data, data + size);  // a read past the end is found
    TIEBitmap b(3, 2, ie8g);
    b.Fill(42);
    b.SetModified(false);
    const bool ok = b.LoadRAWFromBufferOrStream(record.data(), static_cast<IESize>(record.size()), nullptr);
    if (!ok) {
        if (b.Width() != 3 || b.Height() != 2 || b.PixelFormat() != ie8g || b.GetPixels_ie8(2, 1) != 42 ||
            b.Modified())
            std::abort();
        return 0;
    }
    // What loaded saves back into a record of the size it says.
    std::vector<std::uint8_t> again(static_cast<std::size_t>(b.CalcRAWSize()));
    b.SaveRAWToBufferOrStream(again.data(), nullptr, false);
    for (std::int32_t y = 0; y < b.Height(); ++y) (void)b.GetPixels(b.Width() - 1, y);
    // The same record through a stream.
    TIEMemoryStream s;
    s.Write(record.data(), static_cast<IESize>(record.size()));
    s.SetPosition(0);
    TIEBitmap c;
    if (!c.LoadRAWFromBufferOrStream(nullptr, 0, &s)) std::abort();
    return 0;
}
