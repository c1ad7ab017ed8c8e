#!/usr/bin/env bash
# Whole batches through ieprobe job beside the tools that do the same work,
# one timed run each (the inputs are large):
#   - 50 A4 300-dpi RGB pages halved ("1/2x", Lanczos3) into single-page
#     PackBits TIFFs, beside mogrify -filter Lanczos -resize 50% -compress RLE;
#   - 20 PDF pages rendered at 300 dpi into 24-bit PackBits TIFFs, beside
#     pdftoppm -r 300 -tiff -tiffcompression packbits (gs tiff24nc printed
#     for reference).
# Prints seconds and ours / theirs (below 1 means we are faster). The times
# include starting the programs and writing every file. Needs FOLIO_BUILD.
set -euo pipefail
: "${FOLIO_BUILD:?set FOLIO_BUILD to the build folder}"
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/timing.sh"
probe="$(cd "$FOLIO_BUILD" && pwd)/tools/ieprobe/ieprobe"
bench_built "$probe"
bench_need convert mogrify pdftoppm gs python3 bc
bench_scratch
cd "$work"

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
ours_pdf() {
  rm -rf ours && mkdir ours
  "$probe" job --set "imageformat=Extract to Multiple Single Page TIFF" --set savein=ours \
    --set dotsperinch=300 --set "colordepth=24 Bits" --set tiffcompression=Packbits "doc.pdf|1-20"
}
their_pdftoppm() {
  rm -rf pp && mkdir pp
  pdftoppm -r 300 -tiff -tiffcompression packbits doc.pdf pp/p
}
their_gs() {
  rm -rf gs && mkdir gs
  gs -q -dNOPAUSE -dBATCH -sDEVICE=tiff24nc -r300 -sCompression=pack -sOutputFile=gs/p%02d.tif doc.pdf
}
ours=$(best 1 ours_pdf)
theirs=$(best 1 their_pdftoppm)
gst=$(best 1 their_gs)
check_count ours 20
check_count pp 20
bench_row_s "20 PDF pages 300 dpi to 24-bit PackBits" "$ours" pdftoppm "$theirs"
bench_row_s "20 PDF pages 300 dpi to 24-bit PackBits" "$ours" gs "$gst"
