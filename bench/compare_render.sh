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
[[ -x $bench ]] || { echo "missing $bench (build with -DFOLIO_BENCH=ON)" >&2; exit 1; }
bench_need vips
bench_scratch
export VIPS_CONCURRENCY=1

"$bench" --write-inputs "$work"
vips copy "$work/base.ppm" "$work/base.v"
vips copy "$work/layer.ppm" "$work/rgb.v"
vips copy "$work/layer_alpha.pgm" "$work/alpha.v"
vips bandjoin "$work/rgb.v $work/alpha.v" "$work/layer.v"

best() {  # best wall time of 5 runs of "$@", in seconds
  local b=""
  for _ in 1 2 3 4 5; do
    local s e t
    s=$(date +%s.%N); "$@" >/dev/null; e=$(date +%s.%N)
    t=$(echo "$e - $s" | bc -l)
    if [[ -z $b ]] || (( $(echo "$t < $b" | bc -l) )); then b=$t; fi
  done
  printf '%.3f' "$b"
}

row() {  # label, ours, theirs
  printf '%-34s ours %7ss  vips %7ss  ratio %s\n' "$1" "$2" "$3" "$(echo "scale=2; $2 / $3" | bc -l)"
}

row "gradient-alpha layer at 0.5" "$("$bench" --time composite)" \
    "$(best vips composite2 "$work/base.v" "$work/layer.v" "$work/out.v" over)"
row "45-degree view drawn 1:1" "$("$bench" --time rotate45)" \
    "$(best vips similarity "$work/base.v" "$work/rot.v" --angle 45 --interpolate nearest)"
