#!/usr/bin/env bash
# TIFF pages that other readers decode beyond the plain layouts: floating-
# point pages whose rows are differenced (ImageMagick's predictor 3 and 2)
# convert to the pixels of their undifferenced twin, which libtiff's
# decoding gives too; a preview page whose SubIFDs hold the full picture
# converts the picture, at its size, page count and list size agreeing; a
# preview whose picture cannot be read fails with that reason and is kept;
# a plain page marked reduced-resolution, with no SubIFDs, is converted as
# it is. Every source's sha256 before and after, with deleteoriginal, in
# files per document and in one merged TIFF.
source "$(dirname "$0")/clihelpers.bash"
ep() { python3 "$FOLIO_SOURCE_DIR/tests/support/tiffep.py" "$@"; }

convert -seed 9 -size 101x77 plasma:fractal -colorspace gray -depth 8 base.tif
float() { convert base.tif -depth 32 -define quantum:format=floating-point "$@"; }
float -define tiff:predictor=1 -compress zip none.tif
float -define tiff:predictor=3 -compress zip p3.tif
float -define tiff:predictor=2 -compress zip p2.tif
# The picture and its preview, each as libtiff wrote it.
convert -seed 4 -size 101x77 plasma:fractal -depth 8 full.tif
tiffcp -c zip:2 -r 13 full.tif full-zip.tif
convert full.tif -resize 16x12! -compress none small.tif
ep small.tif full-zip.tif ep.tif
ep small.tif full-zip.tif epbad.tif --sub-offset 4000000
# Two plain pages, the second marked reduced-resolution and pointing nowhere.
convert -seed 7 -size 40x30 plasma:fractal -depth 8 a.tif
convert a.tif -resize 20x15! b.tif
tiffcp a.tif b.tif twopages.tif
tiffset -d 1 -s 254 1 twopages.tif
has "$(tiffinfo twopages.tif 2>/dev/null)" "reduced-resolution" "the marked page"

good="none p3 p2 ep twopages"
reset_in() {
    rm -rf In && mkdir In
    for f in $good epbad; do cp "$f.tif" In/; done
    (cd In && sha256sum -- *) >sums
}
# near OUT PAGE REF: page PAGE of OUT within one 8-bit level of REF.
near() {
    local ae
    ae=$(compare -quiet -fuzz 0.45% -metric AE "$1[$2]" "$3" null: 2>&1 || true)
    expect "$ae" "0" "$1 page $2 against $3, within a level"
}

profile one.qzs "imageformat.Text=Extract One File to One Multipages TIFF (Each Row to It's Own File)" \
    "colordepth.Value=As Is" "tiffcompression.Value=LZW"
profile merged.qzs "imageformat.Text=$MERGE_TIFF" "colordepth.Value=As Is" "tiffcompression.Value=LZW"

# ---- One file per document.
reset_in
mkdir OutOne
run one 'In/*.tif' deleteoriginal profile=one.qzs output="$T/OutOne" autostart autoexit
expect "$rc" 1 "per document: exit status: $(cat one.err)"
has "$(cat one.err)" "Error Loading epbad.tif page 1: the page is a reduced-resolution preview, and the directory of its full picture (SubIFD 0 at offset 4000000) cannot be read" "per document: the unread picture"
grep -v "epbad.tif" one.err | grep -q . && fail "per document: other complaints: $(cat one.err)"
(cd In && sha256sum --quiet -c <(grep epbad.tif ../sums)) || fail "per document: epbad.tif changed"
for f in $good; do [ ! -e "In/$f.tif" ] || fail "per document: $f.tif was kept: $(cat one.out)"; done
# The no-predictor twin, decoded by libtiff, is the reference of all three.
tiffcp -c none none.tif none-raw.tif
for f in none p3 p2; do
    [ -f "OutOne/${f}_new.tif" ] || fail "per document: no output for $f.tif: $(ls OutOne)"
    expect "$(tiffpages "OutOne/${f}_new.tif")" 1 "pages of $f"
done
cmp -s <(convert OutOne/p3_new.tif gray:-) <(convert OutOne/none_new.tif gray:-) || fail "predictor 3 differs from its twin"
cmp -s <(convert OutOne/p2_new.tif gray:-) <(convert OutOne/none_new.tif gray:-) || fail "predictor 2 differs from its twin"
# The page is written in 8 bits: within a level of libtiff's samples.
near OutOne/none_new.tif 0 none-raw.tif
expect "$(identify -format '%wx%h' OutOne/ep_new.tif)" 101x77 "the preview's picture size"
same OutOne/ep_new.tif 0 full.tif 0
expect "$(tiffpages OutOne/twopages_new.tif)" 2 "pages of the plain two-page file"
same OutOne/twopages_new.tif 0 a.tif 0
same OutOne/twopages_new.tif 1 b.tif 0

# ---- One merged TIFF, documents in name order.
reset_in
mkdir OutMerged
run merged 'In/*.tif' deleteoriginal profile=merged.qzs output="$T/OutMerged" autostart autoexit
expect "$rc" 1 "merged: exit status: $(cat merged.err)"
has "$(cat merged.err)" "Error Loading epbad.tif page 1: the page is a reduced-resolution preview" "merged: the unread picture"
(cd In && sha256sum --quiet -c <(grep epbad.tif ../sums)) || fail "merged: epbad.tif changed"
for f in $good; do [ ! -e "In/$f.tif" ] || fail "merged: $f.tif was kept: $(cat merged.out)"; done
merged=(OutMerged/*.tif)
expect "${#merged[@]}" 1 "merged outputs: $(ls OutMerged)"
# ep, none, p2, p3, twopages (2 pages)
expect "$(tiffpages "${merged[0]}")" 6 "merged pages"
same "${merged[0]}" 0 full.tif 0
near "${merged[0]}" 1 none-raw.tif
near "${merged[0]}" 2 none-raw.tif
near "${merged[0]}" 3 none-raw.tif
for k in 2 3; do
    cmp -s <(convert "${merged[0]}[1]" gray:-) <(convert "${merged[0]}[$k]" gray:-) ||
        fail "merged page $k differs from its undifferenced twin"
done
same "${merged[0]}" 4 a.tif 0
same "${merged[0]}" 5 b.tif 0
no_work_left
echo PASS
