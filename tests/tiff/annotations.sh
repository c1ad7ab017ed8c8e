#!/usr/bin/env bash
# Annotation marks (tag 32932: a two-point line mark and a text mark of
# font height -20) and the annotation-object blob (tag 40101) survive a
# conversion: both tags BYTE and byte-identical; tiffdump agrees on the type.
. "${FOLIO_SUPPORT:?}/oracle.bash"
need tiffdump

python3 - "$work" "$FOLIO_SOURCE_DIR/tests/tiff" <<'PY'
import struct, sys
sys.path.insert(0, sys.argv[2])
import tiff_tags
work = sys.argv[1]

def i32(*v):
    return b"".join(struct.pack("<i", x) for x in v)

def named(typ, name, data):
    return i32(typ, 12) + name.encode().ljust(8, b"\0") + i32(len(data)) + data

def attrib(typ, height=0):
    a = bytearray(164)
    struct.pack_into("<i", a, 0, typ)
    struct.pack_into("<i", a, 48, height)
    a[20:24] = b"\x10\x20\x30\0"
    return i32(5, 164) + bytes(a)

line = (i32(0, 1) + named(2, "OiGroup", b"0\0") + named(2, "OiIndex", b"1\0") + attrib(3) +
        named(6, "OiAnoDat", i32(2, 2, 10, 20, 300, 400)) + named(6, "OiGroup", b"0\0") + named(6, "OiIndex", b"0\0"))
assert len(line) == 312, len(line)
text = (attrib(7, -20) + named(6, "OiAnText", i32(0, 1000, 7500, 5) + b"Hello\0") +
        named(6, "OiGroup", b"0\0") + named(6, "OiIndex", b"1\0"))
annot = line + text
blob = b"ZUVADEVADEVE" + bytes((i * 37) & 255 for i in range(100))
pixels = bytes((x * 7 + y * 3) & 255 for y in range(5) for x in range(3 * 7))
tiff_tags.write_page(f"{work}/in.tif", 7, 5, pixels,
                     [(32932, 1, len(annot), annot), (40101, 1, len(blob), blob)])
open(f"{work}/annot.bin", "wb").write(annot)
open(f"{work}/blob.bin", "wb").write(blob)
PY

"$IEPROBE" convert "$work/in.tif" "$work/out.tif" >/dev/null
python3 - "$work" "$FOLIO_SOURCE_DIR/tests/tiff" <<'PY'
import sys
sys.path.insert(0, sys.argv[2])
import tiff_tags
work = sys.argv[1]
for tag, name in ((32932, "annot.bin"), (40101, "blob.bin")):
    got = tiff_tags.read_tag(f"{work}/out.tif", tag)
    want = open(f"{work}/{name}", "rb").read()
    if got is None or got[0] != 1 or got[2] != want:
        sys.exit(f"tag {tag} not kept: {got and (got[0], got[1])}")
PY
tiffdump "$work/out.tif" | grep -Eq '^32932 \(0x80a4\) BYTE \(1\) 570<'
tiffdump "$work/out.tif" | grep -Eq '^40101 \(0x9ca5\) BYTE \(1\) 112<'
