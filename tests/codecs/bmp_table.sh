#!/usr/bin/env bash
# The BMP reader's table, header version x depth x compression x row order:
# every combination it decodes gives the pixels ImageMagick reads from the
# same file (alpha bit fields, which ImageMagick does not read, those of
# their twin with the same masks as plain bit fields); the issue's
# combinations it does not decode fail with their reason and write nothing.
. "${FOLIO_SUPPORT:?}/oracle.bash"
need mogrify python3
export MAGICK_THREAD_LIMIT=1
mk() { python3 "$FOLIO_SUPPORT/makebmp.py" "$@"; }

mkdir files im ours
# The core header (12) has neither compression nor row order; OS/2
# headers (16, 64) know no bit fields and a 16-byte one no compression.
for hs in 12 16 40 52 56 64 108 124; do
    for bits in 1 4 8 16 24 32; do
        for c in 0 1 2 3 6; do
            case "$hs:$bits:$c" in
            *:*:0 | *:8:1 | *:4:2) ;;
            *:16:[36] | *:32:[36]) [ "$hs" != 64 ] && [ "$hs" != 16 ] || continue ;;
            *) continue ;;
            esac
            [ "$hs" = 12 ] || [ "$hs" = 16 ] && [ "$c" != 0 ] && continue
            for order in bottomup topdown; do
                [ "$hs" = 12 ] && [ $order = topdown ] && continue
                name=h${hs}_b${bits}_c${c}_$order
                echo "files/$name.bmp $hs $bits $c $order"
                # The twin ImageMagick reads in place of alpha bit fields.
                [ "$c" != 6 ] || echo "im/$name.twin.bmp 124 $bits 6 $order as3"
            done
        done
    done
done >table.txt
mk - <table.txt
for f in files/*.bmp; do
    name=$(basename "$f" .bmp)
    "$P" decode "$f" 0 ours/$name.pam --set NativePixelFormat=false --set BMP_HandleTransparency=true \
        2>ours/$name.err || bad "$name: $(cat ours/$name.err)"
done
cp files/*.bmp im/
# One process for all; a file it refuses is left out.
(cd im && mogrify -format pam -depth 8 ./*.bmp 2>/dev/null) || true

python3 - <<'PY' || bad "pixels differ from ImageMagick's"
import glob, os, re, sys

def pam(path):
    d = open(path, 'rb').read()
    head, i = {}, 0
    while True:
        j = d.index(b'\n', i)
        line = d[i:j].decode()
        i = j + 1
        if line == 'ENDHDR':
            break
        k, _, v = line.partition(' ')
        head[k] = v
    w, h, n, mx = (int(head[k]) for k in ('WIDTH', 'HEIGHT', 'DEPTH', 'MAXVAL'))
    px = d[i:]
    out = []
    for p in range(w * h):
        s = [px[p * n + c] * 255 // mx for c in range(n)]
        if n < 3:
            s = [s[0]] * 3 + s[1:]
        out.append(s if len(s) == 4 else s[:3] + [255])
    return w, h, out

bad = compared = 0
for ours in sorted(glob.glob('ours/*.pam')):
    name = os.path.basename(ours)[:-4]
    theirs = 'im/%s%s.pam' % (name, '.twin' if '_c6_' in name else '')
    if not os.path.exists(theirs):
        print('ImageMagick does not read', name)
        continue
    hs, bits, c = (int(v) for v in re.match(r'h(\d+)_b(\d+)_c(\d+)_', name).groups())
    # OS/2 version 2 palettes have entries of 4 bytes; ImageMagick reads 3.
    if hs == 64 and bits <= 8:
        print('ImageMagick reads other palette entries in', name)
        continue
    a, b = pam(ours), pam(theirs)
    # Fields narrower than a byte: ours shifts them to the top, ImageMagick
    # spreads them over the range; the bits they hold must agree.
    widths = {(16, 0): (5, 5, 5, 8), (16, 3): (5, 6, 5, 8), (16, 6): (4, 4, 4, 4)}.get((bits, c), (8, 8, 8, 8))
    keep = [0xFF & (0xFF << (8 - w)) for w in widths]
    diff = a[:2] != b[:2] or any(
        (x[k] & keep[k]) != (y[k] & keep[k]) for x, y in zip(a[2], b[2]) for k in range(3))
    # Alpha counts where the file has an alpha field: a 52-byte header has
    # none (ImageMagick takes the top byte of its 32-bit pixels as one),
    # and ImageMagick leaves out that of uncompressed 32-bit pixels. Narrow
    # alpha spans the range in ours: 15 of 15 is opaque.
    if not diff and hs != 52 and (c == 6 or c == 3 and bits == 32 and hs != 40):
        diff = any((x[3] & keep[3]) != (y[3] & keep[3]) for x, y in zip(a[2], b[2]))
    compared += 1
    if diff:
        print('FAIL %s: differs from ImageMagick' % name, file=sys.stderr)
        bad += 1
print(compared, 'files compared with ImageMagick')
sys.exit(1 if bad else 0)
PY

# The combinations the issue names, and others the reader has no decoder
# for: a failure with the reason, no output.
tr '|' ' ' <<'CASES' >refused.txt
r1.bmp|124|0|5|BMP compression 5 (embedded PNG) is not read
r2.bmp|124|0|4|BMP compression 4 (embedded JPEG) is not read
r3.bmp|40|8|2|BMP compression 2 (RLE4) is not read at 8 bits a pixel
r4.bmp|40|1|1|BMP compression 1 (RLE8) is not read at 1 bit a pixel
r5.bmp|40|24|1|BMP compression 1 (RLE8) is not read at 24 bits a pixel
r6.bmp|40|24|3|BMP compression 3 (bit fields) is not read at 24 bits a pixel
r7.bmp|64|1|3|BMP compression 3 (Huffman 1D) is not read
r8.bmp|64|24|4|BMP compression 4 (RLE24) is not read
r9.bmp|40|32|11|BMP compression 11 (CMYK) is not read
r10.bmp|40|2|0|BMP bit depth 2 is not read
r11.bmp|100|24|0|BMP header size 100 is not read
CASES
cut -d' ' -f1-4 refused.txt | mk -
while read -r file hs bits c cause; do
    if "$P" decode "$file" 0 x.pam 2>err.txt; then
        bad "$hs/$bits/$c decoded"
    else
        has "$(cat err.txt)" "$cause" "$hs/$bits/$c"
        [ ! -e x.pam ] || bad "$hs/$bits/$c wrote a picture"
    fi
done <refused.txt
finish
