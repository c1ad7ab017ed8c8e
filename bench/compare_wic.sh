#!/usr/bin/env bash
# Fast loads through the imaging component of an A4 page at 300 dpi, in one
# run: our decode of its PNG beside ImageMagick, of its quality-80 JPEG
# beside djpeg and ImageMagick. The load alone (info, which writes nothing)
# is timed too: decode's time is mostly its writing of the PAM file. Prints
# the median of five runs of each and the ratio ours ÷ theirs (below 1
# means we are faster). Needs FOLIO_BUILD (the build folder).
set -euo pipefail
. "$(cd "$(dirname "$0")" && pwd)/timing.sh"
probe="$FOLIO_BUILD/tools/ieprobe/ieprobe"
bench_need cjpeg djpeg convert
bench_built "$probe"
bench_scratch
cd "$work"

convert -seed 11 -size 2480x3508 plasma:fractal -blur 0x2 -depth 8 page.ppm
convert page.ppm page.png
cjpeg -quality 80 page.ppm >page.jpg

bench_head_ms
ours=$(median_ms "$probe" decode page.png 0 ours.pam --wic-fast)
bench_row_ms "fast load A4 PNG" ImageMagick "$ours" "$(median_ms convert page.png im.ppm)"
ours=$(median_ms "$probe" decode page.jpg 0 ours.pam --wic-fast)
bench_row_ms "fast load A4 JPEG q80" djpeg "$ours" "$(median_ms djpeg -pnm -outfile djpeg.ppm page.jpg)"
bench_row_ms "fast load A4 JPEG q80" ImageMagick "$ours" "$(median_ms convert page.jpg im.ppm)"
ours=$(median_ms "$probe" info page.png --wic-fast)
bench_row_ms "fast load A4 PNG, no output" ImageMagick "$ours" "$(median_ms convert page.png im.ppm)"
ours=$(median_ms "$probe" info page.jpg --wic-fast)
bench_row_ms "fast load A4 JPEG, no output" djpeg "$ours" "$(median_ms djpeg -pnm -outfile djpeg.ppm page.jpg)"
