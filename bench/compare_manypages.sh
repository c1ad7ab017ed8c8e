#!/usr/bin/env bash
# Long documents through the program as a user runs it, every output mode,
# as the page count grows: a TIFF of 500, 4000 and 10,000 small pages (one
# 48 x 32 grey LZW page over and over) and one of 200 full A4 fax pages
# (G4). Beside each run the peer doing the same amount of work on the same
# pages in turn with it: tiffcp copying the source for the TIFF and image
# modes and text (which reads every page and finds no text in an image),
# qpdf copying (one-to-one), merging (merged) or splitting (single pages)
# the PDF our run wrote for the PDF modes. Each row prints our time
# per page, the peer's, ours / theirs, our peak memory and the load of that
# moment; after each mode, our time per page at 4000 pages over that at 500
# (goal at most 1.25: a page costs the same wherever it lies in its
# document), and for the merged TIFF of 4000 small pages ours / tiffcp
# (goal at most 8). Both sides pinned to two cores (FOLIO_BENCH_CPUS,
# default 0,1).
# FOLIO_BENCH_QUICK=1 leaves out the 10,000-page rows; FOLIO_BENCH_MODES, a
# pattern, keeps the modes whose names it matches ("TIFF", "merged").
set -euo pipefail
. "$(cd "$(dirname "$0")" && pwd)/timing.sh"
: "${FOLIO_BUILD:?set FOLIO_BUILD to the build folder}"
here=$(cd "$(dirname "$0")/.." && pwd)
prog="$(cd "$FOLIO_BUILD" && pwd)/app/folioscale3"
bench_built "$prog"
bench_need tiffcp tiffinfo qpdf pdfinfo convert awk
bench_scratch
cd "$work"
. "$here/tests/support/qzsprofile.bash"
quick=${FOLIO_BENCH_QUICK:-0}
pin=(taskset -c "${FOLIO_BENCH_CPUS:-0,1}")
command -v taskset >/dev/null || pin=()
load() { uptime | sed 's/.*load average: //; s/,.*//'; }

# The sources: one small page, doubled up by tiffcp (a run of 100 copies,
# then copies of that run), and one A4 fax page at 200 dpi.
convert -size 48x32 xc:white -fill black -draw "rectangle 5,5 30,20" -depth 8 -type Grayscale -compress lzw small.tif
# many N SOURCE OUT: a TIFF of N pages, SOURCE's pages over and over.
many() {
  local n=$1 src=$2 out=$3 hundred=() rest=() k
  for ((k = 0; k < 100 && k < n; k++)); do hundred+=("$src"); done
  tiffcp "${hundred[@]}" h.tif
  for ((k = 0; k < n / 100; k++)); do rest+=(h.tif); done
  ((n % 100 == 0)) || { echo "page counts are whole hundreds" >&2; exit 1; }
  tiffcp "${rest[@]}" "$out"
  rm -f h.tif
}
convert -size 1728x2339 -seed 7 plasma: -colorspace gray -threshold 55% -density 200 -units PixelsPerInch \
  -monochrome -compress Group4 fax.tif
sizes=(500 4000 10000)
[[ $quick == 1 ]] && sizes=(500 4000)
for n in "${sizes[@]}"; do many "$n" small.tif "s$n.tif"; done
many 200 fax.tif fax200.tif

mkdir -p xdg/data xdg/config/folioscale3 home
modes=(
  "merged TIFF|Merge All Documents to a Single Multipages TIFF|tiff"
  "one-to-one TIFF|Extract One File to One Multipages TIFF (Each Row to It's Own File)|tiff"
  "single TIFF|Extract to Multiple Single Page TIFF|tiff"
  "single JPEG|Extract to Multiple Single Page JPEG|tiff"
  "single PNG|Extract to Multiple Single Page PNG|tiff"
  "single BMP|Extract to Multiple Single Page BMP|tiff"
  "merged PDF|Merge All Documents to a Single PDF File|merge"
  "one-to-one PDF|Extract One File to One PDF File (Each Row to It's Own File)|copy"
  "single PDF|Extract to Multiple Single Page PDF Files|split"
  "text|Extract One File to One Text File (Each Row to It's Own File)|tiff"
)

# ours SOURCE PROFILE: one run of the program, pinned, its seconds and peak
# kilobytes ("s kb"); the output folder emptied first.
ours() {
  rm -rf out && mkdir out
  XDG_DATA_HOME="$work/xdg/data" XDG_CONFIG_HOME="$work/xdg/config" HOME="$work/home" \
    /usr/bin/time -f '%e %M' -o run.txt "${pin[@]}" "$prog" "$work/$1" profile="$2" output="$work/out" autostart \
    autoexit >run.out 2>run.err || { echo "failed: $3 of $1: $(tail -1 run.err)" >&2; exit 1; }
  cat run.txt
}
# pages_out KIND: the pages the run wrote.
pages_out() {
  case $1 in
    tiff-one) tiffinfo out/*.tif 2>/dev/null | grep -c '^=== TIFF directory' ;;
    pdf-one) pdfinfo out/*.pdf | sed -n 's/^Pages: *//p' ;;
    # Image pages hold no text: the log names every page read.
    text) sed -n "s/^No Text Found in .* pages 1-\([0-9]*\)$/\1/p" run.out ;;
    *) ls out | wc -l ;;
  esac
}
# theirs PEER: one run of the peer on the source or on our PDF, pinned, in seconds.
theirs() {
  local src=$1 peer=$2 s e
  rm -rf peer && mkdir peer
  s=${EPOCHREALTIME/./}
  case $peer in
    tiff) "${pin[@]}" tiffcp "$src" peer/p.tif ;;
    copy) "${pin[@]}" qpdf ours.pdf peer/p.pdf ;;
    merge) "${pin[@]}" qpdf --empty --pages ours.pdf -- peer/p.pdf ;;
    split) "${pin[@]}" qpdf --split-pages ours.pdf peer/p.pdf ;;
  esac >/dev/null 2>&1 || { echo "failed: the peer ($peer) on $src" >&2; exit 1; }
  e=${EPOCHREALTIME/./}
  awk -v t=$((e - s)) 'BEGIN { printf "%.3f", t / 1e6 }'
}
median() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }

printf '%-17s %-12s %9s %9s %-7s %9s %7s %8s  %s\n' mode pages ours_s ms/page peer peer_ms/p ratio peak_MB load
for row in "${modes[@]}"; do
  IFS='|' read -r label text peer <<<"$row"
  [[ $label =~ ${FOLIO_BENCH_MODES:-.} ]] || continue
  profile mode.qzs "imageformat.Text=$text"
  declare -A perpage=()
  for src in "${sizes[@]/#/s}" fax200; do
    n=${src#s}
    [[ $src == fax200 ]] && n=200
    # Short runs three times in turn with the peer (the median of each),
    # long ones once.
    turns=3
    ((n > 500)) && turns=1
    before=$(load)
    os=() ts=() peak=0
    for ((k = 0; k < turns; k++)); do
      read -r t kb < <(ours "$src.tif" mode.qzs "$label")
      os+=("$t")
      ((kb > peak)) && peak=$kb
      kind=many
      [[ $label == "merged TIFF" || $label == "one-to-one TIFF" ]] && kind=tiff-one
      [[ $label == "merged PDF" || $label == "one-to-one PDF" ]] && kind=pdf-one
      [[ $label == text ]] && kind=text
      got=$(pages_out "$kind")
      [[ $got == "$n" ]] || { echo "$label of $n pages wrote $got" >&2; exit 1; }
      # The PDF peer works on the pages we wrote, as one document.
      case $peer in
        copy | merge) cp out/*.pdf ours.pdf ;;
        split) qpdf --empty --pages out/*.pdf -- ours.pdf ;;
      esac
      ts+=("$(theirs "$src.tif" "$peer")")
    done
    o=$(median "${os[@]}") t=$(median "${ts[@]}")
    name=$([[ $src == fax200 ]] && echo "200 A4 fax" || echo "$n small")
    [[ $src == fax200 ]] || perpage[$n]=$o
    peername=$([[ $peer == tiff ]] && echo tiffcp || echo "qpdf")
    awk -v m="$label" -v w="$name" -v n="$n" -v o="$o" -v t="$t" -v p="$peername" -v kb="$peak" \
      -v l="$before, after $(load)" 'BEGIN {
      if (t <= 0) t = 0.001
      printf "%-17s %-12s %9.3f %9.3f %-7s %9.3f %7.2f %8d  %s\n", m, w, o, 1000 * o / n, p, 1000 * t / n, o / t,
        kb / 1024, l }'
  done
  awk -v m="$label" -v a="${perpage[500]}" -v b="${perpage[4000]}" 'BEGIN {
    printf "  %s: per page at 4000 / at 500 = %.2f (goal 1.25)\n", m, (b / 4000) / (a / 500) }'
  unset perpage
done
echo "  (merged TIFF of 4000 small pages: goal ours / tiffcp at most 8; pinned: ${pin[*]:-no})"
