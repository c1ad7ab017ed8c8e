#!/usr/bin/env bash
# Images placed on pages, checked with poppler's image lister and by
# rendering at 72 dpi (one pixel per point) against the source pixels:
# JPEG passed through byte for byte, one-strip G4 pages passed through
# (either photometric), other bilevel pages coded as G4, colour pages as
# Flate samples, alpha as a soft mask, transparency as a graphics state.
source "$(dirname "$0")/pdf_common.bash"
need pdfimages pdftoppm compare convert tiffcp python3 cmp

convert -seed 3 -size 37x23 plasma:fractal -quality 90 rgb.jpg
convert -seed 4 -size 29x31 plasma:fractal -colorspace gray -quality 90 gray.jpg
convert -size 61x43 xc:white -fill black -draw "circle 30,21 30,5" -draw "rectangle 2,2 12,40" -monochrome bw.pbm
convert bw.pbm -compress Group4 g4.tif
# the same strip read as min-is-black: photometric patched to 1
python3 - g4.tif g4mib.tif <<'PY'
import struct, sys
d = bytearray(open(sys.argv[1], "rb").read())
assert d[:2] == b"II"
ifd = struct.unpack_from("<I", d, 4)[0]
n = struct.unpack_from("<H", d, ifd)[0]
for i in range(n):
    e = ifd + 2 + 12 * i
    if struct.unpack_from("<H", d, e)[0] == 262:
        struct.pack_into("<H", d, e + 8, 1)
open(sys.argv[2], "wb").write(d)
PY
tiffcp -c lzw -r 7 g4.tif lzw1.tif
convert -seed 6 -size 33x21 plasma:fractal -depth 8 rgb.tif
convert -size 31x27 gradient:red-blue -alpha set -channel A -fx 'i/w' +channel -depth 8 rgba.tif

place() {  # place NAME IMAGE OPTIONS: a page the image's size, the image filling it
    script "$1"
    call NewDocument
    call AddImageFromFile "$2" "$3"
    call ImageWidth
    call ImageHeight
    call SetPageDimensions '$3' '$4'
    call SetOrigin 1
    call FitImage 0 0 '$3' '$4' 0 0 0
    call SaveToFile "$1.pdf"
    runpdf "$1"
}
# the image's own samples equal the source's (as pdfimages decodes them)
same() {  # same PDF REFERENCE-IMAGE
    rm -f "$1".img-*
    pdfimages -png "$1" "$1.img"
    local off
    off=$(compare -metric AE "$1.img-000.png" "$2" null: 2>&1 || true)
    [[ $off == 0 ]] || bad "$1: $off samples differ from $2"
}
# as shown on the page: rendered at one pixel per point, the same picture
# up to poppler's smoothing of edges (an inverted picture differs nearly
# everywhere)
looks() {  # looks PDF REFERENCE-IMAGE
    pdftoppm -r 72 -png -singlefile "$1" "$1.render"
    local off total
    off=$(compare -metric AE -fuzz 30% "$1.render.png" "$2" null: 2>&1 || true)
    total=$(identify -format '%[fx:w*h]' "$2")
    [[ $off =~ ^[0-9]+$ ]] && (( off * 5 < total )) || bad "$1: $off of $total pixels differ from $2"
}
kind() { pdfimages -list "$1" | awk 'NR==3 {print $9, $8}'; }  # enc bpc

place jpg rgb.jpg 0
[[ $(kind jpg.pdf) == "jpeg 8" ]] || bad "rgb.jpg: $(kind jpg.pdf)"
pdfimages -j jpg.pdf out && cmp -s out-000.jpg rgb.jpg || bad "rgb.jpg not passed through byte for byte"
[[ $(result jpg 3) == 37 && $(result jpg 4) == 23 ]] || bad "rgb.jpg size $(result jpg 3)x$(result jpg 4)"
place gjpg gray.jpg 0
pdfimages -list gjpg.pdf | awk 'NR==3 {exit !($6 == "gray" && $9 == "jpeg")}' || bad "gray.jpg: $(kind gjpg.pdf)"

for f in g4 g4mib lzw1; do
    place "$f" "$f.tif" 0
    [[ $(kind "$f.pdf") == "ccitt 1" ]] || bad "$f.tif: $(kind "$f.pdf")"
    convert "$f.tif" -depth 8 "$f.ref.png"
    looks "$f.pdf" "$f.ref.png"
    [[ $f == g4mib ]] || same "$f.pdf" "$f.ref.png"
done
# a passed-through strip keeps its bytes: the PDF holds the TIFF's strip
python3 - g4.tif g4.pdf <<'PY' || bad "g4.tif: strip not passed through"
import struct, sys, subprocess
d = open(sys.argv[1], "rb").read()
ifd = struct.unpack_from("<I", d, 4)[0]
tags = {}
for i in range(struct.unpack_from("<H", d, ifd)[0]):
    t, ty, n, v = struct.unpack_from("<HHII", d, ifd + 2 + 12 * i)
    tags[t] = v if ty == 4 else v & 0xFFFF
strip = d[tags[273]:tags[273] + tags[279]]
objs = subprocess.run(["qpdf", "--qdf", "--object-streams=disable", "--stream-data=preserve", sys.argv[2], "-"], capture_output=True).stdout
assert strip in objs
PY

place rgb rgb.tif 0
[[ $(kind rgb.pdf) == "image 8" ]] || bad "rgb.tif: $(kind rgb.pdf)"
same rgb.pdf rgb.tif
looks rgb.pdf rgb.tif

place rgba rgba.tif 6
pdfimages -list rgba.pdf | awk '$3 == "smask"' | grep >/dev/null . || bad "rgba.tif option 6: no smask"
pdfimages -png rgba.pdf rgba.img
convert rgba.tif -alpha extract -depth 8 alpha.png
off=$(compare -metric AE -fuzz 1% rgba.img-001.png alpha.png null: 2>&1 || true)
[[ $off == 0 ]] || bad "rgba.tif: soft mask differs from the alpha in $off pixels"
place rgba0 rgba.tif 0
pdfimages -list rgba0.pdf | awk '$3 == "smask"' | grep >/dev/null . && bad "rgba.tif option 0: smask"

# transparency: a black image at 75 % transparency gives a light gray
convert -size 20x20 xc:black black.tif
script tr
call NewDocument
call SetPageDimensions 20 20
call AddImageFromFile black.tif 0
call SetTransparency 75
call DrawImage 0 0 20 20
call SaveToFile tr.pdf
runpdf tr
pdftoppm -r 72 -png -singlefile tr.pdf tr
gray=$(convert tr.png -format '%[fx:int(255*mean)]' info:)
(( gray >= 188 && gray <= 194 )) || bad "75 % transparency: gray $gray"

# placement by origin: a 10x10 image at (5, 7) from the top and from the bottom
for origin in 1 0; do
    script o$origin
    call NewDocument
    call SetPageDimensions 40 30
    call AddImageFromFile black.tif 0
    call SetOrigin $origin
    call DrawImage 5 7 10 10
    call SaveToFile o$origin.pdf
    runpdf o$origin
    pdftoppm -r 72 -png -singlefile o$origin.pdf o$origin
    top=$([[ $origin == 1 ]] && echo 7 || echo 13)
    # poppler covers every pixel an image touches: 10 or 11 pixels wide
    box=$(convert o$origin.png -threshold 50% -negate -format '%@' info:)
    [[ $box =~ ^1[01]x1[01]\+5\+$top$ ]] || bad "origin $origin: black box at $box"
done

# files that are not images fail with a reason
echo "not an image" >note.txt
script noimg
call NewDocument
call AddImageFromFile note.txt 0
if "$IEPROBE" pdf noimg >noimg.out 2>/dev/null; then bad "a text file was taken as an image"; fi
grep -q '"error":"AddImageFromFile: the image cannot be read' noimg.out || bad "no reason: $(cat noimg.out)"
finish
