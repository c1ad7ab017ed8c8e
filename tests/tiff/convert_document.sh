#!/usr/bin/env bash
# A 50-page mixed document converted TIFF to TIFF through the I/O object's
# load and save keeps every page's pixels, resolution and stored form, as
# libtiff reads them.
. "${FOLIO_SUPPORT:?}/oracle.bash"
need convert compare tiffcp tiffinfo tiffdump

bash "$FOLIO_SUPPORT/mixed_document.sh" doc.tif
fails=0
check "pages written" 50 "$("$IEPROBE" convert doc.tif out.tif)"
check "pages libtiff reads" 50 "$(tiffinfo out.tif 2>/dev/null | grep -c '^TIFF Directory')"
tag_list() {  # file tag: the tag's value of every page
    tiffdump "$1" 2>/dev/null | awk -v t="($2)" '$2 == t { sub(/.*</, ""); sub(/>.*/, ""); print }' | tr '\n' ' '
}
for t in 256 257 258 262 277 282 283 296; do
    check "tag $t of every page" "$(tag_list doc.tif $t)" "$(tag_list out.tif $t)"
done
# Both Deflate codes are written as 32946.
check "compression of every page" "$(tag_list doc.tif 259 | sed 's/\b8\b/32946/g')" "$(tag_list out.tif 259)"
photometric=($(tag_list doc.tif 262))
for i in $(seq 0 49); do
    tiffcp -c none "doc.tif,$i" a.tif 2>/dev/null
    tiffcp -c none "out.tif,$i" b.tif 2>/dev/null
    # Colour maps are held at 8 bits a component: a palette page may move
    # each component by less than one 8-bit step.
    fuzz=0
    [ "${photometric[$i]}" = 3 ] && fuzz=0.4%
    check "pixels of page $i" 0 "$(compare -fuzz "$fuzz" -metric AE a.tif b.tif null: 2>&1 || true)"
done
finish
