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

# A stated resolution no page can have (a side under a point, or over the
# PDF page's 14400 points) gives way to 300 dpi, as none stated does, and
# the log tells it once a document; a resolution a page can have stays.
# Through the page reader and through the fax pages a PDF takes as coded.
mkdir Odd
odd() { # file x-numerator x-denominator
    python3 - "$@" <<'PY'
import struct, sys, zlib
path, num, den = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
b = bytearray(open(path, 'rb').read())
if path.endswith('.png'):
    chunk = lambda t, d: struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    at, out = 8, b[:8]
    while at < len(b):
        n, t = struct.unpack('>I', b[at:at + 4])[0], bytes(b[at + 4:at + 8])
        if t != b'pHYs': out += b[at:at + 12 + n]
        if t == b'IHDR': out += chunk(b'pHYs', struct.pack('>IIB', num, num, 1))
        at += 12 + n
    b = out
else:
    e = '<' if b[:2] == b'II' else '>'
    while True:  # every page's directory
        ifd = struct.unpack(e + 'I', b[4:8])[0] if 'ifd' not in dir() else nxt
        if ifd == 0: break
        n = struct.unpack(e + 'H', b[ifd:ifd + 2])[0]
        for i in range(n):
            tag, typ, cnt, off = struct.unpack(e + 'HHII', b[ifd + 2 + 12 * i:ifd + 14 + 12 * i])
            if tag in (282, 283): b[off:off + 8] = struct.pack(e + 'II', num, den)
        nxt = struct.unpack(e + 'I', b[ifd + 2 + 12 * n:ifd + 6 + 12 * n])[0]
open(path, 'wb').write(bytes(b))
PY
}
plasma() { convert -size "$1" -seed 7 plasma: -depth 8 -density 72 -units PixelsPerInch "$2"; }
plasma 60x40 Odd/fine.tif && odd Odd/fine.tif 2 1
plasma 60x40 p1.tif && plasma 60x40 p2.tif && tiffcp p1.tif p2.tif p1.tif Odd/huge.tif && odd Odd/huge.tif 4294967295 1
plasma 60x40 Odd/phys.png && odd Odd/phys.png 4294967295 1
plasma 60x40 Odd/dense.jpg && exiftool -q -overwrite_original -JFIF:XResolution=65535 -JFIF:YResolution=65535 Odd/dense.jpg
plasma 500x10 Odd/coarse.tif && odd Odd/coarse.tif 2 1
convert -size 60x40 xc:white -fill black -draw 'rectangle 10,10 40,30' -monochrome -density 72 -units PixelsPerInch -compress Group4 Odd/fax.tif
odd Odd/fax.tif 4294967295 1
sha256sum Odd/* >oddsums
profile pdf.qzs "imageformat.Text=Extract One File to One PDF File (Each Row to It's Own File)" "taggedsuffix.text="
run odd 'Odd/*' profile=pdf.qzs output="$T/OddOut" autostart autoexit
expect "$rc" 0 "resolutions no page can have: $(cat odd.err)"
# file | page size in points (pdfinfo) | whether the log tells a fallback
while IFS='|' read -r f size told; do
    expect "$(pdfinfo "OddOut/${f%.*}.pdf" | sed -n 's/^Page size: *//p' | sort -u)" "$size pts" "$f: its pages' size"
    expect "$(grep -c "^$f: its resolution of .* dpi gives no page a size (under a point or over 14400 points a side): 300 dpi is used\$" odd.out || true)" \
        "$told" "$f: the fallback told: $(cat odd.out)"
    # Drawn whole on its page, not at a size of nothing (a blank page is
    # 0.5 away from these pictures).
    read -r w h < <(identify -format '%w %h\n' "Odd/$f[0]")
    pdftoppm -singlefile -png -scale-to-x "$w" -scale-to-y "$h" "OddOut/${f%.*}.pdf" drawn
    rmse=$(compare -quiet -metric RMSE drawn.png "Odd/$f[0]" null: 2>&1 | sed 's/.*(\(.*\))/\1/' || true)
    python3 -c "import sys; sys.exit(not float('$rmse') < 0.25)" || fail "$f: its first page as drawn differs (RMSE $rmse)"
done <<CASES
fine.tif|2160 x 1440|0
huge.tif|14.4 x 9.6|1
phys.png|14.4 x 9.6|1
dense.jpg|14.4 x 9.6|1
coarse.tif|120 x 2.4|1
fax.tif|14.4 x 9.6|1
CASES
sha256sum -c --quiet oddsums || fail "a source changed"
no_work_left
echo PASS
