#!/usr/bin/env bash
# Multipage files built by appending pages are read page by page by libtiff;
# deleting a page gives what libtiff's copier gives for the pages kept, in
# classic and BigTIFF files of either byte order, with EXIF data intact.
. "${FOLIO_SUPPORT:?}/oracle.bash"
need convert compare tiffcp tiffinfo tiffdump exiftool

# Pixels of page N of a file against an image.
same_pixels() {  # label file page image
    tiffcp -c none "$2,$3" "page.tif" 2>/dev/null
    check "$1" 0 "$(compare -metric AE "$4" page.tif null: 2>&1 || true)"
}
# The tags of every page with their values, without strip positions, the
# tags the copier adds or drops on its own, and the integer widths it picks.
tags() {
    tiffdump "$1" 2>/dev/null | grep -E '^[A-Za-z0-9]+ \(' |
        grep -vE '\((273|279|274|284|292|293|34665|34853)\)' | sed -E 's/ (SHORT|LONG) \([0-9]+\)//'
}

convert -seed 5 -size 41x29 plasma:fractal -depth 8 p0.ppm
convert -size 33x47 gradient:black-white -depth 8 p1.pgm
convert p0.ppm -resize 61x23! -colorspace gray -threshold 50% -depth 1 p2.pbm
convert p0.ppm -resize 19x31! +dither -colors 9 -depth 8 p3.ppm

"$IEPROBE" encode p0.ppm multi.tif --compression ioTIFF_LZW
"$IEPROBE" encode p1.pgm multi.tif --append --compression ioTIFF_PACKBITS
"$IEPROBE" encode p2.pbm multi.tif --append --compression ioTIFF_G4FAX --dpi 200
check "count" 3 "$("$IEPROBE" count multi.tif)"
check "tiffinfo pages" 3 "$(tiffinfo multi.tif 2>/dev/null | grep -c '^TIFF Directory')"
same_pixels "page 0" multi.tif 0 p0.ppm
same_pixels "page 1" multi.tif 1 p1.pgm
same_pixels "page 2" multi.tif 2 p2.pbm
check "page 2 resolution" "200 200" \
    "$(tiffcp multi.tif,2 r.tif 2>/dev/null && tiffdump r.tif | awk '$2 == "(282)" || $2 == "(283)" { sub(/.*</, ""); sub(/>.*/, ""); printf "%s%s", sep, $0; sep = " " }')"

# Deleting the middle page equals copying the outer two.
cp multi.tif del.tif
check "pages kept" 2 "$("$IEPROBE" delete del.tif 1)"
tiffcp multi.tif,0,2 ref.tif 2>/dev/null
check "tags after deletion" "$(tags ref.tif)" "$(tags del.tif)"
same_pixels "deleted: page 0" del.tif 0 p0.ppm
same_pixels "deleted: page 1" del.tif 1 p2.pbm
check "deleted: smaller" 1 "$([ "$(stat -c %s del.tif)" -lt "$(stat -c %s multi.tif)" ] && echo 1 || echo 0)"

# Appending to and deleting from BigTIFF files of both byte orders, and
# deleting from a big-endian classic file.
for opts in "-8" "-8 -B" "-B"; do
    name="f${opts// /}.tif"
    tiffcp $opts multi.tif "$name" 2>/dev/null
    if [[ "$opts" == *-8* && "$opts" != *-B* ]]; then
        "$IEPROBE" encode p3.ppm "$name" --append --compression ioTIFF_ZIP --bits 8
        check "$name: appended page count" 4 "$(tiffinfo "$name" 2>/dev/null | grep -c '^TIFF Directory')"
        same_pixels "$name: appended page" "$name" 3 p3.ppm
    fi
    before=$("$IEPROBE" count "$name")
    check "$name: kept" $((before - 1)) "$("$IEPROBE" delete "$name" 0)"
    check "$name: byte order and version kept" "$(head -c 4 "f${opts// /}.tif" | od -An -tx1)" \
        "$(tiffcp $opts multi.tif chk.tif 2>/dev/null && head -c 4 chk.tif | od -An -tx1)"
    same_pixels "$name: first page after deletion" "$name" 0 p1.pgm
    same_pixels "$name: second page after deletion" "$name" 1 p2.pbm
done

# A big-endian file cannot take pages.
tiffcp -B multi.tif be.tif 2>/dev/null
if "$IEPROBE" encode p0.ppm be.tif --append 2>/dev/null; then
    echo "FAIL: a page was appended to a big-endian file" >&2
    fails=$((fails + 1))
fi
check "big-endian file unchanged" "$(tiffcp -B multi.tif be2.tif 2>/dev/null && md5sum <be2.tif)" "$(md5sum <be.tif)"

# EXIF and GPS directories of the pages kept travel with them.
cp multi.tif exif.tif
exiftool -q -overwrite_original -Make=Foldcam -ExposureTime=1/250 -GPSLatitude=48.8583 -GPSLatitudeRef=N exif.tif
"$IEPROBE" delete exif.tif 1 >/dev/null
check "EXIF kept" "Foldcam 1/250 48.8583" \
    "$(exiftool -s3 -n -Make -ExposureTime -GPSLatitude exif.tif | tr '\n' ' ' | sed 's/ $//; s/0.004/1\/250/')"
check "EXIF file still valid" "" "$(exiftool -validate -warning -s3 exif.tif 2>&1 | grep -iE 'offset|bad|invalid' || true)"

finish
