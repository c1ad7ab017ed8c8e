// Shapes (rectangles, ellipses, rounded rectangles) rasterised into
// coverage masks, filled or outlined, for the same compositing as text.
// Coordinates are pixel edges: pixel column c spans [c, c + 1).
#pragma once

#include "platform/text/iecoverage.h"

namespace ie::text {

enum class TShapeKind : std::uint8_t { Rectangle, Ellipse, RoundRect };

struct TShape {
  TShapeKind kind = TShapeKind::Rectangle;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // the bounding box
  double cornerW = 0, cornerH = 0;        // RoundRect: the corner ellipse's size
};

// The inside of the shape. Without anti-aliasing a pixel is in when its
// centre is.
TCoverageMask FillShapeCoverage(const TShape& shape, bool antialias, const TClipRect& clip);
// A line of the given width centred on the shape's outline.
TCoverageMask StrokeShapeCoverage(const TShape& shape, double width, bool antialias, const TClipRect& clip);

}  // namespace ie::text
