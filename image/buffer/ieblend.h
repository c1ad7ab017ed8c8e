// Blend operations: how a source pixel combines with the destination pixel
// under it when one image is drawn onto another. The combiner works on one
// 24-bit pixel; mixing the result in by weight is the caller's business.
#pragma once

#include <cstdint>
#include <string_view>

#include "image/buffer/iepixelformat.h"

namespace ie {

enum class TIERenderOperation : std::uint8_t {
    ielNormal,
    ielAdd,
    ielSub,
    ielDiv,
    ielMul,
    ielOR,
    ielAND,
    ielXOR,
    ielMAX,
    ielMIN,
    ielAverage,
    ielScreen,
    ielNegation,
    ielExclusion,
    ielOverlay,
    ielHardLight,
    ielSoftLight,
    ielXFader,
    ielColorEdge,
    ielColorBurn,
    ielInverseColorDodge,
    ielInverseColorBurn,
    ielSoftDodge,
    ielSoftBurn,
    ielReflect,
    ielGlow,
    ielFreeze,
    ielEat,
    ielSubtractive,
    ielInterpolation,
    ielStamp,
    ielRed,
    ielGreen,
    ielBlue,
    ielHue,
    ielSaturation,
    ielColor,
    ielLuminosity,
    ielStereoBW,
    ielStereoColor,
    ielStereoColorDubois,
    ielStereoEven,
    ielStereoOdd,
    ielLuminosity2,
};
using enum TIERenderOperation;

inline constexpr int IERenderOperationCount = 44;

// The operation's C++ name ("ielNormal"), or "" past the last one.
std::string_view IERenderOperationName(TIERenderOperation op) noexcept;
// false when name is not an operation.
bool IERenderOperationFromName(std::string_view name, TIERenderOperation& op) noexcept;

// Replaces *Dst by the combination of *Src and *Dst under Op. Row is the
// destination row (read by the row-parity operations). Ordinals past the
// last operation leave *Dst as it is.
void IEBlendPixel(const TRGB* Src, TRGB* Dst, TIERenderOperation Op, std::int32_t Row);
// The same operation through the entry point the alpha merge uses.
void IEBlendPixelCall(const TRGB* Src, TRGB* Dst, TIERenderOperation Op, std::int32_t Row);

// The interpolation table: Round(64 - 64 cos(i pi / 255)).
const std::int32_t* IEInterpolationTable() noexcept;

}  // namespace ie
