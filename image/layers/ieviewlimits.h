// The largest bitmaps the view creates for layers and merged pages. A page
// merged from layers placed anywhere, or a layer sized by a caller, must
// never ask for more than the engine can hold: such a request is refused
// before anything is allocated.
#pragma once

#include <cstdint>
#include <climits>

#include "image/buffer/iepixelformat.h"

namespace ie {

// The byte budget of one such bitmap: the MaxDecodedBytes setting when it
// is set, else 4 GiB.
std::int64_t IELayerMaxBytes() noexcept;
// Whether a Width x Height bitmap of Format with an 8-bit alpha plane as
// well keeps within the budget (both sides at least 1).
bool IELayerBitmapWithAlphaFits(std::int64_t Width, std::int64_t Height, TIEPixelFormat Format) noexcept;
// Raises EIEException unless a Width x Height bitmap of Format fits: both
// sides at least 1, a row below 2^31 bits, the whole within the budget.
void IECheckLayerBitmapSize(std::int64_t Width, std::int64_t Height, TIEPixelFormat Format);

constexpr std::int32_t ieClamp32(std::int64_t v) noexcept {
    return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(v);
}

}  // namespace ie
