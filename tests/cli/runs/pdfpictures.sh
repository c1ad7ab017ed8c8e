#!/usr/bin/env bash
# A PDF page whose picture the renderer cannot decode (a Flate stream with a
# bad block header, a JBIG2 stream of garbage, a filter no reader knows, a
# JPEG stream that ends before its last row, which the renderer draws
# without a word but the JPEG library calls corrupt, and one that lacks
# only its end marker, whose last block row the renderer's decoder never
# gives though the JPEG library makes it whole) is
# written as the renderer draws it, but told with file, page and cause
# (the check's words for what it decodes, the renderer's for a picture only
# it decodes or one its decoder gave short), on stderr too; the run exits 1
# and deleteoriginal keeps the source. Each has a whole twin, written
# exactly as pdftoppm draws it and deleted.
# Ordinary documents the renderer draws without a word about
# their pictures (substituted fonts, an xref table it repairs, pages made by
# cairo, img2pdf and ghostscript) stay silent. A page's text
# that cannot be read (no file can be opened) fails with that cause rather
# than passing for a page without text.
source "$(dirname "$0")/clihelpers.bash"
PIC="$(dirname "$0")/../../support/picturepdf.py"
MAKE="$(dirname "$0")/../../pdf/make_pdf.py"
SINGLE_PNG="Extract to Multiple Single Page PNG"
SINGLE_TIFF="Extract to Multiple Single Page TIFF"
TEXT="Extract One File to One Text File (Each Row to It's Own File)"

convert -seed 3 -size 120x90 plasma:fractal -quality 85 photo.jpg
mkdir Made
for k in flate flate-bad jbig2 jbig2-bad foo foo-bad dct dct-bad; do
    python3 "$PIC" "${k/dct-bad/dct-cut}" "Made/$k.pdf" photo.jpg
done
# Whole but for the end marker: every row is in the data, yet the
# renderer's decoder stops before the last block row.
head -c -2 photo.jpg >noend.jpg
python3 "$PIC" dct Made/dctnoend-bad.pdf noend.jpg
# What the renderer itself says of them.
has "$(pdftoppm -r 72 -png Made/flate-bad.pdf x 2>&1)" "Bad block header in flate stream" "pdftoppm on flate-bad"
has "$(pdftoppm -r 72 -png Made/foo-bad.pdf x 2>&1)" "Unknown filter 'FooDecode'" "pdftoppm on foo-bad"

# kind | words of the warning
damaged=(
    "flate-bad|the picture /Im0 (4 0 R) is damaged: its Flate data"
    "jbig2-bad|in JBIG2 stream"
    "foo-bad|a picture on the page is damaged: Unknown filter 'FooDecode'"
    "dct-bad|the picture /Im0 (4 0 R) is damaged: its JPEG data are damaged: Corrupt JPEG data: premature end of data segment"
    "dctnoend-bad|the picture /Im0 (4 0 R) is damaged: the renderer's decoder gave "
)
for mode in "$SINGLE_TIFF" "$SINGLE_PNG" "$MERGE_TIFF"; do
    profile p.qzs "imageformat.Text=$mode" "colordepth.Value=As Is"
    rm -rf S Out && mkdir S
    cp Made/*.pdf S/
    (cd S && sha256sum -- *-bad.pdf) >before.sum
    run pics 'S/*' deleteoriginal profile=p.qzs output="$T/Out" autostart autoexit
    expect "$rc" 1 "$mode: exit status: $(cat pics.err)"
    has "$(cat pics.out)" "All Done." "$mode: the run's end"
    for c in "${damaged[@]}"; do
        IFS='|' read -r kind words <<<"$c"
        line="Warning: $kind.pdf page 1: "
        has "$(grep -F "$line" pics.err)" "$words" "$mode: $kind on stderr"
        has "$(grep -F "$line" pics.out)" "$words" "$mode: $kind in the log"
        has "$(cat pics.err)" "$kind.pdf kept: its data are damaged" "$mode: $kind kept"
        if [ "$mode" = "$SINGLE_PNG" ]; then
            # Written as the renderer draws it.
            pdftoppm -r 72 -png "S/$kind.pdf" ref 2>/dev/null
            same "Out/$kind.png" 0 ref-1.png 0
        fi
    done
    (cd S && sha256sum -c --quiet) <before.sum || fail "$mode: a damaged source changed or was deleted"
    for k in flate jbig2 foo dct; do
        [ ! -e "S/$k.pdf" ] || fail "$mode: the whole twin $k.pdf was kept: $(cat pics.out)"
        ! grep -q "$k.pdf page" pics.err || fail "$mode: the whole twin $k.pdf was told: $(cat pics.err)"
        if [ "$mode" = "$SINGLE_PNG" ]; then
            pdftoppm -r 72 -png "Made/$k.pdf" ref
            same "Out/$k.png" 0 ref-1.png 0
        fi
    done
done

# In a PDF mode the page is carried as it stands, its streams copied and
# never decoded: nothing of it is lost, and nothing is told.
profile p.qzs "imageformat.Text=$MERGE_PDF"
rm -rf S Out && mkdir S
cp Made/foo-bad.pdf Made/flate.pdf S/
run carried 'S/*' deleteoriginal profile=p.qzs output="$T/Out" autostart autoexit
expect "$rc" 0 "merged PDF: exit status: $(cat carried.err)"
qpdf --check Out/merged.pdf >/dev/null || fail "merged PDF: qpdf --check"
has "$(qpdf --show-npages Out/merged.pdf)" 2 "merged PDF: pages"

# The page's text is read with the same ear: its damaged picture is told.
profile t.qzs "imageformat.Text=$TEXT"
python3 "$MAKE" Made/worded.pdf --tag WORDED
rm -rf S Out && mkdir S
cp Made/foo-bad.pdf Made/worded.pdf S/
run text 'S/*' deleteoriginal profile=t.qzs output="$T/Out" autostart autoexit
expect "$rc" 1 "text: exit status: $(cat text.err)"
has "$(cat text.err)" "Warning: foo-bad.pdf page 1: a picture on the page is damaged: Unknown filter 'FooDecode'" "text: told"
[ -e S/foo-bad.pdf ] || fail "text: the damaged source was deleted"
[ ! -e S/worded.pdf ] || fail "text: the whole document was kept: $(cat text.out)"

# A page whose text cannot be read for want of a file descriptor fails with
# that cause, never as a page without text. The descriptors a run needs
# before it reads the page depend on what its caller left open, so the
# limit rises one at a time until the text is read.
rm -rf S Out && mkdir S
cp Made/worded.pdf S/l1.pdf
sha256sum S/l1.pdf >l1.sum
told=0
for n in $(seq 4 40); do
    rc=0
    (ulimit -n "$n" && exec "$F" 'S/*' deleteoriginal profile=t.qzs output="$T/Out" autostart autoexit) \
        >few.out 2>few.err || rc=$?
    ! grep -q "No Text Found" few.out || fail "$n files: told as a page without text: $(cat few.out)"
    if [ "$rc" = 0 ]; then
        has "$(cat Out/l1_new.txt)" "WORDED-PAGE-1" "$n files: the text"
        break
    fi
    # Too few to start the program at all.
    [ "$rc" != 127 ] || continue
    expect "$rc" 1 "$n files: exit status: $(cat few.err)"
    sha256sum -c --quiet l1.sum || fail "$n files: the source changed or was deleted"
    if grep -q "Error Loading l1.pdf page 1: " few.err; then
        has "$(cat few.err)" "Error Loading l1.pdf page 1: the PDF library's worker process cannot be started: Too many open files" "$n files: the cause"
        told=1
    fi
done
expect "$rc" 0 "the text read with enough files: $(cat few.err)"
expect "$told" 1 "a page whose text could not be read was told"

# Ordinary documents: fonts the renderer substitutes, an xref it rebuilds,
# and pages of the usual makers draw without a word about their pictures.
rm -rf S Out && mkdir S
python3 "$MAKE" S/substituted.pdf --pages 2 --tag SUBST --link
python3 - S/substituted.pdf S/repaired.pdf <<'PY'
import re, sys
d = open(sys.argv[1], 'rb').read()
at = d.rindex(b'xref\n0 ')
# Every offset of the table three bytes off.
table = re.sub(rb'(\d{10}) 00000 n', lambda m: b'%010d 00000 n' % (int(m.group(1)) + 3), d[at:])
open(sys.argv[2], 'wb').write(d[:at] + table)
PY
has "$(pdftoppm -r 72 -png S/repaired.pdf x 2>&1)" "try to reconstruct" "pdftoppm repairs the xref"
pdftocairo -pdf Made/dct.pdf S/cairo.pdf
img2pdf -o S/img2pdf.pdf photo.jpg
printf '%%!PS\n/Times-Roman findfont 24 scalefont setfont 72 700 moveto (ghostscript) show showpage\n' >page.ps
ps2pdf page.ps S/gs.pdf
profile p.qzs "imageformat.Text=$SINGLE_PNG" "colordepth.Value=As Is"
run plain 'S/*' deleteoriginal profile=p.qzs output="$T/Out" autostart autoexit
expect "$rc" 0 "ordinary documents: exit status: $(cat plain.err)"
! grep -q "Warning" plain.out || fail "ordinary documents told: $(cat plain.out)"
expect "$(ls -A S)" "" "ordinary documents kept"
no_work_left
echo PASS
