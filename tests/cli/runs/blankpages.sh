#!/usr/bin/env bash
# Blank A4 pages at 600 dpi compress far: a gray page of 35 MB of samples
# fits in a Deflate file of 35 KB. Read as colour in the batch, such a page
# takes three times its samples in memory, yet its file holds no more for
# that: each converts, whole and white, in every compression that squeezes
# it so far.
source "$(dirname "$0")/clihelpers.bash"

mkdir In
# Each strip holds its own data, as a scanner writes it: the gray Deflate
# page is some 35 KB, 990 to 1. One interpreter makes them all.
python3 - "$FOLIO_SOURCE_DIR/tests/support" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
import bigpage
for c in ("deflate", "lzw", "packbits"):
    for name, more in (("gray", ["--rows-per-strip", "208"]), ("rgb", ["--samples", "3", "--rows-per-strip", "64"])):
        sys.argv = ["bigpage", f"In/{name}-{c}.tif", "4960", "7016", "--bits", "8", "--distinct", "--compression", c] + more
        bigpage.main()
PY
sha256sum In/* >sums

# white FILE: the number of bytes of FILE's one page that are not white,
# read as one uncompressed strip.
white() {
    local info off size w
    tiffcp -c none -r 100000 "$1" plain.tif
    info=$(tiffinfo -s plain.tif 2>/dev/null)
    read -r off size < <(awk '/^ *0: \[/ { gsub(/[\[\],]/, " "); print $2, $3 }' <<<"$info")
    w='\377'
    case "$info" in *min-is-white*) w='\000' ;; esac
    tail -c +"$((off + 1))" plain.tif | head -c "$size" | tr -d "$w" | wc -c
    rm -f plain.tif
}

profile single.qzs "imageformat.Text=Extract to Multiple Single Page TIFF"
run single In/*.tif profile=single.qzs output="$T/Out" autostart autoexit
expect "$rc" 0 "exit status: $(cat single.err)"
has "$(cat single.out)" "All Done." "the log"
for f in In/*.tif; do
    name=$(basename "$f")
    [ -f "Out/$name" ] || fail "$name: not converted: $(grep "$name" single.out single.err || true)"
    has "$(tiffinfo "Out/$name" 2>/dev/null)" "Image Width: 4960 Image Length: 7016" "$name: size"
    expect "$(white "Out/$name")" 0 "$name: bytes that are not white"
done
sha256sum -c --quiet sums || fail "a source changed"
no_work_left
echo PASS
