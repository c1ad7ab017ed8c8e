#!/usr/bin/env bash
# Captions and watermarks through the batch against ImageMagick: 30 A4
# 300-dpi RGB PNG pages, each given a size-40 DejaVu Sans caption at the
# bottom right and a 400x200 PNG watermark in the bottom-right corner, and
# written as PNG. Ours: one headless run in the single-page PNG mode; theirs:
# one mogrify over the same pages writing to another folder. Both sides
# decode and encode every page, so the figure is the whole page path. Prints
# seconds (best of 3) and our/their ratio.
set -euo pipefail
. "$(cd "$(dirname "$0")" && pwd)/timing.sh"
here=$(cd "$(dirname "$0")" && pwd)
probe="$FOLIO_BUILD/tools/ieprobe/ieprobe"
bench_built "$probe"
bench_need mogrify
bench_scratch
cd "$work"

mkdir pages
convert -size 155x220 -seed 3 plasma: -depth 8 -scale 1600% -crop 2480x3508+0+0 +repage PNG24:pages/p00.png
for i in $(seq -w 1 29); do cp pages/p00.png "pages/p$i.png"; done
convert -size 400x200 -seed 4 plasma: -depth 8 PNG24:wm.png
rows=()
for f in pages/*.png; do rows+=("$f|1"); done
text="Folioscale caption 2026"

ours() {
    rm -rf out
    "$probe" job --set "imageformat=Extract to Multiple Single Page PNG" --set savein=out --set colordepth="As Is" \
        --set textat="All Pages" --set textcaption="$text" --set textfont="DejaVu Sans" --set textsize=40 \
        --set textalignment="Bottom Right" --set watermarkat="All Pages" --set watermarkfile="$work/wm.png" \
        --set watermarkalignment="Bottom Right" "${rows[@]}"
}
theirs() {
    rm -rf im && mkdir im
    mogrify -path im -font DejaVu-Sans -pointsize 40 -gravity SouthEast -annotate +2+2 "$text" \
        -draw "image over 0,0 0,0 '$work/wm.png'" pages/*.png
}
ours >/dev/null
[[ $(ls out | wc -l) -eq 30 ]] || { echo "our run wrote $(ls out | wc -l) pages" >&2; exit 1; }
t_ours=$(best 3 ours)
t_theirs=$(best 3 theirs)
bench_row_s "30 A4 pages, caption and watermark" "$t_ours" ImageMagick "$t_theirs"
