// Unaligned loads and stores of pixel records inside rows.
#pragma once

#include <cstdint>
#include <cstring>

#include "image/buffer/iepixelformat.h"

namespace ie::pixelconv {

template <typename T>
T Load(const std::uint8_t* p) noexcept {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <typename T>
void Store(std::uint8_t* p, T v) noexcept {
    std::memcpy(p, &v, sizeof v);
}

}  // namespace ie::pixelconv
