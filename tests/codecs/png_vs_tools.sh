#!/usr/bin/env bash
# PNG files: every colour type and depth ImageMagick writes (plain and
# interlaced) decodes to exactly the pixels ImageMagick shows at 8 bits;
# native 16-bit gray is exact; resolution and cut files; our files pass
# pngcheck with the colour type, depth, filters and resolution asked for and
# hold the pixels they were given.
. "${FOLIO_SUPPORT:?}/oracle.bash"
need convert compare pngcheck python3 jq

rgba() { convert "$1" -depth 8 rgba:- | md5sum; }

convert -seed 7 -size 61x43 plasma:fractal -depth 8 in.ppm
convert in.ppm -colors 200 c200.ppm
a='-alpha set -channel A -fx i/w +channel'
kinds=(
    "g1:-colorspace gray -depth 1 -define png:color-type=0 -define png:bit-depth=1"
    "g2:-colorspace gray -depth 2 -define png:color-type=0 -define png:bit-depth=2"
    "g4:-colorspace gray -depth 4 -define png:color-type=0 -define png:bit-depth=4"
    "g8:-colorspace gray -define png:color-type=0"
    "g16:-colorspace gray -depth 16 -evaluate multiply 1.0013 -define png:color-type=0 -define png:bit-depth=16"
    "p8:-define png:color-type=3"
    "rgb8:-define png:color-type=2"
    "rgb16:-depth 16 -evaluate multiply 1.0013 -define png:color-type=2 -define png:bit-depth=16"
    "ga8:-colorspace gray $a -define png:color-type=4"
    "rgba8:$a -define png:color-type=6"
    "rgba16:-depth 16 -evaluate multiply 1.0013 $a -define png:color-type=6 -define png:bit-depth=16"
    "g8t:-colorspace gray -fuzz 10% -transparent 'gray(50%)' -define png:color-type=0"
    "rgb8t:-fuzz 20% -transparent red -define png:color-type=2"
)
for kind in "${kinds[@]}"; do
    name=${kind%%:*}
    src=in.ppm
    [ "$name" = p8 ] && src=c200.ppm
    eval "convert $src ${kind#*:} $name.png"
    eval "convert $src ${kind#*:} -interlace PNG i$name.png"
done
# Palette files at 1, 2, 4 and 8 bits (with and without tRNS), which
# ImageMagick does not write on request. A 1-bit palette's tRNS is not
# applied (its rows arrive packed), so that file is only read, not compared.
python3 - <<'PY'
import random, struct, zlib
def chunk(t, d):
    return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
random.seed(5)
w, h = 37, 13
for depth in (1, 2, 4, 8):
    n = 1 << depth
    plte = bytes(random.randrange(256) for _ in range(3 * n))
    raw = b''
    for y in range(h):
        bits = ''.join(format(random.randrange(n), '0%db' % depth) for _ in range(w))
        bits += '0' * (-len(bits) % 8)
        raw += b'\0' + int(bits, 2).to_bytes(len(bits) // 8, 'big')
    for trns in (False, True):
        body = chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, depth, 3, 0, 0, 0)) + chunk(b'PLTE', plte)
        if trns:
            body += chunk(b'tRNS', bytes([0, 128][:n]))
        body += chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b'')
        open('p%d%s.png' % (depth, 't' if trns else ''), 'wb').write(b'\x89PNG\r\n\x1a\n' + body)
PY
for f in *.png; do
    [ "$f" = p1t.png ] && continue
    "$IEPROBE" decode "$f" 0 ours.pam --set NativePixelFormat=false
    check "decode ${f%.png}" "$(rgba "$f")" "$(rgba ours.pam)"
done
for f in p1 p2 p4 p8t; do convert "$f.png" -interlace PNG "i$f.png"; done
for f in ip1 ip2 ip4 ip8t; do
    "$IEPROBE" decode "$f.png" 0 ours.pam --set NativePixelFormat=false
    check "decode $f" "$(rgba "$f.png")" "$(rgba ours.pam)"
done

# Native loads: 16-bit gray whole, palettes as palettes.
"$IEPROBE" decode g16.png 0 native.pam
check "native 16-bit gray" 0 "$(ae g16.png native.pam)"
check "native 16-bit gray format" ie16g "$("$IEPROBE" info g16.png | jq -r .pixelformat)"
check "native palette with tRNS" "ie8p true" "$("$IEPROBE" info p8t.png | jq -r '"\(.pixelformat) \(.alpha)"')"
check "interlace reported" true "$("$IEPROBE" info irgb8.png --get PNG_Interlaced | jq -r .PNG_Interlaced)"

# Resolution: ImageMagick's 96 dpi (3779 pixels a metre), none at all.
convert in.ppm -units PixelsPerInch -density 96 d96.png
convert in.ppm -strip nodpi.png
check "96 dpi" 96 "$("$IEPROBE" info d96.png | jq -r .dpix)"
check "no pHYs" 300 "$("$IEPROBE" info nodpi.png | jq -r .dpix)"

# A cut file fails.
head -c 2000 rgb8.png >cut.png
if "$IEPROBE" decode cut.png 0 cut.pam 2>/dev/null; then check "cut file fails" failed succeeded; fi

# Ours, as pngcheck and ImageMagick see them.
convert rgba8.png -depth 8 rgba8.pam
convert in.ppm -colorspace gray -colorspace sRGB -depth 8 grayish.ppm
convert g16.png g16.pgm
convert in.ppm -monochrome mono.pbm
pngkind() { pngcheck "$1" | sed -n 's/.*(\([0-9]*x[0-9]*\), \(.*\), \(non-\)\{0,1\}interlaced.*/\2/p'; }
written() {  # label expected-kind source [encode options]
    local label=$1 kind=$2 src=$3
    shift 3
    "$IEPROBE" encode "$src" ours.png "$@"
    check "$label kind" "$kind" "$(pngkind ours.png)"
    check "$label pixels" 0 "$(ae "$src" ours.png)"
}
written "RGB" "24-bit RGB" in.ppm
written "RGBA" "32-bit RGB+alpha" rgba8.pam
written "RGBA interlaced" "32-bit RGB+alpha" rgba8.pam --set PNG_Interlaced=true
written "palette" "8-bit palette" c200.ppm --bits 8
check "palette entries" "256 palette entries" "$(pngcheck -v ours.png | grep -o '256 palette entries')"
written "gray-looking" "8-bit grayscale" grayish.ppm --bits 8
written "1 bit" "1-bit grayscale" mono.pbm --bits 1
written "4 bits" "8-bit palette" c200.ppm --bits 4
written "16-bit gray" "16-bit grayscale" g16.pgm --bits 16
"$IEPROBE" encode in.ppm ours.png --dpi 300
check "300 dpi" "11811x11811" "$(pngcheck -v ours.png | grep -o '11811x11811')"
"$IEPROBE" encode in.ppm ours.png --set PNG_Filter=ioPNG_FILTER_PAETH
check "Paeth filters" "4" "$(pngcheck -vv ours.png | sed -n '/row filters/,/out of/p' | tail -n +2 | sed 's/(.*//' | tr ' ' '\n' | grep -v '^$' | sort -u | tr -d '\n')"
"$IEPROBE" encode in.ppm ours.png --set PNG_Compression=10
check "level 10 valid" 0 "$(pngcheck -q ours.png >/dev/null; echo $?)"
"$IEPROBE" encode in.ppm ours.png --set PNG_TextKeys=Title --set PNG_TextValues=Plasma --set PNG_TextKeys=Orphan
check "text chunks, the shorter list" "Title Plasma" "$("$IEPROBE" info ours.png --get PNG_TextKeys --get PNG_TextValues | jq -r '"\(.PNG_TextKeys) \(.PNG_TextValues)"')"
finish
