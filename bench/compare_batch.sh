#!/usr/bin/env bash
# Whole batches through the program beside the reference tools, one run:
# 100 G4 TIFFs of 3 A4 pages at 300 dpi merged into one TIFF (compression
# "As Is") against tiffcp, and into one PDF (the pages keep their 300 dpi
# and their coded strips) against tiffcp + tiff2pdf and against img2pdf;
# 20 A4 300-dpi colour JPEG scans merged into one PDF with JPEG page images
# against img2pdf (which copies the JPEG data).
# Prints the median of three runs and the ratio ours / theirs (below 1
# means we are faster).
#   FOLIO_BUILD  the build folder (default build/release)
#   FOLIO_BATCH_DOCS  documents in the batch (default 100)
set -euo pipefail
. "$(cd "$(dirname "$0")" && pwd)/timing.sh"
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${FOLIO_BUILD:-$here/../build/release}" && pwd)
prog="$build/app/folioscale3"
bench_need tiffcp tiff2pdf img2pdf convert tiffinfo pdfinfo pdfimages
bench_built "$prog"
bench_scratch
cd "$work"
unset DISPLAY
export XDG_DATA_HOME="$work/xdg/data" XDG_CONFIG_HOME="$work/xdg/config"

# Three text pages, then 100 documents of them.
for i in 1 2 3; do
    lines=""
    for l in $(seq 60); do lines+="Line $l of page $i: the quick brown fox jumps over the lazy dog 0123456789"$'\n'; done
    convert -size 2480x3508 xc:white -font DejaVu-Sans -pointsize 36 -fill black \
        -annotate +150+200 "$lines" -monochrome -depth 1 -density 300 "p$i.tif"
done
tiffcp -c g4 p1.tif p2.tif p3.tif doc.tif
mkdir in
docs=${FOLIO_BATCH_DOCS:-100}
for i in $(seq -w "$docs"); do cp doc.tif "in/doc$i.tif"; done

# 20 colour scans: A4 at 300 dpi, JPEG quality 90.
mkdir jin
convert -size 2480x3508 gradient:ivory-wheat -font DejaVu-Sans -pointsize 36 -fill navy -annotate +150+200 "$lines" \
    -fill firebrick -draw "circle 1240,2600 1240,3100" -density 300 -units PixelsPerInch -quality 90 scan.jpg
for i in $(seq -w 20); do cp scan.jpg "jin/scan$i.jpg"; done

profile() { # file mode [more settings]
    printf '%s\r\n' '<?xml version="1.0" ?>' '<!-- Folioscale 3 Settings -->' '<DOCUMENT><folioscale3>' \
        "<imageformat.Text>$2</imageformat.Text><colordepth.Value>As Is</colordepth.Value><tiffcompression.Value>As Is</tiffcompression.Value><dotsperinch.Value>300</dotsperinch.Value>${3:-}" \
        '</folioscale3></DOCUMENT>' >"$1"
}
profile tiff.qzs "Merge All Documents to a Single Multipages TIFF"
# Unprotected (every permission granted), as the reference tools write.
open='<pdfallowprinting.State>cbChecked</pdfallowprinting.State><pdfallowcopy.State>cbChecked</pdfallowcopy.State><pdfallowediting.State>cbChecked</pdfallowediting.State>'
profile pdf.qzs "Merge All Documents to a Single PDF File" "$open"
profile jpeg.qzs "Merge All Documents to a Single PDF File" "$open<pdfimageformat.Value>JPEG</pdfimageformat.Value>"

median3_ms() {
    local times=()
    for _ in 1 2 3; do
        local t0 t1
        t0=$(date +%s%N)
        "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
        t1=$(date +%s%N)
        times+=($(((t1 - t0) / 1000000)))
    done
    printf '%s\n' "${times[@]}" | sort -n | sed -n 2p
}
tiffcp_pdf() { tiffcp in/*.tif all.tif && tiff2pdf -o all.pdf all.tif; }

theirs_tiff=$(median3_ms tiffcp in/*.tif all.tif)
ours_tiff=$(median3_ms "$prog" 'in/*.tif' profile=tiff.qzs output="$work/out" autostart autoexit)
theirs_pdf=$(median3_ms tiffcp_pdf)
img2pdf_pdf=$(median3_ms img2pdf -o i2p.pdf in/*.tif)
ours_pdf=$(median3_ms "$prog" 'in/*.tif' profile=pdf.qzs output="$work/outpdf" autostart autoexit)
img2pdf_jpeg=$(median3_ms img2pdf -o i2pj.pdf jin/*.jpg)
ours_jpeg=$(median3_ms "$prog" 'jin/*.jpg' profile=jpeg.qzs output="$work/outjpeg" autostart autoexit)

# Both sides must have written every page for the times to compare.
pages_tiff=$(tiffinfo out/merged.tif 2>/dev/null | grep -c 'Image Width:')
pages_pdf=$(pdfinfo outpdf/merged.pdf | awk '/^Pages:/ {print $2}')
[ "$pages_tiff" = $((docs * 3)) ] && [ "$pages_pdf" = $((docs * 3)) ] ||
    { echo "outputs hold $pages_tiff and $pages_pdf pages, not $((docs * 3))" >&2; exit 1; }
# The pages keep their 300 dpi, and the scans are JPEG page images.
pdfimages -f 1 -l 1 -list outpdf/merged.pdf | awk 'NR == 3 && $13 == 300 && $9 == "ccitt" {ok = 1} END {exit !ok}' ||
    { echo "the merged PDF's pages are not 300-ppi fax images" >&2; exit 1; }
pdfimages -list outjpeg/merged.pdf | awk 'NR > 2 && $9 == "jpeg" && $13 == 300 {n++} END {exit n != 20}' ||
    { echo "the merged scans are not 20 300-ppi JPEG page images" >&2; exit 1; }
for f in outpdf/merged.pdf outjpeg/merged.pdf; do
    pdfinfo "$f" | grep -q '^Encrypted: *no' || { echo "$f is protected" >&2; exit 1; }
done

printf '%-44s %10s %10s %8s\n' work theirs_ms ours_ms ratio
awk -v docs="$docs" -v t="$theirs_tiff" -v o="$ours_tiff" -v T="$theirs_pdf" -v O="$ours_pdf" -v I="$img2pdf_pdf" \
    -v J="$img2pdf_jpeg" -v OJ="$ours_jpeg" 'BEGIN {
    if (t < 1) t = 1; if (T < 1) T = 1; if (I < 1) I = 1; if (J < 1) J = 1
    printf "%-44s %10d %10d %8.2f\n", docs * 3 " G4 pages to one TIFF (tiffcp)", t, o, o / t
    printf "%-44s %10d %10d %8.2f\n", docs * 3 " G4 pages to one PDF (tiffcp + tiff2pdf)", T, O, O / T
    printf "%-44s %10d %10d %8.2f\n", docs * 3 " G4 pages to one PDF (img2pdf)", I, O, O / I
    printf "%-44s %10d %10d %8.2f\n", "20 A4 JPEG scans to one PDF (img2pdf)", J, OJ, OJ / J }'
