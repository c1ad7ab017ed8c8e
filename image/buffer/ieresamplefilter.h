// The resampling filters the processor offers.
#pragma once

#include <cstdint>

namespace ie {

// Gives each resampling filter a one-byte number in declaration order, from rfNone = 0 to
// rfWICFant = 17, so an entry added midway renumbers those after it.
enum class TResampleFilter : std::uint8_t {
    rfNone,
    rfTriangle,
    rfHermite,
    rfBell,
    rfBSpline,
    rfLanczos3,
    rfMitchell,
    rfNearest,
    rfLinear,
    rfFastLinear,
    rfBilinear,
    rfBicubic,
    rfProjectBW,
    rfProjectWB,
    rfWICNearestNeighbor,
    rfWICLinear,
    rfWICCubic,
    rfWICFant,
};
using enum TResampleFilter;

}  // namespace ie
