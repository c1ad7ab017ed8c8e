#!/usr/bin/env bash
# A PDF page is written only when every stream it draws decodes whole. Each
# place a page draws from (its content, a form, a tiling pattern, an
# annotation's appearance, a graphics state's soft mask, a picture, an
# inline picture, a picture's soft mask) holds a stream under each filter,
# damaged as hostile or broken files hold it (support/damagedstreams.py
# says how): in single-page PNG, one-to-one TIFF and text (where what it
# reads: pictures and patterns are not), every damaged page is written as
# drawn but told with file, page and what is damaged,
# the run exits 1 and deleteoriginal keeps the source. Each whole twin is
# written as the renderer draws it, silently, and its source deleted; so is
# a document whose pages share a resource dictionary listing a damaged
# picture that no page draws. The places beyond those (a predicted content
# stream, font programs, Type 3 glyphs, shading functions, shared JBIG2
# data, CMaps, transfer functions, a function inside a function, an
# indexed lookup table, a tint transform, an ICC profile, an annotation
# font's CMap, and where the renderer goes without a resource's kind to
# lead it: an annotation's only appearance state without /AS, a picture an
# appearance without resources takes from the page, a picture whose /Type
# names another kind of object) are tried with a few filters. Black
# generation and halftones, which the renderer never reads, are told
# nothing. Valid oddities (inline data holding " EI ", an inline
# picture's /L shorter or longer than its data, a newline before inline
# JPEG data, both /F and /Filter, JPEG 2000 with a palette or as a bare
# codestream, damaged pictures that optional content hides, a form that
# draws itself, a /Length missing or wrong, TrueType programs whose glyph
# 0 is an empty placeholder or whose 'loca' is shorter than their glyph
# count, a text field whose appearance the renderer makes) are written
# silently.
# Test groups: png tiff text
# (a group is one mode's run; no argument runs them all)
source "$(dirname "$0")/clihelpers.bash"
GEN="$(dirname "$0")/../../support/damagedstreams.py"
SINGLE_PNG="Extract to Multiple Single Page PNG"
ONE_TIFF="Extract One File to One Multipages TIFF (Each Row to It's Own File)"
TEXT="Extract One File to One Text File (Each Row to It's Own File)"

convert -seed 3 -size 64x48 plasma:fractal -quality 85 photo.jpg
convert photo.jpg -colorspace Gray gray.jpg
convert photo.jpg photo.ppm
convert gray.jpg gray.pgm
opj_compress -i photo.ppm -o photo.jp2 >/dev/null
opj_compress -i gray.pgm -o gray.jp2 >/dev/null
convert -size 64x48 pattern:checkerboard -monochrome -compress Group4 -define tiff:rows-per-strip=48 g4.tif
opj_compress -i gray.pgm -o gray.j2k >/dev/null
python3 "$GEN" Made photo.jpg gray.jpg photo.jp2 gray.jp2 g4.tif
python3 "$GEN" odd Made photo.jpg gray.j2k
python3 "$GEN" shared Made/shared-undrawn.pdf 3 4 photo.jpg
# Two pages drawing one form that draws a damaged picture: both are told.
python3 "$GEN" sharedform Made/sharedform-bad.pdf photo.jpg
mapfile -t cases <Made/cases.txt
mapfile -t odd <Made/odd.txt
# The renderer's own remark on a bare codestream ("trying as J2K") is no
# matter of the check: of it, only the check's silence is asked here.
remarked=" odd-jpx-codestream "
# Damage the renderer never reads (it uses no black generation or
# halftone) harms no page: told nothing, converted, deleted.
unread=" blackgen-flate-check halftone-flate-short "
# Streams whose /Length is missing or wrong: the renderer remarks on it and
# draws them whole; a note, the rest as for any whole file.
spoken=" odd-missing-length odd-wrong-length annotstate-flate-block "
# What text reads no more than the renderer's text tool reads it: no
# picture (its soft mask, colour lookup, profile and coding tables, and one
# an appearance takes from its page), no tiling pattern, no Type 3 glyph.
# Told nothing in text, as pdftotext says nothing of them.
untext=" picture smask pattern type3 type3pic icc indexed jbig2globals typed annotnores "
declare -A MODES=([png]="$SINGLE_PNG" [tiff]="$ONE_TIFF" [text]="$TEXT")
groups=("$@")
[ $# -gt 0 ] || groups=(png tiff text)

# The whole twins are whole to the renderer too: it says nothing of them.
# Their renderings are the single PNG run's references.
if [[ " ${groups[*]} " == *" png "* ]]; then
    mkdir ref
    for c in "${cases[@]}" shared-undrawn "${odd[@]}"; do
        said=$(pdftoppm -r 72 -png "Made/$c.pdf" "ref/$c" 2>&1)
        [[ "$remarked$spoken" == *" $c "* ]] || expect "$said" "" "pdftoppm on the whole $c"
    done
fi

for group in "${groups[@]}"; do
    mode=${MODES[$group]:-}
    [ -n "$mode" ] || fail "no group $group"
    profile p.qzs "imageformat.Text=$mode" "colordepth.Value=As Is"
    rm -rf S Out && mkdir S
    cp Made/*.pdf S/
    # The cases this mode's reading leaves unread.
    skipped=$unread
    if [ "$mode" = "$TEXT" ]; then
        for c in "${cases[@]}"; do [[ $untext != *" ${c%%-*} "* ]] || skipped+="$c "; done
    fi
    (cd S && for c in "${cases[@]}"; do [[ $skipped == *" $c "* ]] || sha256sum -- "$c-bad.pdf"; done) >before.sum
    run streams 'S/*' deleteoriginal profile=p.qzs output="$T/Out" autostart autoexit
    # Read once: the checks below look through them some 400 times.
    err=$(<streams.err)
    out=$(<streams.out)
    expect "$rc" 1 "$mode: exit status: $(tail -3 streams.err)"
    has "$out" "All Done." "$mode: the run's end"
    for c in "${cases[@]}"; do
        if [[ $skipped == *" $c "* ]]; then
            ! grep -qE "(^|[ :])$c-bad\.pdf (page|kept: its data)" streams.err ||
                fail "$mode: what no renderer reads was told: $(grep -F "$c-bad.pdf" streams.err)"
            [[ $unread == *" $c "* ]] || expect "$(pdftotext "Made/$c-bad.pdf" - 2>&1 >/dev/null)" "" "pdftotext on $c"
            [ ! -e "S/$c-bad.pdf" ] || [ "$mode" = "$TEXT" ] || fail "$mode: $c-bad.pdf was kept"
            continue
        fi
        line=
        while IFS= read -r l; do
            [[ $l != *"Warning: $c-bad.pdf page 1: "* ]] || line+=$l$'\n'
        done <<<"$err"
        # The JBIG2 stream is judged by the renderer alone.
        [ "${c#*-}" = jbig2 ] || has "$line" " damaged: its " "$mode: $c told as the check tells it"
        has "$line" " damaged: " "$mode: $c on stderr"
        has "$out" "Warning: $c-bad.pdf page 1: " "$mode: $c in the log"
        has "$err" "$c-bad.pdf kept: its data are damaged" "$mode: $c kept"
    done
    for p in 1 2; do
        [ "$mode" != "$TEXT" ] || break
        has "$err" "Warning: sharedform-bad.pdf page $p: the picture /Im0 (5 0 R) is damaged: its JPEG data" \
            "$mode: page $p of the shared form"
    done
    (cd S && sha256sum -c --quiet) <before.sum || fail "$mode: a damaged source changed or was deleted"
    : >pairs
    for c in "${cases[@]}" shared-undrawn "${odd[@]}"; do
        if [[ $remarked == *" $c "* ]]; then
            ! grep -F "$c.pdf page" streams.err | grep -qF " is damaged: its " ||
                fail "$mode: the check told $c.pdf: $(grep -F "$c.pdf" streams.err)"
            continue
        fi
        # A page without text keeps its source in text mode, for that reason.
        [[ $err != *"$c.pdf kept: its data are damaged"* ]] || fail "$mode: the whole twin $c.pdf was kept"
        [ ! -e "S/$c.pdf" ] || [ "$mode" = "$TEXT" ] || fail "$mode: the whole twin $c.pdf was kept: $(grep -F "$c.pdf" streams.err)"
        [[ $err != *"$c.pdf page"* ]] || fail "$mode: the whole twin $c.pdf was told: $(grep -F "$c.pdf" streams.err)"
        if [ "$mode" = "$SINGLE_PNG" ]; then
            out_png="Out/$c.png"
            [ "$c" != shared-undrawn ] || out_png="Out/$c Page 0001.png"
            printf '%s\t%s\t%s\n' "$out_png" "ref/$c-1.png" "$mode: $c against the renderer" >>pairs
        elif [ "$mode" = "$ONE_TIFF" ]; then
            expect "$(tiffpages "Out/${c}_new.tif")" "$([ "$c" = shared-undrawn ] && echo 3 || echo 1)" "$mode: $c's pages"
        fi
    done
    same_pairs pairs
    if [ "$mode" = "$TEXT" ]; then
        for c in content-lzw form-ascii85 content-flate-check; do
            has "$(<"Out/${c}_new.txt")" "DRAWN-WORDS" "$mode: the words of $c"
        done
    fi
done
no_work_left
echo PASS
