#!/usr/bin/env bash
# A JPEG file with EXIF (GPS and a thumbnail), XMP, IPTC and an RGB ICC
# profile, loaded and saved as JPEG: exiftool reads the same values back, one
# EXIF segment, the same thumbnail and the same profile. (A profile of
# another colour space than the samples is not carried: cli colourprofiles,
# which also carries one of six markers.)
. "${FOLIO_SUPPORT:?}/oracle.bash"
need cjpeg djpeg paste convert identify compare comm exiftool python3 cmp
profile=/usr/share/color/icc/sRGB.icc
[ -f "$profile" ] || { echo "missing oracle file: $profile (icc-profiles-free)" >&2; exit 1; }

convert -seed 3 -size 97x61 plasma:fractal -depth 8 in.ppm
cjpeg -quality 85 in.ppm >meta.jpg
convert -size 160x120 xc:orange thumb.jpg
exiftool -q -overwrite_original -Artist="Test Artist" -Make=Folio -Model=Probe \
    -DateTimeOriginal="2020:01:02 03:04:05" -GPSLatitude=48.5 -GPSLatitudeRef=N -GPSLongitude=2.25 \
    -GPSLongitudeRef=E "-ThumbnailImage<=thumb.jpg" -XMP-dc:Title="Title here" -IPTC:Keywords=alpha \
    -IPTC:Keywords=beta "-ICC_Profile<=$profile" meta.jpg
"$IEPROBE" convert meta.jpg out.jpg >/dev/null

# The EXIF block is built anew from the loaded fields, so every value of
# the source is read back; left aside: the file's own values, the JFIF
# density and the main resolution (an unset density takes the default
# resolution), the derived ones, the thumbnail's place (it is coded anew)
# and the tags the engine does not carry (ComponentsConfiguration).
values() {
    exiftool -n -s -G1 -a "$1" |
        grep -vE '^\[(System|File|ExifTool|JFIF|Composite)\]' |
        grep -vE '^\[IFD[01]\] +(XResolution|YResolution|ResolutionUnit|Thumbnail(Offset|Length|Image)) ' |
        grep -vE '^\[ExifIFD\] +ComponentsConfiguration ' | LC_ALL=C sort
}
missing=$(LC_ALL=C comm -23 <(values meta.jpg) <(values out.jpg))
check "values of the source kept" "" "$missing"
# Nothing is added but what the writer always writes (orientation, the
# resolution, the pixel size EXIF requires of a JPEG file's directory, which
# is the size of the image written) and the directory of the thumbnail coded
# anew: in particular no GPS tag the source did not have.
size=$(identify -format '%w %h' out.jpg)
added=$(LC_ALL=C comm -13 <(values meta.jpg) <(values out.jpg) |
    grep -vE '^\[IFD0\] +Orientation +: 1$' |
    grep -vE "^\[ExifIFD\] +ExifImage(Width +: ${size% *}|Height +: ${size#* })$" |
    grep -vE '^\[IFD1\] +(BitsPerSample|ImageWidth|ImageHeight|JPEGProc|PhotometricInterpretation|RowsPerStrip|SamplesPerPixel|StripByteCounts|StripOffsets|SubfileType|YCbCrSubSampling|Compression) ' || true)
check "values added to the source's" "" "$added"
gps() { exiftool -n -s -G1 -a "$1" | grep '^\[GPS\]' | LC_ALL=C sort; }
check "GPS directory" "$(gps meta.jpg)" "$(gps out.jpg)"
exiftool -b -ThumbnailImage out.jpg >thumb-out.jpg
check "thumbnail size" "160x120" "$(identify -format %wx%h thumb-out.jpg)"
# Coded anew from the decoded thumbnail: the same flat colour.
ae=$(compare -metric AE -fuzz 2% thumb.jpg thumb-out.jpg null: 2>&1 || true)
check "thumbnail pixels" "0" "$ae"
exiftool -b -ICC_Profile out.jpg >icc-out.icc
cmp -s "$profile" icc-out.icc || { echo "FAIL profile differs" >&2; fails=$((fails + 1)); }
exif_segments() {
    python3 - "$1" <<'PY'
import struct, sys
b = open(sys.argv[1], "rb").read()
p, n = 2, 0
while p + 4 <= len(b) and b[p] == 0xFF and b[p + 1] != 0xDA:
    length = struct.unpack(">H", b[p + 2:p + 4])[0]
    if b[p + 1] == 0xE1 and b[p + 4:p + 10] == b"Exif\0\0":
        n += 1
    p += 2 + length
print(n)
PY
}
check "one EXIF segment" 1 "$(exif_segments out.jpg)"

# The EXIF data of the exiftool-made file put into a plain cjpeg file: the
# block lands after the JFIF segment, the scan data are untouched.
cjpeg -quality 75 in.ppm >plain.jpg
"$IEPROBE" injectexif meta.jpg plain.jpg injected.jpg
segments() {
    python3 - "$1" <<'PY'
import struct, sys
b = open(sys.argv[1], "rb").read()
names, p = ["SOI"], 2
while p + 4 <= len(b) and b[p] == 0xFF and b[p + 1] != 0xDA:
    code, length = b[p + 1], struct.unpack(">H", b[p + 2:p + 4])[0]
    name = {0xE0: "APP0", 0xDB: "DQT"}.get(code, "%02X" % code)
    if code == 0xE1 and b[p + 4:p + 10] == b"Exif\0\0":
        name = "APP1(Exif)"
    names.append(name)
    p += 2 + length
print(" ".join(names[:4]))
PY
}
check "injected layout" "SOI APP0 APP1(Exif) DQT" "$(segments injected.jpg)"
cmp -s <(djpeg plain.jpg) <(djpeg injected.jpg) || { echo "FAIL injected pixels differ" >&2; fails=$((fails + 1)); }
check "injected EXIF" "Test Artist|Probe|48.5" "$(exiftool -n -s3 -Artist -Model -GPSLatitude injected.jpg | paste -sd'|')"

# Odd metadata never stops the pixels: photos whose values are out of
# range, malformed, empty or over-long convert to every output format with
# their pixels, and what a format cannot carry is named as left out.
long=$(head -c 70000 /dev/zero | tr '\0' 'y')
odd=0
# name | exiftool arguments (one per line after splitting on ;) | format: text stderr must hold
while IFS='|' read -r name tags want; do
    cp plain.jpg "odd-$name.jpg"
    IFS=';' read -r -a targs <<<"$tags"
    exiftool -q -q -m -n -overwrite_original "${targs[@]//LONG/$long}" "odd-$name.jpg"
    "$IEPROBE" decode "odd-$name.jpg" 0 "odd-$name.pam" 2>/dev/null
    for ext in png tif bmp jpg jp2; do
        out="odd-$name-out.$ext"
        if ! "$IEPROBE" convert "odd-$name.jpg" "$out" >/dev/null 2>"odd-$name.$ext.err"; then
            bad "$name to $ext: $(cat "odd-$name.$ext.err")"; continue
        fi
        "$IEPROBE" decode "$out" 0 back.pam 2>/dev/null || { bad "$name to $ext does not load back"; continue; }
        case "$ext" in
            jpg | jp2)  # coded again: near, not equal
                psnr=$(compare -metric PSNR "odd-$name.pam" back.pam null: 2>&1 || true)
                awk -v p="${psnr%% *}" 'BEGIN { exit !(p == "inf" || p + 0 >= 25) }' || bad "$name to $ext: PSNR $psnr" ;;
            *) check "$name to $ext pixels" 0 "$(compare -metric AE "odd-$name.pam" back.pam null: 2>&1 || true)" ;;
        esac
        odd=$((odd + 1))
    done
    if [ -n "$want" ]; then
        ext=${want%%:*}
        grep -qF -- "${want#*:}" "odd-$name.$ext.err" || bad "$name to $ext: '${want#*:}' not said: $(cat "odd-$name.$ext.err")"
    fi
done <<'TABLE'
resolution|-IFD0:XResolution=4294967295;-IFD0:YResolution=4294967295;-IFD0:ResolutionUnit=2|
position|-GPSLatitudeRef=N;-GPSLatitude=95;-GPSLongitudeRef=W;-GPSLongitude=400|tif:GPS latitude 95 left out of the TIFF
dates|-DateTimeOriginal=1999:99:99 99:99:99;-GPSDateStamp=1999:99:99;-CreateDate=0000:00:00 00:00:00|
empty|-Artist=;-Copyright=;-XMP-dc:Title=;-IPTC:Keywords=;-GPSLatitudeRef=;-GPSLatitude=|
long|-ImageDescription=LONG;-XMP-dc:Description=LONG;-IPTC:Caption-Abstract=LONG;-Artist=LONG|
rationals|-ExposureCompensation=-1e12;-FNumber=1e-12;-GPSAltitude=1e15;-FocalLength=4294967296;-GPSLatitudeRef=N;-GPSLatitude=4294967295|
TABLE
check "odd conversions tried" 30 "$odd"
# A resolution no page can have falls back as 0 dpi does, so every output
# carries 300 dpi rather than leaving it out.
check "impossible resolution in PNG" "118.11 118.11 PixelsPerCentimeter" \
    "$(identify -format "%x %y %U" odd-resolution-out.png | sed 's/118\.1[0-9]*/118.11/g')"

finish
