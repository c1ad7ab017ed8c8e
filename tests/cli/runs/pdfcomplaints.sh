#!/usr/bin/env bash
# Damage is what the check of a page's streams finds, and the renderer's
# word that it could not decode a picture only it decodes (JBIG2, a filter
# no one knows); everything else the renderer says is a note in the log
# ("Note: x.pdf page 1: the renderer reports: ..."), which changes neither
# the exit status nor what deleteoriginal deletes. Ordinary documents of
# the usual makers (cairo, ghostscript, img2pdf, qpdf's rewrites, forms,
# fonts of every kind), odd ones every reader opens (an empty user
# password, a CropBox with no area) and valid ones the renderer complains
# of (fonts substituted or missing, a rebuilt xref, operators misplaced or
# of the wrong arguments, unknown marked content, an annotation's bad box,
# a Q too many at a stream's end, a missing XObject whatever its name) are
# drawn and read as text without a warning, and deleted. A JBIG2 picture
# whose segment holds garbage, an unknown filter, and a Q with nothing to
# restore followed by drawing the renderer then leaves out (the page's
# content, a form's), a picture whose parameters the renderer refuses and
# a TrueType font it cannot use are told with file and page, and the
# source kept.
# Sources checked by sha256.
source "$(dirname "$0")/clihelpers.bash"
PIC="$(dirname "$0")/../../support/picturepdf.py"
MAKE="$(dirname "$0")/../../pdf/make_pdf.py"
SINGLE_PNG="Extract to Multiple Single Page PNG"
TEXT="Extract One File to One Text File (Each Row to It's Own File)"

mkdir Made Plain
convert -seed 5 -size 120x90 plasma:fractal -quality 85 photo.jpg
convert photo.jpg photo.png
convert photo.jpg -colorspace gray gray.png
convert -size 160x120 xc:white -fill black -draw "circle 80,60 110,90" -monochrome bw.png
python3 "$MAKE" Made/words.pdf --pages 2 --tag WORDS --link
python3 "$MAKE" Made/field.pdf --field --tag FIELD
python3 "$PIC" dct Made/picture.pdf photo.jpg
python3 "$PIC" flate Made/flate.pdf
# Fonts, an xref and operators the renderer complains of: a TrueType font
# it substitutes, a CID font without its file, a font tag the resources
# lack, text shown before any font, unknown operators, sc and scn of the
# wrong arguments, marked content that does not pair, and every offset of
# the xref table three bytes off.
ONE="$(dirname "$0")/../../support/onepagepdf.py"
ODD="$(dirname "$0")/../../support/openablepdf.py"
TEXT_OPS="BT /F1 18 Tf 20 100 Td (Plain words) Tj ET"
widths=$(printf '500 %.0s' $(seq 95))
python3 "$ONE" Plain/truetype.pdf "$TEXT_OPS" --font "<< /Type /Font /Subtype /TrueType \
    /BaseFont /NoSuchFace,Bold /FirstChar 32 /LastChar 126 /Widths [$widths] >>"
python3 "$ONE" Plain/cid.pdf "BT /F1 18 Tf 20 100 Td <0041> Tj ET" --font "<< /Type /Font /Subtype /Type0 \
    /BaseFont /NoSuchMincho /Encoding /UniJIS-UCS2-H /DescendantFonts [<< /Type /Font /Subtype /CIDFontType0 \
    /BaseFont /NoSuchMincho /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 4 >> \
    /FontDescriptor << /Type /FontDescriptor /FontName /NoSuchMincho /Flags 4 /FontBBox [0 0 1000 1000] \
    /ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 >> >>] >>"
python3 "$ONE" Plain/missingfont.pdf "BT /F9 18 Tf 20 100 Td (Gone) Tj ET $TEXT_OPS"
python3 "$ONE" Plain/operators.pdf "zz BX foo EX BT 20 150 Td (No font yet) Tj ET $TEXT_OPS"
python3 "$ONE" Plain/xref.pdf "$TEXT_OPS" --xref-shift 3
python3 "$ONE" Plain/colourargs.pdf "/DeviceRGB cs 0.5 sc 20 20 50 50 re f 0.1 0.2 scn 80 20 50 50 re f $TEXT_OPS"
python3 "$ONE" Plain/markedcontent.pdf "/Foo <</MCID 3>> BDC $TEXT_OPS EMC EMC /OC /Nothing BDC 9 9 9 9 re f EMC"
python3 "$ONE" Plain/glyphname.pdf "$TEXT_OPS" --font "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica \
    /Encoding << /Type /Encoding /Differences [80 /no.such.glyph] >> >>"
python3 "$ONE" Plain/lastrestore.pdf "q $TEXT_OPS Q Q"
# A missing XObject is a note whatever its name, one that reads as a
# family's word included.
python3 "$ONE" Plain/xobject-abc.pdf "/abc Do $TEXT_OPS"
python3 "$ONE" Plain/xobject-quoted.pdf "/a#27#20JBIG2 Do /b#27#20filter Do $TEXT_OPS"
# Annotations whose box or appearance's box is not a rectangle.
python3 "$ONE" Plain/annotbox.pdf "$TEXT_OPS" --page-keys "/Annots [6 0 R]" --object "<< /Type /Annot \
    /Subtype /Square /Rect [100 50 140] /AP << /N 7 0 R >> >>" --object "<< /Type /XObject /Subtype /Form \
    /BBox [0 0 40] /Length 23 >>
stream
1 0 0 rg 0 0 40 40 re f
endstream"
# A Q too many at a form's end; one at the start of the page's content and
# one at a form's start, each followed by drawing the renderer leaves out.
form_pdf() { # OUT PAGE-CONTENT FORM-CONTENT
    python3 "$ONE" "$1" "$2" --resources "<< /Font << /F1 5 0 R >> /XObject << /X1 6 0 R >> >>" \
        --object "<< /Type /XObject /Subtype /Form /BBox [0 0 300 200] /Length ${#3} >>
stream
$3
endstream"
}
form_pdf Plain/formrestore.pdf "q /X1 Do Q $TEXT_OPS" "0 0 1 rg 20 20 50 50 re f Q Q"
form_pdf Made/formunbalanced.pdf "/X1 Do $TEXT_OPS" "Q 0 0 1 rg 20 20 100 100 re f"
python3 "$ONE" Made/unbalanced.pdf "Q $TEXT_OPS"
# What a second renderer draws of them: the text after the Q.
has "$(gs -q -dNOPAUSE -dBATCH -sDEVICE=txtwrite -sOutputFile=- Made/unbalanced.pdf)" "Plain words" "gs on unbalanced"
# Fonts of each kind: Type 3, TrueType and Type 1 (CFF) by ghostscript and
# cairo, and a CID TrueType font, embedded, and as cairo writes it again.
printf '%%!PS\n/T3 10 dict def T3 begin /FontType 3 def /FontMatrix [0.001 0 0 0.001 0 0] def
/FontBBox [0 0 1000 1000] def /Encoding 256 array def 0 1 255 {Encoding exch /.notdef put} for
Encoding 65 /box put /BuildChar { 1000 0 0 0 1000 1000 setcachedevice pop 100 100 800 800 rectfill } def end
/Box T3 definefont pop /Box findfont 24 scalefont setfont 72 600 moveto (AAA) show
/LiberationSans findfont 24 scalefont setfont 72 650 moveto (TrueType words) show
/Times-Roman findfont 24 scalefont setfont 72 700 moveto (Type 1 words) show showpage\n' >fonts.ps
gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile=Plain/gs-fonts.pdf fonts.ps
pdftocairo -pdf Plain/gs-fonts.pdf Plain/cairo-fonts.pdf
python3 "$ONE" Plain/cid.pdf "BT /F1 18 Tf 20 100 Td <002400250026> Tj ET" --font "<< /Type /Font /Subtype /Type0 \
    /BaseFont /DejaVuSans /Encoding /Identity-H /DescendantFonts [<< /Type /Font /Subtype /CIDFontType2 \
    /BaseFont /DejaVuSans /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> \
    /CIDToGIDMap /Identity /DW 600 /FontDescriptor 6 0 R >>] >>" --object "<< /Type /FontDescriptor \
    /FontName /DejaVuSans /Flags 4 /FontBBox [-1021 -463 1793 1232] /ItalicAngle 0 /Ascent 928 /Descent -236 \
    /CapHeight 729 /StemV 80 /FontFile2 7 0 R >>" --object "file:/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
pdftocairo -pdf Plain/cid.pdf Plain/cairo-cid.pdf
fonts=$(for f in gs-fonts cairo-fonts cid; do pdffonts "Plain/$f.pdf"; done)
for kind in "Type 3" "TrueType" "Type 1C" "CID TrueType"; do has "$fonts" "$kind" "fonts made: $kind"; done
# Odd files every reader opens: encrypted with an empty user password
# (RC4 and AES of each strength), a CropBox with no area or outside the
# MediaBox, which gives way to the MediaBox with a note.
qpdf --allow-weak-crypto --encrypt "" owner 40 -- Plain/operators.pdf Plain/rc4-40.pdf
qpdf --allow-weak-crypto --encrypt "" owner 128 --use-aes=n -- Plain/cid.pdf Plain/rc4-128.pdf
qpdf --encrypt "" owner 128 --use-aes=y -- Plain/gs-fonts.pdf Plain/aes-128.pdf
python3 "$ODD" crop-empty Plain/crop-empty.pdf
python3 "$ODD" crop-outside Plain/crop-outside.pdf
has "$(pdftoppm -r 72 -png Plain/xref.pdf x 2>&1)" "try to reconstruct" "pdftoppm rebuilds the xref"
has "$(pdftoppm -r 72 -png Plain/operators.pdf x 2>&1)" "Unknown operator" "pdftoppm on the operators"
cp Made/words.pdf Made/field.pdf Made/picture.pdf Made/flate.pdf Plain/
for f in words field picture; do
    pdftocairo -pdf "Made/$f.pdf" "Plain/cairo-$f.pdf"
    gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile="Plain/gs-$f.pdf" "Made/$f.pdf"
    qpdf --qdf "Made/$f.pdf" "Plain/qdf-$f.pdf"
    qpdf --object-streams=generate "Made/$f.pdf" "Plain/objstm-$f.pdf"
    qpdf --linearize "Made/$f.pdf" "Plain/lin-$f.pdf"
    qpdf --encrypt "" owner 256 -- "Made/$f.pdf" "Plain/aes-$f.pdf"
done
printf '%%!PS\n/Times-Roman findfont 24 scalefont setfont 72 700 moveto (ghostscript) show
/Courier findfont 12 scalefont setfont 72 650 moveto (mono) show 0.2 0.4 0.6 setrgbcolor
100 100 200 200 rectfill showpage\n' >page.ps
ps2pdf page.ps Plain/ps2pdf.pdf
for f in photo.jpg photo.png gray.png bw.png; do img2pdf -o "Plain/img2pdf-${f%.*}-${f#*.}.pdf" "$f"; done
img2pdf --pagesize A4 -o Plain/img2pdf-a4.pdf photo.jpg bw.png

# What the renderer will not draw though every stream decodes whole: a
# picture whose ICC profile's /N is not its alternate's, whose parameters
# it refuses (drawn as nothing); a CID TrueType font whose outlines are
# garbage, or which lacks its horizontal header (its words drawn as
# nothing, mostly without a word from the renderer: the font engine gives
# no glyph); simple
# Type 1 and TrueType fonts it cannot create, whose words it draws in a
# face of the system's instead; a filled text field without an appearance,
# which the renderer draws itself in a font of the form's resources whose
# outlines are garbage. A font is told by the name the resources
# the renderer took it from give it: the page's, a form's own, each of two
# fonts of one BaseFont (one in an annotation's appearance), and one
# without a BaseFont.
GEN="$(dirname "$0")/../../support/damagedstreams.py"
python3 "$GEN" refused Made
# A program cut short whose glyphs past its end the font engine loads as
# empty ones: the engine decides, and an empty glyph is a glyph. Drawn as
# the reference draws it, it is an ordinary document.
mv Made/refused-truetype-cut.pdf Plain/truetype-cut.pdf
has "$(pdftoppm -r 72 -png Made/refused-icc-n.pdf x 2>&1)" "Bad image parameters" "pdftoppm on refused-icc-n"
for c in "form|ABCDEF+LiberationSans" "twins|ABCDEF+LiberationSans" "unnamed|(unnamed)"; do
    has "$(pdftoppm -r 72 -png "Made/refused-truetype-${c%%|*}.pdf" x 2>&1)" "Couldn't create a font for '${c#*|}'" \
        "pdftoppm on refused-truetype-${c%%|*}"
done
# kind | the mode that tells it (both: the page is drawn to be checked in
# every mode) | words of the warning
refused=(
    "refused-icc-n|both|a picture on the page is not drawn: the renderer refuses its parameters or data"
    "refused-icc-n-form|both|a picture on the page is not drawn: the renderer refuses its parameters or data"
    "refused-icc-n-two|both|a picture on the page is not drawn: the renderer refuses its parameters or data"
    "refused-truetype-glyf|both|the font /F1 (4 0 R) cannot be used: the font engine cannot make 3 glyphs the page draws, which are not drawn"
    "refused-truetype-tables|both|the font /F1 (4 0 R) cannot be used: its text is not drawn"
    "refused-truetype-form|both|the font /F2 (4 0 R) cannot be used: its text is not drawn"
    "refused-truetype-twins|both|the font /F1 (4 0 R) cannot be used: its text is not drawn; the font /F3 (9 0 R) cannot be used: its text is not drawn"
    "refused-truetype-unnamed|both|the font /F1 (4 0 R) cannot be used: its text is not drawn"
    "refused-simple-type1|both|the font /F1 (4 0 R) cannot be used: its text is drawn in another face"
    "refused-simple-truetype|both|the font /F1 (4 0 R) cannot be used: its text is drawn in another face"
    "refused-field-font|both|the font /Hv (4 0 R) cannot be used: the font engine cannot make 7 glyphs the page draws, which are not drawn"
)

# Words no family knows, and a family's word smuggled in as a name the
# file gives: each counts.
python3 "$PIC" jbig2-extra Made/jbig2-extra.pdf
python3 "$PIC" foo-bad Made/foo-bad.pdf
sed 's#/FooDecode#/FontXcode#' Made/foo-bad.pdf >Made/fontname-bad.pdf
has "$(pdftoppm -r 72 -png Made/jbig2-extra.pdf x 2>&1)" "extraneous bytes after segment" "pdftoppm on jbig2-extra"
# kind | words of the warning
damaged=(
    "jbig2-extra|40 extraneous bytes after segment"
    "fontname-bad|Unknown filter 'FontXcode'"
    "unbalanced|a Q with nothing to restore ends the drawing before all of it is drawn"
    "formunbalanced|a Q with nothing to restore ends the drawing before all of it is drawn"
)
# kind | words of the note on stdout
notes=(
    "colourargs|the renderer reports: Incorrect number of arguments in 'sc' command"
    "markedcontent|the renderer reports: Mismatched EMC operator"
    "xobject-quoted|the renderer reports: XObject 'a' JBIG2' is unknown"
    "annotbox|the renderer reports: Bad bounding box for annotation"
    "lastrestore|the renderer reports: Restoring state when no valid states to pop"
    "crop-empty|its CropBox has no area within its MediaBox: the whole MediaBox is shown"
)

for mode in "$SINGLE_PNG" "$TEXT"; do
    profile p.qzs "imageformat.Text=$mode" "colordepth.Value=As Is"
    rm -rf S Out && mkdir S
    cp Plain/*.pdf S/
    run plain 'S/*' deleteoriginal profile=p.qzs output="$T/Out" autostart autoexit
    ! grep -q "Warning" plain.out || fail "$mode: ordinary documents told: $(grep Warning plain.out)"
    for c in "${notes[@]}"; do
        IFS='|' read -r kind words <<<"$c"
        has "$(grep -F "Note: $kind.pdf page 1: " plain.out)" "$words" "$mode: $kind's note"
    done
    ! grep -q "Note: " plain.err || fail "$mode: notes on stderr: $(grep 'Note: ' plain.err)"
    if [ "$mode" = "$TEXT" ]; then
        # Pages of pictures alone have no text, and are kept for that alone.
        expect "$(grep ' kept: ' plain.err | grep -v ' kept: pages\? [-0-9]* ha[sv]e\? no text$')" "" \
            "$mode: ordinary documents kept"
        continue
    fi
    expect "$rc" 0 "$mode: ordinary documents: exit status: $(cat plain.err)"
    expect "$(ls -A S)" "" "$mode: ordinary documents kept"
    [ "$(ls Out | wc -l)" -ge "$(ls Plain | wc -l)" ] || fail "$mode: outputs missing: $(ls Out)"

    rm -rf S Out && mkdir S
    cp Made/jbig2-extra.pdf Made/fontname-bad.pdf Made/unbalanced.pdf Made/formunbalanced.pdf Made/flate.pdf \
        Made/refused-*.pdf S/
    (cd S && sha256sum -- fontname-bad.pdf jbig2-extra.pdf unbalanced.pdf formunbalanced.pdf refused-*.pdf) >before.sum
    run told 'S/*' deleteoriginal profile=p.qzs output="$T/Out" autostart autoexit
    expect "$rc" 1 "$mode: exit status: $(cat told.err)"
    for c in "${damaged[@]}"; do
        IFS='|' read -r kind words <<<"$c"
        has "$(grep -F "Warning: $kind.pdf page 1: " told.err)" "$words" "$mode: $kind on stderr"
        has "$(cat told.err)" "$kind.pdf kept: its data are damaged" "$mode: $kind kept"
    done
    for c in "${refused[@]}"; do
        IFS='|' read -r kind modes words <<<"$c"
        [ "$modes" = both ] || [ "$mode" = "$SINGLE_PNG" ] || continue
        has "$(grep -F "Warning: $kind.pdf page 1: " told.err)" "$words" "$mode: $kind on stderr"
        has "$(cat told.err)" "$kind.pdf kept: its data are damaged" "$mode: $kind kept"
    done
    (cd S && sha256sum -c --quiet) <before.sum || fail "$mode: a damaged source changed or was deleted"
    [ ! -e S/flate.pdf ] || fail "$mode: the whole document was kept: $(cat told.out)"
done
no_work_left
echo PASS
