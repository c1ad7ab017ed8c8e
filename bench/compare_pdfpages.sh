#!/usr/bin/env bash
# Long PDF documents read whole, as a user runs it: a PDF of 500 and of
# 4000 pages (one shared content stream, a page tree of 50 kids a node)
# into one text file (every page read and checked, none drawn) and into
# single-page PNGs at 18 dpi, beside pdftotext and pdftoppm doing the same
# on the same file, taking turns on the same two pinned processors. Each
# row prints our time per page and the peer's in milliseconds and ours /
# theirs; after each mode, our time per page at 4000 pages over that at
# 500 (goal at most 1.25: a page costs the same wherever it lies in its
# document; a page check that read the tree from its start for every page
# made it grow with the document).
#   FOLIO_BUILD           the build folder (default build/release)
#   FOLIO_BENCH_CPUS      the processors both sides are pinned to (0,1)
set -euo pipefail
. "$(cd "$(dirname "$0")" && pwd)/timing.sh"
here=$(cd "$(dirname "$0")" && pwd)
bench_folio
bench_need pdftotext pdftoppm python3 taskset
bench_scratch
bench_user
profile text.qzs "imageformat.Text=Extract One File to One Text File (Each Row to It's Own File)"
profile png.qzs "imageformat.Text=Extract to Multiple Single Page PNG" "dotsperinch.Value=18"
pin=(taskset -c "${FOLIO_BENCH_CPUS:-0,1}")

printf '%-6s %6s %10s %10s %8s\n' mode pages 'ours/page' 'peer/page' ratio
for mode in text png; do
    declare -A per=()
    for pages in 500 4000; do
        python3 "$here/../tests/support/manypagespdf.py" "$pages" "m$pages.pdf"
        rm -rf out peer && mkdir -p out peer
        ours=("${pin[@]}" "$prog" "$work/m$pages.pdf" "profile=$mode.qzs" output="$work/out" autostart autoexit)
        if [[ $mode == text ]]; then
            theirs=("${pin[@]}" pdftotext -layout "m$pages.pdf" peer/m.txt)
        else
            theirs=("${pin[@]}" pdftoppm -r 18 -png "m$pages.pdf" peer/p)
        fi
        "${ours[@]}" >/dev/null 2>&1 || { echo "ours failed on $pages pages" >&2; exit 1; }
        read -r a b < <(median_pair_ms ours theirs)
        per[$pages]=$(awk -v a="$a" -v n="$pages" 'BEGIN { printf "%.4f", a / n }')
        printf '%-6s %6s %10s %10s %8s\n' "$mode" "$pages" "${per[$pages]}" \
            "$(awk -v b="$b" -v n="$pages" 'BEGIN { printf "%.4f", b / n }')" \
            "$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", a / (b > 0 ? b : 1) }')"
    done
    printf '%-6s 4000 over 500 per page: %s\n' "$mode" \
        "$(awk -v x="${per[4000]}" -v y="${per[500]}" 'BEGIN { printf "%.2f", x / (y > 0 ? y : 1) }')"
    unset per
done
