#!/usr/bin/env bash
# JPEG coding of an A4 page at 300 dpi, quality 80, in one run: our decode
# beside djpeg and ImageMagick, our encode beside cjpeg and ImageMagick, and
# our decode of a JPEG-compressed TIFF page beside tiffcp writing it out
# uncompressed. Prints the median of five runs of each and the ratio ours ÷
# theirs (below 1 means we are faster). Our side is timed twice: as whole
# ieprobe commands (which start a program linking the PDF and text
# libraries and write or read a PAM file) and in memory through the I/O
# object (bench_jpeg, the median of five repetitions). Needs FOLIO_BUILD
# (the build folder).
set -euo pipefail
. "$(cd "$(dirname "$0")" && pwd)/timing.sh"
probe="$FOLIO_BUILD/tools/ieprobe/ieprobe"
bench_need cjpeg djpeg convert tiffcp
[ -x "$probe" ] || { echo "$probe not built" >&2; exit 1; }
bench="$FOLIO_BUILD/bench/bench_jpeg"
[ -x "$bench" ] || { echo "$bench not built" >&2; exit 1; }
bench_scratch
cd "$work"

convert -seed 11 -size 2480x3508 plasma:fractal -blur 0x2 -depth 8 page.ppm
cjpeg -quality 80 page.ppm >page.jpg
convert page.ppm -compress none page.tif
tiffcp -c jpeg:80 -r 16 page.tif pagej.tif

row() {  # work peer ours_ms peer_ms
    awk -v w="$1" -v p="$2" -v o="$3" -v t="$4" 'BEGIN {
        if (t < 1) t = 1
        printf "%-28s %-12s %10d %10d %8.2f\n", w, p, t, o, o / t }'
}

printf '%-28s %-12s %10s %10s %8s\n' work peer peer_ms ours_ms ratio
ours=$(median_ms "$probe" decode page.jpg 0 ours.pam)
row "decode A4 JPEG" djpeg "$ours" "$(median_ms djpeg -pnm -outfile djpeg.ppm page.jpg)"
row "decode A4 JPEG" ImageMagick "$ours" "$(median_ms convert page.jpg im.ppm)"
ours=$(median_ms "$probe" encode page.ppm ours.jpg --quality 80)
row "encode A4 JPEG q80" cjpeg "$ours" "$(median_ms cjpeg -quality 80 -outfile cjpeg.jpg page.ppm)"
row "encode A4 JPEG q80" ImageMagick "$ours" "$(median_ms convert page.ppm -quality 80 im.jpg)"
row "decode A4 JPEG TIFF page" tiffcp "$(median_ms "$probe" decode pagej.tif 0 oursj.pam)" \
    "$(median_ms tiffcp -c none pagej.tif plain.tif)"

# In memory: the codec plugin is found through the folder ieprobe has it in.
inmem=$(LD_LIBRARY_PATH="$FOLIO_BUILD/tools/ieprobe" FOLIO_JPEG_BENCH_DIR="$work" "$bench" --benchmark_format=csv \
    --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>/dev/null | grep '_median"')
inmem_ms() { echo "$inmem" | awk -F, -v n="\"$1/real_time_median\"" '$1 == n { printf "%.0f", $3 }'; }
row "decode A4 JPEG, in memory" djpeg "$(inmem_ms BM_DecodeJpeg)" "$(median_ms djpeg -pnm -outfile djpeg.ppm page.jpg)"
row "encode A4 JPEG q80, in mem." cjpeg "$(inmem_ms BM_EncodeJpeg)" "$(median_ms cjpeg -quality 80 -outfile cjpeg.jpg page.ppm)"
row "JPEG TIFF page, in memory" tiffcp "$(inmem_ms BM_DecodeJpegTiff)" "$(median_ms tiffcp -c none pagej.tif plain.tif)"
