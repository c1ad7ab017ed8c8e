#include "image/buffer/iepixelformat.h"

namespace ie {

const char* IEPixelFormatName(TIEPixelFormat f) noexcept {
    static constexpr const char* names[IEPixelFormatCount] = {
        "ienull", "ie1g", "ie8p", "ie8g", "ie16g", "ie24RGB", "ie32f", "ieCMYK", "ie48RGB", "ieCIELab", "ie32RGB"};
    const unsigned i = static_cast<unsigned>(f);
    return i < IEPixelFormatCount ? names[i] : "ienull";
}

}  // namespace ie
