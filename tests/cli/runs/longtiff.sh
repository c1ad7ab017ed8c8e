#!/usr/bin/env bash
# A long TIFF through the program: a merged TIFF of a few thousand pages,
# grown page by page across two documents, reads back whole with tiffinfo,
# every page where it belongs (the first, the long document's last, the
# second document's), as does a document of those pages written one to one.
source "$(dirname "$0")/clihelpers.bash"

# page FILE N SOURCE: page N (from 0) of FILE holds SOURCE's pixels; the page
# is taken out by tiffcp, which ImageMagick then reads alone.
page() {
    rm -f one.tif
    tiffcp "$1,$2" one.tif 2>/dev/null || fail "tiffcp cannot take page $2 of $1"
    same one.tif 0 "$3" 0
}

# 2999 pages of a, then c: 3000 pages, written directly (tiffcp takes half a
# minute to join that many), and a and c alone to compare with.
python3 - <<'PY'
import struct

def page(seed):
    return bytes((x * 7 + y * 13 + seed * 101) % 256 for y in range(16) for x in range(24))

def tiff(name, pages):
    out = bytearray(b"II*\0\0\0\0\0")
    link = 4
    for data in pages:
        at = len(out)
        out += data
        if len(out) % 2:
            out += b"\0"
        ifd = len(out)
        struct.pack_into("<I", out, link, ifd)
        tags = [(256, 3, 1, 24), (257, 3, 1, 16), (258, 3, 1, 8), (259, 3, 1, 1), (262, 3, 1, 1),
                (273, 4, 1, at), (277, 3, 1, 1), (278, 3, 1, 16), (279, 4, 1, len(data))]
        out += struct.pack("<H", len(tags))
        for tag, kind, count, value in tags:
            out += struct.pack("<HHI", tag, kind, count) + (struct.pack("<HH", value, 0) if kind == 3 else
                                                             struct.pack("<I", value))
        link = len(out)
        out += b"\0\0\0\0"
    open(name, "wb").write(out)

a, c = page(1), page(2)
tiff("a.tif", [a])
tiff("c.tif", [c])
tiff("long.tif", [a] * 2999 + [c])
PY
convert -size 20x12 -seed 3 plasma: -depth 8 -compress lzw b.tif
expect "$(tiffpages long.tif)" 3000 "fixture pages"

profile merge.qzs "imageformat.Text=$MERGE_TIFF" "colordepth.Value=As Is" "tiffcompression.Value=LZW"
run merged long.tif b.tif profile=merge.qzs output="$T/Merged" autostart autoexit
expect "$rc" 0 "merged run: $(cat merged.err)"
out=$(ls Merged/*.tif)
tiffinfo "$out" >info.txt 2>complaints.txt || fail "tiffinfo fails on $out: $(cat complaints.txt)"
expect "$(cat complaints.txt)" "" "tiffinfo's complaints about $out"
expect "$(grep -c 'Image Width:' info.txt)" 3001 "pages of the merged TIFF"
page "$out" 0 a.tif
page "$out" 2999 c.tif
page "$out" 3000 b.tif

profile one.qzs "imageformat.Text=Extract One File to One Multipages TIFF (Each Row to It's Own File)" \
    "colordepth.Value=As Is" "tiffcompression.Value=LZW"
run one long.tif profile=one.qzs output="$T/One" autostart autoexit
expect "$rc" 0 "one-to-one run: $(cat one.err)"
out=$(ls One/*.tif)
expect "$(tiffpages "$out")" 3000 "pages of the one-to-one TIFF"
page "$out" 2999 c.tif
echo "long TIFF: ok"
