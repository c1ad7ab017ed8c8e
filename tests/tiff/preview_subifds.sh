#!/usr/bin/env bash
# A page marked reduced-resolution whose SubIFDs hold a larger image (the
# camera layout) is that image: the page's size and count as the parameters
# read them, and its pixels, are the picture's, as libtiff decodes it. A
# picture that cannot be reached fails the page with the reason; a marked
# page whose SubIFDs hold nothing larger, or that has none, is read as it is.
# The picture carries the values of the directory that holds it (texts,
# EXIF, GPS, XMP, IPTC, profile) where it has none of its own.
# Sanitizer build: runs this.
. "${FOLIO_SUPPORT:?}/oracle.bash"
need convert compare tiffcp tiffset python3 exiftool
ep() { python3 "$FOLIO_SOURCE_DIR/tests/support/tiffep.py" "$@"; }

convert -seed 4 -size 101x77 plasma:fractal -depth 8 full.tif
tiffcp -B -c lzw:2 -r 9 full.tif full-lzw.tif
convert full.tif -resize 16x12! -compress none small.tif
ep small.tif full-lzw.tif ep.tif
ep small.tif full-lzw.tif epbad.tif --sub-offset 4000000
# The "picture" no larger than the preview: the preview stays the page.
ep full-lzw.tif small.tif epsmaller.tif
tiffcp full.tif small.tif plain2.tif
tiffset -d 1 -s 254 1 plain2.tif

info=$("$P" info ep.tif)
has "$info" '"width":101,"height":77' "the size the parameters read"
has "$info" '"pages":1' "the page count"
"$P" decode ep.tif 0 ep.pam
check "the picture's pixels" 0 "$(ae ep.pam full.tif)"

cp ep.tif eptags.tif
exiftool -q -overwrite_original -Make=Acme "-Artist=Ann Artist" -ExposureTime=1/125 -GPSLatitude=48.5 \
    -GPSLatitudeRef=N -XMP-dc:Creator=Xmp -IPTC:Keywords=kw \
    "-ICC_Profile<=/usr/share/color/icc/compatibleWithAdobeRGB1998.icc" eptags.tif
meta=$("$P" meta eptags.tif)
for want in '"EXIF_Make":"Acme"' '"EXIF_Artist":"Ann Artist"' '"EXIF_ExposureTime":0.008' \
    '"EXIF_GPSLatitudeDegrees":48' 'Xmp</rdf:li>' '"iptc":2' '"description":"Compatible with Adobe RGB (1998)"'; do
    has "$meta" "$want" "the picture's values from the directory holding it"
done
"$P" decode eptags.tif 0 eptags.pam
check "the tagged file's picture" 0 "$(ae eptags.pam full.tif)"

if "$P" decode epbad.tif 0 bad.pam 2>err.txt; then
    bad "a preview whose picture cannot be read was decoded"
else
    has "$(cat err.txt)" "the page is a reduced-resolution preview, and the directory of its full picture (SubIFD 0 at offset 4000000) cannot be read" "the unread picture"
fi

"$P" decode epsmaller.tif 0 smaller.pam
check "a preview with nothing larger" 0 "$(ae smaller.pam full.tif)"
"$P" decode plain2.tif 1 plain.pam
check "a plain marked page" 0 "$(ae plain.pam small.tif)"
finish
