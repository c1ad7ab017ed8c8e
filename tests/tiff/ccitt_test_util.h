// Bilevel pages for the fax coder tests: rows of ceil(w/8) bytes, most
// significant bit first, a set bit black.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace folio::test {

struct Bilevel {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> bits;  // height rows of RowBytes()

    std::size_t RowBytes() const { return (width + 7) / 8; }
    std::uint8_t* Row(std::uint32_t y) { return bits.data() + y * RowBytes(); }
    const std::uint8_t* Row(std::uint32_t y) const { return bits.data() + y * RowBytes(); }
    void Set(std::uint32_t x, std::uint32_t y) { Row(y)[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8)); }
    // Pad bits past the width cleared, so that pages compare by value.
    void ClearPadBits() {
        if (width % 8 == 0) return;
        const auto keep = static_cast<std::uint8_t>(0xFF00 >> (width % 8));
        for (std::uint32_t y = 0; y < height; ++y) Row(y)[RowBytes() - 1] &= keep;
    }
};

// Something like a scanned page of text: lines of glyph-sized blobs with
// strokes, a rule or two, a little noise, and on wide pages a solid bar longer
// than the longest make-up code.
inline Bilevel MakeTextPage(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    Bilevel b{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>((width + 7) / 8) * height, 0)};
    std::mt19937 rng(seed);
    auto rnd = [&](std::uint32_t n) { return n ? static_cast<std::uint32_t>(rng() % n) : 0u; };
    const std::uint32_t lineHeight = 18 + rnd(10);
    for (std::uint32_t top = 4 + rnd(6); top + 12 < height; top += lineHeight) {
        std::uint32_t x = 3 + rnd(20);
        while (x + 12 < width) {
            const std::uint32_t gw = 5 + rnd(8), gh = 8 + rnd(6);
            for (int s = 0; s < 3; ++s) {  // a few strokes per glyph
                const bool vertical = rnd(2);
                const std::uint32_t sx = x + rnd(gw), sy = top + rnd(gh);
                const std::uint32_t len = vertical ? gh / 2 + rnd(gh / 2 + 1) : gw / 2 + rnd(gw / 2 + 1);
                for (std::uint32_t k = 0; k < len; ++k)
                    for (std::uint32_t t = 0; t < 2; ++t) {
                        const std::uint32_t px = vertical ? sx + t : sx + k, py = vertical ? sy + k : sy + t;
                        if (px < width && py < height) b.Set(px, py);
                    }
            }
            x += gw + 2 + rnd(3);
            if (rnd(7) == 0) x += 8 + rnd(12);  // word gap
        }
    }
    if (height > 6 && width > 10) {
        const std::uint32_t ry = rnd(height - 4);
        for (std::uint32_t x = width / 10; x < width - width / 10; ++x) b.Set(x, ry);
    }
    for (std::uint32_t i = 0; i < width * height / 5000; ++i) b.Set(rnd(width), rnd(height));
    if (width > 2600 && height > 3)
        for (std::uint32_t y = height - 3; y < height - 1; ++y)
            for (std::uint32_t x = 1; x < width - 1; ++x) b.Set(x, y);
    return b;
}

// Bits written as text, '0' and '1' (anything else ignored), zero-padded.
inline std::vector<std::uint8_t> BitsFromText(const std::string& text) {
    std::vector<std::uint8_t> out;
    int n = 0;
    for (char c : text) {
        if (c != '0' && c != '1') continue;
        if (n % 8 == 0) out.push_back(0);
        if (c == '1') out.back() |= static_cast<std::uint8_t>(0x80 >> (n % 8));
        ++n;
    }
    return out;
}

}  // namespace folio::test
