#!/usr/bin/env bash
# Drawing against vips on A4 300-dpi pages, one thread each: a page-sized
# layer with a gradient alpha composited at opacity 0.5 (vips composite2
# over, the layer's alpha already halved) and the 45-degree view drawn 1:1
# (vips similarity with nearest interpolation). vips works on .v files; its
# times include starting the program and mapping them, ours only the drawing,
# so ratios below 1 are needed with some margin. Prints seconds (best of 5)
# and ours / vips.
set -euo pipefail
. "$(cd "$(dirname "$0")" && pwd)/timing.sh"
bench="$FOLIO_BUILD/bench/bench_render"
bench_built "$bench"
bench_need vips
bench_scratch
export VIPS_CONCURRENCY=1

"$bench" --write-inputs "$work"
vips copy "$work/base.ppm" "$work/base.v"
vips copy "$work/layer.ppm" "$work/rgb.v"
vips copy "$work/layer_alpha.pgm" "$work/alpha.v"
vips bandjoin "$work/rgb.v $work/alpha.v" "$work/layer.v"


bench_row_s "gradient-alpha layer at 0.5" "$("$bench" --time composite)" vips \
    "$(best 5 vips composite2 "$work/base.v" "$work/layer.v" "$work/out.v" over)"
bench_row_s "45-degree view drawn 1:1" "$("$bench" --time rotate45)" vips \
    "$(best 5 vips similarity "$work/base.v" "$work/rot.v" --angle 45 --interpolate nearest)"
