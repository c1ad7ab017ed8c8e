#!/usr/bin/env bash
# What a profile asks for that the run cannot do is told once, on stderr and
# in the log, and the run goes on with its usual exit status: a value that
# does nothing for the run's pages (a colour depth outside the TIFF modes,
# "By Paper Size" on raster pages, a resolution for the raster pages of a
# PDF mode or of a PNG run without a PDF, a paper size without "By Paper
# Size", what works on pixels for the pages of a PDF that a PDF mode keeps
# as they are, naming the PDFs). Values that do what they say are taken
# without a word; elements
# no setting has (below) and values that cannot be read refuse the run
# (profilerefused.sh).
source "$(dirname "$0")/clihelpers.bash"

docs="$FOLIO_SOURCE_DIR/samples/docs"
mkdir In
cp "$docs/fax-g4.tif" "$docs/letter.pdf" "$docs/photo.jpg" In/
find In -type f -exec sha256sum {} + >sums
PNG="Extract to Multiple Single Page PNG"
ONE_PDF="Extract One File to One PDF File (Each Row to It's Own File)"
ONE_TIFF="Extract One File to One Multipages TIFF (Each Row to It's Own File)"
PAPER="resizingmethod 'By Paper Size' leaves raster pages as they are: it sizes PDF pages in the PDF modes only"

# name | sources | mode | profile entries (";" between) | lines told, in order (";" between), none when empty
while IFS='|' read -r name sources mode entries told; do
    IFS=';' read -r -a kv <<<"$entries"
    profile "$name.qzs" "imageformat.Text=$mode" "${kv[@]}"
    run "$name" $sources profile="$name.qzs" output="Out/$name" autostart autoexit
    expect "$rc" 0 "$name: exit status ($(cat "$name.err"))"
    want=""
    if [ -n "$told" ]; then
        IFS=';' read -r -a lines <<<"$told"
        want=$(printf 'folioscale3: %s\n' "${lines[@]}")
        for line in "${lines[@]}"; do
            expect "$(grep -cxF "$line" "$name.out")" 1 "$name: '$line' in the log: $(cat "$name.out")"
        done
    fi
    expect "$(cat "$name.err")" "$want" "$name: stderr"
    grep -q '^All Done.$' "$name.out" || fail "$name: the run did not end: $(cat "$name.out")"
done <<CASES
dpiraster|In/photo.jpg|$PNG|colordepth.Value=As Is;dotsperinch.Value=300|dotsperinch '300' does nothing for raster pages in this mode: they keep their own resolution
depthpng|In/photo.jpg|$PNG|colordepth.Value=8 Bits|colordepth '8 Bits' does nothing in this mode: the colour depth applies to the TIFF modes only
depthnamed|In/photo.jpg In/letter.pdf|$ONE_PDF|colordepth.Value=1 Bit|colordepth '1 Bit' does nothing in this mode: the colour depth applies to the TIFF modes only
depthasis|In/photo.jpg|$PNG|colordepth.Value=As Is|
depthleft|In/photo.jpg|$PNG||
depthtiff|In/photo.jpg|$ONE_TIFF|colordepth.Value=8 Bits|
paperraster|In/fax-g4.tif In/photo.jpg|$ONE_PDF|colordepth.Value=As Is;resizingmethod.Value=By Paper Size;papersize.Value=A4|$PAPER
paperrendered|In/letter.pdf|$PNG|colordepth.Value=As Is;resizingmethod.Value=By Paper Size;dotsperinch.Value=72|$PAPER
paperpdf|In/letter.pdf|$ONE_PDF|colordepth.Value=As Is;resizingmethod.Value=By Paper Size;papersize.Value=A5|
dpipdf|In/photo.jpg|$ONE_PDF|colordepth.Value=As Is;dotsperinch.Value=300|dotsperinch '300' does nothing for raster pages in the PDF modes: they keep their own resolution
dpipng|In/letter.pdf|$PNG|colordepth.Value=As Is;dotsperinch.Value=100|
papernotused|In/photo.jpg|$PNG|colordepth.Value=As Is;papersize.Value=A4|papersize 'A4' does nothing: it applies with resizingmethod 'By Paper Size' only
pixelspdf|In/letter.pdf In/photo.jpg|$ONE_PDF|colordepth.Value=As Is;grayscale.State=cbChecked;sharpen.Value=Sharpen;pdfimageformat.Value=JPEG;pdfjpegquality.Value=50|grayscale 'true' does nothing for the pages of letter.pdf: a PDF's pages go into a PDF output as they are;sharpen 'Sharpen' does nothing for the pages of letter.pdf: a PDF's pages go into a PDF output as they are;pdfimageformat 'JPEG' does nothing for the pages of letter.pdf: a PDF's pages go into a PDF output as they are;pdfjpegquality '50' does nothing for the pages of letter.pdf: a PDF's pages go into a PDF output as they are
pixelsraster|In/photo.jpg|$ONE_PDF|colordepth.Value=As Is;grayscale.State=cbChecked;sharpen.Value=Sharpen;pdfimageformat.Value=JPEG;pdfjpegquality.Value=50|
CASES

# An element no setting has refuses the run before anything is written,
# with the nearest one that does, each once.
# name | profile entries (";" between) | lines told (";" between)
while IFS='|' read -r name entries told; do
    IFS=';' read -r -a kv <<<"$entries"
    profile "$name.qzs" "imageformat.Text=$ONE_PDF" "${kv[@]}"
    run "$name" In/letter.pdf profile="$name.qzs" output="Out/$name" autostart autoexit
    expect "$rc" 2 "$name: exit status ($(cat "$name.err"))"
    IFS=';' read -r -a lines <<<"$told"
    expect "$(cat "$name.err")" "$(printf "folioscale3: $name.qzs: %s\n" "${lines[@]}")
folioscale3: nothing was run: mend the profile's elements above" "$name: stderr"
    [ ! -e "Out/$name" ] || fail "$name: the refused run wrote $(find "Out/$name")"
done <<CASES
mistyped|pdfallowprint.State=cbChecked;pdfallowprint.State=cbChecked|pdfallowprint.State is not a profile element (pdfallowprinting.State?)
wrongpart|pdfallowprinting.Value=cbChecked|pdfallowprinting.Value is not a profile element (pdfallowprinting.State?)
twounknown|autorotate.State=cbChecked;jpgquality.Value=80|autorotate.State is not a profile element (grayscale.State?);jpgquality.Value is not a profile element (jpegquality.Value?)
CASES

# The PDF pages took their paper size; the raster pages kept theirs.
expect "$(pdfinfo Out/paperpdf/letter_new.pdf | awk '/^Page size:/ {printf "%.0fx%.0f", $3, $5}')" "420x595" "an A5 page"
expect "$(pdfimages -list Out/paperraster/fax-g4_new.pdf | awk 'NR == 3 {print $4 "x" $5}')" "850x1100" "a fax page"
expect "$(identify -format '%wx%h' 'Out/paperrendered/letter Page 0001.png')" "595x842" "a PDF page rendered"
sha256sum -c --quiet sums || fail "a source changed"
no_work_left
echo PASS
