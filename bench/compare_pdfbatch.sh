#!/usr/bin/env bash
# A batch of varied PDFs (make_pdfbatch.py: every kind of font, a picture
# of each filter, forms, annotations, shadings; 1 to 40 pages, most short)
# into single-page PNGs at 72 dpi: ours in one run against pdftoppm over the
# same files N at a time (xargs -P N), both on the same N pinned processors
# (taskset), for N = 2 and 4. Three rounds taking turns; prints the medians
# of wall, user and sys seconds, ours / peer's wall, and sys as a share of
# ours. Goal: ours / peer at most 1.05, ours' sys under 15 %.
#   FOLIO_BUILD          the build folder (default build/release)
#   FOLIO_PDFBATCH_DOCS  documents in the batch (default 240)
#   FOLIO_PDFBATCH_N     the processor counts (default "2 4")
set -euo pipefail
. "$(cd "$(dirname "$0")" && pwd)/timing.sh"
here=$(cd "$(dirname "$0")" && pwd)
bench_folio
bench_need pdftoppm taskset xargs cjpeg opj_compress convert gs /usr/bin/python3 /usr/bin/time
bench_scratch
bench_user

# fontTools-free, but the generator's Python is the system's (its modules).
/usr/bin/python3 "$here/make_pdfbatch.py" in "${FOLIO_PDFBATCH_DOCS:-240}"
docs=$(ls in | wc -l)
pages=$(for f in in/*.pdf; do pdfinfo "$f" | sed -n 's/^Pages: *//p'; done | awk '{ s += $1 } END { print s }')
profile png.qzs "imageformat.Text=Extract to Multiple Single Page PNG" "dotsperinch.Value=72"

# timed FILE CMD...: wall, user and sys seconds of CMD (its children
# included) appended to FILE. Exit 1 passes: a run that warned of a page
# still wrote it (the page count is checked).
timed() {
    local file=$1 rc=0
    shift
    /usr/bin/time -f '%e %U %S' -o t.txt "$@" >log.txt 2>err.txt || rc=$?
    ((rc <= 1)) || { echo "failed ($rc): $* $(tail -3 err.txt)" >&2; exit 1; }
    tail -1 t.txt >>"$file"
}
ours() {
    rm -rf out && mkdir out
    timed ours.txt taskset -c "$cpus" "$prog" "$work/in/*.pdf" profile=png.qzs output="$work/out" autostart autoexit
    local made
    made=$(ls out | wc -l)
    [[ $made == "$pages" ]] || { echo "ours wrote $made of $pages pages: $(grep -v '^Saving' log.txt | head -3)" >&2; exit 1; }
    warned=$(grep -c '^Warning' log.txt || true)
}
peer() {
    rm -rf peer && mkdir peer
    timed peer.txt taskset -c "$cpus" sh -c \
        'ls in/*.pdf | xargs -P "$1" -I{} sh -c '\''pdftoppm -r 72 -png "$1" "peer/$(basename "$1" .pdf)"'\'' _ {}' _ "$n"
}
median_col() { awk -v c="$2" '{ print $c }' "$1" | sort -n | sed -n 2p; }

echo "$docs documents, $pages pages, PNG at 72 dpi; medians of 3 rounds (s)"
printf '%-3s %-9s %7s %7s %7s   %-9s %7s %7s %7s   %6s %6s\n' N ours wall user sys peer wall user sys ratio sys%
for n in ${FOLIO_PDFBATCH_N:-2 4}; do
    cpus="0-$((n - 1))"
    rm -f ours.txt peer.txt
    for round in 1 2 3; do
        ours
        peer
    done
    ow=$(median_col ours.txt 1) ou=$(median_col ours.txt 2) os=$(median_col ours.txt 3)
    pw=$(median_col peer.txt 1) pu=$(median_col peer.txt 2) ps=$(median_col peer.txt 3)
    awk -v n="$n" -v ow="$ow" -v ou="$ou" -v os="$os" -v pw="$pw" -v pu="$pu" -v ps="$ps" 'BEGIN {
        printf "%-3s %-9s %7.2f %7.2f %7.2f   %-9s %7.2f %7.2f %7.2f   %6.2f %5.0f%%\n", n, "ours", ow, ou, os,
            "pdftoppm", pw, pu, ps, ow / pw, 100 * os / (ou + os) }'
done
echo "  (goal: ratio at most 1.05, ours' sys under 15 % of ours' time; ours warned of $warned pages)"
