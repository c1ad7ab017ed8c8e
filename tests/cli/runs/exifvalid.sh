#!/usr/bin/env bash
# The EXIF directory of the pages the program writes carries what EXIF
# requires of it: exiftool's validation warns about our TIFF pages only
# where it warns about tiffcp's copy of the same picture, and about no
# EXIF field of our JPEG pages.
source "$(dirname "$0")/clihelpers.bash"

mkdir In
# Sources whose EXIF lacks the fields a writer must add: a photo and a TIFF
# page, with camera fields, no Flashpix version, no colour space.
convert -size 64x48 -seed 7 plasma: -depth 8 In/photo.jpg
convert -size 50x40 -seed 8 plasma: -depth 8 -compress lzw In/page.tif
exiftool -q -overwrite_original -Make=Cam -Model=M1 -DateTimeOriginal="2020:01:02 03:04:05" -ExposureTime=0.01 \
    -FNumber=2.8 -ISO=100 -ExifImageWidth=640 -ExifImageHeight=480 In/photo.jpg In/page.tif
exiftool -q -overwrite_original -FlashpixVersion= -ColorSpace= -ComponentsConfiguration= In/photo.jpg In/page.tif
find In -type f -exec sha256sum {} + >sums

# The warnings of a file, one per line, without the count line.
warnings() { exiftool -validate -warning -a -s3 "$1" 2>&1 | sed -n '2,$p' | sort -u; }

profile tiff.qzs "imageformat.Text=Extract to Multiple Single Page TIFF" "colordepth.Value=As Is" \
    "tiffcompression.Value=LZW"
profile jpeg.qzs "imageformat.Text=$SINGLE_JPEG"
run tiff 'In/*' profile=tiff.qzs output="$T/OutT" autostart autoexit
expect "$rc" 0 "TIFF pages: $(cat tiff.err)"
run jpeg 'In/*' profile=jpeg.qzs output="$T/OutJ" autostart autoexit
expect "$rc" 0 "JPEG pages: $(cat jpeg.err)"

for src in photo page; do
    ours=$(find OutT -name "$src*.tif")
    [ -n "$ours" ] || fail "no TIFF page of $src: $(find OutT)"
    [ -n "$(exiftool -s3 -ExifIFD:DateTimeOriginal "$ours")" ] || fail "$ours carries no EXIF directory"
    # tiffcp's copy of the same picture: the warnings the layout gives.
    convert "In/$src".* -depth 8 -compress lzw "ref-$src.tif"
    tiffcp "ref-$src.tif" "tiffcp-$src.tif"
    extra=$(comm -23 <(warnings "$ours") <(warnings "tiffcp-$src.tif"))
    expect "$extra" "" "$ours: warnings tiffcp's output does not have"
    expect "$(exiftool -s3 -n -ExifIFD:ColorSpace -ExifIFD:FlashpixVersion "$ours" | tr '\n' ' ')" "1 0100 " \
        "$ours: colour space and Flashpix version"

    ours=$(find OutJ -name "$src*.jpg")
    [ -n "$ours" ] || fail "no JPEG page of $src: $(find OutJ)"
    expect "$(warnings "$ours" | grep ExifIFD || true)" "" "$ours: EXIF directory warnings"
    # The pixel dimensions are those of the image in the file.
    expect "$(exiftool -s3 -n -ExifImageWidth -ExifImageHeight "$ours" | tr '\n' ' ')" \
        "$(identify -format '%w %h ' "$ours")" "$ours: EXIF pixel dimensions"
done
sha256sum -c --quiet sums || fail "a source changed"
no_work_left
echo PASS
