#!/usr/bin/env bash
# Every resolution a written page states is the page's: in a JPEG page the
# JFIF header, the EXIF directory and the EXIF thumbnail's directory give
# the same numbers in inches, and a TIFF page (EXIF directory and all) gives
# them too. Sources whose EXIF says it otherwise: no unit, centimetres, a
# fraction behind an aspect-only JFIF header, none at all (the JFIF header
# counts where it states a resolution).
source "$(dirname "$0")/clihelpers.bash"

mkdir In
src() { convert -size 40x30 -seed 5 plasma: -depth 8 "$@"; }
src -density 72 -units PixelsPerInch In/nounit.jpg
src -density 72 -units PixelsPerInch In/cm.jpg
src -density 1 -units Undefined In/fraction.jpg
src -density 150 -units PixelsPerInch In/noexif.jpg
exiftool -q -overwrite_original -Make=Cam -IFD0:XResolution=72 -IFD0:YResolution=72 -IFD0:ResolutionUnit=None \
    In/nounit.jpg
exiftool -q -overwrite_original -Make=Cam -IFD0:XResolution=40 -IFD0:YResolution=40 -IFD0:ResolutionUnit=cm In/cm.jpg
exiftool -q -overwrite_original -Make=Cam -IFD0:XResolution=72.5 -IFD0:YResolution=72.5 -IFD0:ResolutionUnit=inches \
    In/fraction.jpg
sha256sum In/* >sums

profile jpeg.qzs "imageformat.Text=$SINGLE_JPEG"
profile tiff.qzs "imageformat.Text=Extract to Multiple Single Page TIFF" "colordepth.Value=As Is" \
    "tiffcompression.Value=LZW"
for m in jpeg tiff; do
    run "$m" 'In/*' profile="$m.qzs" output="$T/Out/$m" autostart autoexit
    expect "$rc" 0 "$m: $(cat "$m.err")"
done

# What each file states, one line a file: its name, then every X and Y
# resolution with its unit, group by group.
stated() {
    exiftool -q -r -n -p '$FileName $JFIF:ResolutionUnit/$JFIF:XResolution/$JFIF:YResolution $IFD0:ResolutionUnit/$IFD0:XResolution/$IFD0:YResolution $IFD1:ResolutionUnit/$IFD1:XResolution/$IFD1:YResolution' \
        -m "$@" | sort
}
# JFIF unit 1 and TIFF unit 2 both mean inches; a thumbnail's directory
# and the JFIF header only in JPEG pages. TIFF pages are written at the
# run's Dots Per Inch (72).
expect "$(stated Out/jpeg)" "cm.jpg 1/72/72 2/72/72 2/72/72
fraction.jpg 1/72/72 2/72/72 2/72/72
noexif.jpg 1/150/150 2/150/150 2/150/150
nounit.jpg 1/72/72 2/72/72 2/72/72" "JPEG pages"
expect "$(stated Out/tiff)" "cm.tif // 2/72/72 //
fraction.tif // 2/72/72 //
noexif.tif // 2/72/72 //
nounit.tif // 2/72/72 //" "TIFF pages"
sha256sum -c --quiet sums || fail "a source changed"
no_work_left
echo PASS
