#!/usr/bin/env bash
# The check of what a PDF page draws, as the page count grows: documents of
# P pages sharing one resource dictionary of N JPEG pictures (each page
# draws one of them) through the program as a user runs it, in single-page
# PNG and in text. A page decodes what it draws, not what its dictionary
# lists, so doubling the pages at most doubles the time: each row prints
# the CPU seconds (user + system) of P and of 2P pages and their ratio
# (goal at most 2.0), beside pdftoppm drawing the same pages as the peer.
#   FOLIO_BUILD=build/release bash bench/compare_pdfshared.sh
# FOLIO_BENCH_PICTURES (default 400) sets N.
set -euo pipefail
. "$(cd "$(dirname "$0")" && pwd)/timing.sh"
: "${FOLIO_BUILD:?set FOLIO_BUILD to the build folder}"
here=$(cd "$(dirname "$0")/.." && pwd)
prog="$(cd "$FOLIO_BUILD" && pwd)/app/folioscale3"
bench_built "$prog"
bench_need convert pdftoppm python3
bench_scratch
cd "$work"
. "$here/tests/support/qzsprofile.bash"
pictures=${FOLIO_BENCH_PICTURES:-400}
mkdir -p xdg/data xdg/config/folioscale3 home
# The generator's pictures are 64 x 48.
convert -seed 5 -size 64x48 plasma:fractal -quality 90 pic.jpg
for p in 30 60 120; do
  python3 "$here/tests/support/damagedstreams.py" shared-dct "p$p.pdf" "$p" "$pictures" pic.jpg
done

# cpu SOURCE PROFILE: the CPU seconds of one run (the best of three).
cpu() {
  local best="" t
  for _ in 1 2 3; do
    rm -rf out && mkdir out
    XDG_DATA_HOME="$work/xdg/data" XDG_CONFIG_HOME="$work/xdg/config" HOME="$work/home" \
      /usr/bin/time -f '%U %S' -o run.txt "$prog" "$work/$1" profile="$2" output="$work/out" autostart autoexit \
      >/dev/null 2>run.err || { echo "failed: $1: $(tail -1 run.err)" >&2; exit 1; }
    t=$(awk '{ print $1 + $2 }' run.txt)
    if [[ -z $best ]] || (( $(echo "$t < $best" | bc -l) )); then best=$t; fi
  done
  echo "$best"
}
peer() {
  local best="" t
  for _ in 1 2 3; do
    /usr/bin/time -f '%U %S' -o run.txt pdftoppm -r 72 -png "$1" peer >/dev/null 2>&1
    t=$(awk '{ print $1 + $2 }' run.txt)
    if [[ -z $best ]] || (( $(echo "$t < $best" | bc -l) )); then best=$t; fi
  done
  rm -f peer-*.png
  echo "$best"
}

printf '%-12s %6s %9s %9s %7s %11s %11s\n' mode pages cpu_s cpu_2x_s ratio pdftoppm_s pdftoppm_2x
for mode in "single PNG|Extract to Multiple Single Page PNG" "text|Extract One File to One Text File (Each Row to It's Own File)"; do
  label=${mode%%|*}
  profile p.qzs "imageformat.Text=${mode#*|}"
  for p in 30 60; do
    a=$(cpu "p$p.pdf" p.qzs)
    b=$(cpu "p$((p * 2)).pdf" p.qzs)
    pa=$(peer "p$p.pdf")
    pb=$(peer "p$((p * 2)).pdf")
    awk -v l="$label" -v p="$p" -v a="$a" -v b="$b" -v pa="$pa" -v pb="$pb" 'BEGIN {
      printf "%-12s %6d %9.2f %9.2f %7.2f %11.2f %11.2f\n", l, p, a, b, (a > 0 ? b / a : 0), pa, pb }'
  done
done
