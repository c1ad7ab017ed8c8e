#!/usr/bin/env bash
# PDF rows by the batch without rasterising, as the page count grows, next to
# qpdf in one run: a text PDF of N pages split into single-page PDFs beside
# qpdf --split-pages, and merged beside qpdf --empty --pages. Each row is one
# run of each; ours / theirs should stay flat as N grows (the 2000-page
# split must also finish well within its bound). Then the peak memory of
# merged PDFs of colour pages with PNG page images, unprotected (our own
# writer) and protected (the PDF library), at 50 and 400 pages, one row a
# page and one document of all the pages, merged and one file per row.
# Then the program itself merging colour pages protected, beside qpdf.
# Last, the program itself splitting 1000 and 4000 text pages (every
# permission granted, so unprotected, as qpdf writes them), in turn with
# qpdf --split-pages on two cores, with the load of that moment.
# FOLIO_BENCH_QUICK=1 leaves out the largest rows.
set -euo pipefail
. "$(cd "$(dirname "$0")" && pwd)/timing.sh"
: "${FOLIO_BUILD:?set FOLIO_BUILD to the build folder}"
here=$(cd "$(dirname "$0")/.." && pwd)
probe="$(cd "$FOLIO_BUILD" && pwd)/tools/ieprobe/ieprobe"
bench_built "$probe"
bench_need qpdf python3 bc convert pdfinfo
bench_scratch
cd "$work"
echo "load: $(uptime | sed 's/.*load average: //')"

single="Extract to Multiple Single Page PDF Files"
merge="Merge All Documents to a Single PDF File"
open=(--set pdfallowprinting=true --set pdfallowcopy=true --set pdfallowediting=true)
quick=${FOLIO_BENCH_QUICK:-0}
# seconds CMD...: one run's wall time; a failing run ends the script.
seconds() { best 1 "$@"; }

splits=(250 1000 2000 4000)
merges=(250 1000 4000 20000)
if [[ $quick == 1 ]]; then splits=(250 1000 2000); merges=(250 1000 4000); fi

for n in "${splits[@]}"; do
  python3 "$here/tests/pdf/make_pdf.py" "t$n.pdf" --pages "$n" --tag T
  rm -rf out split && mkdir split
  ours=$(seconds "$probe" job --set "imageformat=$single" --set savein=out "${open[@]}" "t$n.pdf")
  got=$(ls out | wc -l)
  [[ $got == "$n" ]] || { echo "split of $n pages wrote $got files" >&2; exit 1; }
  theirs=$(seconds qpdf --split-pages "t$n.pdf" split/p.pdf)
  bench_row_s "split $n text pages" "$ours" "qpdf" "$theirs"
  if [[ $n == 2000 ]] && (( $(echo "$ours > 120" | bc -l) )); then
    echo "the 2000-page split took ${ours}s, past its bound of 120 s" >&2
    exit 1
  fi
  rm -rf out split
done

for n in "${merges[@]}"; do
  [[ -f "t$n.pdf" ]] || python3 "$here/tests/pdf/make_pdf.py" "t$n.pdf" --pages "$n" --tag T
  rm -rf out
  ours=$(seconds "$probe" job --set "imageformat=$merge" --set savein=out "${open[@]}" "t$n.pdf")
  got=$(pdfinfo out/*.pdf | sed -n 's/^Pages: *//p')
  [[ $got == "$n" ]] || { echo "merge of $n pages has $got" >&2; exit 1; }
  theirs=$(seconds qpdf --empty --pages "t$n.pdf" -- their.pdf)
  bench_row_s "merge $n text pages" "$ours" "qpdf" "$theirs"
  rm -rf out their.pdf
done

# Colour pages, 827 x 1169 (A4 at 100 dpi), one source file a row.
convert -size 827x1169 gradient:red-blue -fill yellow -draw "circle 400,550 400,250" -attenuate 0.3 +noise Uniform \
  -depth 8 -density 100 -units PixelsPerInch page.png
mkdir -p pages
for i in $(seq -w 1 400); do ln -f page.png "pages/p$i.png"; done
# peak_mb ROWS...: the batch's peak resident memory in MB merging the rows.
peak_mb() {
  rm -rf out
  /usr/bin/time -f %M -o peak.txt "$probe" job --set "imageformat=$merge" --set savein=out \
    --set pdfimageformat=PNG "$@" >/dev/null || { echo "failed: merge of colour pages" >&2; exit 1; }
  echo $(( $(cat peak.txt) / 1024 ))
}
for prot in unprotected protected; do
  args=("${open[@]}")
  [[ $prot == protected ]] && args=(--set pdfownerpassword=owner)
  few=$(peak_mb "${args[@]}" pages/p0[0-4][0-9].png pages/p050.png)
  many=$(peak_mb "${args[@]}" pages/p*.png)
  printf '%-40s 50 pages %5d MB  400 pages %5d MB  (goal 350 MB)\n' "merged colour pages, $prot" "$few" "$many"
done

# One document of many pages: the document being built holds at most its
# budget of page images (256 MB) in memory, merged and one file per row.
convert page.png -alpha off rgb:page.rgb
for n in 50 400; do python3 "$here/bench/make_colour_tiff.py" page.rgb 827 1169 "$n" "doc$n.tif"; done
one="One File to One PDF File"
# doc_peak_mb MODE ARGS...: the batch's peak resident memory in MB.
doc_peak_mb() {
  local mode=$1
  shift
  rm -rf out
  /usr/bin/time -f %M -o peak.txt "$probe" job --set "imageformat=$mode" --set savein=out \
    --set pdfimageformat=PNG "$@" >/dev/null || { echo "failed: $mode of a colour document" >&2; exit 1; }
  echo $(( $(cat peak.txt) / 1024 ))
}
for mode in "$merge" "$one"; do
  for prot in unprotected protected; do
    args=("${open[@]}")
    [[ $prot == protected ]] && args=(--set pdfownerpassword=owner)
    few=$(doc_peak_mb "$mode" "${args[@]}" doc50.tif)
    many=$(doc_peak_mb "$mode" "${args[@]}" doc400.tif)
    printf '%-40s 50 pages %5d MB  400 pages %5d MB  (goal 350 MB)\n' "one document, ${mode%% *}, $prot" "$few" \
      "$many"
  done
done

# The program as a user runs it: a merged PDF with the default restrictions
# (so protected, through the PDF library) of 100 and 400 plasma-and-noise
# colour pages (1200 x 900 PNG, one row each), beside qpdf protecting the
# same pages the same way (40-bit, as the default level). Peak memory of
# each, whole commands; the goal is the same at both sizes.
prog="$(cd "$FOLIO_BUILD" && pwd)/app/folioscale3"
bench_built "$prog"
. "$here/tests/support/qzsprofile.bash"
convert -size 1200x900 -seed 4 plasma: -attenuate 0.5 +noise Uniform -depth 8 -density 100 -units PixelsPerInch \
  plasma.png
mkdir -p plasma xdg/data xdg/config/folioscale3 home
for i in $(seq -w 1 400); do ln -f plasma.png "plasma/p$i.png"; done
profile merge.qzs "imageformat.Text=$merge"
for n in 100 400; do
  rm -rf out
  XDG_DATA_HOME="$work/xdg/data" XDG_CONFIG_HOME="$work/xdg/config" HOME="$work/home" \
    /usr/bin/time -f %M -o peak.txt "$prog" $(ls plasma/*.png | head -n "$n") profile=merge.qzs output="$work/out" \
    autostart autoexit >/dev/null || { echo "failed: the program's protected merge of $n pages" >&2; exit 1; }
  ours=$(( $(cat peak.txt) / 1024 ))
  got=$(pdfinfo out/merged.pdf | sed -n 's/^Pages: *//p')
  [[ $got == "$n" ]] || { echo "the program's protected merge of $n pages has $got" >&2; exit 1; }
  /usr/bin/time -f %M -o peak.txt qpdf --allow-weak-crypto --empty --pages out/merged.pdf -- \
    --encrypt "" owner 40 --print=n --modify=n --extract=n --annotate=n -- their.pdf
  theirs=$(( $(cat peak.txt) / 1024 ))
  printf '%-40s %5d MB  qpdf %5d MB  (goal 350 MB)  load %s\n' "folioscale3 protected merge, $n pages" "$ours" \
    "$theirs" "$(uptime | sed 's/.*load average: //')"
  rm -rf out their.pdf
done

# The program as a user runs it splitting a text PDF into single-page PDFs,
# whole commands, pinned to two cores: ours and qpdf in turn, three times
# each, the median of each (the 4000-page rows run once each in quick mode).
profile split.qzs "imageformat.Text=$single" "pdfallowprinting.State=cbChecked" "pdfallowcopy.State=cbChecked" \
  "pdfallowediting.State=cbChecked"
pin=(taskset -c 0,1)
command -v taskset >/dev/null || pin=()
# split_s CMD...: one run's wall time in seconds, the output folders emptied first.
split_s() {
  rm -rf out split && mkdir split
  seconds env XDG_DATA_HOME="$work/xdg/data" XDG_CONFIG_HOME="$work/xdg/config" HOME="$work/home" "${pin[@]}" "$@"
}
for n in 1000 4000; do
  [[ -f "t$n.pdf" ]] || python3 "$here/tests/pdf/make_pdf.py" "t$n.pdf" --pages "$n" --tag T
  turns=3
  [[ $quick == 1 && $n == 4000 ]] && turns=1
  load=$(uptime | sed 's/.*load average: //')
  ours=() theirs=()
  for ((k = 0; k < turns; k++)); do
    ours+=("$(split_s "$prog" "$work/t$n.pdf" profile=split.qzs output="$work/out" autostart autoexit)")
    got=$(ls out | wc -l)
    [[ $got == "$n" ]] || { echo "the program's split of $n pages wrote $got files" >&2; exit 1; }
    theirs+=("$(split_s qpdf --split-pages "t$n.pdf" split/p.pdf)")
  done
  mid=$(( (turns + 1) / 2 ))
  o=$(printf '%s\n' "${ours[@]}" | sort -n | sed -n "${mid}p")
  t=$(printf '%s\n' "${theirs[@]}" | sort -n | sed -n "${mid}p")
  bench_row_s "folioscale3 split $n text pages" "$o" "qpdf" "$t"
  echo "  (goal ratio 2.0; $turns turns, pinned: ${pin[*]:-no}; load before $load, after $(uptime | sed 's/.*load average: //'))"
  rm -rf out split
done
