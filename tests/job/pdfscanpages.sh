#!/usr/bin/env bash
# PDF pages at scan resolutions into 24-bit PackBits TIFFs through the job:
# a page drawn in one pass holds exactly the pixels pdftoppm draws; two
# documents converted one after the other by the same worker, whose
# fonts are the same objects by number but different faces, each keep
# their own glyphs (the renderer and what it loaded belong to one
# document); and under a memory budget too small for the page's bitmap in
# one pass, the page is drawn in bands and still comes out whole, every
# file passing tiffinfo -D.
. "${FOLIO_SUPPORT:?}/oracle.bash"
need gs pdftoppm pdffonts compare tiffinfo
single="Extract to Multiple Single Page TIFF"
tiff=(--set "colordepth=24 Bits" --set tiffcompression=Packbits --set "imageformat=$single")

. "$FOLIO_SUPPORT/scanpdf.bash"
scan_pdf serif.pdf 2 Times-Roman
scan_pdf mono.pdf 2 Courier
# The same object numbers for the two faces: a renderer kept from one
# document to the next would draw the second in the first's face.
check "font objects" "$(pdffonts serif.pdf | awk 'NR > 2 {print $(NF-1)}')" \
    "$(pdffonts mono.pdf | awk 'NR > 2 {print $(NF-1)}')"

# budget; dpi; rows; what it shows
cases=(
    ";300;serif.pdf|1-2,mono.pdf|1;drawn in one pass"
    "48000000;300;serif.pdf|1;drawn in bands: the page's bitmap is past half the budget"
)
n=0
for c in "${cases[@]}"; do
    IFS=';' read -r budget dpi rows what <<<"$c"
    n=$((n + 1))
    globals=()
    [ -z "$budget" ] || globals=(--global "PixelMemoryBudget=$budget")
    IFS=',' read -r -a list <<<"$rows"
    "$P" job "${globals[@]}" "${tiff[@]}" --set "dotsperinch=$dpi" --set "savein=out$n" "${list[@]}" >log$n.txt 2>&1 ||
        { bad "$what: $(tail -3 log$n.txt)"; continue; }
    for row in "${list[@]}"; do
        doc=${row%.pdf|*}
        last=${row##*[-|]}
        ls "ref$dpi-$doc"-*"$last.tif" >/dev/null 2>&1 || pdftoppm -r "$dpi" -l "$last" -tiff "$doc.pdf" "ref$dpi-$doc"
        for ((p = 1; p <= last; p++)); do
            f="out$n/$doc Page 000$p.tif"
            [ -s "$f" ] || { bad "$what: no $f: $(ls out$n) $(cat log$n.txt)"; continue; }
            tiffinfo -D "$f" >/dev/null 2>info.err && ! grep -q . info.err || bad "$what: tiffinfo -D $f: $(cat info.err)"
            ref=$(ls "ref$dpi-$doc"-*"$p.tif")
            off=$(ae "$f" "$ref")
            if [ -z "$budget" ]; then
                check "$what: $f pixels against pdftoppm's" 0 "$off"
            else
                # A band's edge is a clip of its own: what crosses it (the
                # picture scaled again for each band) may be drawn a little
                # apart along it, nothing more.
                [[ $off =~ ^[0-9]+$ ]] && ((off * 100 < 2480 * 3509)) || bad "$what: $f: $off pixels differ"
            fi
        done
    done
done
finish
