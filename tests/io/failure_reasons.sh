#!/usr/bin/env bash
# Failed loads say why: `ieprobe decode` and `ieprobe info` on damaged,
# unsupported, oversized and missing files exit non-zero with one line that
# names the page, the file and the cause. The damaged files are a good
# TIFF written by the reference tool with bytes cut or tags patched.
# Sanitizer build: runs this.
. "${FOLIO_SUPPORT:?}/oracle.bash"
need convert python3

convert -seed 5 -size 37x23 plasma:fractal -depth 8 -compress none doc.tif
python3 - <<'PY'
import struct
d = bytearray(open('doc.tif', 'rb').read())
E = '<' if d[:2] == b'II' else '>'
ifd = struct.unpack(E + 'I', d[4:8])[0]
n = struct.unpack(E + 'H', d[ifd:ifd + 2])[0]
def patched(values, name):
    x = bytearray(d)
    for i in range(n):
        e = ifd + 2 + 12 * i
        tag, typ = struct.unpack(E + 'HH', x[e:e + 4])
        if tag in values:
            x[e + 8:e + 12] = struct.pack(E + 'HH', values[tag], 0) if typ == 3 else struct.pack(E + 'I', values[tag])
    open(name, 'wb').write(x)
patched({259: 34925}, 'lzma.tif')
patched({256: 60000, 257: 60000}, 'huge.tif')
open('cut.tif', 'wb').write(bytes(d[:200]))
PY

fail=0
# file | page | the cause the line must hold | subcommands
while IFS='|' read -r file page cause cmds; do
    for cmd in $cmds; do
        if [ "$cmd" = decode ]; then args=("$file" "$page" out.pam); else args=("$file"); page=0; fi
        if "$IEPROBE" "$cmd" "${args[@]}" >/dev/null 2>err.txt; then
            echo "FAIL: ieprobe $cmd $file succeeded" >&2; fail=1; continue
        fi
        lines=$(wc -l <err.txt)
        want="ieprobe $cmd: page $page of $file: "
        if [ "$lines" != 1 ] || ! grep -qF -- "$want" err.txt || ! grep -qF -- "$cause" err.txt; then
            echo "FAIL: ieprobe $cmd $file: want '$want...$cause', got: $(cat err.txt)" >&2; fail=1
        fi
    done
done <<'TABLE'
cut.tif|0|points past the end of the file|decode info
lzma.tif|0|compression 34925 is not supported|decode info
huge.tif|0|60000 x 60000 pixels need|decode info
missing.tif|0|No such file or directory|decode info
doc.tif|2|the file has 1 page|decode
TABLE

# Pages whose data end early, in every format, cut at a few points inside
# the pixel data: each load fails, naming the rows it read. JPEG and PNG
# also through the imaging component, as the batch loads them.
convert -seed 9 -size 320x240 plasma:fractal -depth 8 photo.ppm
convert photo.ppm -quality 92 photo.jpg
convert photo.ppm -quality 92 -interlace Plane progressive.jpg
convert photo.ppm photo.png
convert photo.ppm -interlace PNG interlaced.png
convert photo.ppm BMP3:photo.bmp
convert photo.ppm +dither -colors 16 -compress RLE BMP3:rle8.bmp
python3 - "$FOLIO_SOURCE_DIR/tests/tiff" <<'PY'
# 8-bit gray TIFF pages of 8-row strips whose directory comes first, so
# that a cut leaves it whole: uncompressed and LZW (the early form).
import struct, sys
sys.path.insert(0, sys.argv[1])
from odd_layouts import lzw_compat
W, H, RPS = 320, 240, 8
px = bytes((x * 3 + y * 5 + (x * y) % 7) & 0xFF for y in range(H) for x in range(W))
for name, comp in (("strips.tif", 1), ("lzw.tif", 5)):
    strips = [px[r * W:min(H, r + RPS) * W] for r in range(0, H, RPS)]
    if comp == 5:
        strips = [lzw_compat(s) for s in strips]
    n = len(strips)
    entries = 9
    arrays = 8 + 2 + 12 * entries + 4
    data_at = arrays + 8 * n
    offsets, at = [], data_at
    for s in strips:
        offsets.append(at)
        at += len(s)
    tags = [(256, 4, 1, W), (257, 4, 1, H), (258, 3, 1, 8), (259, 3, 1, comp), (262, 3, 1, 1),
            (273, 4, n, arrays), (277, 3, 1, 1), (278, 4, 1, RPS), (279, 4, n, arrays + 4 * n)]
    out = bytearray(b"II*\0" + struct.pack("<I", 8) + struct.pack("<H", entries))
    for tag, typ, count, value in tags:
        out += struct.pack("<HHII", tag, typ, count, value)
    out += struct.pack("<I", 0)
    out += struct.pack("<%dI" % n, *offsets) + struct.pack("<%dI" % n, *[len(s) for s in strips])
    out += b"".join(strips)
    open(name, "wb").write(bytes(out))
PY
cuts=0
# file | rows | percentages of the file kept | extra options
while IFS='|' read -r file rows percents opts; do
    size=$(stat -c %s "$file")
    for pc in $percents; do
        keep=$((size * pc / 100))
        head -c "$keep" "$file" >"cut-$file"
        # shellcheck disable=SC2086
        if "$IEPROBE" decode "cut-$file" 0 out.pam $opts >/dev/null 2>err.txt; then
            echo "FAIL: $file cut to $pc% $opts loads" >&2; fail=1; continue
        fi
        got=$(grep -o "the data ends after [0-9]* of $rows rows" err.txt || true)
        read_rows=${got#the data ends after }
        read_rows=${read_rows%% *}
        if [ -z "$got" ] || [ "$read_rows" -ge "$rows" ] || ! grep -qF "page 0 of cut-$file: " err.txt; then
            echo "FAIL: $file cut to $pc% $opts: $(cat err.txt)" >&2; fail=1
        fi
        cuts=$((cuts + 1))
    done
done <<'TABLE'
photo.bmp|240|30 75 99|
rle8.bmp|240|40 80 99|
photo.jpg|240|40 70 95|
photo.jpg|240|40 95|--wic-fast
progressive.jpg|240|50 95|
photo.png|240|40 80 99|
photo.png|240|40 99|--wic-fast
interlaced.png|240|60|
strips.tif|240|30 75 99|
lzw.tif|240|40 90|
TABLE
[ "$cuts" -gt 0 ] || { echo "FAIL: no cut file tried" >&2; fail=1; }
# Rows read are the whole rows before the cut: a 24-bit BMP of 960-byte rows
# after a 54-byte header, cut 10 rows and 100 bytes in.
head -c $((54 + 960 * 10 + 100)) photo.bmp >cut10.bmp
"$IEPROBE" decode cut10.bmp 0 out.pam 2>err.txt && fail=1
grep -qF "the data ends after 10 of 240 rows" err.txt || { echo "FAIL: cut BMP rows: $(cat err.txt)" >&2; fail=1; }

# A failure does not linger: the good page loads clean afterwards.
"$IEPROBE" decode doc.tif 0 out.pam 2>err.txt
[ ! -s err.txt ] || { echo "FAIL: a good load printed: $(cat err.txt)" >&2; fail=1; }
exit $fail
