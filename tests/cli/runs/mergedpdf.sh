#!/usr/bin/env bash
# Merged PDF output from the command line: TIFF, PDF and JPEG sources in
# one PDF with every page, passing qpdf's check; and the README's demo
# over the sample documents with its captioned pages.
source "$(dirname "$0")/clihelpers.bash"

mkdir In
convert -size 37x23 -seed 1 plasma: -depth 8 p1.tif
convert -size 37x23 -seed 2 plasma: -depth 8 p2.tif
convert -size 61x45 xc:white -fill black -draw "line 3,3 50,40" -monochrome -depth 1 f1.tif
tiffcp -c lzw p1.tif p2.tif In/a.tif
tiffcp -c g4 f1.tif f1.tif f1.tif In/b.tif
tiff2pdf -o In/c.pdf p1.tif
convert -size 29x31 -seed 3 plasma: -quality 85 In/d.jpg
find In -type f -exec sha256sum {} + >sums
profile pdf.qzs "imageformat.Text=$MERGE_PDF" "colordepth.Value=As Is"
run pdf 'In/*' profile=pdf.qzs output="$T/Out" autostart autoexit
expect "$rc" 0 "merged PDF run: $(cat pdf.err)"
expect "$(ls Out)" "merged.pdf" "merged PDF name"
expect "$(pdfinfo Out/merged.pdf | awk '/^Pages:/ {print $2}')" 7 "merged PDF pages"
qpdf --check Out/merged.pdf >qpdf.out 2>&1 || fail "qpdf --check: $(cat qpdf.out)"
sha256sum -c --quiet sums || fail "an input changed"
no_work_left

# The demo as scripts/demo runs it, from the source folder.
cd "$FOLIO_SOURCE_DIR"
rc=0
"$F" 'samples/docs/*' profile=samples/demo.qzs output="$T/demo-out" autostart autoexit >"$T/demo.out" 2>"$T/demo.err" || rc=$?
cd "$T"
expect "$rc" 0 "demo: $(cat demo.err)"
expect "$(pdfinfo demo-out/merged.pdf | awk '/^Pages:/ {print $2}')" 9 "demo pages"
qpdf --check demo-out/merged.pdf >qpdf.out 2>&1 || fail "demo qpdf --check: $(cat qpdf.out)"
# Every page carries its caption: as text on the pages from the PDF source
# ({Filename} is the output's name, the numbers count the merged pages), in
# the picture on the raster pages (they differ from the same run without
# a caption text).
pdftotext demo-out/merged.pdf demo.txt
for cap in "merged.pdf 7/9" "merged.pdf 8/9"; do
    grep -q "$cap" demo.txt || fail "caption '$cap' not on the demo's PDF pages: $(cat demo.txt)"
done
sed 's|<textcaption.Value>[^<]*</textcaption.Value>|<textcaption.Value></textcaption.Value>|' \
    "$FOLIO_SOURCE_DIR/samples/demo.qzs" >nocaption.qzs
(cd "$FOLIO_SOURCE_DIR" && "$F" 'samples/docs/*' profile="$T/nocaption.qzs" output="$T/plain-out" autostart autoexit) \
    >plain.out 2>&1 || fail "run without caption: $(cat plain.out)"
pdftoppm -r 36 -png demo-out/merged.pdf cap
pdftoppm -r 36 -png plain-out/merged.pdf plain
for i in 1 2 3 4 5 6 9; do
    ae=$(compare -quiet -metric AE "cap-$i.png" "plain-$i.png" null: 2>&1 || true)
    [ "$ae" != 0 ] || fail "raster page $i has no caption"
done
no_work_left
echo PASS
