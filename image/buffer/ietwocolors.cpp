/*
 * Tests whether a bitmap has exactly two colours while building the 1-bit image in the same pass,
 * and tells whether the program runs over SSH. The scan records each new colour in a map and
 * writes a 0 bit for the first colour and a 1 bit for anything else. The result is kept only if
 * the map ends with two entries; then colours and bits are swapped together if the second colour
 * is the darker one.
 */
#include "image/buffer/ietwocolors.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iecolor.h"
#include "image/buffer/iecolorspace.h"
#include "image/buffer/iecopybits.h"
#include "image/buffer/ielists.h"
#include "image/buffer/ienumerics.h"
#include "image/buffer/iesettings.h"

namespace ie {

namespace {

// The key uses 24 bits and is never negative, so -1 can mark a colour not yet known.
std::int32_t keyOf(TRGB c) noexcept { return (std::int32_t{c.r} << 16) | (std::int32_t{c.g} << 8) | c.b; }

// Rounding can make two different colours equally gray; the caller then leaves them in the order
// found.
double grayOf(TRGB c) {
    const auto& s = IEGlobalSettings();
    return static_cast<double>(ieRound((c.r * double(s.RedToGrayCoef()) + c.g * double(s.GreenToGrayCoef()) +
                                        c.b * double(s.BlueToGrayCoef())) / 100.0));
}

}  // namespace

std::unique_ptr<TIEBitmap> IETwoColorsTo1Bit(TIEBitmap& Source, TRGB& Color0, TRGB& Color1) {
    TIEIntegerMap keys(262144);
    const std::int32_t w = Source.Width(), h = Source.Height();
    auto result = std::make_unique<TIEBitmap>(w, h, ie1g);
    const TIEPixelFormat f = Source.PixelFormat();
    const std::span<const TRGB> palette =
        Source.PaletteBuffer() != nullptr
            ? std::span<const TRGB>(Source.PaletteBuffer(), static_cast<std::size_t>(Source.PaletteLength()))
            : std::span<const TRGB>();
    // 24-bit rows are read as they lie: the two colours found first are
    // known without asking the map again, and eight pixels make a byte.
    const bool rgb = f == ie24RGB;
    std::int32_t known0 = -1, known1 = -1;
    for (std::int32_t y = 0; y < h && keys.KeysCount() <= 2; ++y) {
        const std::uint8_t* s = Source.GetRow(y);
        std::uint8_t* d = result->GetScanLine(y);
        if (rgb && s != nullptr && d != nullptr) {
            const auto* p = reinterpret_cast<const TRGB*>(s);
            // A pixel like the one before it changes nothing and takes its bit.
            TRGB last = p[0];
            std::uint32_t lastBit = 2;  // none yet
            std::array<TRGB, 8> run{};  // `last` eight times
            for (std::int32_t x0 = 0; x0 < w; x0 += 8) {
                const std::int32_t n = std::min(8, w - x0);
                // Eight pixels equal to the last one fill a whole byte without looking at them
                // singly. A partial group at the row's end takes the loop below.
                if (n == 8 && lastBit <= 1 && std::memcmp(p + x0, run.data(), sizeof run) == 0) {
                    d[x0 >> 3] = lastBit != 0 ? 0xFF : 0x00;
                    continue;
                }
                std::uint32_t bits = 0;
                for (std::int32_t k = 0; k < n; ++k) {
                    const TRGB c = p[x0 + k];
                    if (lastBit > 1 || !(c == last)) {
                        const std::int32_t key = keyOf(c);
                        if (key != known0 && key != known1 && keys.Insert(key)) {
                            (keys.KeysCount() == 1 ? Color0 : Color1) = c;
                            if (keys.KeysCount() == 1) known0 = key;
                            if (keys.KeysCount() == 2) known1 = key;
                        }
                        last = c;
                        run.fill(c);
                        // A third colour also gets 1 here; that does no harm, as the image is then
                        // discarded.
                        lastBit = IEEqualRGB(c, Color0) ? 0 : 1;
                    }
                    bits |= lastBit << (7 - k);
                }
                std::uint8_t& b = d[x0 >> 3];
                // Keeps the padding bits of the last byte: with 3 pixels left the mask is 0x1F, so
                // only the top three bits are replaced.
                const auto keep = static_cast<std::uint8_t>(n == 8 ? 0 : 0xFFu >> n);
                b = static_cast<std::uint8_t>((b & keep) | bits);
            }
            Source.FreeRow(y);
            continue;
        }
        for (std::int32_t x = 0; s != nullptr && d != nullptr && x < w; ++x) {
            const TRGB c = IERowPixelToRGB(s, f, x, palette);
            // Color0 must be stored before the bit is set, because the very first pixel is
            // compared with it.
            if (keys.Insert(keyOf(c))) (keys.KeysCount() == 1 ? Color0 : Color1) = c;
            IESetBit(d, x, !IEEqualRGB(c, Color0));
        }
        Source.FreeRow(y);
    }
    // A picture of a single colour is refused here too.
    if (keys.KeysCount() != 2) return nullptr;
    if (grayOf(Color1) < grayOf(Color0)) {
        // Flipping the bits and swapping the colours together leaves the picture unchanged.
        IEInvertBitmapBits(*result);
        std::swap(Color0, Color1);
    }
    return result;
}

bool IEIsRemoteSession() {
    for (const char* name : {"SSH_CONNECTION", "SSH_CLIENT", "SSH_TTY"}) {
        const char* v = std::getenv(name);
        // A variable that is set but empty counts as absent.
        if (v != nullptr && *v != '\0') return true;
    }
    return false;
}

}  // namespace ie
