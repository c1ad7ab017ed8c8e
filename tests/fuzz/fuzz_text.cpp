// Text and boxes drawn from any bytes: the text and the font name are taken
// as they come (bad UTF-8 included), position, height and box geometry are
// any 32-bit values. Drawing must stay inside the bitmap (the sanitizers
// watch the writes) and never fail on the data.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iecanvas.h"
#include "image/buffer/iedrawcanvas.h"
#include "image/layers/iedrawbox.h"

namespace {

struct Reader {
    const std::uint8_t* p;
    std::size_t n;
    std::int32_t Int() {
        std::int32_t v = 0;
        const std::size_t k = n < 4 ? n : 4;
        std::memcpy(&v, p, k);
        p += k, n -= k;
        return v;
    }
    std::uint8_t Byte() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
    std::string Bytes(std::size_t k) {
        k = k < n ? k : n;
        std::string s(reinterpret_cast<const char*>(p), k);
        p += k, n -= k;
        return s;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader r{data, size};
    const std::uint8_t mode = r.Byte();
    static const ie::TIEPixelFormat kFormats[] = {ie::ie1g, ie::ie8g, ie::ie8p, ie::ie24RGB, ie::ie32RGB};
    ie::TIEBitmap bmp(37, 23, kFormats[(mode >> 1) % 5]);
    if (mode & 0x80) bmp.SetOrigin(ie::ieboTOPLEFT);
    if ((mode & 1) == 0) {
        const std::int32_t x = r.Int(), y = r.Int(), height = r.Int();
        const std::uint8_t style = r.Byte();
        const std::string name = r.Bytes(r.Byte() % 24);
        const std::string text = r.Bytes(256);
        ie::TCanvas* c = bmp.Canvas();
        c->Font().SetName(name);
        // Heights are kept to what a page can show, so that runs stay quick;
        // the font service's own range checks are exercised by the units.
        c->Font().SetHeight(height % 400);
        c->Font().SetStyle((style & 3) | (style >> 4 & 12));  // bold, italic, underline, strike-out
        c->Font().SetQuality(style & 4 ? ie::fqNonAntialiased : ie::fqDefault);
        c->Brush().SetStyle(style & 8 ? ie::bsSolid : ie::bsClear);
        c->Font().SetColor(ie::TColor(r.Int() & 0xFFFFFF));
        c->TextOut(x, y, text);
        (void)c->TextWidth(text);
    } else {
        const std::int32_t x = r.Int(), y = r.Int(), w = r.Int(), h = r.Int(), bw = r.Int() % 64;
        const std::uint8_t flags = r.Byte();
        const std::int32_t gradient = r.Byte() % 4, round = r.Int();
        const ie::TIEShape shape = static_cast<ie::TIEShape>(flags % 3);
        ie::IEDrawBox(bmp.IECanvas(), x, y, w, h, ie::TColor(r.Int() & 0x1FFFFFFF), bw, (flags >> 2 & 7) / 7.0,
                      ie::TColor(r.Int() & 0x1FFFFFFF), ie::TColor(r.Int() & 0xFFFFFF), gradient,
                      (flags >> 5) / 7.0, shape, round, flags & 0x80);
    }
    return 0;
}
