#!/usr/bin/env bash
# A 1-bit picture whose palette holds colours (red and blue, gray and
# green, a single entry) keeps them in every output, as ImageMagick reads
# the source; black and white, in either order, stay black and white. BMP
# and TIFF (photometric palette) sources, with deleteoriginal: each source
# converted is deleted only once its output holds its pixels.
source "$(dirname "$0")/clihelpers.bash"
mk() { python3 "$FOLIO_SOURCE_DIR/tests/support/makebmp.py" "$@"; }

# pal1tif OUT RRGGBB,RRGGBB: a 1-bit palette TIFF of the BMP's pixels.
pal1tif() {
    python3 - "$@" <<'EOF'
import struct, sys
out, cols = sys.argv[1], [tuple(bytes.fromhex(c)) for c in sys.argv[2].split(',')]
W, H = 7, 5
rows = b''
for y in range(H):
    acc = 0
    for x in range(W):
        acc = acc << 1 | (3 * x + 5 * y + 1) % 2
    rows += bytes([acc << 1])
cmap = [c[k] * 257 for k in range(3) for c in cols]
entries = [(256, 3, 1, W), (257, 3, 1, H), (258, 3, 1, 1), (259, 3, 1, 1), (262, 3, 1, 3), (273, 4, 1, 0),
           (277, 3, 1, 1), (278, 3, 1, H), (279, 4, 1, len(rows)), (320, 3, len(cmap), 0)]
data_at = 8 + 2 + 12 * len(entries) + 4
b = bytearray(b'II*\0' + struct.pack('<IH', 8, len(entries)))
for tag, typ, cnt, val in entries:
    val = {273: data_at, 320: data_at + len(rows)}.get(tag, val)
    b += struct.pack('<HHI', tag, typ, cnt) + struct.pack('<I' if typ == 4 or tag == 320 else '<HH', *([val] if typ == 4 or tag == 320 else [val, 0]))
b += b'\0\0\0\0' + rows + struct.pack('<%dH' % len(cmap), *cmap)
open(out, 'wb').write(b)
EOF
}

mkdir src
for pal in ff0000,0000ff 808080,00ff00 ffffff,000000 000000,ffffff; do
    mk "src/b$pal.bmp" 40 1 0 "palette=$pal"
    mk "src/v$pal.bmp" 124 1 0 "palette=$pal"
    pal1tif "src/t$pal.tif" "$pal"
done
mk src/bc08040.bmp 40 1 0 palette=c08040
# The fixtures are what they claim: ImageMagick reads the colours.
expect "$(convert src/bff0000,0000ff.bmp -format '%k' info:)" 2 "colours of the red and blue BMP"
expect "$(convert src/t808080,00ff00.tif -format '%k' info:)" 2 "colours of the gray and green TIFF"
expect "$(convert src/bc08040.bmp -format '%[pixel:p{3,2}]' info:)" "srgb(192,128,64)" "the one-entry BMP"

# The outputs that must hold every pixel of their source, judged together
# at the end (lines for same_pairs), and the JPEG outputs, whose mean
# colour must come within 6% of the source's in each channel (its chroma
# is subsampled over alternating pixels): "OUT<tab>SOURCE" lines.
: >pairs
: >means
n=0
while IFS='|' read -r mode ext; do
    rm -rf In Out && mkdir In Out && cp src/* In/
    profile p.qzs "imageformat.Text=$mode" "colordepth.Value=As Is"
    run conv 'In/*' deleteoriginal profile=p.qzs output="$T/Out" autostart autoexit
    expect "$rc" 0 "$mode: exit status: $(cat conv.err)"
    expect "$(ls In)" "" "$mode: sources left"
    n=$((n + 1))
    mv Out "Out$n"
    for s in src/*; do
        b=$(basename "${s%.*}")
        o=("Out$n/$b"*."$ext")
        [ -f "${o[0]}" ] || fail "$mode: no output of $s"
        case $ext in
            pdf)
                pdfimages -png "${o[0]}" "Out$n/$b-im"
                printf '%s\t%s\t%s\n' "Out$n/$b-im-000.png" "$s" "$mode" >>pairs
                ;;
            jpg) printf '%s\t%s\n' "${o[0]}" "$s" >>means ;;
            *) printf '%s\t%s\t%s\n' "${o[0]}" "$s" "$mode" >>pairs ;;
        esac
    done
done <<'EOF'
Extract One File to One Multipages TIFF (Each Row to It's Own File)|tif
Extract to Multiple Single Page PNG|png
Extract to Multiple Single Page BMP|bmp
Extract to Multiple Single Page JPEG|jpg
Extract One File to One PDF File (Each Row to It's Own File)|pdf
EOF
same_pairs pairs
tr '\t' '\n' <means | sort -u | xargs -d '\n' identify -format $'%i\t%[fx:mean.r] %[fx:mean.g] %[fx:mean.b]\n' >mean.txt
python3 - means mean.txt <<'EOF'
import sys
pairs = [l.rstrip('\n').split('\t') for l in open(sys.argv[1])]
mean = dict(l.rstrip('\n').split('\t') for l in open(sys.argv[2]))
if not pairs:
    sys.exit("FAIL: no JPEG outputs")
for out, src in pairs:
    a, b = [list(map(float, mean[f].split())) for f in (out, src)]
    if max(abs(x - y) for x, y in zip(a, b)) > 0.06:
        sys.exit("FAIL: %s: mean colour %s, source %s" % (out, a, b))
EOF
echo PASS
