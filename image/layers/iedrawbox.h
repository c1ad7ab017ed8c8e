// The box-drawing helper of the layers: a filled and bordered ellipse,
// rectangle or rounded rectangle on a shape-drawing canvas.
#pragma once

#include <cstdint>

#include "image/buffer/iecolor.h"
#include "image/buffer/iedrawcanvas.h"
#include "image/buffer/iesettingstypes.h"

namespace ie {

// Colours of clNone (0x1FFFFFFF) draw nothing; Gradient is 0 or a
// TIELayerGradient value + 1; opacities run from 0 to 1. The border lies
// inside the box. The canvas's smoothing mode is restored on every path.
void IEDrawBox(TIECanvas* Canvas, std::int32_t X, std::int32_t Y, std::int32_t Width, std::int32_t Height,
               TColor BorderColor, std::int32_t BorderWidth, double BorderOpacity, TColor FillColor,
               TColor FillColor2, std::int32_t Gradient, double FillOpacity, TIEShape Shape, std::int32_t RoundSize,
               bool AntiAlias);

}  // namespace ie
