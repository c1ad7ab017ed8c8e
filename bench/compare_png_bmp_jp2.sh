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
[ -x "$probe" ] || { echo "$probe not built" >&2; exit 1; }
bench_scratch
cd "$work"

convert -seed 11 -size 2480x3508 plasma:fractal -blur 0x2 -depth 8 page.ppm
convert page.ppm -quality 50 page.png
convert page.ppm bmp3:page.bmp
opj_compress -i page.ppm -o page.jp2 -r 5 -I >/dev/null

row() {  # work peer ours_ms peer_ms
    awk -v w="$1" -v p="$2" -v o="$3" -v t="$4" 'BEGIN {
        if (t < 1) t = 1
        printf "%-28s %-16s %10d %10d %8.2f\n", w, p, t, o, o / t }'
}

printf '%-28s %-16s %10s %10s %8s\n' work peer peer_ms ours_ms ratio
row "decode A4 PNG" ImageMagick "$(median_ms "$probe" decode page.png 0 ours.pam)" \
    "$(median_ms convert page.png im.ppm)"
row "encode A4 PNG" ImageMagick "$(median_ms "$probe" encode page.ppm ours.png)" \
    "$(median_ms convert page.ppm -quality 50 im.png)"
row "decode A4 BMP" ImageMagick "$(median_ms "$probe" decode page.bmp 0 ours.pam)" \
    "$(median_ms convert page.bmp im.ppm)"
row "encode A4 BMP" ImageMagick "$(median_ms "$probe" encode page.ppm ours.bmp)" \
    "$(median_ms convert page.ppm bmp3:im.bmp)"
row "decode A4 JPEG 2000" opj_decompress "$(median_ms "$probe" decode page.jp2 0 ours.pam)" \
    "$(median_ms opj_decompress -i page.jp2 -o opj.ppm)"
row "encode A4 JPEG 2000 rate 5" opj_compress "$(median_ms "$probe" encode page.ppm ours.jp2)" \
    "$(median_ms opj_compress -i page.ppm -o opj.jp2 -r 5 -I)"
