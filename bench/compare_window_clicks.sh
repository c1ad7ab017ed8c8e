#!/usr/bin/env bash
# The window's answer to a click while a run converts a folder to
# single-page TIFFs: the real window (off-screen, or on the display named)
# over the real run, a click on the Process menu posted from outside the
# window's thread every other tenth of a second and timed until the menu
# shows, a plain event timed until handled, and the window thread's share
# of a core. Two folders of FOLIO_BENCH_DOCUMENTS documents (default 2000):
# small single-page TIFFs (48 x 32), and a mixed folder made here of TIFF
# (two pages, LZW), JPEG, PNG, PDF (two pages) and BMP documents of A4
# pages at 100 dpi, whose previews are as large as a scan's. Pinned to two
# cores when taskset is there, beside two busy loops on the same cores
# (FOLIO_BENCH_BUSY=0 for none). Goal: clicks p90 at most 0.2 s. A third
# folder, four 6-page A4 PDFs into TIFF at 300 dpi, shows what the window
# and its workers hold before, at the peak and once idle after the run
# (printed for every folder). Goal: idle after at most 1.2 x before.
#   FOLIO_BUILD=build/bench bench/compare_window_clicks.sh
set -euo pipefail
. "$(cd "$(dirname "$0")" && pwd)/timing.sh"
: "${FOLIO_BUILD:?set FOLIO_BUILD to the build folder (configured with FOLIO_BENCH=ON)}"
prog="$(cd "$FOLIO_BUILD" && pwd)/bench/window_clicks"
bench_built "$prog"
bench_need convert img2pdf
bench_scratch
cd "$work"
n=${FOLIO_BENCH_DOCUMENTS:-2000}
busy=${FOLIO_BENCH_BUSY:-2}
pin=(taskset -c 0,1)
command -v taskset >/dev/null || pin=()

mkdir -p small mixed
convert -size 48x32 xc:white -fill black -draw "rectangle 5,5 30,20" -depth 8 -type Grayscale -compress lzw small.tif
convert -size 827x1169 -seed 5 plasma: -depth 8 page.png
convert page.png -quality 85 page.jpg
convert page.png -type Palette page.bmp
convert page.png page.png -compress lzw two.tif
img2pdf page.jpg page.jpg -o two.pdf
kinds=(two.tif page.jpg page.png two.pdf page.bmp)
mkdir -p pdfs
convert page.png -density 100 -units PixelsPerInch -quality 85 a4.jpg
img2pdf a4.jpg a4.jpg a4.jpg a4.jpg a4.jpg a4.jpg -o six.pdf
for k in 1 2 3 4; do ln six.pdf "pdfs/d$k.pdf"; done
# Hard links: thousands of documents without thousands of copies.
for ((k = 0; k < n; k++)); do
    ln small.tif "small/$(printf 'd%05d.tif' "$k")"
    kind=${kinds[k % 5]}
    ln "$kind" "mixed/$(printf 'd%05d' "$k").${kind#*.}"
done

loops=()
stop_loops() { for p in "${loops[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap 'stop_loops; rm -rf "$work"' EXIT
for ((k = 0; k < busy; k++)); do
    "${pin[@]}" bash -c 'while :; do :; done' &
    loops+=($!)
done
echo "busy loops on the same cores: $busy; load before: $(uptime | sed 's/.*load average: //')"
for folder in small mixed pdfs; do
    echo "--- $folder folder: $(ls "$folder" | wc -l) documents"
    rm -rf out temp && mkdir -p out temp
    args=()
    [ "$folder" != pdfs ] || args=("Extract to Multiple Single Page TIFF" 300)
    # The off-screen platform's notes on grabs and raising are no figures.
    "${pin[@]}" "$prog" "$work/$folder" "$work/out" "$work/temp" "${args[@]}" \
        2> >(grep -v 'This plugin does not support' >&2)
    echo "written: $(ls out | wc -l) files"
done
