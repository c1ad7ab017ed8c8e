#!/usr/bin/env bash
# Text mode as a user runs it: a PDF of 600 pages of text (45 lines each,
# in a standard font, each page its own content stream) into one text
# file, beside pdftotext -layout on the same file, taking turns on the same
# pinned processors: first one processor, then two. Prints the medians in milliseconds and ours / theirs (goal at
# most 1.0 on one processor, 0.5 on two).
#   FOLIO_BUILD           the build folder (default build/release)
#   FOLIO_BENCH_PAGES     the pages of the document (default 600)
set -euo pipefail
. "$(cd "$(dirname "$0")" && pwd)/timing.sh"
here=$(cd "$(dirname "$0")" && pwd)
bench_folio
bench_need pdftotext python3 taskset
bench_scratch
bench_user
profile text.qzs "imageformat.Text=Extract One File to One Text File (Each Row to It's Own File)"
pages=${FOLIO_BENCH_PAGES:-600}
python3 "$here/../tests/support/textpagespdf.py" "$pages" t.pdf
printf '%-10s %8s %8s %8s\n' processors ours peer ratio
for cpus in 0 0,1; do
    pin=(taskset -c "$cpus")
    rm -rf out peer && mkdir -p out peer
    ours=("${pin[@]}" "$prog" "$work/t.pdf" profile=text.qzs output="$work/out" autostart autoexit)
    theirs=("${pin[@]}" pdftotext -layout t.pdf peer/t.txt)
    "${ours[@]}" >/dev/null 2>&1 || { echo "ours failed" >&2; exit 1; }
    read -r a b < <(median_pair_ms ours theirs)
    printf '%-10s %8s %8s %8s\n' "$cpus" "$a" "$b" "$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", a / (b > 0 ? b : 1) }')"
done
