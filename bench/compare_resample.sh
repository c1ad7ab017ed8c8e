#!/usr/bin/env bash
# Page resizing and rotation: an A4 page at 300 dpi (2480 x 3508 RGB PPM)
# resized with Lanczos3 to 50% and 200% and bicubic to 200%, turned by 7
# degrees bilinear and by a quarter turn, by ieprobe proc (default 4 worker
# threads) beside ImageMagick's convert and vips on the same file in
# one run; whole commands, median of five runs. Ratios are ours / theirs:
# below 1 means we are faster. The machine's load average is printed with
# them, since other work on the machine moves the figures.
set -euo pipefail
. "$(cd "$(dirname "$0")" && pwd)/timing.sh"
probe="$FOLIO_BUILD/tools/ieprobe/ieprobe"
bench_need convert vips
bench_built "$probe"
bench_scratch
convert -size 2480x3508 -seed 3 plasma:fractal -depth 8 "$work/page.ppm"


bench_proc_head
bench_proc_row "rfLanczos3 50%" "resample 1240 1754 rfLanczos3" "-filter Lanczos -resize 50%" resize "0.5 --kernel lanczos3"
bench_proc_row "rfLanczos3 200%" "resample 4960 7016 rfLanczos3" "-filter Lanczos -resize 200%" resize "2 --kernel lanczos3"
bench_proc_row "rfBicubic 200%" "resample 4960 7016 rfBicubic" "-filter Catrom -resize 200%" resize "2 --kernel cubic"
bench_proc_row "rotate 7 ierBilinear" "rotate 7 ierBilinear" "-rotate 7" rotate "7"
bench_proc_row "rotate -90 ierBicubic" "rotate -90 ierBicubic" "-rotate 90" rot "d90"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) processors"
