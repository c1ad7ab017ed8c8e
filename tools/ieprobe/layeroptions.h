// The options of "ieprobe layers" that set up the layer added just before
// them: --transparency T, --opacity O, --rotate A, --center CX CY (fractions
// of the layer's size), --flip h|v, --shadow R OX OY, --feather N and
// --operation ielNAME.
#pragma once

#include <cstddef>

#include "tools/ieprobe/ieprobe.h"

namespace ie {
class TIELayer;
}

namespace folio::probe {

// Applies the option at args[i] to layer and returns how many arguments it
// took (0 when args[i] is not a layer option). Throws UsageError for a
// missing or malformed value.
std::size_t ApplyLayerOption(const Args& args, std::size_t i, ie::TIELayer& layer);

}  // namespace folio::probe
