#!/usr/bin/env bash
# Raster pages to one PDF: a 100-page A4 300-dpi G4 TIFF merged into one
# unprotected PDF by the batch (pdfimageformat "TIFF G4"; no step changes
# the pages, so each goes in with its G4 strip as it stands, at 300 ppi)
# next to tiffcp -c g4 of that file (the decode and encode a re-encoding
# path does) and the tools that copy the G4 strips as they are too
# (tiff2pdf, img2pdf). Prints seconds (median of seven runs, ours and the
# tool's in turn) and ours / theirs.
set -euo pipefail
. "$(cd "$(dirname "$0")" && pwd)/timing.sh"
: "${FOLIO_BUILD:?set FOLIO_BUILD to the build folder}"
probe="$(cd "$FOLIO_BUILD" && pwd)/tools/ieprobe/ieprobe"
bench_built "$probe"
bench_need convert tiffcp tiff2pdf img2pdf bc
bench_scratch
cd "$work"

# 100 distinct A4 pages of text-like bars, G4 coded.
for i in $(seq -w 1 100); do
  convert -size 2480x3508 xc:white -fill black \
    -draw "rectangle 200,$((200 + 10#$i * 20)) 2200,$((230 + 10#$i * 20))" \
    -draw "rectangle 300,1500 $((400 + 10#$i * 15)),1600" \
    -density 300 -units PixelsPerInch -monochrome -compress group4 "p$i.tif"
done
tiffcp p*.tif doc.tif
rm p*.tif

ours_cmd=("$probe" job --set "imageformat=Merge All Documents to a Single PDF File" --set savein=out
  --set "pdfimageformat=TIFF G4" --set pdfallowprinting=true --set pdfallowcopy=true --set pdfallowediting=true
  "doc.tif|1-100")
"${ours_cmd[@]}" >/dev/null
[[ $(pdfinfo out/doc_new.pdf 2>/dev/null | sed -n 's/^Pages: *//p') == 100 ]] || { echo "our PDF is not 100 pages" >&2; exit 1; }
label="100 A4 G4 pages to one PDF"
tiffcp_cmd=(tiffcp -c g4 doc.tif re.tif)
tiff2pdf_cmd=(tiff2pdf -o t2p.pdf doc.tif)
img2pdf_cmd=(img2pdf -o i2p.pdf doc.tif)
# Each tool in turn with ours (median_pair_ms): the whole runs take tens of
# milliseconds, so a command run after the 100 image conversions above, or
# after another tool, must not be the one that finds the machine busy.
for peer in tiffcp tiff2pdf img2pdf; do
  read -r o t < <(median_pair_ms ours_cmd "${peer}_cmd")
  name=$peer
  [[ $peer == tiffcp ]] && name="tiffcp -c g4"
  bench_row_s "$label" "$(echo "$o / 1000" | bc -l)" "$name" "$(echo "$t / 1000" | bc -l)"
done
