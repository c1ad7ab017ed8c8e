#!/usr/bin/env bash
# The whole batch headless (ieprobe job): merged and one-to-one TIFF output,
# the single-page raster modes and the text mode, the log, stopping and the
# deletion of sources, checked with the libtiff tools, ImageMagick,
# exiftool and poppler.
# Sanitizer build: runs this.
. "${FOLIO_SUPPORT:?}/oracle.bash"
export LC_ALL=C.UTF-8
merge="Merge All Documents to a Single Multipages TIFF"
one="Extract One File to One Multipages TIFF (Each Row to It's Own File)"
dirs() { identify -quiet "$1" | wc -l; }
same() { # file page source sourcepage
    local ae
    ae=$(compare -quiet -metric AE "$1[$2]" "$3[$4]" null: 2>&1 || true)
    expect "$ae" "0" "$1 page $2 against $3 page $4"
}

# Sources: distinct pages of odd sizes (seeded noise).
convert -size 37x23 -seed 1 plasma: -depth 8 p1.tif
convert -size 37x23 -seed 2 plasma: -depth 8 p2.tif
convert -size 37x23 -seed 3 plasma: -colorspace gray -depth 8 p3.tif
tiffcp -c lzw p1.tif p2.tif a.tif
tiffcp -c lzw p2.tif p3.tif p1.tif b.tif
tiffcp -c lzw p3.tif c.tif

# --- merged TIFF over rows of 2, 3 and 1 pages; a rerun leaves the first
# merged file as it was and writes its own under the prefix
for run in 1 2; do
    "$P" job --set "imageformat=$merge" --set savein=out --set colordepth="As Is" --set tiffcompression=LZW \
        "a.tif|1-2" "b.tif|1-3" "c.tif|1" >log.txt || fail "merge run $run: $(cat log.txt)"
    [ $run = 1 ] && m=out/merged.tif && sha256sum "$m" >first.sum
    [ $run = 2 ] && m=out/new_merged.tif && has "$(cat log.txt)" \
        "Merging and Saving $m: merged.tif existed before this run" "rerun's merge line"
    expect "$(dirs "$m")" 6 "merged directories, run $run"
    i=0
    for src in "a.tif 0" "a.tif 1" "b.tif 0" "b.tif 1" "b.tif 2" "c.tif 0"; do
        set -- $src
        same "$m" $i "$1" "$2"
        i=$((i + 1))
    done
    grep -q 'Compression Scheme: LZW' <<<"$(tiffinfo "$m" 2>/dev/null)" || fail "merged file not LZW"
done
sha256sum -c --quiet first.sum || fail "the rerun changed the first merged file"
rm -rf out

# --- one-to-one TIFF: one file per row, pages in list order; a rerun writes
# its own files beside the first run's
convert -size 100x10 xc:red -depth 8 h10.tif
convert -size 100x20 xc:green -depth 8 h20.tif
convert -size 100x30 xc:blue -depth 8 h30.tif
tiffcp h10.tif h20.tif h30.tif h.tif
for prefix in "" new_; do
    "$P" job --set "imageformat=$one" --set savein=out --set colordepth="As Is" --set tiffcompression=LZW "h.tif|1-3" "b.tif|3-1" >log.txt || fail "one-to-one: $(cat log.txt)"
    expect "$(tiffinfo out/${prefix}h_new.tif 2>/dev/null | grep -o 'Image Length: [0-9]*' | tr '\n' ' ')" \
        "Image Length: 10 Image Length: 20 Image Length: 30 " "one-to-one page heights, file '${prefix}h_new.tif'"
    expect "$(dirs out/${prefix}b_new.tif)" 3 "second row's file '${prefix}b_new.tif'"
    same out/${prefix}b_new.tif 0 b.tif 2
    same out/${prefix}b_new.tif 2 b.tif 0
    if [ -z "$prefix" ]; then
        expect "$(grep '^Saving ' log.txt | sort | tr '\n' ' ')" "Saving b_new.tif Saving h_new.tif " "the files the one-to-one TIFF mode names"
    else
        has "$(cat log.txt)" "Saving new_b_new.tif: b_new.tif existed before this run" "renamed file's line"
    fi
done
# An output named as its own source goes beside it: the source keeps its
# bytes, the output holds all its pages converted.
cp h.tif own.tif
"$P" job --set "imageformat=$one" --set "savein=[source folder]" --set taggedsuffix= --set tiffext=.tif --set colordepth="As Is" --set tiffcompression=Packbits \
    "own.tif|1-3" >log.txt || fail "own source: $(cat log.txt)"
cmp -s own.tif h.tif || fail "own source changed"
has "$(cat log.txt)" "Saving own (2).tif: own.tif is a document of this run's list" "renamed output's line"
expect "$(dirs 'own (2).tif')" 3 "own source pages"
expect "$(tiffinfo 'own (2).tif' 2>/dev/null | grep -c 'PackBits')" 3 "own source converted"
for k in 0 1 2; do same 'own (2).tif' $k h.tif $k; done
rm -rf out

# --- single-page raster modes
"$P" job --set "imageformat=Extract to Multiple Single Page JPEG" --set savein=out \
    "c.tif|1|The Title|Subj|kw" >log.txt || fail "jpeg: $(cat log.txt)"
j=$(ls out/*.jpg)
has "$(cat log.txt)" "Saving " "jpeg log"
expect "$(exiftool -b -ThumbnailImage "$j" | identify -format '%w' -)" 160 "EXIF thumbnail width"
expect "$(exiftool -s3 -XPTitle -Software "$j" | tr '\n' '|')" "The Title|Folioscale v3.84|" "JPEG metadata"
rm -rf out
for mode in PNG BMP "JPEG 2000"; do
    "$P" job --set "imageformat=Extract to Multiple Single Page $mode" --set savein=out "a.tif|2" >log.txt ||
        fail "$mode: $(cat log.txt)"
    f=$(ls out/*)
    expect "$(identify -format '%wx%h' "$f")" "37x23" "$mode keeps the size"
    rm -rf out
done
# A tiled TIFF converts.
tiffcp -t -w 16 -l 16 p1.tif tiled.tif
"$P" job --set "imageformat=Extract to Multiple Single Page PNG" --set savein=out "tiled.tif" >log.txt ||
    fail "tiled: $(cat log.txt)"
same out/*.png 0 p1.tif 0
rm -rf out

# A photo whose GPS latitude is past the pole is written, and the log says
# what was left out; a photo cut short is logged as a page that failed.
convert -size 16x12 -seed 4 plasma: -quality 90 odd.jpg
exiftool -q -m -n -overwrite_original -GPSLatitudeRef=N -GPSLatitude=95 odd.jpg
"$P" job --set "imageformat=Extract to Multiple Single Page TIFF" --set savein=out "odd.jpg" >log.txt ||
    fail "odd photo: $(cat log.txt)"
has "$(cat log.txt)" "odd.jpg: GPS latitude 95 left out of the TIFF" "left-out log"
expect "$(identify -format '%wx%h' out/*.tif)" "16x12" "odd photo written"
rm -rf out
convert -size 320x240 -seed 4 plasma: -quality 90 whole.jpg
head -c 9000 whole.jpg >cut.jpg
"$P" job --set "imageformat=Extract to Multiple Single Page PNG" --set savein=out "cut.jpg" >log.txt 2>err.txt &&
    fail "a cut photo ended with exit 0"
has "$(cat log.txt)" "Error Loading cut.jpg page 1: the data ends after" "cut photo log"
[ ! -e out ] || [ -z "$(ls out)" ] || fail "a cut photo was written: $(ls out)"
rm -rf out

# --- PDF pages: rendered at dotsperinch; text mode
convert -size 1275x1650 xc:white -units PixelsPerInch -density 150 letter.png
img2pdf -o letter.pdf letter.png
"$P" job --set "imageformat=Extract to Multiple Single Page PNG" --set savein=out --set dotsperinch=150 \
    "letter.pdf" >log.txt || fail "pdf png: $(cat log.txt)"
expect "$(identify -units PixelsPerInch -format '%wx%h %[fx:round(resolution.x)]' out/*.png)" "1275x1650 150" "rendered Letter page"
rm -rf out
cat >t.ps <<'PS'
/Helvetica findfont 14 scalefont setfont
72 700 moveto (First page words) show showpage
72 700 moveto (Second page) show showpage
72 700 moveto (Third page text) show showpage
PS
gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile=t.pdf t.ps
"$P" job --set "imageformat=Extract One File to One Text File (Each Row to It's Own File)" --set savein=out \
    "t.pdf|3,1" >log.txt || fail "text: $(cat log.txt)"
want=$( { pdftotext -layout -f 3 -l 3 t.pdf - | sed -e 's/^[[:space:]]*//' -e 's/[[:space:]]*$//' -e '/^$/d' -e 's/\f//'; echo;
          pdftotext -layout -f 1 -l 1 t.pdf - | sed -e 's/^[[:space:]]*//' -e 's/[[:space:]]*$//' -e '/^$/d' -e 's/\f//'; echo; } |
        sed 's/$/\r/')
expect "$(cat out/*.txt)" "$want" "text of pages 3 and 1"
rm -rf out
# Every line ends CR LF, those inside a page's text too: a script that
# splits the file at CR LF sees each line.
cat >crlf.ps <<'PS'
/Helvetica findfont 14 scalefont setfont
72 700 moveto (Line one) show 72 650 moveto (Line two) show 72 600 moveto (Line three) show showpage
72 700 moveto (Next page) show 72 650 moveto (and its second line) show showpage
PS
gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile=crlf.pdf crlf.ps
"$P" job --set "imageformat=Extract One File to One Text File (Each Row to It's Own File)" --set savein=out \
    "crlf.pdf" >log.txt || fail "crlf text: $(cat log.txt)"
python3 - out/*.txt <<'PY' || fail "text line ends"
import sys
data = open(sys.argv[1], 'rb').read()
lines = data.split(b'\r\n')
assert lines[-1] == b'', 'the file ends with CR LF'
stray = [l for l in lines if b'\r' in l or b'\n' in l]
assert not stray, 'a line end other than CR LF: %r' % stray
words = [l.strip() for l in lines if l.strip()]
assert words == [b'Line one', b'Line two', b'Line three', b'Next page', b'and its second line'], words
PY
rm -rf out
"$P" job --set "imageformat=Extract One File to One Text File (Each Row to It's Own File)" --set savein=out \
    "letter.pdf" >log.txt || fail "image-only text: $(cat log.txt)"
has "$(cat log.txt)" "No Text Found " "image-only PDF"
[ ! -e out ] || [ -z "$(ls out)" ] || fail "image-only PDF wrote a file"
rm -rf out
# The pages of one row render from one open document: a page past the end
# between them is skipped and logged, and each written page is the one a row
# of its own renders.
"$P" job --set "imageformat=Extract to Multiple Single Page PNG" --set savein=out --set dotsperinch=40 \
    "t.pdf|3,9,1" >log.txt && fail "a page past the end was reported written"
has "$(cat log.txt)" "t.pdf has 3 pages: page 9 skipped" "rendered row: page past the end"
expect "$(ls out | wc -l)" 2 "rendered row: pages written"
# PDF pages copied to PDF: the same line, the pages it has written.
"$P" job --set "imageformat=Extract One File to One PDF File (Each Row to It's Own File)" --set savein=outp \
    "t.pdf|2-5" >log.txt && fail "PDF-to-PDF pages past the end reported written"
has "$(cat log.txt)" "t.pdf has 3 pages: pages 4-5 skipped" "PDF-to-PDF range past the end"
expect "$(pdfinfo outp/*.pdf | sed -n 's/^Pages: *//p')" 2 "PDF-to-PDF pages written"
rm -rf outp
for p in 3 1; do
    "$P" job --set "imageformat=Extract to Multiple Single Page PNG" --set savein=alone --set dotsperinch=40 \
        "t.pdf|$p" >log.txt || fail "page $p alone: $(cat log.txt)"
done
for f in alone/*.png; do cmp -s "$f" "out/${f#alone/}" || fail "${f#alone/} differs from its page rendered alone"; done
cmp -s out/*0001.png out/*0003.png && fail "pages 1 and 3 rendered the same"
rm -rf out alone
# Hostile PDFs fail alone and the run goes on: a form-field tree that lists
# each level's kid twice is refused before the rendering library sees it,
# and a page of forms drawing forms twice over ends at the time limit, as
# rendered and as read for text. The limit leaves a plain page room to
# render on a busy machine, where starting the worker alone may take a
# second.
python3 "$FOLIO_SOURCE_DIR/tests/pdf/make_pdf.py" fields.pdf --repeated-fields 40
python3 "$FOLIO_SOURCE_DIR/tests/pdf/make_pdf.py" forms.pdf --nested-forms 40
for mode in "Extract to Multiple Single Page PNG" "Extract One File to One Text File (Each Row to It's Own File)"; do
    "$P" job --set "imageformat=$mode" --set savein=out --set dotsperinch=40 --pdf-time-limit 3 \
        fields.pdf forms.pdf "t.pdf|1" >log.txt 2>err.txt && fail "$mode: hostile PDFs reported written"
    expect "$(grep -c '^Error Loading ' log.txt)" 2 "$mode: hostile rows failed"
    has "$(cat log.txt)" "Error Loading fields.pdf page 1: " "$mode: the field tree's file and page"
    has "$(cat log.txt)" "more than once: refused" "$mode: the field tree's reason"
    has "$(cat log.txt)" "Error Loading forms.pdf page 1: " "$mode: the slow page's file and page"
    has "$(cat log.txt)" "took longer than 3 s to render" "$mode: the slow page's reason"
    expect "$(ls out | wc -l)" 1 "$mode: the next document converted"
    rm -rf out
done

# --- log rules
"$P" job --autostart --set "imageformat=Extract to Multiple Single Page TIFF" --set savein=out "a.tif|1-2" >log.txt
! grep -q '^Processing ' log.txt || fail "--autostart logged Processing"
expect "$(grep -c '^Saving ' log.txt)" 2 "--autostart Saving lines"
expect "$(tail -1 log.txt)" "All Done." "last line"
rm -rf out
if "$P" job --set savein=out "missing.tif|1-3" >log.txt; then fail "missing source exit 0"; fi
expect "$(grep -c "/missing.tif Not Found$" log.txt)" 3 "Not Found lines"
# Stop in row 1 once its page 2 is written, before page 3.
if "$P" job --stop-at 2 --set "imageformat=Extract to Multiple Single Page TIFF" --set savein=out \
    "b.tif|1-3" "c.tif" >log.txt; then fail "stopped run exit 0"; fi
has "$(cat log.txt)" "Stopping Process Now" "stop line"
has "$(tail -1 log.txt)" "Stopped: " "stopped run ends with what it left undone"
expect "$(ls out | wc -l)" 2 "pages written before the stop"
rm -rf out

# --- hostile rows: cut TIFF, garbage PDF, empty JPEG, missing file
head -c 300 b.tif >cut.tif
printf '%%PDF-1.4 garbage' >bad.pdf
: >empty.jpg
if "$P" job --set "imageformat=Extract to Multiple Single Page PNG" --set savein=out \
    "a.tif|1-2" "cut.tif|1|||||1" "bad.pdf|1|||||1" "empty.jpg|1|||||1" "gone.png|1|||||1" "c.tif" >log.txt 2>err.txt; then
    fail "hostile run exit 0"
fi
expect "$(grep -c '^Error Loading ' log.txt)" 3 "hostile Error Loading lines"
expect "$(grep -c 'Not Found$' log.txt)" 1 "hostile Not Found"
expect "$(ls out | wc -l)" 3 "good pages written"
expect "$(tail -1 log.txt)" "All Done." "hostile run ends"
rm -rf out

# --- deleting sources
cp a.tif del1.tif
"$P" job --deleteoriginal --set "imageformat=$one" --set savein=out "del1.tif|1-2" >log.txt || fail "delete: $(cat log.txt)"
[ ! -e del1.tif ] || fail "source kept after all pages were written"
cp a.tif del2.tif
"$P" job --deleteoriginal --set "imageformat=$one" --set savein=out "del2.tif|1-3" >log.txt || true
[ -e del2.tif ] || fail "source with a failed page deleted"
has "$(cat log.txt)" "del2.tif kept: it has no page 3" "kept line of a range past the end"
# An output of the source's own name goes beside it, so the source goes once
# all its pages are there.
cp h.tif del3.tif
"$P" job --deleteoriginal --set "imageformat=$one" --set "savein=[source folder]" --set taggedsuffix= --set tiffext=.tif --set colordepth="As Is" "del3.tif|1-3" >log.txt ||
    fail "own output: $(cat log.txt)"
[ ! -e del3.tif ] || fail "source kept after its pages were written beside it"
for k in 0 1 2; do same 'del3 (2).tif' $k h.tif $k; done
echo OK
