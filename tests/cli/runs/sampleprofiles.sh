#!/usr/bin/env bash
# The README's examples and the guide's "How do I" answers: each command
# line is run as written (the program and the output folder aside) with its
# profile from samples/profiles/, the README's from the source folder on
# samples/docs/, the guide's on documents made here as a phone, a scanner
# and a PDF writer would make them; and what it writes is judged by the
# tools: page counts, sizes, resolutions, depths, G4 strips, captions,
# text and encryption. An example that no longer runs, or a profile that no
# longer does what its text says, fails here.
source "$(dirname "$0")/clihelpers.bash"

src="$FOLIO_SOURCE_DIR"
mapfile -t commands < <(grep '^    build/release/app/folioscale3 ' "$src/README.md" | sed 's/^    //')
expect "${#commands[@]}" 5 "example commands in the README"
mapfile -t howto < <(grep '^    folioscale3 .*profile=samples/profiles/' "$src/docs/GUIDE.md" | sed 's/^    //')
expect "${#howto[@]}" 3 "\"How do I\" commands in the guide"
(cd "$src/samples/docs" && find . -type f -exec sha256sum {} +) >"$T/sums"

# The guide's documents: phone photos (one turned by its EXIF orientation
# only), scans at 300 dpi (one of two pages, one of one) and a PDF.
mkdir -p Guide/photos Guide/scans Guide/pdfs
ln -s "$src/samples" Guide/samples
convert -size 4032x3024 -seed 3 plasma: -quality 85 -density 72 -units PixelsPerInch Guide/photos/IMG_0001.jpg
convert -size 4032x3024 gradient:red-blue -quality 85 -density 72 -units PixelsPerInch Guide/photos/IMG_0002.jpg
exiftool -q -overwrite_original -Orientation#=6 -Make=Phone Guide/photos/IMG_0002.jpg
for i in 1 2; do
    convert -size 2480x3508 xc:white -fill black -pointsize 60 -annotate +200+300 "Scanned page $i" \
        -monochrome -density 300 -units PixelsPerInch "scan$i.tif"
done
tiffcp -c lzw scan1.tif scan2.tif Guide/scans/report.tif
tiffcp -c lzw scan1.tif Guide/scans/memo.tif
cp "$src/samples/docs/letter.pdf" Guide/pdfs/
(cd Guide && find photos scans pdfs -type f -exec sha256sum {} +) >"$T/guidesums"

# run_example DIR COMMAND: runs one documented command in DIR, its program
# and output folder replaced; exit 0 and nothing on stderr.
run_example() {
    local dir=$1 cmd=$2 out profile
    profile=$(grep -o 'profile=[^ ]*' <<<"$cmd" | cut -d= -f2)
    [ -f "$dir/$profile" ] || fail "the docs name $profile, which is not there"
    out=$(grep -o 'output=out/[a-z0-9]*' <<<"$cmd" | cut -d/ -f2) || fail "no output=out/... in: $cmd"
    cmd=${cmd/#build\/release\/app\/folioscale3/\"\$F\"}
    cmd=${cmd/#folioscale3/\"\$F\"}
    cmd=${cmd/output=out\//output=\$T/Out/}
    has "$cmd" 'output=$T/Out/' "the output folder of: $cmd"
    rc=0
    (cd "$dir" && eval "$cmd") >"$out.out" 2>"$out.err" || rc=$?
    expect "$rc" 0 "$profile: exit status: $(cat "$out.err")"
    expect "$(cat "$out.err")" "" "$profile: stderr"
}
for cmd in "${commands[@]}"; do run_example "$src" "$cmd"; done
# The elements the README shows under each command are those its profile
# holds, in the same order.
for cmd in "${commands[@]}"; do
    profile=$(grep -o 'profile=[^ ]*' <<<"$cmd" | cut -d= -f2)
    shown=$(awk -v c="    $cmd" '$0 == c {on = 1; next} on && /^    </ {print substr($0, 5); next} on && NF && !/^    / {exit}' "$src/README.md")
    expect "$shown" "$(grep '^<[a-zA-Z]' "$src/$profile" | grep -v 'folioscale3>')" "the README's elements of $profile"
done
for cmd in "${howto[@]}"; do run_example "$T/Guide" "$cmd"; done
(cd "$src/samples/docs" && sha256sum -c --quiet "$T/sums") || fail "a sample document changed"
(cd Guide && sha256sum -c --quiet "$T/guidesums") || fail "a document of the guide's changed"
no_work_left

pages() { pdfinfo "$@" | awk '/^Pages:/ {print $2}'; }

# Scans to one merged PDF: the five TIFF pages.
expect "$(ls Out/pdf)" "scans.pdf" "merged PDF"
expect "$(pages Out/pdf/scans.pdf)" 5 "merged PDF pages"
qpdf --check Out/pdf/scans.pdf >check.out 2>&1 || fail "qpdf --check: $(cat check.out)"
# Printable as it is: all three "allow" settings checked and no password
# leave it unprotected.
expect "$(pdfinfo Out/pdf/scans.pdf | awk '/^Encrypted:/ {print $2}')" no "the merged PDF's protection"

# Single JPEGs no larger than 1600 pixels either way; the A4 PDF pages,
# rendered at 300 dpi (2480 x 3508), come down to 1600 high.
expect "$(ls Out/jpeg | wc -l)" 9 "JPEG files: $(ls Out/jpeg)"
for f in Out/jpeg/*; do
    expect "$(identify -format '%m' "$f")" JPEG "$f"
    read -r w h < <(identify -format '%w %h\n' "$f")
    [ "$w" -le 1600 ] && [ "$h" -le 1600 ] || fail "$f is $w x $h"
done
expect "$(identify -format '%w x %h' 'Out/jpeg/letter Page 0001.jpg')" "1131 x 1600" "a PDF page resized"
expect "$(identify -format '%w x %h' 'Out/jpeg/fax-g4 Page 0003.jpg')" "850 x 1100" "a smaller page as it is"

# The G4 archive: one TIFF per document, every page bilevel in G4.
for doc in fax-g4:3 colour-lzw:2 letter:2 photo:1 badge:1; do
    f="Out/g4/${doc%:*}_new.tif"
    [ -f "$f" ] || fail "$f not written: $(ls Out/g4)"
    expect "$(tiffpages "$f")" "${doc#*:}" "$f pages"
    expect "$(tiffinfo "$f" 2>/dev/null | grep -c 'Compression Scheme: CCITT Group 4')" "${doc#*:}" "$f G4 pages"
    expect "$(tiffinfo "$f" 2>/dev/null | grep -c 'Bits/Sample: 1')" "${doc#*:}" "$f bilevel pages"
done
expect "$(ls Out/g4 | wc -l)" 5 "TIFF files"
# The fax keeps its pixels and its 100 dpi, the profile's resolution; the
# A4 PDF pages are rendered at it (8.27 x 11.69 inches).
expect "$(tiffinfo Out/g4/fax-g4_new.tif 2>/dev/null | grep -c 'Resolution: 100, 100 pixels/inch')" 3 "the fax's resolution"
expect "$(tiffinfo Out/g4/fax-g4_new.tif 2>/dev/null | grep -c 'Image Width: 850 Image Length: 1100')" 3 "the fax's size"
expect "$(identify -format '%wx%h\n' Out/g4/letter_new.tif | sort -u)" "827x1170" "the PDF pages rendered at 100 dpi"

# The PDF's text.
expect "$(ls Out/text)" "letter_new.txt" "text file"
for line in "PDF page 1 of 2" "PDF page 2 of 2" "Its words are text, so the text mode can read them."; do
    grep -qF "$line" Out/text/letter_new.txt || fail "'$line' not in the text: $(cat Out/text/letter_new.txt)"
done

# The protected PDF: AES-256, opened with its user password, printable,
# neither copyable nor editable, its text kept.
f=Out/protected/letter_new.pdf
enc=$(qpdf --show-encryption --password=open-me "$f")
has "$enc" "R = 6" "encryption revision"
has "$enc" "print high resolution: allowed" "printing"
has "$enc" "extract for any purpose: not allowed" "copying"
has "$enc" "modify other: not allowed" "editing"
! qpdf --check "$f" >/dev/null 2>&1 || fail "the protected PDF opens without a password"
has "$(pdftotext -upw open-me "$f" -)" "PDF page 2 of 2" "the protected PDF's text"
expect "$(pages -upw open-me "$f")" 2 "protected PDF pages"
# Phone photos into one PDF: every photo a page, none larger than 2000
# pixels, JPEG-coded, unprotected; the photo turned only by its EXIF
# orientation stays as it is stored (2000 wide), and each page is as large
# as its pixels at the photo's 72 dpi.
f=Out/photos/photos.pdf
expect "$(pages "$f")" 2 "photo pages"
expect "$(pdfinfo "$f" | awk '/^Encrypted:/ {print $2}')" no "the photos PDF's protection"
expect "$(pdfimages -list "$f" | awk 'NR > 2 {print $4 "x" $5, $9}' | tr '\n' ';')" "2000x1500 jpeg;2000x1500 jpeg;" "the photos' pictures"
expect "$(pdfinfo -f 1 -l 2 "$f" | awk '/^Page.*size:/ {print $4 "x" $6}' | tr '\n' ';')" "2000x1500;2000x1500;" "the photos' page sizes in points"

# Scans into G4 TIFFs, each page captioned with its file name and page,
# kept at 300 dpi; the caption, 48 pixels (not points) high at most, stands
# in the bottom right corner, where the scans were blank.
for doc in report:2 memo:1; do
    f="Out/scans/${doc%:*}_new.tif"
    expect "$(tiffpages "$f")" "${doc#*:}" "$f pages"
    expect "$(tiffinfo "$f" 2>/dev/null | grep -c 'Compression Scheme: CCITT Group 4')" "${doc#*:}" "$f G4 pages"
    expect "$(tiffinfo "$f" 2>/dev/null | grep -c 'Resolution: 300, 300 pixels/inch')" "${doc#*:}" "$f resolution"
    for ((p = 0; p < ${doc#*:}; p++)); do
        read -r w h < <(convert "$f[$p]" -crop 1400x300+1080+3208 +repage -trim -format '%w %h\n' info:)
        [ "$w" -gt 200 ] && [ "$h" -gt 20 ] && [ "$h" -le 48 ] || fail "$f page $p: the caption is $w x $h"
    done
done
expect "$(convert 'Guide/scans/report.tif[1]' -crop 1400x300+1080+3208 -format '%[fx:mean]' info:)" 1 "a scan's corner"

# PDF pages into gray PNGs at 300 dpi: A4 in 8-bit gray.
for p in 1 2; do
    f="Out/png/letter Page 000$p.png"
    expect "$(identify -format '%wx%h %[colorspace] %z %[fx:round(resolution.x*2.54)]' "$f")" "2480x3509 Gray 8 300" "$f"
done

# Every file the examples wrote passes its format's strict checker.
for d in Out/*; do
    password=
    [ "$d" = Out/protected ] && password=open-me
    strict_check "$d" "$password"
done

# --help ends with the guide and the profile reference of this source tree
# (an installed program names the installed ones: install.sh).
help=$("$F" --help | tail -2)
expect "$help" "The guide: $src/docs/GUIDE.md
Every profile element: $src/docs/PROFILES.md" "--help's last lines"
echo PASS
