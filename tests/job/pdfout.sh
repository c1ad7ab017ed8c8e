#!/usr/bin/env bash
# PDF output of whole batches (ieprobe job): merged, per-document and
# per-page PDFs from raster and PDF rows, their page images, information,
# protection, page resizing, rotation, flattening, captions and watermarks,
# checked with poppler's tools, qpdf and ImageMagick.
source "$(dirname "$0")/pdfjobhelpers.bash"
pages() { pdfinfo "$1" | sed -n 's/^Pages: *//p'; }
size() { pdfinfo -f "$2" -l "$2" "$1" | sed -n "s/^Page *$2 size: *\([0-9.]*\) x \([0-9.]*\).*/\1 \2/p"; }
# The colour near the middle of a rendered page, as "r,g,b" (rendered at
# the pages' 300 dpi: scaled down, flat colours come back a level off).
colour() {
    pdftoppm -f "$2" -l "$2" -r 300 -x 1200 -y 1700 -W 8 -H 8 -singlefile "$1" pg
    convert pg.ppm -format '%[fx:int(255*p{3,5}.r)],%[fx:int(255*p{3,5}.g)],%[fx:int(255*p{3,5}.b)]' info:
}
marker() { pdftotext -f "$2" -l "$2" "$1" - | grep -o '[A-Z]-PAGE-[0-9]*' | head -1; }
mkpdf() { python3 "$FOLIO_SOURCE_DIR/tests/pdf/make_pdf.py" "$@"; }

# A4 pages at 300 dpi in flat colours, and PDFs whose pages carry markers.
for c in red lime blue yellow orange; do
    convert -size 2480x3508 xc:$c -density 300 -units PixelsPerInch -depth 8 -compress lzw $c.tif
done
tiffcp red.tif lime.tif two.tif
tiffcp blue.tif yellow.tif orange.tif three.tif
convert -size 2480x3508 xc:white -fill black -draw "rectangle 300,300 1500,1500" \
    -density 300 -units PixelsPerInch -monochrome -compress group4 bw.tif
mkpdf d4.pdf --pages 4 --tag D
mkpdf a4.pdf --pages 2 --tag A --size 595 842
mkpdf l.pdf --pages 1 --tag L
mkpdf f.pdf --pages 1 --tag F --field

# --- merge over raster rows of 2 and 3 pages: 5 A4 pages in row order
"$P" job --set "imageformat=$merge" --set savein=out "${open[@]}" "two.tif|1-2" "three.tif|1-3" >log.txt ||
    fail "merge: $(cat log.txt)"
has "$(cat log.txt)" "Merging and Saving out/merged.pdf" "merge log"
expect "$(pages out/merged.pdf)" 5 "merged pages"
expect "$(pdfinfo out/merged.pdf | grep '^Page size:')" "Page size:       595.2 x 841.92 pts (A4)" "merged page size"
expect "$(pdfinfo out/merged.pdf | sed -n 's/^Encrypted: *//p')" "no" "all granted, no passwords"
i=1
for want in 255,0,0 0,255,0 0,0,255 255,255,0 255,165,0; do
    expect "$(colour out/merged.pdf $i)" "$want" "merged page $i"
    i=$((i + 1))
done
qpdf --check out/merged.pdf >/dev/null || fail "merged file does not check"
rm -rf out

# --- JPEG page images are written on threads of their own while the next
# pages load, across rows: the merged pages keep row and page order
"$P" job --set "imageformat=$merge" --set savein=out "${open[@]}" --set pdfimageformat=JPEG \
    red.tif "two.tif|2-1" "three.tif|1-3" blue.tif >log.txt || fail "JPEG merge: $(cat log.txt)"
expect "$(pages out/merged.pdf)" 7 "JPEG merged pages"
expect "$(pdfimages -list out/merged.pdf | awk 'NR > 2 {print $9}' | sort -u)" jpeg "JPEG page images"
i=1
for want in 255,0,0 0,255,0 255,0,0 0,0,255 255,255,0 255,165,0 0,0,255; do
    got=$(colour out/merged.pdf $i)
    awk -v a="$got" -v b="$want" 'BEGIN { split(a, x, ","); split(b, y, ",")
        for (k = 1; k <= 3; k++) if (x[k] - y[k] > 6 || y[k] - x[k] > 6) exit 1 }' ||
        fail "JPEG merged page $i is $got, not near $want"
    i=$((i + 1))
done
rm -rf out

# --- a TIFF row then a PDF row keep row order; captions count across rows;
# a stopped run merges nothing
"$P" job --set "imageformat=$merge" --set savein=out "${open[@]}" --set "textcaption=N{PageNo}" \
    --set "textalignment=Top Left" --set "textat=All Pages" --set "textfont=DejaVu Sans" --set textsize=20 \
    "two.tif|1-2" "d4.pdf|3-4" >log.txt || fail "mixed merge: $(cat log.txt)"
expect "$(pages out/merged.pdf)" 4 "mixed merge pages"
expect "$(colour out/merged.pdf 2)" "0,255,0" "TIFF row first"
expect "$(marker out/merged.pdf 3)" "D-PAGE-3" "PDF row after it"
expect "$(marker out/merged.pdf 4)" "D-PAGE-4" "PDF row in range order"
expect "$(pdftotext -f 3 -l 4 out/merged.pdf - | grep -o 'N[0-9]' | tr '\n' ' ')" "N3 N4 " "captions on PDF pages"
rm -rf out
"$P" job --set "imageformat=$merge" --set savein=out --stop-after 2 "two.tif|1-2" "d4.pdf|1-2" >log.txt || true
has "$(cat log.txt)" "Stopping Process Now" "stopped merge"
! grep -q "Merging and Saving" log.txt || fail "a stopped run merged"
[ ! -e out/merged.pdf ] || fail "a stopped run wrote a merged file"
rm -rf out

# --- a corrupt PDF row and a missing row: logged, the rest merged
head -c 400 /dev/urandom >bad.pdf
"$P" job --set "imageformat=$merge" --set savein=out "d4.pdf|1" "bad.pdf|1|||||1" "gone.pdf|1|||||1" \
    "two.tif|2" >log.txt 2>err.txt && fail "hostile rows reported success"
has "$(cat log.txt)" "Error Loading bad.pdf" "corrupt row"
has "$(cat log.txt)" "gone.pdf Not Found" "missing row"
expect "$(tail -1 log.txt)" "All Done." "end of hostile run"
expect "$(pages out/merged.pdf)" 2 "good rows merged"
expect "$(marker out/merged.pdf 1)" "D-PAGE-1" "first good row"
expect "$(colour out/merged.pdf 2)" "0,255,0" "last good row"
rm -rf out

# --- page images: fax codings for bilevel pages, JPEG passed through,
# the lossless formats as plain samples
for f in "TIFF G1" "TIFF G3" "TIFF G4"; do
    "$P" job --set "imageformat=$one" --set savein=out "${open[@]}" --set "pdfimageformat=$f" "bw.tif" >log.txt ||
        fail "$f: $(cat log.txt)"
    expect "$(pdfimages -list out/bw_new.pdf | awk 'NR==3 {print $9, $8}')" "ccitt 1" "$f page image"
    rm -rf out
done
for f in JPEG:jpeg PNG:image BMP:image :image; do
    "$P" job --set "imageformat=$one" --set savein=out "${open[@]}" --set "pdfimageformat=${f%%:*}" "red.tif" >log.txt ||
        fail "$f: $(cat log.txt)"
    expect "$(pdfimages -list out/red_new.pdf | awk 'NR==3 {print $9}')" "${f#*:}" "'${f%%:*}' page image"
    rm -rf out
done

# --- single-page PDFs from a raster row: one protected file per page
"$P" job --set "imageformat=$single" --set savein=out --set pdfownerpassword=o "two.tif|2,1" >log.txt ||
    fail "single raster: $(cat log.txt)"
expect "$(ls out | tr '\n' '|')" "two Page 0001.pdf|two Page 0002.pdf|" "single-page raster files"
expect "$(colour "out/two Page 0001.pdf" 1)" "255,0,0" "single page 1"
expect "$(pages "out/two Page 0002.pdf")" 1 "single raster page count"
has "$(qpdf --show-encryption --password=o "out/two Page 0002.pdf")" "R = 2" "single page protected at 40 bits"
rm -rf out

# --- protection and information on raster and PDF rows
"$P" job --set "imageformat=$one" --set savein=out --set pdfownerpassword=o --set pdfuserpassword=u \
    --set "pdfencryptionlevel=256 Bit AES" --set pdfallowcopy=true --set pdfallowediting=true \
    --set "pdfauthorname= Ann Author " "two.tif|1-2| Title T |Subj|kw1 kw2" "d4.pdf|1-4|PT|PS|PK" >log.txt ||
    fail "protected: $(cat log.txt)"
for f in out/two_new.pdf out/d4_new.pdf; do
    enc=$(qpdf --show-encryption --password=o "$f")
    has "$enc" "R = 6" "$f strength"
    has "$enc" "print high resolution: not allowed" "$f printing"
    has "$enc" "extract for any purpose: allowed" "$f copying"
    qpdf --check --password=u "$f" >/dev/null || fail "$f does not open with the user password"
    info=$(pdfinfo -upw u "$f")
    has "$info" "Author:          Ann Author" "$f author"
    has "$info" "Producer:        Folioscale 3" "$f producer"
done
info=$(pdfinfo -upw u out/two_new.pdf)
has "$info" "Title:           Title T" "raster row title"
has "$info" "Subject:         Subj" "raster row subject"
has "$info" "Keywords:        kw1 kw2" "raster row keywords"
has "$(pdfinfo -upw u out/d4_new.pdf)" "Title:           PT" "PDF row title"
expect "$(pdfinfo -upw u out/d4_new.pdf | sed -n 's/^Pages: *//p')" 4 "protected PDF row pages"
rm -rf out
"$P" job --set "imageformat=$one" --set savein=out "red.tif" "a4.pdf" >log.txt || fail "defaults: $(cat log.txt)"
for f in out/red_new.pdf out/a4_new.pdf; do
    expect "$(pdfinfo "$f" | sed -n 's/^Encrypted: *//p')" \
        "yes (print:no copy:no change:no addNotes:no algorithm:RC4)" "$f with the default protection"
done
rm -rf out
"$P" job --set "imageformat=$merge" --set savein=out --set pdfownerpassword=o --set "pdfencryptionlevel=1024 Bit" \
    "two.tif|1" "d4.pdf|1" >log.txt || fail "merged protected: $(cat log.txt)"
expect "$(grep -cx "pdfencryptionlevel '1024 Bit' is not a choice: 256 Bit AES used" log.txt)" 1 "unknown level logged once"
has "$(qpdf --show-encryption --password=o out/merged.pdf)" "R = 6" "unknown level means 256-bit AES"
expect "$(pages out/merged.pdf)" 2 "protected merge pages"
rm -rf out

# --- PDF to PDF: ranges, single pages, resizing, rotation, flattening
"$P" job --set "imageformat=$one" --set savein=out "${open[@]}" "d4.pdf|2-3" >log.txt || fail "range: $(cat log.txt)"
expect "$(pages "out/d4_new Pages 0002-0003.pdf")" 2 "range 2-3"
expect "$(marker "out/d4_new Pages 0002-0003.pdf" 1)" "D-PAGE-2" "range starts at page 2"
rm -rf out
"$P" job --set "imageformat=$single" --set savein=out "${open[@]}" "d4.pdf|1,3" >log.txt || fail "single: $(cat log.txt)"
expect "$(ls out | tr '\n' '|')" "d4 Page 0001.pdf|d4 Page 0003.pdf|" "single-page files"
expect "$(marker "out/d4 Page 0003.pdf" 1)" "D-PAGE-3" "single page 3"
expect "$(pages "out/d4 Page 0003.pdf")" 1 "single page count"
rm -rf out
for c in "2x:l.pdf:1224 1584" "By Paper Size:a4.pdf:841.89 595.276" "As Is:a4.pdf:595 842" "1/2x:a4.pdf:297.5 421"; do
    IFS=: read -r method src want <<<"$c"
    "$P" job --set "imageformat=$one" --set savein=out "${open[@]}" --set "resizingmethod=$method" \
        --set papersize=A4 --set pdforientation=Landscape "$src" >log.txt || fail "$method: $(cat log.txt)"
    f=$(ls out/*.pdf)
    expect "$(size "$f" 1)" "$want" "$method page size"
    expect "$(marker "$f" 1)" "$(marker "$src" 1)" "$method keeps the content"
    rm -rf out
done
# The content is scaled with the page: the marker doubles its distance from
# the corner.
"$P" job --set "imageformat=$one" --set savein=out "${open[@]}" --set resizingmethod=2x "l.pdf" >log.txt
x1=$(pdftotext -bbox l.pdf - | grep -o 'xMin="[0-9.]*" yMin="[0-9.]*" [^>]*>L-PAGE-1' | sed 's/xMin="\([0-9]*\).*/\1/')
x2=$(pdftotext -bbox out/l_new.pdf - | grep -o 'xMin="[0-9.]*" yMin="[0-9.]*" [^>]*>L-PAGE-1' | sed 's/xMin="\([0-9]*\).*/\1/')
[ $((x2 - 2 * x1)) -ge -1 ] && [ $((x2 - 2 * x1)) -le 1 ] || fail "2x content: marker at $x1 then $x2"
rm -rf out
"$P" job --set "imageformat=$one" --set savein=out "${open[@]}" --set "ImageOrientation=Rotate Clockwise 90°" \
    "a4.pdf" >log.txt || fail "rotate: $(cat log.txt)"
expect "$(pdfinfo -f 1 -l 2 out/a4_new.pdf | grep -c 'rot: *90')" 2 "every page turned"
rm -rf out
"$P" job --set "imageformat=$one" --set savein=out "${open[@]}" --set pdfflattenform=true "f.pdf" >log.txt ||
    fail "flatten: $(cat log.txt)"
expect "$(qpdf --json out/f_new.pdf | jq '.acroform.fields | length')" 0 "fields left"
has "$(pdftotext out/f_new.pdf -)" "FIELDVALUE" "flattened value"
rm -rf out

# --- captions at every fixed place stay on the page; watermark with alpha
for place in "Top Left" "Top Middle" "Top Right" "Center Left" "Center Middle" "Center Right" "Bottom Left" \
    "Bottom Middle" "Bottom Right" "Vertical Left BottomUp" "Vertical Left TopDown" "Vertical Right BottomUp" \
    "Vertical Right TopDown" "Diagonal"; do
    "$P" job --set "imageformat=$one" --set savein=out "${open[@]}" --set "textcaption=Page Zq{PageNo}" \
        --set "textalignment=$place" --set "textat=All Pages" --set "textfont=DejaVu Sans" --set textxpad=0 \
        --set textypad=0 "d4.pdf" >log.txt || fail "caption $place: $(cat log.txt)"
    # Turned text may come out a word per run of letters.
    words=$(pdftotext -bbox out/d4_new.pdf - | grep --no-group-separator -B1 '>Zq')
    expect "$(echo "$words" | grep -c '>Zq')" 4 "$place captions"
    echo "$words" | sed 's/.*xMin="\([0-9.-]*\)" yMin="\([0-9.-]*\)" xMax="\([0-9.-]*\)" yMax="\([0-9.-]*\)".*/\1 \2 \3 \4/' |
        awk -v p="$place" '{ if ($1 < -0.5 || $2 < -0.5 || $3 > 612.5 || $4 > 792.5) { print p ": word off the page: " $0; exit 1 }
            if (p ~ /^Top/ && $2 >= 100) { print p ": yMin " $2; exit 1 }
            if (p ~ /^Bottom/ && $4 <= 692) { print p ": yMax " $4; exit 1 } }' || fail "caption place $place"
    rm -rf out
done
convert -size 60x40 xc:none -fill "rgba(255,0,0,0.5)" -draw "circle 30,20 30,5" wm.png
"$P" job --set "imageformat=$one" --set savein=out "${open[@]}" --set "watermarkalignment=Bottom Right" \
    --set "watermarkfile=$PWD/wm.png" --set "watermarkat=Even Pages" "d4.pdf" >log.txt ||
    fail "watermark: $(cat log.txt)"
expect "$(pdfimages -list out/d4_new.pdf | awk 'NR>2 {print $1, $3}' | tr '\n' ' ')" "2 image 2 smask 4 image 4 smask " \
    "watermark and its soft mask on the even pages"
# --- deleting sources in the merge mode: they go only once the merged PDF
# holds all their pages; a document only partly selected, a row with a
# failed page, a stopped run and a merge that reads back short keep theirs
small() { convert -size 40x30 xc:$1 -compress lzw "$2"; }
small red s1.tif; small blue s2.tif; cp d4.pdf s3.pdf; cp d4.pdf s4.pdf
"$P" job --deleteoriginal --set "imageformat=$merge" --set savein=out --set pdfuserpassword=u \
    "s1.tif" "s2.tif" "s3.pdf|1-4" "s4.pdf|1-2" >log.txt && fail "merge delete: a kept source made no failure"
expect "$(pdfinfo -upw u out/merged.pdf | sed -n 's/^Pages: *//p')" 8 "merged pages before deleting"
for f in s1.tif s2.tif s3.pdf; do [ ! -e "$f" ] || fail "$f kept after the merge held its pages"; done
cmp -s s4.pdf d4.pdf || fail "the partly selected s4.pdf was deleted or changed"
has "$(cat log.txt)" "s4.pdf kept: pages 3-4 were not selected" "partly selected document's line"
rm s4.pdf
rm -rf out
small red s1.tif; small blue s2.tif
"$P" job --deleteoriginal --set "imageformat=$merge" --set savein=out "s1.tif" "s2.tif|1-2" >log.txt || true
[ ! -e s1.tif ] || fail "complete row's source kept beside a failed row"
[ -e s2.tif ] || fail "source of a row with a failed page deleted"
rm -rf out
small red s1.tif
"$P" job --deleteoriginal --set "imageformat=$merge" --set savein=out --stop-after 1 "s1.tif" "s2.tif" >log.txt || true
[ -e s1.tif ] && [ -e s2.tif ] || fail "a stopped merge deleted a source"
rm -rf out
echo OK
