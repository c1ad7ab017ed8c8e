/*
 * Draws a shape with cairo into an 8-bit alpha surface the size of the clipped mask, then copies
 * the alpha out as coverage. Both public functions go through Render, which bounds the shape,
 * allocates the mask and has AddPath build the path. If cairo cannot supply a surface, the mask
 * comes back empty.
 */
#include "platform/text/ieshape.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace ie::text {

namespace {

struct TSurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct TCairoDeleter {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};

// Shape coordinates far outside any bitmap are brought in so that the
// rasteriser's fixed point never overflows; the clip hides the difference.
double Tame(double v) { return std::isfinite(v) ? std::clamp(v, -1e7, 1e7) : 0.0; }

// Sorts the corners, so a box given right to left draws the same, and subtracts (dx, dy) to turn
// target pixels into mask pixels.
void AddPath(cairo_t* cr, const TShape& s, double dx, double dy) {
  const double x1 = Tame(std::min(s.x1, s.x2)) - dx, x2 = Tame(std::max(s.x1, s.x2)) - dx;
  const double y1 = Tame(std::min(s.y1, s.y2)) - dy, y2 = Tame(std::max(s.y1, s.y2)) - dy;
  const double w = x2 - x1, h = y2 - y1;
  switch (s.kind) {
    case TShapeKind::Rectangle: cairo_rectangle(cr, x1, y1, w, h); break;
    case TShapeKind::Ellipse:
      // A zero scale would put the cairo context into an error state.
      if (w <= 0 || h <= 0) return;
      cairo_save(cr);
      cairo_translate(cr, x1 + w / 2, y1 + h / 2);
      cairo_scale(cr, w / 2, h / 2);
      cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
      cairo_restore(cr);
      break;
    case TShapeKind::RoundRect: {
      // Radii stop at half the box: cornerW 30 on a box 20 wide gives rx 10, not 15.
      const double rx = std::clamp(Tame(s.cornerW) / 2, 0.0, w / 2), ry = std::clamp(Tame(s.cornerH) / 2, 0.0, h / 2);
      if (rx <= 0 || ry <= 0) {
        cairo_rectangle(cr, x1, y1, w, h);
        break;
      }
      const auto corner = [&](double cx, double cy, double a0) {
        cairo_save(cr);
        cairo_translate(cr, cx, cy);
        cairo_scale(cr, rx, ry);
        cairo_arc(cr, 0, 0, 1, a0, a0 + M_PI / 2);
        cairo_restore(cr);
      };
      cairo_new_sub_path(cr);
      // Clockwise from the top right; cairo_arc joins each arc to the previous one with a straight
      // line, which forms the sides.
      corner(x2 - rx, y1 + ry, -M_PI / 2);
      corner(x2 - rx, y2 - ry, 0);
      corner(x1 + rx, y2 - ry, M_PI / 2);
      corner(x1 + rx, y1 + ry, M_PI);
      cairo_close_path(cr);
      break;
    }
  }
}

TCoverageMask Render(const TShape& s, double width, bool stroke, bool antialias, const TClipRect& clip) {
  // Half the line lies outside the outline, and one more pixel leaves room for the edge: width 3
  // pads 2.5, so x1 = 10 starts the box at column 7.
  const double pad = stroke ? width / 2 + 1 : 1;
  const TClipRect box{static_cast<std::int64_t>(std::floor(Tame(std::min(s.x1, s.x2)) - pad)),
                      static_cast<std::int64_t>(std::floor(Tame(std::min(s.y1, s.y2)) - pad)),
                      static_cast<std::int64_t>(std::ceil(Tame(std::max(s.x1, s.x2)) + pad)),
                      static_cast<std::int64_t>(std::ceil(Tame(std::max(s.y1, s.y2)) + pad))};
  TCoverageMask mask = NewCoverageMask(box, clip);
  if (mask.Empty()) return mask;
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, mask.width);
  if (stride <= 0) return TCoverageMask{};
  std::unique_ptr<cairo_surface_t, TSurfaceDeleter> surface(
      cairo_image_surface_create(CAIRO_FORMAT_A8, mask.width, mask.height));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return TCoverageMask{};
  {
    std::unique_ptr<cairo_t, TCairoDeleter> cr(cairo_create(surface.get()));
    cairo_set_antialias(cr.get(), antialias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
    AddPath(cr.get(), s, double(mask.left), double(mask.top));
    cairo_set_source_rgba(cr.get(), 0, 0, 0, 1);
    if (stroke) {
      cairo_set_line_width(cr.get(), width);
      cairo_set_line_join(cr.get(), CAIRO_LINE_JOIN_MITER);
      cairo_stroke(cr.get());
    } else {
      cairo_fill(cr.get());
    }
  }
  cairo_surface_flush(surface.get());
  const unsigned char* data = cairo_image_surface_get_data(surface.get());
  const int rowStride = cairo_image_surface_get_stride(surface.get());
  // Cairo may pad its rows, while mask rows are packed, so each row is copied by itself.
  for (std::int32_t y = 0; y < mask.height; ++y)
    std::copy_n(data + std::size_t(y) * std::size_t(rowStride), mask.width, mask.Row(y));
  return mask;
}

}  // namespace

TCoverageMask FillShapeCoverage(const TShape& shape, bool antialias, const TClipRect& clip) {
  return Render(shape, 0, false, antialias, clip);
}

TCoverageMask StrokeShapeCoverage(const TShape& shape, double width, bool antialias, const TClipRect& clip) {
  // The negated test also turns away a NaN width, which width <= 0 would let through.
  if (!(width > 0)) return {};
  return Render(shape, std::min(width, 1e6), true, antialias, clip);
}

}  // namespace ie::text
