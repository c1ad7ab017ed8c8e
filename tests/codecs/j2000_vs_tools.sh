#!/usr/bin/env bash
# JPEG 2000: files opj_compress writes decode exactly as opj_decompress
# decodes them (whole and in slices, reduced too); what we write is what
# opj_dump reports for the options asked, and decodes alike.
. "${FOLIO_SUPPORT:?}/oracle.bash"
need convert compare opj_compress opj_decompress opj_dump jq xxd

convert -seed 7 -size 61x43 plasma:fractal -depth 8 in.ppm
convert -seed 9 -size 203x97 plasma:fractal -depth 8 wide.ppm
convert in.ppm -colorspace gray -depth 8 gray.pgm
convert in.ppm -depth 16 -evaluate multiply 1.0013 deep.ppm
convert in.ppm -alpha set -channel A -fx i/w +channel -depth 8 rgba.tif
opj() { opj_compress "$@" >/dev/null; }
opj -i in.ppm -o rgb.jp2
opj -i gray.pgm -o gray.jp2
opj -i deep.ppm -o deep.jp2
opj -i rgba.tif -o rgba.jp2
opj -i in.ppm -o lossy.jp2 -r 20 -I
opj -i wide.ppm -o tiled.jp2 -t 64,32 -n 4
opj -i wide.ppm -o rlcp.jp2 -p RLCP
opj -i in.ppm -o bare.j2k
opj -i wide.ppm -o wide.j2k -r 10
for f in rgb gray deep rgba lossy tiled rlcp bare wide; do
    file=$f.jp2
    [ -f "$f.j2k" ] && file=$f.j2k
    ext=pnm
    [ "$f" = rgba ] && ext=png
    opj_decompress -i "$file" -o "ref.$ext" >/dev/null
    "$IEPROBE" decode "$file" 0 ours.pam
    check "decode $f" 0 "$(ae "ref.$ext" ours.pam)"
    "$IEPROBE" decode "$file" 0 sliced.pam --global JPEG2000SliceMemoryThreshold=100000
    check "decode $f in slices" 0 "$(ae "ref.$ext" sliced.pam)"
done

# Reduced: as opj_decompress -r 2, with the original size kept.
opj -i wide.ppm -o wide.jp2
opj_decompress -i wide.jp2 -o ref2.ppm -r 2 >/dev/null
"$IEPROBE" decode wide.jp2 0 ours.pam --set J2000_Reduce=2
check "reduced by 2" 0 "$(ae ref2.ppm ours.pam)"
check "reduced size" "51 25 203" \
    "$("$IEPROBE" info wide.jp2 --set J2000_Reduce=2 --get OriginalWidth | jq -r '"\(.width) \(.height) \(.OriginalWidth)"')"

# A file whose first box is not the signature box is neither form.
{ printf '\0\0\0\x0cjP  '; tail -c +9 rgb.jp2; } >badbox.jp2
printf '\0\0\0\x0d' | dd of=badbox.jp2 bs=1 conv=notrunc 2>/dev/null
if "$IEPROBE" decode badbox.jp2 0 bad.pam 2>/dev/null; then check "wrong first box fails" failed succeeded; fi

# Ours.
dump() { opj_dump -i "$1" 2>/dev/null; }
"$IEPROBE" encode in.ppm ours.jp2
d=$(dump ours.jp2)
field() { grep -oE "(^|[^a-z])$1=[0-9a-fx]+" | sed 's/.*=//' | sort -u | tr '\n' ' ' | sed 's/ $//'; }
check "defaults" "0 1 1 0" "$(echo "$d" | field prg) $(echo "$d" | field numlayers) $(echo "$d" | field mct) $(echo "$d" | field qmfbid)"
raw=$((61 * 43 * 3))
size=$(stat -c %s ours.jp2)
check "rate 5 size" yes "$([ "$size" -le $((raw / 5 + 1024)) ] && echo yes || echo "no ($size bytes)")"
opj_decompress -i ours.jp2 -o refo.ppm >/dev/null
"$IEPROBE" decode ours.jp2 0 back.pam
check "ours decode alike" 0 "$(ae refo.ppm back.pam)"
"$IEPROBE" encode in.ppm lossless.jp2 --set J2000_Rate=1
check "rate 1 is lossless" 0 "$(ae in.ppm lossless.jp2)"
check "rate 1 uses the reversible wavelet" 1 "$(dump lossless.jp2 | field qmfbid)"
convert rgba.tif -depth 8 rgba.pam
"$IEPROBE" encode rgba.pam rgba_ours.jp2 --set J2000_Rate=1
check "RGBA has cdef" 1 "$(grep -c cdef rgba_ours.jp2 || true)"
"$IEPROBE" decode rgba_ours.jp2 0 rgba_back.pam
check "RGBA lossless" 0 "$(ae rgba.pam rgba_back.pam)"
"$IEPROBE" encode gray.pgm gray_rgb.jp2 --set J2000_ColorSpace=ioJ2000_RGB
check "gray under RGB has 3 components" 3 "$(dump gray_rgb.jp2 | field numcomps)"
convert deep.ppm -colorspace gray -depth 16 deep.pgm
"$IEPROBE" encode deep.pgm deep_gray.jp2 --bits 16 --set J2000_ColorSpace=ioJ2000_GRAYLEV
check "16-bit gray components" "1 16" "$(dump deep_gray.jp2 | field numcomps) $(dump deep_gray.jp2 | field prec)"
"$IEPROBE" encode in.ppm ycc.j2k --set J2000_ColorSpace=ioJ2000_YCbCr
check "code stream start" ff4fff51 "$(head -c 4 ycc.j2k | xxd -p)"
check "code stream unsubsampled" "1 1" "$(dump ycc.j2k | field dx) $(dump ycc.j2k | field dy)"
"$IEPROBE" encode in.ppm res.jp2 --set J2000_ScalableBy=ioJ2000_Resolution
check "resolution progression" 0x1 "$(dump res.jp2 | field prg)"
"$IEPROBE" encode wide.ppm tiles.jp2 --global JPEG2000SliceMemoryThreshold=100000
tdx=$(dump tiles.jp2 | field tdx)
tdy=$(dump tiles.jp2 | field tdy)
check "tiles under the threshold" yes "$([ $((tdx * tdy * 3 * 4)) -lt 100000 ] && [ "$tdx" -lt 203 ] && echo yes || echo "no: ${tdx}x$tdy")"
"$IEPROBE" decode tiles.jp2 0 tiles.pam
opj_decompress -i tiles.jp2 -o reftiles.ppm >/dev/null
check "tiled ours decode alike" 0 "$(ae reftiles.ppm tiles.pam)"

# A page large enough for the coder's threads and, as one tile, coded in the
# library's own planes: the bytes are those of the single-threaded tool with
# the same settings, and its pixels decode alike.
convert -seed 5 -size 901x703 plasma:fractal -depth 8 page.ppm
opj -i page.ppm -o page_opj.jp2 -r 5 -I
"$IEPROBE" encode page.ppm page_ours.jp2
check "page as the tool writes it" same "$(cmp -s page_opj.jp2 page_ours.jp2 && echo same || echo differs)"
opj -i page.ppm -o page_opj1.jp2
"$IEPROBE" encode page.ppm page_ours1.jp2 --set J2000_Rate=1
check "lossless page as the tool writes it" same "$(cmp -s page_opj1.jp2 page_ours1.jp2 && echo same || echo differs)"
opj_decompress -i page_opj.jp2 -o page_ref.ppm >/dev/null
"$IEPROBE" decode page_opj.jp2 0 page_back.pam
check "page decode" 0 "$(ae page_ref.ppm page_back.pam)"

# Tiles under the threshold leave a 1-pixel edge column: the levels stop
# where that tile still has samples, and the tiles are coded as the tool
# codes them with the same tiles and levels.
"$IEPROBE" encode page.ppm edge.jp2 --global JPEG2000SliceMemoryThreshold=3000000
d=$(dump edge.jp2)
opj -i page.ppm -o edge_opj.jp2 -r 5 -I -t "$(echo "$d" | field tdx),$(echo "$d" | field tdy)" \
    -n "$(echo "$d" | field numresolutions)"
check "narrow edge tile as the tool writes it" same "$(cmp -s edge_opj.jp2 edge.jp2 && echo same || echo differs)"
opj_decompress -i edge.jp2 -o edge_ref.ppm >/dev/null
"$IEPROBE" decode edge.jp2 0 edge_back.pam
check "narrow edge tile decode" 0 "$(ae edge_ref.ppm edge_back.pam)"
# Samples that are neither gray nor colour with alpha fail with their
# reason, never as a picture: a file that says CMYK or e-YCC, five
# components.
convert -size 32x32 xc:red -alpha set -channel A -fx 0.5 rgba.png
opj_compress -i rgba.png -o rgba.jp2 >/dev/null
for space in 12:CMYK 24:e-YCC; do
    python3 - "${space%%:*}" <<'PY'
import struct, sys
d = bytearray(open('rgba.jp2', 'rb').read())
i = d.index(b'colr') + 7
d[i:i + 4] = struct.pack('>I', int(sys.argv[1]))
open('space.jp2', 'wb').write(d)
PY
    if "$IEPROBE" decode space.jp2 0 space.pam 2>err.txt; then
        bad "${space#*:} decoded"
    else
        has "$(cat err.txt)" "JPEG 2000 colour space ${space#*:} is not read" "${space#*:}"
    fi
done
head -c 5120 /dev/urandom >five.raw
opj_compress -i five.raw -F 32,32,5,8,u -o five.j2k >/dev/null
if "$IEPROBE" decode five.j2k 0 five.pam 2>err.txt; then
    bad "five components decoded"
else
    has "$(cat err.txt)" "JPEG 2000 images of 5 components are not read" "five components"
fi
finish
