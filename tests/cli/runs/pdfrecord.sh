#!/usr/bin/env bash
# What the renderer read and how it read it decides a PDF page's check,
# from the document's opening on:
#   - an object stream holding the catalog, the page tree, the page and its
#     annotation, which the renderer reads as the document opens, before
#     any page, is checked with the first page: damaged (a Flate check
#     value) it is told and its source kept;
#   - a picture is judged by what the renderer's own decoder delivered: a
#     JPEG that lacks only its end marker, or is cut inside its last rows or
#     at half, baseline or progressive, and a whole one under a height
#     larger than its own, inline or not, is told whatever the JPEG library
#     makes of the same bytes; an inline one without its end marker, which
#     the renderer draws whole, is not;
#   - a font by the font engine alone: an empty glyph is a glyph (a space
#     at an odd code of a subset, a text layer's empty .notdef in render
#     modes 3 and 7).
# In single-page PNG and text: each damaged page told with file, page and
# what is damaged, its source kept unchanged under deleteoriginal, the run
# exiting 1; each whole document written silently as pdftoppm draws it and
# deleted (in text, kept only for pages without text). Text draws no
# picture: what the renderer's decoder would deliver of one is no matter of
# a page's text, told nothing in text, as pdftotext says nothing of it.
source "$(dirname "$0")/clihelpers.bash"
GEN="$(dirname "$0")/../../support/renderedreads.py"
SINGLE_PNG="Extract to Multiple Single Page PNG"
TEXT="Extract One File to One Text File (Each Row to It's Own File)"

mkdir Made
convert -seed 5 -size 160x120 plasma:fractal -quality 85 baseline.jpg
convert baseline.jpg -interlace JPEG progressive.jpg
python3 "$GEN" objstm Made
rm Made/objstm-base.pdf
python3 "$GEN" cuts Made baseline.jpg progressive.jpg
python3 "$GEN" fonts Made

# kind | words of the warning
damaged=(
    "objstm-bad|the object stream (1 0 R) is damaged: its Flate data fail their check value"
    "baseline-eoi|the picture /Im0 (5 0 R) is damaged: the renderer's decoder gave "
    "progressive-eoi|the picture /Im0 (5 0 R) is damaged: the renderer's decoder gave 0 of its 120 rows"
    "baseline-lastrow|the picture /Im0 (5 0 R) is damaged: "
    "progressive-lastrow|the picture /Im0 (5 0 R) is damaged: "
    "baseline-half|the picture /Im0 (5 0 R) is damaged: "
    "progressive-half|the picture /Im0 (5 0 R) is damaged: "
    "baseline-tall|the picture /Im0 (5 0 R) is damaged: the renderer's decoder gave 120 of its 136 rows"
    "inline-tall|an inline picture is damaged: the renderer's decoder gave 120 of its 136 rows"
)
whole=(objstm baseline progressive inline inline-eoi font-oddspace ocr-mode3 ocr-mode7)
# The reference: the renderer's own tool says nothing of the whole ones,
# and draws the inline picture without its end marker whole.
mkdir ref
for c in "${whole[@]}"; do
    expect "$(pdftoppm -r 72 -png "Made/$c.pdf" "ref/$c" 2>&1)" "" "pdftoppm on $c"
done
same ref/inline-eoi-1.png 0 ref/inline-1.png 0

for mode in "$SINGLE_PNG" "$TEXT"; do
    profile p.qzs "imageformat.Text=$mode" "colordepth.Value=As Is"
    rm -rf S Out && mkdir S
    cp Made/*.pdf S/
    (cd S && sha256sum -- *-bad.pdf *-eoi.pdf *-lastrow.pdf *-half.pdf *-tall.pdf | grep -v inline-eoi) >before.sum
    run rec 'S/*' deleteoriginal profile=p.qzs output="$T/Out" autostart autoexit
    err=$(<rec.err)
    expect "$rc" 1 "$mode: exit status: $err"
    has "$(<rec.out)" "All Done." "$mode: the run's end"
    for c in "${damaged[@]}"; do
        IFS='|' read -r kind words <<<"$c"
        if [ "$mode" = "$TEXT" ] && [[ $words == *"picture "* ]]; then
            [[ $err != *"$kind.pdf page"* && $err != *"$kind.pdf kept: its data"* ]] ||
                fail "$mode: a picture text does not read was told: $(grep -F "$kind.pdf" rec.err)"
            expect "$(pdftotext "Made/$kind.pdf" - 2>&1 >/dev/null)" "" "pdftotext on $kind"
            sed -i "/ $kind.pdf\$/d" before.sum
            continue
        fi
        has "$(grep -F "Warning: $kind.pdf page 1: " rec.err)" "$words" "$mode: $kind on stderr"
        has "$err" "$kind.pdf kept: its data are damaged" "$mode: $kind kept"
    done
    (cd S && sha256sum -c --quiet) <before.sum || fail "$mode: a damaged source changed or was deleted"
    : >pairs
    for c in "${whole[@]}"; do
        [[ $err != *"$c.pdf page"* ]] || fail "$mode: the whole $c.pdf was told: $(grep -F "$c.pdf" rec.err)"
        if [ "$mode" = "$TEXT" ]; then
            [[ $err != *"$c.pdf kept: its data"* ]] || fail "$mode: the whole $c.pdf was kept"
            continue
        fi
        [ ! -e "S/$c.pdf" ] || fail "$mode: the whole $c.pdf was kept: $(grep -F "$c.pdf" rec.err)"
        printf '%s\t%s\t%s\n' "Out/$c.png" "ref/$c-1.png" "$mode: $c against the renderer" >>pairs
    done
    same_pairs pairs
    if [ "$mode" = "$TEXT" ]; then
        for m in 3 7; do has "$(<"Out/ocr-mode${m}_new.txt")" "Scanned words" "$mode: the text layer in mode $m"; done
        [ ! -e S/ocr-mode3.pdf ] || fail "$mode: the text layer's source was kept: $(grep -F ocr-mode3 rec.err)"
    fi
done
no_work_left
echo PASS
