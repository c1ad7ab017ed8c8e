#!/usr/bin/env bash
# Text on an A4 300-dpi page against ImageMagick: 120 lines of 70 characters
# in DejaVu Sans, em 18 pixels, the same font file on both sides. Each side's
# time for a plain page of the same size is subtracted, so that only the
# drawing is compared (ours: the page is made and given its canvas, which
# moves it to platform storage, in both runs). Prints seconds (best of 5) and our/their ratio.
set -euo pipefail
. "$(cd "$(dirname "$0")" && pwd)/timing.sh"
bench="$FOLIO_BUILD/bench/bench_text"
probe="$FOLIO_BUILD/tools/ieprobe/ieprobe"
bench_built "$bench" "$probe"
bench_need convert
bench_scratch

font=$("$probe" font "DejaVu Sans" | jq -r .file)
args=(-size 2480x3508 xc:white -font "$font" -pointsize 18 -fill black)
i=0
while IFS= read -r line; do
  # Our cell top is at 100 + 27 i; ImageMagick's offset is the baseline's
  # start, the ascent (17 pixels for this font and em) lower.
  args+=(-annotate "+100+$((100 + 27 * i + 17))" "$line")
  i=$((i + 1))
done < <("$bench" --lines)


ours_page=$(best 5 "$bench" --page)
ours_plain=$(best 5 "$bench" --plain)
theirs_page=$(best 5 convert "${args[@]}" null:)
theirs_plain=$(best 5 convert -size 2480x3508 xc:white null:)
ours=$(echo "$ours_page - $ours_plain" | bc -l)
theirs=$(echo "$theirs_page - $theirs_plain" | bc -l)
bench_row_s "120 lines x 70 characters, A4 300 dpi" "$ours" ImageMagick "$theirs"
