#!/usr/bin/env bash
# PNG, BMP and JPEG 2000 coding of an A4 page at 300 dpi (RGB), in one run:
# our PNG and BMP decode and encode beside ImageMagick (PNG at its quality
# 50: zlib level 5, no filter, as our defaults), our JPEG 2000 decode beside
# opj_decompress and our encode (rate 5, 9-7) beside opj_compress -r 5 -I.
# Prints the median of five runs of each and the ratio ours ÷ theirs (below
# 1 means we are faster). Needs FOLIO_BUILD (the build folder).
set -euo pipefail
. "$(cd "$(dirname "$0")" && pwd)/timing.sh"
probe="$FOLIO_BUILD/tools/ieprobe/ieprobe"
bench_need convert opj_compress opj_decompress
bench_built "$probe"
bench_scratch
cd "$work"

convert -seed 11 -size 2480x3508 plasma:fractal -blur 0x2 -depth 8 page.ppm
convert page.ppm -quality 50 page.png
convert page.ppm bmp3:page.bmp
opj_compress -i page.ppm -o page.jp2 -r 5 -I >/dev/null

bench_head_ms
bench_row_ms "decode A4 PNG" ImageMagick "$(median_ms "$probe" decode page.png 0 ours.pam)" \
    "$(median_ms convert page.png im.ppm)"
bench_row_ms "encode A4 PNG" ImageMagick "$(median_ms "$probe" encode page.ppm ours.png)" \
    "$(median_ms convert page.ppm -quality 50 im.png)"
bench_row_ms "decode A4 BMP" ImageMagick "$(median_ms "$probe" decode page.bmp 0 ours.pam)" \
    "$(median_ms convert page.bmp im.ppm)"
bench_row_ms "encode A4 BMP" ImageMagick "$(median_ms "$probe" encode page.ppm ours.bmp)" \
    "$(median_ms convert page.ppm bmp3:im.bmp)"
bench_row_ms "decode A4 JPEG 2000" opj_decompress "$(median_ms "$probe" decode page.jp2 0 ours.pam)" \
    "$(median_ms opj_decompress -i page.jp2 -o opj.ppm)"
bench_row_ms "encode A4 JPEG 2000 rate 5" opj_compress "$(median_ms "$probe" encode page.ppm ours.jp2)" \
    "$(median_ms opj_compress -i page.ppm -o opj.jp2 -r 5 -I)"
