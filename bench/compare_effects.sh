#!/usr/bin/env bash
# Sharpening, blur and colour reduction: an A4 page at 300 dpi (2480 x 3508
# RGB PPM) through ieprobe proc beside ImageMagick's convert and vips on the
# same file in one run; whole commands, median of five runs. Ratios are
# ours / theirs: below 1 means we are faster. Rows without a vips peer print
# a dash. The machine's load average is printed with them.
set -euo pipefail
. "$(cd "$(dirname "$0")" && pwd)/timing.sh"
probe="$FOLIO_BUILD/tools/ieprobe/ieprobe"
bench_need convert vips
bench_built "$probe"
bench_scratch
convert -size 2480x3508 -seed 3 plasma:fractal -depth 8 "$work/page.ppm"


bench_proc_head
bench_proc_row "sharpen 20 8" "sharpen 20 8" "-sharpen 0x2" sharpen ""
bench_proc_row "blur 2" "blur 2" "-blur 0x2" gaussblur "2"
bench_proc_row "convertto 2 ieOrdered" "convertto 2 ieOrdered" "-colorspace gray -ordered-dither o8x8" "" ""
bench_proc_row "convertto 256 ieOrdered" "convertto 256 ieOrdered" "+dither -colors 256" "" ""
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) processors"
