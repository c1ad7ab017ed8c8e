#!/usr/bin/env bash
# JPEG data in TIFF pages. Pages libtiff compresses (YCbCr and RGB strips,
# tiles, CMYK) decode as libtiff decodes them; libtiff reads the pages we
# write as djpeg reads cjpeg's files of the same image; old-style pages of
# one interchange stream and of several strips sharing one header decode as
# djpeg decodes their streams.
# Sanitizer build: runs this.
. "${FOLIO_SUPPORT:?}/oracle.bash"
need cjpeg djpeg convert compare tiffcp tiffdump python3 jq

convert -seed 9 -size 203x117 plasma:fractal -depth 8 in.ppm
convert in.ppm -compress none plain.tif
convert in.ppm -colorspace CMYK -compress none cmyk.tif

# Pages libtiff compressed, against libtiff's own decoding.
tiffcp -c jpeg:90 -r 16 plain.tif ycbcr.tif
tiffcp -c jpeg:r:90 -r 16 plain.tif rgb.tif
tiffcp -c jpeg:90 -t -w 64 -l 48 plain.tif tiled.tif
tiffcp -c jpeg:90 -r 16 cmyk.tif cmykj.tif
for f in ycbcr rgb tiled; do
    "$IEPROBE" decode "$f.tif" 0 ours.pam
    tiffcp -c none "$f.tif" ref.tif
    check "read $f" 0 "$(ae ref.tif ours.pam)"
done
"$IEPROBE" decode cmykj.tif 0 ours.pam
tiffcp -c none cmykj.tif ref.tif
convert ref.tif -depth 8 ref.pam
check "read CMYK" 0 "$(ae ref.pam ours.pam)"
check "CMYK page info" "ieCMYK ioTIFF_JPEG" "$("$IEPROBE" info cmykj.tif | jq -r '"\(.pixelformat) \(.compression)"')"

# A strip that fails is named by its offset in the file, not in the strip.
fifth=$(tiffdump ycbcr.tif | awk '$2 == "(273)" { gsub(/[<>,]/, " "); print $10 }')
cp ycbcr.tif bad.tif
head -c 200 /dev/zero | dd of=bad.tif bs=1 seek="$fifth" conv=notrunc 2>/dev/null
why=$("$IEPROBE" decode bad.tif 0 ours.pam 2>&1) && fail "a damaged strip loaded"
check "a damaged strip named by its offset in the file" \
    "ieprobe decode: page 0 of bad.tif: no JPEG start of image within 150 bytes (strip 4 at offset $fifth)" "$why"

# Pages we write, read by libtiff, against djpeg of cjpeg's files.
same_as_cjpeg() {  # label cjpeg-option ieprobe-colorspace
    "$IEPROBE" encode in.ppm ours.tif --compression ioTIFF_JPEG --quality 80 --jpeg-colorspace "$3"
    tiffcp -c none ours.tif back.tif
    cjpeg -quality 80 $2 in.ppm | djpeg -pnm >ref.pnm
    check "$1" 0 "$(ae ref.pnm back.tif)"
}
same_as_cjpeg "write YCbCr" "" ioJPEG_YCbCr
same_as_cjpeg "write RGB" -rgb ioJPEG_RGB
same_as_cjpeg "write gray" -grayscale ioJPEG_GRAYLEV
convert -size 13x11 xc:white -depth 8 white.ppm
"$IEPROBE" encode white.ppm white.tif --compression ioTIFF_JPEG --jpeg-colorspace ioJPEG_CMYK
tiffcp -c none white.tif whiten.tif
check "white CMYK is no ink" "0 0 0 0" \
    "$(convert whiten.tif -format '%[fx:int(maxima.r*255)] %[fx:int(maxima.g*255)] %[fx:int(maxima.b*255)] %[fx:int(maxima.k*255)]' info:)"

# An old-style page we write: one interchange stream, 273 at its scan.
"$IEPROBE" encode in.ppm old.tif --compression ioTIFF_OLDJPEG --quality 80
at=$(tiffdump old.tif | awk '$2 == "(513)" { sub(/.*</, "", $5); sub(/>.*/, "", $5); print $5 }')
len=$(tiffdump old.tif | awk '$2 == "(514)" { sub(/.*</, "", $5); sub(/>.*/, "", $5); print $5 }')
scan=$(tiffdump old.tif | awk '$2 == "(273)" { sub(/.*</, "", $5); sub(/>.*/, "", $5); print $5 }')
check "273 at the scan" "ffda" "$(dd if=old.tif bs=1 skip="$scan" count=2 2>/dev/null | od -An -tx1 | tr -d ' \n')"
dd if=old.tif bs=1 skip="$at" count="$len" 2>/dev/null >old.jpg
djpeg -pnm old.jpg >ref.pnm
"$IEPROBE" decode old.tif 0 ours.pam
check "read old-style stream" 0 "$(ae ref.pnm ours.pam)"

# An old-style page of three strips sharing one header: each strip is the
# scan of its own stream; the header comes before every strip and the first
# strip's leading segment (the scan header) before the later ones. The last
# strip is short.
convert -seed 4 -size 24x8 plasma:fractal -colorspace gray -depth 8 s0.pgm
convert -seed 5 -size 24x8 plasma:fractal -colorspace gray -depth 8 s1.pgm
convert -seed 6 -size 24x5 plasma:fractal -colorspace gray -depth 8 s2.pgm
for i in 0 1 2; do cjpeg -quality 75 "s$i.pgm" >"s$i.jpg"; done
python3 - <<'PY'
import struct
def split(path):
    b = open(path, "rb").read()
    sos = b.index(b"\xff\xda")
    seglen = struct.unpack(">H", b[sos + 2:sos + 4])[0]
    return b[:sos], b[sos:sos + 2 + seglen], b[sos + 2 + seglen:]
head, sos, data0 = split("s0.jpg")
# The last strip's frame says 5 rows: a header of its own is not allowed, so
# its 8-row frame is decoded for the 5 rows that are left.
strips = [sos + data0] + [split("s%d.jpg" % i)[2] for i in (1,)]
h2, _, d2 = split("s2.jpg")
assert h2[:h2.index(b"\xff\xc0")] == head[:head.index(b"\xff\xc0")]
strips.append(d2)
entries = []
body = bytearray(b"II*\0\0\0\0\0")
def add(blob):
    at = len(body)
    body.extend(blob)
    if len(body) % 2: body.append(0)
    return at
hat = add(head)
offs = [add(s) for s in strips]
cnt = [len(s) for s in strips]
offarr = add(struct.pack("<3I", *offs))
cntarr = add(struct.pack("<3I", *cnt))
tags = [(256, 3, 1, 24), (257, 3, 1, 21), (258, 3, 1, 8), (259, 3, 1, 6), (262, 3, 1, 1),
        (273, 4, 3, offarr), (277, 3, 1, 1), (278, 3, 1, 8), (279, 4, 3, cntarr), (512, 3, 1, 1),
        (513, 4, 1, hat), (514, 4, 1, len(head))]
ifd = len(body)
body[4:8] = struct.pack("<I", ifd)
body.extend(struct.pack("<H", len(tags)))
for t, ty, n, v in tags:
    body.extend(struct.pack("<HHI", t, ty, n) + (struct.pack("<HH", v, 0) if ty == 3 else struct.pack("<I", v)))
body.extend(b"\0\0\0\0")
open("strips.tif", "wb").write(body)
PY
djpeg -pnm s2.jpg >s2.pnm
convert s2.pnm -crop 24x5+0+0 +repage s2c.pgm
{ djpeg -pnm s0.jpg; } >r0.pgm
djpeg -pnm s1.jpg >r1.pgm
convert r0.pgm r1.pgm s2c.pgm -append ref.pgm
"$IEPROBE" decode strips.tif 0 ours.pam
check "read old-style strips" 0 "$(ae ref.pgm ours.pam)"

finish
