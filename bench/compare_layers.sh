#!/usr/bin/env bash
# Stamping and merging against ImageMagick on an A4 300-dpi page: a
# page-sized translucent caption layer and a 600 x 300 watermark merged in
# one run (`ieprobe layers` against two `convert -composite`), and a
# page-sized translucent layer turned 45 degrees. Both sides read and write
# PAM and start a program, so the times compare like with like. Prints
# milliseconds (median of 5) and ours / ImageMagick.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/timing.sh"
probe="$FOLIO_BUILD/tools/ieprobe/ieprobe"
bench_built "$probe"
bench_need convert
bench_scratch
export MAGICK_THREAD_LIMIT=1

convert -seed 1 -size 2480x3508 xc:gray +noise Random -type TrueColor -depth 8 "$work/page.pam"
# A caption: transparent except a band of half-transparent ink.
convert -size 2480x3508 xc:none -fill 'rgba(20,40,200,0.5)' -draw 'rectangle 200,1500 2280,1900' \
    -depth 8 "$work/caption.pam"
convert -seed 2 -size 600x300 xc:gray +noise Random -type TrueColor -depth 8 "$work/wm.pam"

bench_head_ms
bench_row_ms "caption and watermark merged" convert \
    "$(median_ms "$probe" layers "$work/page.pam" "$work/ours.pam" --add "$work/caption.pam" 0 0 \
        --add "$work/wm.pam" 1880 3208)" \
    "$(median_ms convert "$work/page.pam" "$work/caption.pam" -composite "$work/wm.pam" -geometry +1880+3208 \
        -composite "$work/theirs.pam")"
bench_row_ms "page-sized layer turned 45 degrees" convert \
    "$(median_ms "$probe" layers "$work/page.pam" "$work/ours.pam" --add "$work/caption.pam" 0 0 --rotate 45)" \
    "$(median_ms convert "$work/page.pam" \( "$work/caption.pam" -background none -rotate 45 \) -gravity center \
        -compose over -composite "$work/theirs.pam")"
