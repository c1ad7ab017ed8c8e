#!/usr/bin/env bash
# Every metadata value of a source reaches its output or is named as left
# out of it: a JPEG, a plain TIFF and a camera-layout TIFF (the picture in
# a SubIFD, the values in the directory that holds it) into TIFF, JPEG,
# PNG and PDF, read back with exiftool; a BMP's embedded colour profile
# into each format that holds a profile. With deleteoriginal: every
# source goes once its output is written. What is left out of every page of
# a document is named once.
source "$(dirname "$0")/clihelpers.bash"
ICC=/usr/share/color/icc/compatibleWithAdobeRGB1998.icc
# The values, as exiftool writes them and reads them back.
TAGS=(-Make=Acme -Model=Cam1 "-Artist=Ann Artist" -ExposureTime=1/125 -FNumber=2.8 -ISO=200
    -GPSLatitude=48.5 -GPSLatitudeRef=N -GPSLongitude=2.25 -GPSLongitudeRef=E
    "-XMP-dc:Creator=Xmp Creator" -IPTC:Keywords=iptckw "-ICC_Profile<=$ICC")
READ=(-Make -Model -Artist -ExposureTime -FNumber -ISO -GPSLatitude -XMP-dc:Creator -IPTC:Keywords -ProfileDescription)
WANT=(Acme Cam1 "Ann Artist" 1/125 2.8 200 "48 deg 30' 0.00\" N" "Xmp Creator" iptckw "Compatible with Adobe RGB (1998)")
# The kind each value is named by when left out.
KIND=("EXIF data" "EXIF data" "EXIF data" "EXIF data" "EXIF data" "EXIF data" "EXIF data" "XMP packet" "IPTC data"
    "colour profile")

mkdir src
convert -seed 4 -size 40x30 plasma:fractal -depth 8 src/plain.tif
convert src/plain.tif -quality 92 src/photo.jpg
convert src/plain.tif -resize 8x6! -compress none small.tif
python3 "$FOLIO_SOURCE_DIR/tests/support/tiffep.py" small.tif src/plain.tif src/camera.tif
for f in src/*; do exiftool -q -overwrite_original "${TAGS[@]}" "$f"; done
# The camera file's values are in its first directory only; its picture is
# the SubIFD's.
has "$(exiftool -a -G1 -s -Make -SubfileType src/camera.tif)" "[IFD0]          Make" "the camera file's Make"
has "$(exiftool -a -G1 -s -SubfileType src/camera.tif)" "[SubIFD]        SubfileType                     : Full-resolution" "the camera file's picture"

# check OUT LOG DOC FORMAT: each value in OUT, or LOG names its kind.
check() {
    local i got
    mapfile -t got < <(exiftool -s -s -s -f "${READ[@]}" "$1")
    for i in "${!READ[@]}"; do
        [ "${got[$i]}" = "${WANT[$i]}" ] && continue
        # A PDF holds the profile with the page image that stores its space.
        [ "$4" = PDF ] && [ "${KIND[$i]}" = "colour profile" ] &&
            qpdf --qdf --object-streams=disable "$1" - | grep -a "/ICCBased" >/dev/null && continue
        grep -qF "$3: ${KIND[$i]} left out of the $4" "$2" ||
            fail "$1: ${READ[$i]} is '${got[$i]}', not '${WANT[$i]}', and not named: $(cat "$2")"
    done
}

while IFS='|' read -r mode ext format; do
    rm -rf In Out && mkdir In Out && cp src/* In/
    profile p.qzs "imageformat.Text=$mode" "colordepth.Value=As Is" "keepiptcheader.State=cbChecked" \
        "tiffcompression.Value=LZW"
    run conv 'In/*' deleteoriginal profile=p.qzs output="$T/Out" autostart autoexit
    expect "$rc" 0 "$mode: exit status: $(cat conv.err)"
    expect "$(ls In)" "" "$mode: sources left"
    for s in src/*; do
        b=$(basename "$s")
        check "$(ls Out/"${b%.*}"*."$ext")" conv.out "$b" "$format"
    done
    # The picture of the camera file is the SubIFD's, not its preview.
    o=$(ls Out/camera*."$ext")
    if [ "$ext" = pdf ]; then
        size=$(pdfimages -list "$o" | awk 'NR == 3 { print $4 "x" $5 }')
    else
        size=$(identify -format '%wx%h' "$o")
    fi
    expect "$size" 40x30 "$mode: the picture"
done <<'EOF'
Extract One File to One Multipages TIFF (Each Row to It's Own File)|tif|TIFF
Extract to Multiple Single Page JPEG|jpg|JPEG
Extract to Multiple Single Page PNG|png|PNG
Extract One File to One PDF File (Each Row to It's Own File)|pdf|PDF
EOF
# PNG holds EXIF and XMP in their own chunks; only IPTC has none.
# The PDF's lossless page images hold the RGB profile of their space: it is
# not named left out.
! grep -q "colour profile left out of the PDF" conv.out || fail "a profile the PDF holds named left out: $(cat conv.out)"
qpdf --qdf --object-streams=disable Out/photo*.pdf - | grep -a "/ICCBased" >/dev/null || fail "the PDF holds no profile"

# A BMP's embedded profile (version 5 header) goes with its picture.
rm -rf In Out && mkdir In Out
python3 "$FOLIO_SOURCE_DIR/tests/support/makebmp.py" In/v5.bmp 124 24 0 "profile=$ICC"
expect "$(exiftool -s -s -s -ProfileDescription In/v5.bmp)" "Compatible with Adobe RGB (1998)" "the BMP's profile"
for mode in "Extract to Multiple Single Page PNG|png" "Extract to Multiple Single Page JPEG|jpg" \
    "Extract One File to One Multipages TIFF (Each Row to It's Own File)|tif"; do
    cp In/v5.bmp v5.bmp.keep
    profile b.qzs "imageformat.Text=${mode%|*}" "colordepth.Value=As Is" "tiffcompression.Value=LZW"
    run bmp In/v5.bmp profile=b.qzs output="$T/Out" autostart autoexit
    expect "$rc" 0 "BMP into ${mode#*|}: $(cat bmp.err)"
    expect "$(exiftool -s -s -s -ProfileDescription Out/v5*."${mode#*|}")" "Compatible with Adobe RGB (1998)" \
        "the BMP's profile in its ${mode#*|}"
done

# What a format leaves out of every page of a document is said once for
# the document: each page of a two-page PDF with an XMP packet becomes a BMP.
rm -rf In Out && mkdir In Out
cp "$FOLIO_SOURCE_DIR/samples/docs/letter.pdf" In/
profile l.qzs "imageformat.Text=Extract to Multiple Single Page BMP"
run letter In/letter.pdf profile=l.qzs output="$T/Out" autostart autoexit
expect "$rc" 0 "letter.pdf into BMP: $(cat letter.err)"
expect "$(ls Out | wc -l)" 2 "letter.pdf's pages"
expect "$(grep -c "letter.pdf: XMP packet left out of the BMP" letter.out)" 1 "lines naming the packet left out"
echo PASS
