#!/usr/bin/env bash
# One chosen page of a long PDF: a list line "m.pdf,1" of a document of
# 40,000 pages sharing one content stream into a PNG at 72 dpi, as a user
# runs it, beside pdfinfo reading the same file, taking turns on the same
# two pinned processors; then the same page copied out alone (qpdf) through
# the program, the page's own conversion. Two documents: the shared stream
# whole, and its /Length two bytes short. Each row prints the medians in
# milliseconds and (chosen - alone) / pdfinfo: what the page costs beyond
# its own conversion, in reads of the file by pdfinfo (goal at most 3).
#   FOLIO_BUILD           the build folder (default build/release)
#   FOLIO_BENCH_PAGES     the pages of the document (default 40000)
set -euo pipefail
. "$(cd "$(dirname "$0")" && pwd)/timing.sh"
here=$(cd "$(dirname "$0")" && pwd)
bench_folio
bench_need pdfinfo qpdf python3 taskset
bench_scratch
bench_user
mkdir -p out
profile png.qzs "imageformat.Text=Extract to Multiple Single Page PNG" "dotsperinch.Value=72"
pages=${FOLIO_BENCH_PAGES:-40000}
pin=(taskset -c "${FOLIO_BENCH_CPUS:-0,1}")

printf '%-12s %8s %8s %8s %8s\n' document chosen pdfinfo alone ratio
for variant in whole bad-length; do
    flag=()
    [[ $variant == bad-length ]] && flag=(--bad-length)
    python3 "$here/../tests/support/manypagespdf.py" "$pages" "m.pdf" "${flag[@]}"
    qpdf --empty --pages m.pdf 1 -- one.pdf 2>/dev/null || [[ $? == 3 ]]
    echo "$work/m.pdf,1" >chosen.txt
    chosen=("${pin[@]}" "$prog" "$work/chosen.txt" profile=png.qzs output="$work/out" autostart autoexit)
    alone=("${pin[@]}" "$prog" "$work/one.pdf" profile=png.qzs output="$work/out" autostart autoexit)
    peer=("${pin[@]}" pdfinfo m.pdf)
    "${chosen[@]}" >/dev/null
    [[ -s "out/m Page 0001.png" || -s out/m.png ]] || { echo "ours wrote no page: $(ls out)" >&2; exit 1; }
    read -r a b < <(median_pair_ms chosen peer)
    read -r c _ < <(median_pair_ms alone peer)
    printf '%-12s %8s %8s %8s %8s\n' "$variant" "$a" "$b" "$c" \
        "$(awk -v a="$a" -v b="$b" -v c="$c" 'BEGIN { printf "%.2f", (a - c) / (b > 0 ? b : 1) }')"
done
