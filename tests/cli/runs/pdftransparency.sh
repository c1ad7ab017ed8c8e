#!/usr/bin/env bash
# A page with an alpha channel shows the paper through its transparent parts
# in every PDF mode, by our own writer and, for a protected document, by the
# PDF library: the page image keeps its transparency as a soft mask. A page
# image format with no room for alpha (JPEG, the fax formats) is put on
# white instead. Never black where the page is transparent, and a
# half-transparent part blends with white.
source "$(dirname "$0")/clihelpers.bash"

# A transparent page with a red square at 40 % and an opaque blue one, as
# PNG and as TIFF (unassociated alpha).
mkdir In
convert -size 80x60 xc:none -fill "rgba(255,0,0,0.4)" -draw "rectangle 8,8 39,39" \
    -fill "rgb(0,0,255)" -draw "rectangle 50,30 71,51" PNG32:In/png.png
convert In/png.png -type TrueColorAlpha -define tiff:alpha=unassociated In/tif.tif
sha256sum In/* >sums

# near X Y WANT WHAT: the pixel at X, Y of the rendered page (the array
# px) within 8 of WANT in each channel (JPEG).
near() {
    local at=$((($2 * 80 + $1) * 3)) w i d
    IFS=, read -ra w <<<"$3"
    for i in 0 1 2; do
        d=$((px[at + i] - w[i]))
        [ "${d#-}" -le 8 ] || fail "$4: got ${px[at]},${px[at + 1]},${px[at + 2]}, expected $3"
    done
}

# check FILE PAGES WHAT MASKS: the file has PAGES pages, each rendered at
# the image's size white where transparent, red on white at 40 % and blue;
# MASKS is "smask" when each image must carry one, "none" when none may.
check() {
    local file=$1 pages=$2 what=$3 masks=$4 list want=0 p
    [ "$masks" = none ] || want=$pages
    list=$(pdfimages -list "$file" | awk 'NR > 2 { print $3 }' | sort | uniq -c | xargs)
    [ "$want" = 0 ] && want="$pages image" || want="$pages image $want smask"
    expect "$list" "$want" "$what: images and soft masks"
    rm -f page-*.ppm
    pdftoppm -scale-to-x 80 -scale-to-y 60 "$file" page
    for p in $(seq "$pages"); do
        # 13 bytes of header ("P6", size, 255), then the samples.
        mapfile -t px < <(od -An -v -tu1 -w3 -j 13 page-$p.ppm | tr -s ' ' '\n' | grep .)
        expect "${#px[@]}" $((80 * 60 * 3)) "$what page $p: rendered size"
        near 2 2 255,255,255 "$what page $p: transparent corner"
        near 24 24 255,153,153 "$what page $p: red at 40 %"
        near 60 40 0,0,255 "$what page $p: opaque blue"
    done
}

# mode | page image format | owner password | soft masks
while IFS='|' read -r mode format owner masks; do
    what="$mode, page image '$format'${owner:+, protected}"
    profile p.qzs "imageformat.Text=$mode" "multitifffilename.Text=merged.pdf" "pdfimageformat.Value=$format" \
        "pdfownerpassword.Value=$owner"
    rm -rf Out
    run pdf In/png.png In/tif.tif profile=p.qzs output="$T/Out" autostart autoexit
    expect "$rc" 0 "$what: exit status: $(cat pdf.err)"
    files=(Out/*.pdf)
    pages=1
    case "$mode" in Merge*) pages=2 ;; esac
    expect "${#files[@]}" $((2 / pages)) "$what: files"
    for f in "${files[@]}"; do
        [ -z "$owner" ] || has "$(qpdf --show-encryption "$f")" "R = " "$what: $f protected"
        check "$f" "$pages" "$what, $(basename "$f")" "$masks"
    done
done <<CASES
$MERGE_PDF|||smask
Extract One File to One PDF File (Each Row to It's Own File)|||smask
Extract to Multiple Single Page PDF Files|||smask
$MERGE_PDF||secret|smask
Extract One File to One PDF File (Each Row to It's Own File)||secret|smask
Extract to Multiple Single Page PDF Files||secret|smask
$MERGE_PDF|JPEG||none
$MERGE_PDF|TIFF G4||none
CASES
sha256sum -c --quiet sums || fail "a source changed"
no_work_left
echo PASS
