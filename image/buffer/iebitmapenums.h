// Choices the image buffer's own geometry operations take: where the old
// pixels sit when the canvas changes size, the mirror direction and the
// rotation quality. The processing code that does the work uses the same
// types.
#pragma once

#include <cstdint>

namespace ie {

enum class TIEHAlign : std::uint8_t { iehLeft, iehCenter, iehRight };
using enum TIEHAlign;
enum class TIEVAlign : std::uint8_t { ievTop, ievCenter, ievBottom };
using enum TIEVAlign;

enum class TFlipDir : std::uint8_t { fdHorizontal, fdVertical, fdNone };
using enum TFlipDir;

enum class TIEAntialiasMode : std::uint8_t { ierNone, ierFast, ierBilinear, ierBicubic };
using enum TIEAntialiasMode;

}  // namespace ie
