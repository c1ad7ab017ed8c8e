#!/usr/bin/env bash
# Whole batches through ieprobe job beside the tools that do the same work,
# one timed run each (the inputs are large):
#   - 50 A4 300-dpi RGB pages halved ("1/2x", Lanczos3) into single-page
#     PackBits TIFFs, beside mogrify -filter Lanczos -resize 50% -compress RLE;
#   - 20 PDF pages rendered at 300 dpi into 24-bit PackBits TIFFs, through
#     the job (ieprobe job) and through the program (folioscale3 ...
#     autostart autoexit), beside pdftoppm -r 300 -tiff -tiffcompression
#     packbits and gs tiff24nc: five rounds, the four taking turns, pinned to
#     two processors (taskset -c 0,1) when taskset is there; medians.
# Prints seconds and ours / theirs (below 1 means we are faster), and the
# load. The times include starting the programs and writing every file.
# Needs FOLIO_BUILD.
set -euo pipefail
: "${FOLIO_BUILD:?set FOLIO_BUILD to the build folder}"
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/timing.sh"
probe="$(cd "$FOLIO_BUILD" && pwd)/tools/ieprobe/ieprobe"
prog="$(cd "$FOLIO_BUILD" && pwd)/app/folioscale3"
bench_built "$probe" "$prog"
bench_need convert mogrify pdftoppm gs python3 bc
bench_scratch
cd "$work"
echo "load: $(uptime | sed 's/.*load average: //')"

check_count() {  # folder, expected file count
  local n
  n=$(find "$1" -type f | wc -l)
  [[ $n == "$2" ]] || { echo "$1 holds $n files, expected $2" >&2; exit 1; }
}

# --- raster pages: one uncompressed A4 page at 300 dpi, copied 50 times
convert -seed 7 -size 2480x3508 plasma:fractal -blur 0x1 -depth 8 -density 300 -units PixelsPerInch \
  -compress None page.tif
rows=()
mkdir src
for i in $(seq -w 1 50); do
  cp page.tif "src/p$i.tif"
  rows+=("src/p$i.tif|1")
done
ours_job() {
  rm -rf ours && mkdir ours
  "$probe" job --set "imageformat=Extract to Multiple Single Page TIFF" --set savein=ours \
    --set resizingmethod=1/2x --set samplingmethod=Lanczos3 --set "colordepth=As Is" \
    --set tiffcompression=Packbits "${rows[@]}"
}
their_mogrify() {
  rm -rf im && mkdir im
  mogrify -path im -filter Lanczos -resize 50% -compress RLE src/*.tif
}
ours=$(best 1 ours_job)
theirs=$(best 1 their_mogrify)
check_count ours 50
check_count im 50
bench_row_s "50 A4 pages 1/2x Lanczos3 to PackBits" "$ours" mogrify "$theirs"
rm -rf src ours im

# --- PDF pages rendered at 300 dpi
python3 "$here/tests/pdf/make_pdf.py" doc.pdf --pages 20 --size 595 842 --tag JOB
. "$here/tests/support/qzsprofile.bash"
profile raster.qzs "imageformat.Text=Extract to Multiple Single Page TIFF" "dotsperinch.Value=300" \
  "colordepth.Value=24 Bits" "tiffcompression.Value=Packbits"
mkdir -p xdg/data xdg/config home
pin=()
command -v taskset >/dev/null && taskset -c 0,1 true 2>/dev/null && pin=(taskset -c 0,1)
ours_pdf() {
  rm -rf ours && mkdir ours
  "${pin[@]}" "$probe" job --set "imageformat=Extract to Multiple Single Page TIFF" --set savein=ours \
    --set dotsperinch=300 --set "colordepth=24 Bits" --set tiffcompression=Packbits "doc.pdf|1-20"
}
ours_prog() {
  rm -rf prog && mkdir prog
  XDG_DATA_HOME="$work/xdg/data" XDG_CONFIG_HOME="$work/xdg/config" HOME="$work/home" \
    "${pin[@]}" "$prog" "$work/doc.pdf" profile=raster.qzs output="$work/prog" autostart autoexit
}
their_pdftoppm() {
  rm -rf pp && mkdir pp
  "${pin[@]}" pdftoppm -r 300 -tiff -tiffcompression packbits doc.pdf pp/p
}
their_gs() {
  rm -rf gs && mkdir gs
  "${pin[@]}" gs -q -dNOPAUSE -dBATCH -sDEVICE=tiff24nc -r300 -sCompression=pack -sOutputFile=gs/p%02d.tif doc.pdf
}
# seconds of one run; a failing run ends the script.
one_s() {
  local t0 t1
  t0=${EPOCHREALTIME/./}
  "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  t1=${EPOCHREALTIME/./}
  echo $(( t1 - t0 ))
}
median_s() { printf '%s\n' "$@" | sort -n | sed -n 3p | awk '{ printf "%.3f", $1 / 1e6 }'; }
a=() b=() c=() d=()
for _ in 1 2 3 4 5; do
  a+=("$(one_s ours_pdf)")
  b+=("$(one_s ours_prog)")
  c+=("$(one_s their_pdftoppm)")
  d+=("$(one_s their_gs)")
done
check_count ours 20
check_count prog 20
check_count pp 20
check_count gs 20
job=$(median_s "${a[@]}")
program=$(median_s "${b[@]}")
pdftoppm_s=$(median_s "${c[@]}")
gs_s=$(median_s "${d[@]}")
bench_row_s "20 PDF pages 300 dpi, job" "$job" pdftoppm "$pdftoppm_s"
bench_row_s "20 PDF pages 300 dpi, job" "$job" gs "$gs_s"
bench_row_s "20 PDF pages 300 dpi, folioscale3" "$program" pdftoppm "$pdftoppm_s"
bench_row_s "20 PDF pages 300 dpi, folioscale3" "$program" gs "$gs_s"
echo "load: $(uptime | sed 's/.*load average: //')"
