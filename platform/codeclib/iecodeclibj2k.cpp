// The plugin's JPEG 2000 decoder, encoder and image.
#include "platform/codeclib/iecodeclibparts.h"

namespace ie::plugin {

TIECLStatus NewJ2000Decoder(TIEJ2000Decoder** out) noexcept {
    if (out) *out = nullptr;
    return IECL_NOTIMPL;
}

TIECLStatus NewJ2000Encoder(TIEJ2000Encoder** out) noexcept {
    if (out) *out = nullptr;
    return IECL_NOTIMPL;
}

TIECLStatus NewJ2000Image(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                          std::int32_t, std::int32_t, std::int32_t, TIEJ2000Image** out) noexcept {
    if (out) *out = nullptr;
    return IECL_NOTIMPL;
}

}  // namespace ie::plugin
