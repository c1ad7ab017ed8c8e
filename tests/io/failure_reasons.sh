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

# A failure does not linger: the good page loads clean afterwards.
"$IEPROBE" decode doc.tif 0 out.pam 2>err.txt
[ ! -s err.txt ] || { echo "FAIL: a good load printed: $(cat err.txt)" >&2; fail=1; }
exit $fail
