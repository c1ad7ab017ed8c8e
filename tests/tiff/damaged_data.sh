#!/usr/bin/env bash
# Compressed data that libtiff's decoders stop at with an error fail the
# page, naming the codec, the strip and its offset; what they only warn
# about (no end-of-information code, bytes after the codes, G3 strips
# without a return to control) converts. A Deflate strip whose check value
# does not match its bytes fails, though every row comes out of it. A JPEG file or JPEG strip whose
# entropy data end before the last row fails whatever marker follows them.
# The documents are written by the reference tools and damaged at fixed
# places inside one strip; libtiff's own verdict on each is checked too.
# Sanitizer build: runs this.
. "${FOLIO_SUPPORT:?}/oracle.bash"
need convert tiffcp djpeg python3

convert -seed 5 -size 400x300 plasma:fractal -depth 8 -compress none src.tif
convert src.tif -threshold 50% -compress Group4 g4.tif
tiffcp -c g3:1d g4.tif g31d.tif
tiffcp -c g3:2d -r 64 g4.tif g32d.tif
tiffcp -c lzw -r 32 src.tif lzw.tif
tiffcp -c zip -r 32 src.tif zip.tif
tiffcp -c zip -r 300 src.tif zip1.tif
tiffcp -c packbits -r 32 src.tif packbits.tif
tiffcp -c jpeg:90 -r 16 src.tif jpeg.tif
convert src.tif -quality 90 photo.jpg

# damage FILE OUT STRIP HOW (see damage_strip.py)
damage() { python3 "$FOLIO_SUPPORT/damage_strip.py" "$@"; }

# What libtiff makes of a file: "error" when a decoder stops with one (any
# message of tiffcp's that is not a warning), else "ok".
libtiff() {
    local msgs
    msgs=$(tiffcp -c none "$1" verdict.tif 2>&1 >/dev/null || true)
    if grep -v 'Warning' <<<"$msgs" | grep -q .; then echo error; else echo ok; fi
}

# source | strip | how | libtiff's verdict ("-": not asked) | what the load
# says ("-": it loads the pixels of the undamaged source). A G4 strip whose
# codes turn to zeros midway is only warned about by libtiff ("Premature
# EOL"), which then leaves every later row of the strip wrong: a page with
# rows that are not the file's fails here.
while IFS='|' read -r src strip how verdict want; do
    name="$src-$strip-${how//[:+-]/_}.tif"
    damage "$src" "$name" "$strip" "$how"
    [ "$verdict" = - ] || check "libtiff on $src strip $strip $how" "$verdict" "$(libtiff "$name")"
    rc=0
    "$P" decode "$name" 0 out.pam >/dev/null 2>err.txt || rc=$?
    if [ "$want" = - ]; then
        check "$src strip $strip $how loads" "0 " "$rc $(cat err.txt)"
        [ "$rc" != 0 ] || check "$src strip $strip $how pixels" 0 "$(ae "$src" out.pam)"
    else
        check "$src strip $strip $how fails" 1 "$rc"
        case "$(cat err.txt)" in
            "ieprobe decode: page 0 of $name: $want"*) ;;
            *) bad "$src strip $strip $how: want '$want', got: $(cat err.txt)" ;;
        esac
    fi
done <<'TABLE'
g4.tif|0|at:1000:ffffffffff|error|the G4 fax data are damaged (strip 0 at offset 8)
g4.tif|0|at:992:0000000000|ok|the G4 fax data are damaged (strip 0 at offset 8)
g32d.tif|0|at:900:0101010101|error|the G3 fax data are damaged (strip 0 at offset 8)
g32d.tif|0|at:900:0707070707|error|the G3 fax data are damaged (strip 0 at offset 8)
lzw.tif|3|at:3000:ffffffffff|error|the LZW data are damaged (strip 3 at offset
lzw.tif|3|at:3000:0000000000|error|the data ends after
zip.tif|3|at:3000:ffffffffff|error|the Deflate data are damaged (strip 3 at offset
zip.tif|3|xor:-1:01|error|the Deflate data are damaged (strip 3 at offset
zip.tif|0|xor:-4:80|error|the Deflate data are damaged (strip 0 at offset
zip1.tif|0|xor:-2:10|error|the Deflate data are damaged (strip 0 at offset
jpeg.tif|5|at:600:ffd9|-|the data ends after
g31d.tif|0|count:+0|ok|-
g32d.tif|2|count:+0|ok|-
lzw.tif|9|count:-1|ok|-
lzw.tif|0|count:+400|ok|-
zip.tif|0|count:+400|ok|-
packbits.tif|0|count:+400|ok|-
g4.tif|0|count:+40|ok|-
TABLE

# A JPEG file whose entropy data stop halfway and end with an end-of-image
# marker fails, through the codec plugin and the imaging component alike;
# djpeg calls it corrupt.
python3 - <<'PY'
d = open('photo.jpg', 'rb').read()
sos = d.index(b'\xff\xda')
open('half.jpg', 'wb').write(d[:sos + (len(d) - sos) // 2] + b'\xff\xd9')
PY
has "$(djpeg half.jpg 2>&1 >/dev/null || true)" "premature end of data segment" "djpeg on half.jpg"
for opts in "" --wic-fast; do
    rc=0
    # shellcheck disable=SC2086
    "$P" decode half.jpg 0 out.pam $opts >/dev/null 2>err.txt || rc=$?
    check "half.jpg $opts fails" 1 "$rc"
    grep -q "page 0 of half.jpg: .*the data ends after [0-9]* of 300 rows" err.txt ||
        bad "half.jpg $opts: $(cat err.txt)"
done
finish
