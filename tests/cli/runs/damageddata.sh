#!/usr/bin/env bash
# Documents whose compressed data are damaged, or stop before the last row,
# are never converted as if whole: with deleteoriginal each fails with the
# codec and the strip, stays as it was, and the run exits 1; the whole
# document beside them is converted and deleted.
source "$(dirname "$0")/clihelpers.bash"
damage() { python3 "$(dirname "$0")/../../support/damage_strip.py" "$@"; }

mkdir In
convert -seed 5 -size 400x300 plasma:fractal -depth 8 -compress none src.tif
convert src.tif -threshold 50% -compress Group4 g4.tif
tiffcp -c lzw -r 32 src.tif lzw.tif
tiffcp -c zip -r 32 src.tif zip.tif
damage g4.tif In/g4.tif 0 at:1000:ffffffffff
damage lzw.tif In/lzw.tif 3 at:3000:ffffffffff
damage zip.tif In/zip.tif 3 at:3000:ffffffffff
# Every row comes out of this one: only its check value is wrong.
damage zip.tif In/zipsum.tif 3 xor:-1:01
# A photo whose data stop halfway, closed by an end-of-image marker.
convert src.tif -quality 90 photo.jpg
python3 - <<'PY'
d = open('photo.jpg', 'rb').read()
sos = d.index(b'\xff\xda')
open('In/half.jpg', 'wb').write(d[:sos + (len(d) - sos) // 2] + b'\xff\xd9')
PY
cp lzw.tif In/whole.tif
sha256sum In/g4.tif In/lzw.tif In/zip.tif In/zipsum.tif In/half.jpg >sums

profile single.qzs "imageformat.Text=Extract to Multiple Single Page TIFF" "colordepth.Value=As Is"
profile merge.qzs "imageformat.Text=$MERGE_PDF" "colordepth.Value=As Is"
for prof in single.qzs merge.qzs; do
    rm -rf Out && mkdir Out
    run damaged 'In/*.tif' In/half.jpg deleteoriginal profile=$prof output="$T/Out" autostart autoexit
    expect "$rc" 1 "$prof: exit status: $(cat damaged.err)"
    for line in \
        "Error Loading g4.tif page 1: the G4 fax data are damaged (strip 0 at offset 8)" \
        "Error Loading lzw.tif page 1: the LZW data are damaged (strip 3 at offset" \
        "Error Loading zip.tif page 1: the Deflate data are damaged (strip 3 at offset" \
        "Error Loading zipsum.tif page 1: the Deflate data are damaged (strip 3 at offset"; do
        has "$(cat damaged.err)" "$line" "$prof on stderr"
    done
    grep -q "^Error Loading half.jpg page 1: .*the data ends after [0-9]* of 300 rows" damaged.err ||
        fail "$prof: half.jpg on stderr: $(cat damaged.err)"
    sha256sum -c --quiet sums || fail "$prof: a damaged source changed or was deleted"
    [ ! -e In/whole.tif ] || fail "$prof: the whole document was kept: $(cat damaged.out)"
    cp lzw.tif In/whole.tif
done
no_work_left
echo PASS
