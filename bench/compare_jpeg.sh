#!/usr/bin/env bash
# JPEG coding of an A4 page at 300 dpi, quality 80, in one run: our decode
# beside djpeg and ImageMagick, our encode beside cjpeg and ImageMagick, and
# our decode of a JPEG-compressed TIFF page beside tiffcp writing it out
# uncompressed. Prints the median of seven runs of each, taken in turn with
# the peer's (five for ImageMagick), and the ratio ours ÷ theirs (below 1
# means we are faster). Our side is timed twice: as whole
# ieprobe commands (which start a program linking the PDF and text
# libraries and write or read a PAM file) and in memory through the I/O
# object (bench_jpeg, the median of five repetitions). Needs FOLIO_BUILD
# (the build folder).
set -euo pipefail
. "$(cd "$(dirname "$0")" && pwd)/timing.sh"
probe="$FOLIO_BUILD/tools/ieprobe/ieprobe"
bench="$FOLIO_BUILD/bench/bench_jpeg"
bench_need cjpeg djpeg convert tiffcp
bench_built "$probe" "$bench"
bench_scratch
cd "$work"

convert -seed 11 -size 2480x3508 plasma:fractal -blur 0x2 -depth 8 page.ppm
cjpeg -quality 80 page.ppm >page.jpg
convert page.ppm -compress none page.tif
tiffcp -c jpeg:80 -r 16 page.tif pagej.tif

# Ours and the peer's in turn (median_pair_ms) against the JPEG library's
# and libtiff's own tools.
pair_row() {  # WORK PEER OURS-ARRAY PEER-ARRAY
    local o t
    read -r o t < <(median_pair_ms "$3" "$4")
    bench_row_ms "$1" "$2" "$o" "$t"
}
ours_decode=("$probe" decode page.jpg 0 ours.pam)
ours_encode=("$probe" encode page.ppm ours.jpg --quality 80)
ours_page=("$probe" decode pagej.tif 0 oursj.pam)
djpeg_decode=(djpeg -pnm -outfile djpeg.ppm page.jpg)
cjpeg_encode=(cjpeg -quality 80 -outfile cjpeg.jpg page.ppm)
tiffcp_page=(tiffcp -c none pagej.tif plain.tif)

bench_head_ms
pair_row "decode A4 JPEG" djpeg ours_decode djpeg_decode
bench_row_ms "decode A4 JPEG" ImageMagick "$(median_ms "${ours_decode[@]}")" "$(median_ms convert page.jpg im.ppm)"
pair_row "encode A4 JPEG q80" cjpeg ours_encode cjpeg_encode
bench_row_ms "encode A4 JPEG q80" ImageMagick "$(median_ms "${ours_encode[@]}")" \
    "$(median_ms convert page.ppm -quality 80 im.jpg)"
pair_row "decode A4 JPEG TIFF page" tiffcp ours_page tiffcp_page

# In memory: the codec plugin is found through the folder ieprobe has it in.
inmem=$(LD_LIBRARY_PATH="$FOLIO_BUILD/tools/ieprobe" FOLIO_JPEG_BENCH_DIR="$work" "$bench" --benchmark_format=csv \
    --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>/dev/null | grep '_median"')
inmem_ms() { echo "$inmem" | awk -F, -v n="\"$1/real_time_median\"" '$1 == n { printf "%.0f", $3 }'; }
bench_row_ms "decode A4 JPEG, in memory" djpeg "$(inmem_ms BM_DecodeJpeg)" "$(median_ms djpeg -pnm -outfile djpeg.ppm page.jpg)"
bench_row_ms "encode A4 JPEG q80, in mem." cjpeg "$(inmem_ms BM_EncodeJpeg)" "$(median_ms cjpeg -quality 80 -outfile cjpeg.jpg page.ppm)"
bench_row_ms "JPEG TIFF page, in memory" tiffcp "$(inmem_ms BM_DecodeJpegTiff)" "$(median_ms tiffcp -c none pagej.tif plain.tif)"
