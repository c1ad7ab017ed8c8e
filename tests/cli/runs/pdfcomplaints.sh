#!/usr/bin/env bash
# What the renderer says of a page counts as damage unless it belongs to a
# family known to lose nothing drawn. Ordinary documents of the usual makers
# (cairo, ghostscript, img2pdf, qpdf's rewrites, forms, fonts substituted or
# missing, a rebuilt xref, operators misplaced in whole content) are drawn
# and read as text without a word, and deleted under deleteoriginal. A
# complaint in words no family knows (a JBIG2 picture whose segment holds
# garbage: "extraneous bytes after segment"), or one that names a filter a
# font's name, is told with file and page, and the source kept. Sources
# checked by sha256.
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
# lack, text shown before any font, unknown operators, and every offset of
# the xref table three bytes off. A Q with no q before it counts: the
# renderer draws nothing of the stream after it.
ONE="$(dirname "$0")/../../support/onepagepdf.py"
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
python3 "$ONE" Made/unbalanced.pdf "Q $TEXT_OPS"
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
    "unbalanced|Restoring state when no valid states to pop"
)

for mode in "$SINGLE_PNG" "$TEXT"; do
    profile p.qzs "imageformat.Text=$mode" "colordepth.Value=As Is"
    rm -rf S Out && mkdir S
    cp Plain/*.pdf S/
    run plain 'S/*' deleteoriginal profile=p.qzs output="$T/Out" autostart autoexit
    ! grep -q "Warning" plain.out || fail "$mode: ordinary documents told: $(grep Warning plain.out)"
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
    cp Made/jbig2-extra.pdf Made/fontname-bad.pdf Made/unbalanced.pdf Made/flate.pdf S/
    (cd S && sha256sum -- fontname-bad.pdf jbig2-extra.pdf unbalanced.pdf) >before.sum
    run told 'S/*' deleteoriginal profile=p.qzs output="$T/Out" autostart autoexit
    expect "$rc" 1 "$mode: exit status: $(cat told.err)"
    for c in "${damaged[@]}"; do
        IFS='|' read -r kind words <<<"$c"
        has "$(grep -F "Warning: $kind.pdf page 1: " told.err)" "$words" "$mode: $kind on stderr"
        has "$(cat told.err)" "$kind.pdf kept: its data are damaged" "$mode: $kind kept"
    done
    (cd S && sha256sum -c --quiet) <before.sum || fail "$mode: a damaged source changed or was deleted"
    [ ! -e S/flate.pdf ] || fail "$mode: the whole document was kept: $(cat told.out)"
done
no_work_left
echo PASS
