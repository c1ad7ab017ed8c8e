// A PAM/PNM reader and writer for tests, independent of the engine, so that
// engine output is judged by code that does not share its bugs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace folio::test {

struct PamImage {
    int width = 0;
    int height = 0;
    int depth = 0;          // samples per pixel
    unsigned maxval = 255;  // 1, 255 or 65535 (any 1..65535 is read)
    std::string tupltype;   // GRAYSCALE, RGB, RGB_ALPHA, BLACKANDWHITE, CMYK, ...
    // Samples row by row, pixel by pixel, channel by channel.
    std::vector<std::uint16_t> samples;

    std::uint16_t at(int x, int y, int c) const { return samples[(static_cast<std::size_t>(y) * width + x) * depth + c]; }
    std::uint16_t& at(int x, int y, int c) { return samples[(static_cast<std::size_t>(y) * width + x) * depth + c]; }
};

// Reads P7 (PAM) and P1..P6 (PNM, ASCII and binary). Throws std::runtime_error.
PamImage ReadPam(const std::string& path);
PamImage ParsePam(const std::vector<std::uint8_t>& bytes);
// Writes P7.
void WritePam(const std::string& path, const PamImage& img);
std::vector<std::uint8_t> EncodePam(const PamImage& img);

}  // namespace folio::test
