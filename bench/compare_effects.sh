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
[ -x "$probe" ] || { echo "$probe not built" >&2; exit 1; }
bench_scratch
convert -size 2480x3508 -seed 3 plasma:fractal -depth 8 "$work/page.ppm"


printf '%-28s %9s %9s %9s %8s %8s\n' work ours_ms im_ms vips_ms ours/im ours/vips
row() {
    local name=$1 ours im vips=0
    ours=$(median_ms "$probe" proc "$work/page.ppm" "$work/ours.pam" $2)
    im=$(median_ms convert "$work/page.ppm" $3 "$work/im.ppm")
    [ -n "$4" ] && vips=$(median_ms vips $4 "$work/page.ppm" "$work/vips.ppm" $5)
    awk -v n="$name" -v o="$ours" -v i="$im" -v v="$vips" 'BEGIN {
        if (i < 1) i = 1
        if (v == 0) printf "%-28s %9d %9d %9s %8.2f %8s\n", n, o, i, "-", o / i, "-"
        else printf "%-28s %9d %9d %9d %8.2f %8.2f\n", n, o, i, v, o / i, o / v }'
}
row "sharpen 20 8" "sharpen 20 8" "-sharpen 0x2" sharpen ""
row "blur 2" "blur 2" "-blur 0x2" gaussblur "2"
row "convertto 2 ieOrdered" "convertto 2 ieOrdered" "-colorspace gray -ordered-dither o8x8" "" ""
row "convertto 256 ieOrdered" "convertto 256 ieOrdered" "+dither -colors 256" "" ""
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) processors"
