#!/usr/bin/env bash
# The window's answer to a click while a run converts 2,000 small
# single-page TIFF documents (each its own 48 x 32 page) to single-page
# TIFFs: the real window (off-screen, or on the display named) over the
# real run, a click on the Process menu posted from outside the window's
# thread every other tenth of a second and timed until the menu shows, a
# plain event timed until handled, and the window thread's share of a
# core. Goal: every click answered within 0.2 s. Pinned to two cores when
# taskset is there.
#   FOLIO_BENCH_DOCUMENTS  how many documents (default 2000)
set -euo pipefail
. "$(cd "$(dirname "$0")" && pwd)/timing.sh"
: "${FOLIO_BUILD:?set FOLIO_BUILD to the build folder (configured with FOLIO_BENCH=ON)}"
prog="$(cd "$FOLIO_BUILD" && pwd)/bench/window_clicks"
bench_built "$prog"
bench_need convert
bench_scratch
cd "$work"
n=${FOLIO_BENCH_DOCUMENTS:-2000}
pin=(taskset -c 0,1)
command -v taskset >/dev/null || pin=()
mkdir -p docs out temp
convert -size 48x32 xc:white -fill black -draw "rectangle 5,5 30,20" -depth 8 -type Grayscale -compress lzw small.tif
# Hard links: thousands of documents without thousands of copies.
for ((k = 0; k < n; k++)); do ln small.tif "docs/$(printf 'd%05d.tif' "$k")"; done
echo "load before: $(uptime | sed 's/.*load average: //')"
# The off-screen platform's notes on grabs and raising are no figures.
"${pin[@]}" "$prog" "$work/docs" "$work/out" "$work/temp" 2> >(grep -v 'This plugin does not support' >&2)
echo "written: $(ls out | wc -l) of $n"
