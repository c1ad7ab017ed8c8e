#!/usr/bin/env bash
# One page through the job's page steps (ieprobe jobpage): page lists from
# range texts, output names and folders, resizing, orientation and the TIFF
# output parameters, checked with the libtiff tools and ImageMagick.
. "${FOLIO_SUPPORT:?}/oracle.bash"
# The JSON answer's field, one item a line for lists.
field() { jq -r "if (.$2 | type) == \"array\" then .$2[] else .$2 end" <<<"$1"; }
export LC_ALL=C.UTF-8
single_tiff="Extract to Multiple Single Page TIFF"

# --- page lists of a 12-page TIFF
convert -size 30x20 xc:red -duplicate 11 -depth 8 doc12.tif
while IFS='=' read -r range want; do
    out=$("$P" jobpage --set savein=out "doc12.tif|$range" 99)
    expect "$(jq -c .pagelist <<<"$out")" "$want" "range '$range'"
done <<'LIST'
1-5,7,9-3=["1","2","3","4","5","7","9","8","7","6","5","4","3"]
3,=["3"]
2,,4=["2","","4"]
x-4,6=["6"]
-3=[]
1 -3=[]
=["1","2","3","4","5","6","7","8","9","10","11","12"]
LIST
if "$P" jobpage --set savein=out "doc12.tif|1-3000000" 0 >/dev/null 2>err.txt; then fail "1-3000000 built a list"; fi
has "$(cat err.txt)" "1-3000000" "huge range error"

# --- names
mkdir -p docs/invoices
convert -size 20x20 xc:white -duplicate 4 -depth 8 docs/invoices/inv.tif
touch -d "2019-03-04 12:00" docs/invoices/inv.tif
out=$("$P" jobpage --set savein=out --set zeropadding=3 --set "imageformat=Extract to Multiple Single Page JPEG" \
    --set "singlepagetiffnameformat={FILENAME}_{pageno}_{Subfolder}_{YYYY}{MM}{DD}" "docs/invoices/inv.tif|1-5" 1)
expect "$(field "$out" name)" "inv_002_invoices_20190304.jpg" "template name"
[ -s out/inv_002_invoices_20190304.jpg ] || fail "template name not written"

convert -size 8x8 xc:white -duplicate 39 -depth 8 book.tif
one_tiff="Extract One File to One Multipages TIFF (Each Row to It's Own File)"
while IFS='=' read -r range want; do
    out=$("$P" jobpage --set savein=out --set "imageformat=$one_tiff" "book.tif|$range" 0)
    expect "$(field "$out" name)" "$want" "book range $range"
done <<'LIST'
1-40=book_new.tif
7=book_new Page 0007.tif
1-5,9=book_new Pages 0001-0005 0009.tif
LIST
convert -size 8x8 xc:white -duplicate 1 -depth 8 A.TIFF
convert -size 8x8 xc:white -depth 8 B.jpg
expect "$(field "$("$P" jobpage --set savein=out --set "imageformat=$single_tiff" "A.TIFF|1-2" 0)" name)" \
    "A Page 0001.TIFF" "source extension kept"
expect "$(field "$("$P" jobpage --set savein=out --set "imageformat=$single_tiff" "B.jpg|1-3|||||3" 0)" name)" \
    "B Page 0001.tif" "other format's extension"
convert -size 8x8 xc:white -duplicate 1 -depth 8 doc.tif
expect "$(field "$("$P" jobpage --set savein=out --set taggedsuffix=_x "doc.tif|1-2" 0)" name)" "doc_x.tif" \
    "one merged row"

# --- resizing
resize() {  # SOURCE SETTINGS...: the output's size; its log goes to rs.log
    local src=$1; shift
    local out
    out=$("$P" jobpage --set savein=rs --set "imageformat=$single_tiff" --set colordepth=8\ Bits \
        --set tiffcompression=LZW --out rs.tif "$@" "$src|1" 0)
    field "$out" log >rs.log
    identify -format %wx%h rs.tif 2>/dev/null
}
convert -size 1000x800 xc:gray50 -depth 8 p1000.tif
expect "$(resize p1000.tif --set resizingmethod=2x)" "2000x1600" "2x"
expect "$(cat rs.log)" "Resizing from 1000 x 800 to 2000 x  1600" "2x log"
convert -size 333x201 xc:gray50 -depth 8 p333.tif
expect "$(resize p333.tif --set "resizingmethod=By Percentage" --set percentage=150)" "499x301" "150 %"
convert -size 3000x2000 xc:gray50 -depth 8 p3000.tif
convert -size 800x600 xc:gray50 -depth 8 p800.tif
box=(--set "resizingmethod=Downsize by Pixels" --set maxwidth=1000 --set maxheight=1000)
expect "$(resize p3000.tif "${box[@]}" --set keepratioaspect=true)" "1000x667" "fit keeping the ratio"
expect "$(resize p800.tif "${box[@]}" --set keepratioaspect=true)" "800x600" "fits already"
expect "$(cat rs.log)" "" "no log when the size stays"
expect "$(resize p800.tif "${box[@]}")" "1000x1000" "stretched into the box"
expect "$(resize p800.tif "${box[@]}" --set keepratioaspect=true --set maxwidth=-5)" "800x600" "negative width"
convert -size 2480x3508 xc:gray50 -depth 8 -density 300 -units PixelsPerInch a4.tif
expect "$(resize a4.tif --set "imageformat=Extract to Multiple Single Page PDF Files")" "2480x3508" "PDF pages keep their pixels"

# --- output parameters
tiff_of() {  # SOURCE SETTINGS...: tiffinfo of the single-page TIFF written
    local src=$1; shift
    "$P" jobpage --set savein=op --set "imageformat=$single_tiff" --out op.tif "$@" "$src|1" 0 >/dev/null
    tiffinfo op.tif 2>/dev/null
}
convert -size 64x48 gradient:black-white -depth 8 -type Grayscale gray.tif
info=$(tiff_of gray.tif --set "tiffcompression=Mixed Mode" --set "tiffcompressionbw=CCITT G4")
has "$info" "Bits/Sample: 1" "mixed mode gray depth"
has "$info" "CCITT Group 4" "mixed mode gray compression"
convert -size 64x48 plasma:fractal -seed 3 -depth 8 -compress lzw colour.tif
has "$(tiff_of colour.tif --set colordepth=24\ Bits)" "Compression Scheme: LZW" "as is keeps LZW"
convert colour.tif colour.jpg
has "$(tiff_of colour.jpg --set colordepth=24\ Bits)" "Compression Scheme: PackBits" "as is on a JPEG source"
convert -size 40x30 gradient:red-blue -depth 16 rgb16.tif
info=$(tiff_of rgb16.tif --set "colordepth=As Is" --set tiffcompression=None)
has "$info" "Bits/Sample: 16" "16-bit as is"
has "$info" "Samples/Pixel: 3" "16-bit samples"
has "$(tiff_of colour.tif --set dotsperinch=200)" "Resolution: 200, 200 pixels/inch" "resolution"
has "$(tiff_of colour.tif --set tiffcolorspace=CIELab --set colordepth=24\ Bits --set tiffcompression=None)" \
    "CIE L*a*b*" "CIELab"
# Each colour depth as the written file carries it, and Gray Scale: one
# 8-bit gray sample whatever the depth, yellow its gray level (234), in the
# TIFF modes and every other output that holds gray.
while IFS='|' read -r depth bits samples photometric; do
    info=$(tiff_of colour.tif --set "colordepth=$depth" --set tiffcompression=LZW)
    has "$info" "Bits/Sample: $bits" "$depth: bits"
    has "$info" "Samples/Pixel: $samples" "$depth: samples"
    has "$info" "Photometric Interpretation: $photometric" "$depth: photometric"
done <<'LIST'
1 Bit|1|1|min-is-black
2 Bits|2|1|palette color
4 Bits|4|1|palette color
8 Bits|8|1|palette color
24 Bits|8|3|RGB color
48 Bits|16|3|RGB color
As Is|8|3|RGB color
LIST
convert -size 64x48 xc:yellow -depth 8 yellow.tif
for depth in "1 Bit" "8 Bits" "48 Bits"; do
    info=$(tiff_of yellow.tif --set "colordepth=$depth" --set tiffcompression=LZW --set grayscale=true)
    has "$info" "Bits/Sample: 8" "gray $depth: bits"
    has "$info" "Samples/Pixel: 1" "gray $depth: samples"
    has "$info" "min-is-black" "gray $depth: photometric"
    expect "$(convert op.tif -format '%[fx:round(255*mean)]' info:)" 234 "gray $depth: level"
done
for mode in JPEG PNG "JPEG 2000"; do
    "$P" job --set savein=gray --set "imageformat=Extract to Multiple Single Page $mode" --set grayscale=true \
        "yellow.tif|1" >/dev/null || fail "gray $mode not written"
    expect "$(identify -format '%[channels] %z %[fx:round(255*mean)]' gray/yellow.* 2>/dev/null)" "gray 8 234" "gray $mode"
    rm -rf gray
done
for image in PNG "TIFF G4" JPEG; do
    "$P" job --set savein=gray --set "imageformat=Extract to Multiple Single Page PDF Files" \
        --set "pdfimageformat=$image" --set grayscale=true "yellow.tif|1" >/dev/null || fail "gray PDF not written"
    expect "$(pdfimages -list gray/*.pdf | awk 'NR == 3 { print $6, $7, $8 }')" "gray 1 8" "gray PDF, $image page image"
    rm -rf gray
done
convert -size 100x50 xc:white -fill 'rgb(0,0,255)' -draw 'point 0,49' -depth 8 corner.tif
tiff_of corner.tif --set "ImageOrientation=Rotate Clockwise 90°" --set colordepth=24\ Bits \
    --set tiffcompression=None >/dev/null
expect "$(identify -format %wx%h op.tif 2>/dev/null)" "50x100" "turned size"
expect "$(convert op.tif -format '%[pixel:p{0,0}]' info: 2>/dev/null)" "srgb(0,0,255)" "bottom-left goes to top-left"

# --- folders
mkdir -p in/a/b
convert -size 8x8 xc:white -duplicate 1 -depth 8 in/a/b/x.tif
field "$("$P" jobpage --set "savein=[source folder]" "in/a/b/x.tif|1" 0)" folder >got.txt
expect "$(cat got.txt)" "$PWD/in/a/b/" "source folder"
[ -s in/a/b/x_new.tif ] || fail "nothing written beside the source"
keep=(--set savein=out --set keep_structure=true --set "imageformat=$single_tiff")
expect "$(field "$("$P" jobpage "${keep[@]}" --root in/ "in/a/b/x.tif|1-2" 0)" folder)" "out/a/b/" "kept structure"
[ -s "out/a/b/x Page 0001.tif" ] || fail "kept structure not written"
expect "$(field "$("$P" jobpage "${keep[@]}" "in/a/b/x.tif|1-2" 0)" folder)" "out/" "no root"
expect "$(field "$("$P" jobpage "${keep[@]}" --set extracttoownfolder=true --root in/ "in/a/b/x.tif|1-2" 0)" \
    folder)" "out/a/b/x/" "own folder"
[ -s "out/a/b/x/x Page 0001.tif" ] || fail "own folder not written"
echo OK
