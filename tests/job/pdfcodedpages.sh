#!/usr/bin/env bash
# Colour pages with lossless page images are coded once, as the pages are
# made, and the final write copies what was coded: a protected merged PDF
# (the library's writer, which encrypts) and an open one (our own writer)
# of the same pages hold the same coded image bytes, decrypted with the
# streams left as they stand; those bytes decode to the page's samples
# exactly; the two files render alike, byte for byte. The same holds for a
# page finished at once (the single-page mode) and for a run on one
# processor.
. "${FOLIO_SUPPORT:?}/oracle.bash"
need convert qpdf pdfimages pdfinfo pdftoppm cmp taskset
export LC_ALL=C.UTF-8
merge="Merge All Documents to a Single PDF File"
single="Extract to Multiple Single Page PDF Files"
open=(--set pdfallowprinting=true --set pdfallowcopy=true --set pdfallowediting=true)
colour=(--set "colordepth=As Is")

# Noisy colour pages: two lossless (an odd number of rows, so that a page
# stored bottom row first turns about a middle row) and a JPEG scan.
convert -size 240x181 gradient:red-blue -attenuate 0.6 +noise Gaussian -seed 3 \
    -density 150 -units PixelsPerInch -type TrueColor -depth 8 -compress lzw a.tif
convert -size 200x150 gradient:wheat-navy -attenuate 0.6 +noise Gaussian -seed 5 \
    -density 150 -units PixelsPerInch -type TrueColor -depth 8 -compress lzw b.tif
convert -size 160x120 gradient:lime-purple -attenuate 0.6 +noise Gaussian -seed 9 \
    -density 150 -units PixelsPerInch -quality 90 c.jpg
rows=(a.tif b.tif c.jpg)

run() {  # folder, then settings
    local dir=$1
    shift
    "$P" job --set savein="$dir" "${colour[@]}" "$@" >"$dir.log" 2>&1 || fail "$dir: $(cat "$dir.log")"
}
run p --set "imageformat=$merge" "${rows[@]}"
run o --set "imageformat=$merge" "${open[@]}" "${rows[@]}"
run s --set "imageformat=$single" a.tif
taskset -c 0 "$P" job --set savein=one "${colour[@]}" --set "imageformat=$merge" "${rows[@]}" >one.log 2>&1 ||
    fail "one processor: $(cat one.log)"
for f in p/merged.pdf o/merged.pdf s/a.pdf one/merged.pdf; do
    qpdf --check "$f" >/dev/null || bad "$f fails qpdf --check"
done
check "protected" "yes" "$(pdfinfo p/merged.pdf | sed -n 's/^Encrypted: *\([a-z]*\).*/\1/p')"
check "open" "no" "$(pdfinfo o/merged.pdf | sed -n 's/^Encrypted: *\([a-z]*\).*/\1/p')"

# The protected files decrypted, every stream left as it was written.
for f in p/merged s/a one/merged; do qpdf --decrypt --stream-data=preserve "$f.pdf" "$f.plain.pdf"; done
# image FILE N: the image object of page N, "number generation".
image() { pdfimages -f "$2" -l "$2" -list "$1" | awk 'NR == 3 {print $11}'; }
# stream FILE N MODE: the image stream of page N, raw or filtered.
stream() { qpdf --show-object="$(image "$1" "$2")" --"$3"-stream-data "$1"; }
n=1
for src in "${rows[@]}"; do
    stream o/merged.pdf $n raw >open.z
    stream p/merged.plain.pdf $n raw >protected.z
    stream one/merged.plain.pdf $n raw >one.z
    [ -s open.z ] || bad "page $n: no image stream"
    cmp -s open.z protected.z || bad "page $n ($src): the protected file's image was coded again"
    cmp -s open.z one.z || bad "page $n ($src): coded otherwise on one processor"
    if [ "$src" = a.tif ]; then
        stream s/a.plain.pdf 1 raw >single.z
        cmp -s open.z single.z || bad "the single-page file's image was coded again"
    fi
    case $src in *.tif)
        convert "$src" -depth 8 rgb:samples.rgb
        stream o/merged.pdf $n filtered >decoded.rgb
        cmp -s samples.rgb decoded.rgb || bad "page $n ($src): the image's samples are not the page's"
        ;;
    esac
    n=$((n + 1))
done

# Rendered alike, byte for byte.
pdftoppm -r 150 p/merged.pdf prot
pdftoppm -r 150 o/merged.pdf open
for f in open-*.ppm; do
    cmp -s "$f" "prot-${f#open-}" || bad "the protected and the open file render otherwise: ${f#open-}"
done
check "pages rendered" 3 "$(ls open-*.ppm | wc -l)"
finish
