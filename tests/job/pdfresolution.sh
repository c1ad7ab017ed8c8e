#!/usr/bin/env bash
# Raster pages in PDF output keep their pixels and resolution: the page is
# sized from the resolution, the image fills it and renders back at that
# resolution to the source's pixels; bilevel fax pages that no step changes
# go in with their coded data; captions and watermarks on a 300-dpi page
# measure what they measure on a 72-dpi page; the merged PDF is described.
. "${FOLIO_SUPPORT:?}/oracle.bash"
need convert compare pdfimages pdfinfo pdftocairo pdftoppm tiffcp tiffdump
export LC_ALL=C.UTF-8
merge="Merge All Documents to a Single PDF File"
one="Extract One File to One PDF File (Each Row to It's Own File)"
single="Extract to Multiple Single Page PDF Files"
open=(--set pdfallowprinting=true --set pdfallowcopy=true --set pdfallowediting=true)

# Sources: name, resolution, points wide and high. Bilevel at 300 dpi (one
# G4 strip), 8-bit gray and RGB at 300 dpi, RGB at 72 dpi, and
# bilevel pages whose strips a step-free page copies: several G4 strips,
# G3 in two dimensions with its bits in reverse order, G3 in one dimension.
convert -size 1200x1500 xc:white -fill black -draw "rectangle 100,100 700,400" -draw "circle 800,1000 900,1300" \
    -density 300 -units PixelsPerInch -monochrome -compress group4 bw.tif
convert -size 600x450 gradient:white-gray20 -fill gray40 -draw "circle 300,225 300,60" \
    -density 300 -units PixelsPerInch -colorspace Gray -depth 8 -compress lzw gray.tif
convert -size 600x450 gradient:red-blue -fill yellow -draw "circle 300,225 300,60" -blur 0x3 \
    -density 300 -units PixelsPerInch -type TrueColor -depth 8 -compress lzw rgb.tif
convert -size 300x200 gradient:lime-navy -fill orange -draw "rectangle 50,50 150,120" -blur 0x3 \
    -density 72 -units PixelsPerInch -type TrueColor -depth 8 -compress lzw low.tif
convert -size 1200x900 xc:white -fill black -draw "rectangle 100,100 700,400" -draw "circle 900,600 900,800" \
    -density 200 -units PixelsPerInch -monochrome -depth 1 -compress none bw200.tif
tiffcp -c g4 -r 100 bw200.tif strips.tif
tiffcp -c g3:2d:fill -f lsb2msb -r 64 bw200.tif g3.tif
tiffcp -c g3:1d -r 300 bw200.tif g31d.tif
table="bw.tif 1200x1500 300 288 360
gray.tif 600x450 300 144 108
rgb.tif 600x450 300 144 108
low.tif 300x200 72 300 200
strips.tif 1200x900 200 432 324
g3.tif 1200x900 200 432 324
g31d.tif 1200x900 200 432 324"
rows=()
while read -r f _; do rows+=("$f"); done <<<"$table"

# page FILE N SOURCE PIXELS DPI W H FORMAT: page N of FILE against SOURCE
# (FORMAT "-": its image and size only).
page() {
    local file=$1 n=$2 src=$3 px=$4 dpi=$5 w=$6 h=$7 format=$8 label="$1 page $2 ($3, $8)"
    local list=$(pdfimages -f "$n" -l "$n" -list "$file" | awk 'NR == 3 {print $4 "x" $5, $13, $14}')
    check "$label image" "$px $dpi $dpi" "$list"
    local size=$(pdfinfo -f "$n" -l "$n" "$file" | sed -n "s/^Page *$n size: *\([0-9.]*\) x \([0-9.]*\).*/\1 \2/p")
    awk -v s="$size" -v w="$w" -v h="$h" 'BEGIN { split(s, a, " "); d1 = a[1] - w; d2 = a[2] - h;
        exit !(d1 <= 1 && d1 >= -1 && d2 <= 1 && d2 >= -1) }' || bad "$label page size $size, not $w x $h"
    [ "$format" = - ] && return
    # Rendered by cairo: poppler's own rasteriser smooths the edges of
    # bilevel images even at their resolution (it does so for any tool's).
    pdftocairo -f "$n" -l "$n" -r "$dpi" -png -singlefile "$file" r
    if [ "$format" = JPEG ]; then
        local psnr=$(compare -metric PSNR "$src" r.png null: 2>&1 || true)
        awk -v p="$psnr" 'BEGIN { exit !(p == "inf" || p + 0 >= 40) }' || bad "$label PSNR $psnr dB"
    else
        check "$label pixels" 0 "$(ae "$src" r.png)"
    fi
}

# Every PDF mode, PNG page images, one run each with every source as a row.
"$P" job --set "imageformat=$merge" --set savein=m "${open[@]}" --set "pdfauthorname=Ann Author" \
    "bw.tif|1|First Title|First Subject|kw1" "${rows[@]:1}" >log.txt || fail "merge: $(cat log.txt)"
"$P" job --set "imageformat=$one" --set savein=o "${open[@]}" "${rows[@]}" >log.txt || fail "one-to-one: $(cat log.txt)"
"$P" job --set "imageformat=$single" --set savein=s "${open[@]}" "${rows[@]}" >log.txt || fail "single: $(cat log.txt)"
"$P" job --set "imageformat=$one" --set savein=j --set pdfimageformat=JPEG "${open[@]}" gray.tif rgb.tif low.tif \
    >log.txt || fail "JPEG: $(cat log.txt)"
# Every mode places pages alike: the pixels are checked on the merged file.
n=1
while read -r f px dpi w h; do
    page m/merged.pdf $n "$f" "$px" "$dpi" "$w" "$h" PNG
    page "o/${f%.tif}_new.pdf" 1 "$f" "$px" "$dpi" "$w" "$h" -
    page "s/${f%.tif}.pdf" 1 "$f" "$px" "$dpi" "$w" "$h" -
    case $f in gray.tif | rgb.tif | low.tif) page "j/${f%.tif}_new.pdf" 1 "$f" "$px" "$dpi" "$w" "$h" JPEG ;; esac
    n=$((n + 1))
done <<<"$table"
check "merged pages" 7 "$(pdfinfo m/merged.pdf | sed -n 's/^Pages: *//p')"

# The merged PDF keeps the information of the first row's document.
info=$(pdfinfo m/merged.pdf)
for want in "Author:          Ann Author" "Producer:        Folioscale 3" "Creator:         Folioscale 3" \
    "Title:           First Title" "Subject:         First Subject" "Keywords:        kw1"; do
    has "$info" "$want" "merged information"
done

# Bilevel pages: fax coded; one G4 strip goes in byte for byte, G3 strips as
# they stand (two-dimensional rows announced to the reader).
codings=$(pdfimages -list m/merged.pdf | awk 'NR > 2 {print $9}' | tr '\n' ' ')
check "page image codings" "ccitt image image image ccitt ccitt ccitt " "$codings"
pdfimages -f 1 -l 1 -ccitt m/merged.pdf fax
strip() { tiffdump "$1" | sed -n "s/^$2 ([0-9]*) [A-Z]* ([0-9]*) 1<\([0-9]*\)>.*/\1/p"; }
dd if=bw.tif of=strip.g4 bs=1 skip="$(strip bw.tif StripOffsets)" count="$(strip bw.tif StripByteCounts)" 2>/dev/null
cmp -s strip.g4 fax-000.ccitt || bad "the G4 strip was not copied as it stands"
has "$(cat fax-000.params)" "-4" "one G4 strip as T.6"
pdfimages -f 6 -l 7 -ccitt m/merged.pdf g3
has "$(cat g3-000.params)" "-2" "G3 2-D strips as mixed T.4"
has "$(cat g3-001.params)" "-1" "G3 1-D strips as T.4"

# A step that changes the page takes it the usual way: turned, not copied.
"$P" job --set "imageformat=$one" --set savein=t "${open[@]}" --set "ImageOrientation=Rotate 180°" bw.tif >log.txt ||
    fail "turned: $(cat log.txt)"
pdftocairo -r 300 -png -singlefile t/bw_new.pdf r
convert bw.tif -rotate 180 turned.png
check "turned bilevel page" 0 "$(ae turned.png r.png)"

# Captions and watermarks on a 300-dpi page measure on the rendered page
# what they do on a 72-dpi page of the same size, paddings included.
convert -size 1250x1000 xc:white -density 300 -units PixelsPerInch -type TrueColor -depth 8 -compress lzw a300.tif
convert -size 300x240 xc:white -density 72 -units PixelsPerInch -type TrueColor -depth 8 -compress lzw a72.tif
convert -size 60x40 xc:blue wm.png
for f in a300.tif a72.tif; do
    "$P" job --set "imageformat=$one" --set savein=c "${open[@]}" --set "textcaption=Caption Wq 12" \
        --set "textalignment=Bottom Right" --set "textat=All Pages" --set "textfont=DejaVu Sans" --set textsize=12 \
        --set textxpad=-12 --set textypad=-12 --set textcolor=#FF0000 --set "watermarkalignment=Top Left" \
        --set "watermarkfile=$PWD/wm.png" --set "watermarkat=All Pages" --set watermarkxpadding=20 \
        --set watermarkypadding=30 "$f" >log.txt || fail "stamps on $f: $(cat log.txt)"
    pdftoppm -r 144 -singlefile "c/${f%.tif}_new.pdf" st
    # Boxes in points: caption (red) and watermark (blue).
    for c in red blue; do
        convert st.ppm -fuzz 35% -fill white +opaque $c -format '%@' info: |
            awk -F'[x+]' '{ printf "%.1f %.1f %.1f %.1f ", $3 / 2, $4 / 2, $1 / 2, $2 / 2 }'
    done >"box-$f"
    rm -rf c
done
echo "72 dpi: $(cat box-a72.tif), 300 dpi: $(cat box-a300.tif)"
a=($(cat box-a72.tif))
b=($(cat box-a300.tif))
# Sizes and the watermark's place within a point; the caption's place
# within two: at 12 pixels a line each glyph's advance is rounded to a
# whole pixel, so today's caption sits up to a point further from its edge.
for i in 0 1 2 3 4 5 6 7; do
    tol=1
    [ "$i" -lt 2 ] && tol=2
    awk -v x="${a[$i]}" -v y="${b[$i]}" -v t=$tol 'BEGIN { exit !(x - y <= t && y - x <= t) }' ||
        bad "stamp box value $i: ${b[$i]} pt at 300 dpi, ${a[$i]} pt at 72 dpi"
done
check "watermark box at 72 dpi" "20.0 30.0 60.0 40.0" "${a[4]} ${a[5]} ${a[6]} ${a[7]}"

finish
