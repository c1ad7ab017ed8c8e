#!/usr/bin/env bash
# Every page is written with the depth and samples its own source gives,
# whatever page came before it: a fax page then a PDF, and a PDF then a fax
# page, in every output mode give page for page what each document gives
# alone (depth and samples, and the very pixels of the raster pages, red
# caption included).
source "$(dirname "$0")/clihelpers.bash"

convert -size 160x100 xc:white -fill black -draw "rectangle 4,4 60,60" -monochrome -depth 1 f1.tif
tiffcp -c g4 f1.tif f1.tif fax.tif
convert -size 120x80 -seed 1 plasma: -depth 8 p1.tif
convert -size 120x80 -seed 2 plasma: -depth 8 p2.tif
tiffcp -c lzw p1.tif p2.tif p.tif
tiff2pdf -o doc.pdf p.tif
sha256sum fax.tif doc.pdf >sums

# describe FOLDER: one line per page of every file, in name then page order:
# name, depth and samples, and the signature of its pixels (the pages of a
# PDF by what pdfimages lists of their pictures).
describe() {
    local f
    (cd "$1" && find . -type f -printf "%P\n" | sort) | while IFS= read -r f; do
        case "$f" in
            *.pdf) pdfimages -list "$1/$f" | awk -v n="$f" 'NR > 2 { print n "\t" $6 " " $7 " " $8 }' ;;
            *) identify -format "$f"$'\t''%z %[channels] %#\n' "$1/$f" ;;
        esac
    done
}

# check MODE: in MODE each document alone, then both in either order; the
# pages together are those of each alone.
check() {
    local mode=$1 tag merged=merged.tif
    tag=$(echo "$mode" | tr -c 'A-Za-z0-9\n' _)
    case "$mode" in *PDF*) merged=merged.pdf ;; esac
    profile "$tag.qzs" "imageformat.Text=$mode" "multitifffilename.Text=$merged" "colordepth.Value=As Is" \
        "dotsperinch.Value=72" "textcaption.Value=X" "textat.ItemIndex=5" "textcolor.Value=#FF0000"
    # A merge of one document takes that document's name: the merged
    # files are compared page for page whatever their names.
    local rename=(cat)
    case "$mode" in Merge*) rename=(awk -F'\t' -v OFS='\t' '{ $1 = "merged"; print }') ;; esac
    local docs
    for docs in fax.tif doc.pdf "fax.tif doc.pdf" "doc.pdf fax.tif"; do
        # shellcheck disable=SC2086 # one or two names
        run "$tag" $docs profile="$tag.qzs" output="$T/$tag/$docs" autostart autoexit
        expect "$rc" 0 "$mode, $docs: $(cat "$tag.err")"
        describe "$tag/$docs" | "${rename[@]}" >"$T/$tag/$docs.pages"
    done
    local first second
    for first in fax.tif doc.pdf; do
        second=fax.tif
        [ "$first" = fax.tif ] && second=doc.pdf
        # Stable by name: a merged file keeps the first document's pages first.
        cat "$T/$tag/$first.pages" "$T/$tag/$second.pages" | sort -s -t$'\t' -k1,1 >want
        [ -s want ] || fail "$mode: nothing written"
        expect "$(cat "$T/$tag/$first $second.pages")" "$(cat want)" \
            "$mode, $first then $second: name, depth, samples and pixels per page"
    done
}

for mode in "Merge All Documents to a Single Multipages TIFF" \
    "Extract One File to One Multipages TIFF (Each Row to It's Own File)" \
    "Extract to Multiple Single Page TIFF" \
    "Extract to Multiple Single Page JPEG" \
    "Extract to Multiple Single Page PNG" \
    "Extract to Multiple Single Page BMP" \
    "Extract to Multiple Single Page JPEG 2000" \
    "Merge All Documents to a Single PDF File" \
    "Extract One File to One PDF File (Each Row to It's Own File)" \
    "Extract to Multiple Single Page PDF Files"; do
    check "$mode"
done
sha256sum -c --quiet sums || fail "a source changed"
no_work_left
echo PASS
