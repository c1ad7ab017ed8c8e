#!/usr/bin/env bash
# Every offered compression times every page format the writer is asked for:
# libtiff must read each file back (tiffcp -c none) with the pixels of the
# source image, and the stored form must carry the tags the writer promises.
. "${FOLIO_SUPPORT:?}/oracle.bash"
need convert compare tiffcp tiffdump tiffinfo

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

# The value list of a tag in tiffdump's form ("-" when absent).
tagval() {
    local v
    v=$(tiffdump "$1" | awk -v t="($2)" '$2 == t { sub(/^[^<]*</, ""); sub(/>.*$/, ""); print; exit }')
    echo "${v:--}"
}

fails=0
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
    args=(--compression "$comp")
    [ "$opts" = "-" ] || args+=("${opts%%=*}" "${opts#*=}")
    out="$case_name.tif"
    "$IEPROBE" encode "$src" "$out" "${args[@]}"
    if ! tiffcp -c none "$out" "plain-$out" 2>"err-$case_name"; then
        echo "FAIL $case_name: libtiff cannot read it: $(cat "err-$case_name")" >&2
        fails=$((fails + 1))
        continue
    fi
    ae=$(compare -metric AE "$src" "plain-$out" null: 2>&1 || true)
    check pixels 0 "$ae"
    check 259 "$e259" "$(tagval "$out" 259)"
    check 262 "$e262" "$(tagval "$out" 262)"
    check 258 "${e258//,/ }" "$(tagval "$out" 258)"
    check 277 "$e277" "$(tagval "$out" 277)"
    check 338 "$e338" "$(tagval "$out" 338)"
    check 317 "$e317" "$(tagval "$out" 317)"
    check resolution "300 300 2" "$(tagval "$out" 282) $(tagval "$out" 283) $(tagval "$out" 296)"
    if [ "$e262" = 3 ]; then
        bits=$(tagval "$out" 258)
        check "320 count" $((3 << bits)) "$(tiffdump "$out" | awk '$2 == "(320)" { sub(/<.*/, "", $5); print $5 }')"
    fi
    case "$e259" in
        2 | 3 | 4)
            check "fill order, planar, clean fax" "1 1 0" "$(tagval "$out" 266) $(tagval "$out" 284) $(tagval "$out" 327)"
            ;;
    esac
    case "$e259" in
        3 | 4)
            t4=0
            [ "$comp" = ioTIFF_G3FAX2D ] && t4=1
            check "T4/T6 options" "$t4 0" "$(tagval "$out" 292) $(tagval "$out" 293)"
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
