#!/usr/bin/env bash
# Whole batches through the program beside the libtiff tools, one run:
# 100 G4 TIFFs of 3 A4 pages at 300 dpi merged into one TIFF (compression
# "As Is") against tiffcp, and into one PDF against tiffcp + tiff2pdf.
# Prints the median of three runs and the ratio ours / theirs (below 1
# means we are faster).
#   FOLIO_BUILD  the build folder (default build/release)
#   FOLIO_BATCH_DOCS  documents in the batch (default 100)
set -euo pipefail
. "$(cd "$(dirname "$0")" && pwd)/timing.sh"
here=$(cd "$(dirname "$0")" && pwd)
build=${FOLIO_BUILD:-$here/../build/release}
prog="$build/app/folioscale3"
bench_need tiffcp tiff2pdf convert tiffinfo pdfinfo
bench_built "$prog"
bench_scratch
cd "$work"
unset DISPLAY
export XDG_DATA_HOME="$work/xdg/data" XDG_CONFIG_HOME="$work/xdg/config"

# Three text pages, then 100 documents of them.
for i in 1 2 3; do
    lines=""
    for l in $(seq 60); do lines+="Line $l of page $i: the quick brown fox jumps over the lazy dog 0123456789"$'\n'; done
    convert -size 2480x3508 xc:white -font DejaVu-Sans -pointsize 36 -fill black \
        -annotate +150+200 "$lines" -monochrome -depth 1 -density 300 "p$i.tif"
done
tiffcp -c g4 p1.tif p2.tif p3.tif doc.tif
mkdir in
docs=${FOLIO_BATCH_DOCS:-100}
for i in $(seq -w "$docs"); do cp doc.tif "in/doc$i.tif"; done

profile() { # file mode
    printf '%s\r\n' '<?xml version="1.0" ?>' '<!-- Folioscale 3 Settings -->' '<DOCUMENT><folioscale3>' \
        "<imageformat.Text>$2</imageformat.Text><colordepth.Value>As Is</colordepth.Value><tiffcompression.Value>As Is</tiffcompression.Value><dotsperinch.Value>300</dotsperinch.Value>" \
        '</folioscale3></DOCUMENT>' >"$1"
}
profile tiff.qzs "Merge All Documents to a Single Multipages TIFF"
profile pdf.qzs "Merge All Documents to a Single PDF File"

median3_ms() {
    local times=()
    for _ in 1 2 3; do
        local t0 t1
        t0=$(date +%s%N)
        "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
        t1=$(date +%s%N)
        times+=($(((t1 - t0) / 1000000)))
    done
    printf '%s\n' "${times[@]}" | sort -n | sed -n 2p
}
tiffcp_pdf() { tiffcp in/*.tif all.tif && tiff2pdf -o all.pdf all.tif; }

theirs_tiff=$(median3_ms tiffcp in/*.tif all.tif)
ours_tiff=$(median3_ms "$prog" 'in/*.tif' profile=tiff.qzs output="$work/out" autostart autoexit)
theirs_pdf=$(median3_ms tiffcp_pdf)
ours_pdf=$(median3_ms "$prog" 'in/*.tif' profile=pdf.qzs output="$work/outpdf" autostart autoexit)

# Both sides must have written every page for the times to compare.
pages_tiff=$(tiffinfo out/merged.tif 2>/dev/null | grep -c 'Image Width:')
pages_pdf=$(pdfinfo outpdf/merged.pdf | awk '/^Pages:/ {print $2}')
[ "$pages_tiff" = $((docs * 3)) ] && [ "$pages_pdf" = $((docs * 3)) ] ||
    { echo "outputs hold $pages_tiff and $pages_pdf pages, not $((docs * 3))" >&2; exit 1; }

printf '%-44s %10s %10s %8s\n' work theirs_ms ours_ms ratio
awk -v docs="$docs" -v t="$theirs_tiff" -v o="$ours_tiff" -v T="$theirs_pdf" -v O="$ours_pdf" 'BEGIN {
    if (t < 1) t = 1; if (T < 1) T = 1
    printf "%-44s %10d %10d %8.2f\n", docs * 3 " G4 pages to one TIFF (tiffcp)", t, o, o / t
    printf "%-44s %10d %10d %8.2f\n", docs * 3 " G4 pages to one PDF (tiffcp + tiff2pdf)", T, O, O / T }'
