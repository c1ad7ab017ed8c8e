#!/usr/bin/env bash
# JPEG data that the JPEG library decodes with a warning that they are
# damaged (a bad Huffman code, bytes left over before a marker), in a JPEG
# file or in the JPEG strips of a TIFF, are converted as the library decodes
# them, but each such page is told with file and page, on stderr too; the
# run exits 1 and deleteoriginal never deletes that source. The whole
# documents beside them are converted and deleted.
source "$(dirname "$0")/clihelpers.bash"
damage() { python3 "$(dirname "$0")/../../support/damage_strip.py" "$@"; }

mkdir In
convert -seed 5 -size 400x300 plasma:fractal -depth 8 -compress none src.tif
convert src.tif -quality 90 photo.jpg
tiffcp -c jpeg:90 -r 16 src.tif jpeg.tif
python3 - <<'PY'
d = open('photo.jpg', 'rb').read()
sos = d.index(b'\xff\xda')
at = sos + (len(d) - sos) // 2
open('In/huff.jpg', 'wb').write(d[:at] + b'\xff\x00' * 8 + d[at + 16:])
open('In/extra.jpg', 'wb').write(d[:-2] + bytes(range(1, 46)) + b'\xff\xd9')
PY
damage jpeg.tif In/strip.tif 5 at:200:ff00ff00ff00ff00ff00ff00ff00ff00
for f in huff.jpg extra.jpg strip.tif; do
    djpeg_says=$( (if [ "$f" = strip.tif ]; then tiffcp In/$f x.tif; else djpeg -outfile /dev/null In/$f; fi) 2>&1 || true)
    has "$djpeg_says" "Corrupt JPEG data" "the library on $f"
done
cp photo.jpg In/whole.jpg
sha256sum In/huff.jpg In/extra.jpg In/strip.tif >sums

profile single.qzs "imageformat.Text=Extract to Multiple Single Page TIFF" "colordepth.Value=As Is"
profile merge.qzs "imageformat.Text=$MERGE_PDF" "colordepth.Value=As Is"
for prof in single.qzs merge.qzs; do
    rm -rf Out && mkdir Out
    run damaged 'In/*' deleteoriginal profile=$prof output="$T/Out" autostart autoexit
    expect "$rc" 1 "$prof: exit status: $(cat damaged.err)"
    for line in \
        "Warning: huff.jpg page 1: the JPEG data are damaged: Corrupt JPEG data: " \
        "Warning: extra.jpg page 1: the JPEG data are damaged: Corrupt JPEG data: " \
        "Warning: strip.tif page 1: the JPEG data are damaged: Corrupt JPEG data: bad Huffman code"; do
        has "$(cat damaged.err)" "$line" "$prof on stderr"
        has "$(cat damaged.out)" "$line" "$prof in the log"
    done
    sha256sum -c --quiet sums || fail "$prof: a damaged source changed or was deleted"
    if [ "$prof" = single.qzs ]; then
        # Written as the library decodes it.
        djpeg -pnm In/huff.jpg >lib.ppm 2>/dev/null || true
        same "$(ls Out/huff*)" 0 lib.ppm 0
    fi
    [ ! -e In/whole.jpg ] || fail "$prof: the whole document was kept: $(cat damaged.out)"
    cp photo.jpg In/whole.jpg
done
no_work_left
echo PASS
