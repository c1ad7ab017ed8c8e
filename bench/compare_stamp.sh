#!/usr/bin/env bash
# Captions and watermarks through the batch against ImageMagick: 30 A4
# 300-dpi RGB PNG pages, each given a size-40 DejaVu Sans caption at the
# bottom right and a 400x200 PNG watermark in the bottom-right corner, and
# written as PNG. Ours: one headless run in the single-page PNG mode; theirs:
# one mogrify over the same pages writing to another folder. Both sides
# decode and encode every page, so the figure is the whole page path. Prints
# seconds (best of 3) and our/their ratio; then the bilevel rows below.
set -euo pipefail
. "$(cd "$(dirname "$0")" && pwd)/timing.sh"
here=$(cd "$(dirname "$0")" && pwd)
probe="$FOLIO_BUILD/tools/ieprobe/ieprobe"
bench_built "$probe"
bench_need mogrify tiffcp tiffinfo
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

# The same stamps on bilevel pages as a user merges them: 52 A4 300-dpi G4
# pages of text into one G4 TIFF, without a stamp, with a one-word caption and
# with the watermark alone. Each stamp's cost is printed per page beside
# ImageMagick's annotate (and composite) of the same pages, one mogrify over
# the pages as single-page G4 files.
convert -size 2480x3508 xc:white -font DejaVu-Sans -pointsize 28 -fill black \
    -annotate +150+200 "$(for i in $(seq 1 60); do echo "Line $i of a scanned page, words and numbers 1234567890"; done)" \
    -monochrome -density 300 -compress Group4 bw.tif
mkdir bwpages
for i in $(seq -w 1 52); do cp bw.tif "bwpages/p$i.tif"; done
tiffcp bwpages/*.tif bw52.tif
merge="Merge All Documents to a Single Multipages TIFF"
bw_plain() { rm -rf bwout; "$probe" job --set "imageformat=$merge" --set savein=bwout "bw52.tif|1-52"; }
bw_caption() {
    rm -rf bwout
    "$probe" job --set "imageformat=$merge" --set savein=bwout --set textat="All Pages" --set textcaption=Approved \
        --set textfont="DejaVu Sans" --set textsize=40 --set textalignment="Bottom Right" "bw52.tif|1-52"
}
bw_watermark() {
    rm -rf bwout
    "$probe" job --set "imageformat=$merge" --set savein=bwout --set watermarkat="All Pages" \
        --set watermarkfile="$work/wm.png" --set watermarkalignment="Bottom Right" "bw52.tif|1-52"
}
im_caption() {
    rm -rf imbw && mkdir imbw
    mogrify -path imbw -font DejaVu-Sans -pointsize 40 -gravity SouthEast -annotate +2+2 Approved -compress Group4 bwpages/*.tif
}
im_watermark() {
    rm -rf imbw && mkdir imbw
    mogrify -path imbw -gravity SouthEast -draw "image over 0,0 0,0 '$work/wm.png'" -compress Group4 bwpages/*.tif
}
bw_caption >/dev/null
[[ $(tiffinfo bwout/*.tif 2>/dev/null | grep -c "Image Width") -eq 52 ]] || { echo "the bilevel run wrote no 52 pages" >&2; exit 1; }
t_plain=$(best 3 bw_plain)
t_cap=$(best 3 bw_caption)
t_wm=$(best 3 bw_watermark)
t_imcap=$(best 3 im_caption)
t_imwm=$(best 3 im_watermark)
bench_row_s "52 G4 pages merged, caption" "$t_cap" ImageMagick "$t_imcap"
bench_row_s "52 G4 pages merged, watermark" "$t_wm" ImageMagick "$t_imwm"
awk -v p="$t_plain" -v c="$t_cap" -v w="$t_wm" 'BEGIN {
    printf "%-40s %7.3fs; a caption adds %.3fs a page, a watermark %.3fs (goal 0.100)\n",
        "52 G4 pages merged, no stamp", p, (c - p) / 52, (w - p) / 52 }'
