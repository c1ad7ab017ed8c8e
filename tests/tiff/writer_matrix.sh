#!/usr/bin/env bash
# Every offered compression times every page format the writer is asked for:
# libtiff must read each file back (tiffcp -c none) with the pixels of the
# source image, and the stored form must carry the tags the writer promises.
. "${FOLIO_SUPPORT:?}/oracle.bash"
need convert compare tiffcp tiffdump tiffinfo exiftool python3

# Sources: odd sizes, fixed seeds.
convert -seed 11 -size 53x37 plasma:fractal -depth 8 rgb.ppm
convert rgb.ppm -colorspace gray -depth 8 gray.pgm
convert rgb.ppm -colorspace gray -threshold 55% -depth 1 bw.pbm
convert bw.pbm -type TrueColor -depth 8 two.ppm
convert rgb.ppm +dither -colors 200 -depth 8 pal256.ppm
convert rgb.ppm +dither -colors 13 -depth 8 pal16.ppm
convert gray.pgm +dither -posterize 4 -depth 8 gray2.pgm
convert rgb.ppm -depth 16 rgb48.ppm
convert gray.pgm -depth 16 gray16.pgm
convert rgb.ppm -colorspace cmyk -depth 8 cmyk.pam
convert rgb.ppm -alpha set -channel A -fx 'i/w' +channel -depth 8 rgba.pam
# The engine keeps 8-bit alpha: alpha levels a 16-bit file can carry exactly.
convert rgb.ppm -depth 16 -alpha set -channel A -fx 'round(j/h*255)/255' +channel rgba64.pam

# Every page carries the metadata a converted photo brings: EXIF, GPS and
# Interoperability tags (texts of one to many characters), XMP, IPTC and
# an ICC profile, all taken from this JPEG.
convert -size 8x8 xc:'#808080' -quality 95 meta.jpg
exiftool -q -overwrite_original -Make=M -Model="Model 7" -Software=Soft -Artist=Ann -Copyright=C \
  -ModifyDate="2021:03:04 05:06:07" -DateTimeOriginal="2021:03:04 05:06:07" -SubSecTime=5 -ExifVersion=0231 \
  -FlashpixVersion=0100 -ColorSpace=1 -LensMake=LM -ImageUniqueID=0123456789abcdef0123456789abcdef \
  -GPSVersionID="2 3 0 0" -GPSLatitudeRef=N -GPSLatitude=48.5 -GPSLongitudeRef=E -GPSLongitude=11.25 \
  -GPSAltitudeRef=0 -GPSAltitude=520 -GPSSatellites=7 -GPSStatus=A -GPSMeasureMode=3 -GPSSpeedRef=K -GPSSpeed=3 \
  -GPSMapDatum=WGS-84 -GPSDateStamp=2021:03:04 -InteropIndex=R98 -InteropVersion=0100 \
  -XMP:Title="xmp title" -IPTC:Caption-Abstract="iptc caption" \
  "-ICC_Profile<=/usr/share/color/icc/compatibleWithAdobeRGB1998.icc" meta.jpg

# The value list of a tag in tiffdump's form ("-" when absent).
tagval() {
    local v
    v=$(tiffdump "$1" | awk -v t="($2)" '$2 == t { sub(/^[^<]*</, ""); sub(/>.*$/, ""); print; exit }')
    echo "${v:--}"
}

# tags FILE: the tags of FILE as tiffdump shows them, each tag's first
# value in TAG[number] (absent: ${TAG[n]:--}). One tiffdump a file, read
# in the shell: a tiffdump and an awk for each tag of each case cost more
# than the writing they check.
declare -A TAG
tags() {
    local name num rest
    TAG=()
    while read -r name num rest; do
        [[ $num =~ ^\(([0-9]+)\)$ ]] || continue
        [ -z "${TAG[${BASH_REMATCH[1]}]+x}" ] || continue
        rest=${rest#*<}
        TAG[${BASH_REMATCH[1]}]=${rest%%>*}
    done < <(tiffdump "$1")
}

fails=0
written=()
check() {  # label expected actual
    if [ "$2" != "$3" ]; then
        echo "FAIL $case_name: $1 expected '$2', got '$3'" >&2
        fails=$((fails + 1))
    fi
}

# name | source | compression | options | 259 | 262 | 258 | 277 | 338 | 317
cases=$(cat <<'EOF'
bw-none       bw.pbm     ioTIFF_UNCOMPRESSED -           1     1 1       1 - -
bw-lzw        bw.pbm     ioTIFF_LZW          -           5     1 1       1 - -
bw-packbits   bw.pbm     ioTIFF_PACKBITS     -           32773 1 1       1 - -
bw-deflate    bw.pbm     ioTIFF_DEFLATE      -           32946 1 1       1 - -
bw-zip        bw.pbm     ioTIFF_ZIP          -           32946 1 1       1 - -
bw-ccitt1d    bw.pbm     ioTIFF_CCITT1D      -           2     0 1       1 - -
bw-g31d       bw.pbm     ioTIFF_G3FAX1D      -           3     0 1       1 - -
bw-g32d       bw.pbm     ioTIFF_G3FAX2D      -           3     0 1       1 - -
bw-g4         bw.pbm     ioTIFF_G4FAX        -           4     0 1       1 - -
bw-from-rgb   two.ppm    ioTIFF_G4FAX        --bits=1    4     0 1       1 - -
gray-none     gray.pgm   ioTIFF_UNCOMPRESSED -           1     1 8       1 - -
gray-lzw      gray.pgm   ioTIFF_LZW          -           5     1 8       1 - -
gray-packbits gray.pgm   ioTIFF_PACKBITS     -           32773 1 8       1 - -
gray-deflate  gray.pgm   ioTIFF_DEFLATE      -           32946 1 8       1 - -
gray-g4       gray.pgm   ioTIFF_G4FAX        -           1     1 8       1 - -
gray-g32d     gray.pgm   ioTIFF_G3FAX2D      -           1     1 8       1 - -
gray-ccitt1d  gray.pgm   ioTIFF_CCITT1D      -           1     1 8       1 - -
gray2-lzw     gray2.pgm  ioTIFF_LZW          --bits=2    5     1 2       1 - -
gray16-lzw    gray16.pgm ioTIFF_LZW          -           5     1 16      1 - -
gray16-zip    gray16.pgm ioTIFF_ZIP          -           32946 1 16      1 - -
pal-none      pal256.ppm ioTIFF_UNCOMPRESSED --bits=8    1     3 8       1 - -
pal-lzw       pal256.ppm ioTIFF_LZW          --bits=8    5     3 8       1 - -
pal-packbits  pal256.ppm ioTIFF_PACKBITS     --bits=8    32773 3 8       1 - -
pal-zip       pal256.ppm ioTIFF_ZIP          --bits=8    32946 3 8       1 - -
pal-deflate   pal256.ppm ioTIFF_DEFLATE      --bits=8    1     3 8       1 - -
pal-g4        pal256.ppm ioTIFF_G4FAX        --bits=8    1     3 8       1 - -
pal-g31d      pal256.ppm ioTIFF_G3FAX1D      --bits=8    1     3 8       1 - -
pal4-lzw      pal16.ppm  ioTIFF_LZW          --bits=4    5     3 4       1 - -
pal4-packbits pal16.ppm  ioTIFF_PACKBITS     --bits=4    32773 3 4       1 - -
rgb-none      rgb.ppm    ioTIFF_UNCOMPRESSED -           1     2 8,8,8   3 - -
rgb-lzw       rgb.ppm    ioTIFF_LZW          -           5     2 8,8,8   3 - 2
rgb-packbits  rgb.ppm    ioTIFF_PACKBITS     -           32773 2 8,8,8   3 - -
rgb-deflate   rgb.ppm    ioTIFF_DEFLATE      -           32946 2 8,8,8   3 - -
rgb-g4        rgb.ppm    ioTIFF_G4FAX        -           1     2 8,8,8   3 - -
rgb-g32d      rgb.ppm    ioTIFF_G3FAX2D      -           1     2 8,8,8   3 - -
rgb-ccitt1d   rgb.ppm    ioTIFF_CCITT1D      -           1     2 8,8,8   3 - -
rgb48-none    rgb48.ppm  ioTIFF_UNCOMPRESSED -           1     2 16,16,16 3 - -
rgb48-lzw     rgb48.ppm  ioTIFF_LZW          -           5     2 16,16,16 3 - -
rgb48-packbits rgb48.ppm ioTIFF_PACKBITS     -           32773 2 16,16,16 3 - -
rgb48-deflate rgb48.ppm  ioTIFF_DEFLATE      -           32946 2 16,16,16 3 - -
rgb48-g4      rgb48.ppm  ioTIFF_G4FAX        -           1     2 16,16,16 3 - -
cmyk-none     cmyk.pam   ioTIFF_UNCOMPRESSED -           1     5 8,8,8,8 4 - -
cmyk-lzw      cmyk.pam   ioTIFF_LZW          -           5     5 8,8,8,8 4 - -
cmyk-packbits cmyk.pam   ioTIFF_PACKBITS     -           32773 5 8,8,8,8 4 - -
cmyk-deflate  cmyk.pam   ioTIFF_DEFLATE      -           32946 5 8,8,8,8 4 - -
cmyk-g4       cmyk.pam   ioTIFF_G4FAX        -           1     5 8,8,8,8 4 - -
rgba-none     rgba.pam   ioTIFF_UNCOMPRESSED -           1     2 8,8,8,8 4 2 -
rgba-lzw      rgba.pam   ioTIFF_LZW          -           5     2 8,8,8,8 4 2 -
rgba-packbits rgba.pam   ioTIFF_PACKBITS     -           32773 2 8,8,8,8 4 2 -
rgba-deflate  rgba.pam   ioTIFF_DEFLATE      -           32946 2 8,8,8,8 4 2 -
rgba-g4       rgba.pam   ioTIFF_G4FAX        -           1     2 8,8,8,8 4 2 -
rgba-g31d     rgba.pam   ioTIFF_G3FAX1D      -           1     2 8,8,8,8 4 2 -
rgba64-lzw    rgba64.pam ioTIFF_LZW          -           5     2 16,16,16,16 4 2 -
rgba64-zip    rgba64.pam ioTIFF_ZIP          -           32946 2 16,16,16,16 4 2 -
EOF
)

while read -r case_name src comp opts e259 e262 e258 e277 e338 e317; do
    [ -n "$case_name" ] || continue
    args=(--compression "$comp" --exif --meta-from meta.jpg)
    [ "$opts" = "-" ] || args+=("${opts%%=*}" "${opts#*=}")
    out="$case_name.tif"
    written+=("$out")
    "$IEPROBE" encode "$src" "$out" "${args[@]}"
    if ! tiffcp -c none "$out" "plain-$out" 2>"err-$case_name"; then
        echo "FAIL $case_name: libtiff cannot read it: $(cat "err-$case_name")" >&2
        fails=$((fails + 1))
        continue
    fi
    if [ -s "err-$case_name" ]; then
        echo "FAIL $case_name: libtiff warns: $(cat "err-$case_name")" >&2
        fails=$((fails + 1))
    fi
    ae=$(compare -metric AE "$src" "plain-$out" null: 2>&1 || true)
    check pixels 0 "$ae"
    tags "$out"
    check 259 "$e259" "${TAG[259]:--}"
    check 262 "$e262" "${TAG[262]:--}"
    check 258 "${e258//,/ }" "${TAG[258]:--}"
    check 277 "$e277" "${TAG[277]:--}"
    check 338 "$e338" "${TAG[338]:--}"
    check 317 "$e317" "${TAG[317]:--}"
    check resolution "300 300 2" "${TAG[282]:--} ${TAG[283]:--} ${TAG[296]:--}"
    if [ "$e262" = 3 ]; then
        bits=${TAG[258]:--}
        check "320 count" $((3 << bits)) "$(tiffdump "$out" | awk '$2 == "(320)" { sub(/<.*/, "", $5); print $5 }')"
    fi
    case "$e259" in
        2 | 3 | 4)
            check "fill order, planar, clean fax" "1 1 0" "${TAG[266]:--} ${TAG[284]:--} ${TAG[327]:--}"
            ;;
    esac
    case "$e259" in
        3 | 4)
            # G3 pages carry T4Options only, G4 pages T6Options only.
            opts="- 0"
            [ "$e259" = 3 ] && opts="0 -"
            [ "$comp" = ioTIFF_G3FAX2D ] && opts="1 -"
            check "T4/T6 options" "$opts" "${TAG[292]:--} ${TAG[293]:--}"
            ;;
    esac
done <<<"$cases"

# Resolution and strip layout: one strip under 512 KB of rows, several above.
"$IEPROBE" encode rgb.ppm dpi.tif --dpi 150
check "dpi" "150 150" "$(tagval dpi.tif 282) $(tagval dpi.tif 283)"
convert -size 1000x1000 gradient:red-blue -depth 8 big.ppm
"$IEPROBE" encode big.ppm big.tif --compression ioTIFF_PACKBITS
check "strips of a 3000-byte-row page" "5 200" \
    "$(tiffdump big.tif | awk '$2 == "(273)" { sub(/<.*/, "", $5); print $5 }') $(tagval big.tif 278)"
"$IEPROBE" encode big.ppm bigzip.tif --compression ioTIFF_DEFLATE
check "one Deflate strip" "1000" "$(tagval bigzip.tif 278)"
tiffcp -c none big.tif big-plain.tif
check "multi-strip pixels" 0 "$(compare -metric AE big.ppm big-plain.tif null: 2>&1 || true)"

# No other reader warns about any page: libtiff's directory reading and
# listing, and exiftool's validation (one run over every page).
for f in "${written[@]}"; do
    for tool in tiffinfo tiffdump; do
        if ! "$tool" "$f" >/dev/null 2>warn.txt || [ -s warn.txt ]; then
            echo "FAIL $f: $tool: $(cat warn.txt)" >&2
            fails=$((fails + 1))
        fi
    done
done
# exiftool holds TIFF pages to the baseline: its rules on compressions
# other than 1, 2, 5, 6 and 32773, on CMYK, on the fax tags and on a GPS
# processing method (which the engine does not keep) say nothing about
# the writer, and it counts bilevel strips without their row padding.
exiftool -q -validate -warning -a -S -FileName "${written[@]}" >validate.txt 2>&1 || true
grep -E '^Warning' validate.txt |
    grep -vE 'IFD0 tag 0x0103 Compression|IFD0 tag 0x0106 PhotometricInterpretation|0x0147 CleanFaxData|GPS tag 0x001b GPSProcessingMethod|Oversized IFD0 StripByteCounts' \
    >warnings.txt || true
if [ -s warnings.txt ]; then
    echo "FAIL exiftool -validate: $(sort warnings.txt | uniq -c | head -20)" >&2
    fails=$((fails + 1))
fi
checked=$(exiftool -q -s3 -GPSLatitudeRef -XMP:Title -IPTC:Caption-Abstract -ICC_Profile:ProfileDescription rgb-lzw.tif | tr '\n' '|')
check "metadata carried" "North|xmp title|iptc caption|Compatible with Adobe RGB (1998)|" "$checked"

# A converted photo keeps its GPS references for libtiff, which ignores a
# text field whose count lacks the terminating zero.
"$IEPROBE" convert meta.jpg conv.tif >/dev/null
python3 - conv.tif <<'PY' >gps.txt 2>&1 || true
import ctypes, sys
lib = ctypes.CDLL("libtiff.so.6")
lib.TIFFOpen.restype = ctypes.c_void_p
lib.TIFFOpen.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
lib.TIFFGetField.argtypes = [ctypes.c_void_p, ctypes.c_uint32, ctypes.c_void_p]
lib.TIFFReadGPSDirectory.argtypes = [ctypes.c_void_p, ctypes.c_uint64]
tif = lib.TIFFOpen(sys.argv[1].encode(), b"r")
off = ctypes.c_uint64()
if not tif or not lib.TIFFGetField(tif, 34853, ctypes.byref(off)) or not lib.TIFFReadGPSDirectory(tif, off.value):
    sys.exit("no GPS directory")
for tag in (1, 3):
    text = ctypes.c_char_p()
    print(text.value.decode() if lib.TIFFGetField(tif, tag, ctypes.byref(text)) and text.value else "-")
PY
check "GPS references read by libtiff" "N E" "$(tr '\n' ' ' <gps.txt | sed 's/ $//')"

# JPEG pages need the codec library: a copy of ieprobe without the plugin
# beside it cannot write them.
mkdir alone
cp "$IEPROBE" alone/ieprobe
if env -u LD_LIBRARY_PATH alone/ieprobe encode rgb.ppm jpeg.tif --compression ioTIFF_JPEG 2>jpeg.err; then
    echo "FAIL: JPEG page written without the codec library" >&2
    fails=$((fails + 1))
fi
grep -q "A required library file" jpeg.err || { echo "FAIL: JPEG error text: $(cat jpeg.err)" >&2; fails=$((fails + 1)); }

finish
