#!/usr/bin/env bash
# A page's reading costs the same wherever it lies in its document: in
# every output mode, the reads the run makes of a TIFF of 150 small pages,
# counted by strace, are at most 1.25 times per page those of one of 20
# pages. A read that walks the directory chain up to each page again (page
# k costing k directories) makes them about twice as many per page.
source "$(dirname "$0")/clihelpers.bash"
command -v strace >/dev/null || fail "strace is needed"

convert -size 40x30 xc:white -fill black -draw "rectangle 5,5 30,20" -depth 8 -type Grayscale -compress lzw small.tif
# many N OUT: a TIFF of N copies of the small page, N a multiple of 10.
many() {
    local ten=() rest=() k
    for ((k = 0; k < 10; k++)); do ten+=(small.tif); done
    tiffcp "${ten[@]}" ten.tif
    for ((k = 0; k < $1 / 10; k++)); do rest+=(ten.tif); done
    tiffcp "${rest[@]}" "$2"
}
many 20 s20.tif
many 150 s150.tif
expect "$(tiffpages s150.tif)" 150 "fixture pages"

# reads MODE N: the read calls a run of the mode over the N-page TIFF makes
# on that file, its outputs checked to be there.
reads() {
    rm -rf Out trace.txt
    profile mode.qzs "imageformat.Text=$1"
    strace -f -qq -y -e trace=read,pread64,preadv,preadv2 -o trace.txt "$F" "$T/s$2.tif" profile=mode.qzs \
        output="$T/Out" autostart autoexit >run.out 2>run.err || fail "$1 of $2 pages: $(tail -1 run.err)"
    [ -n "$(ls -A Out 2>/dev/null)" ] || grep -q "No Text Found in s$2.tif pages 1-$2" run.out ||
        fail "$1 of $2 pages wrote nothing: $(tail -2 run.out)"
    grep -c "<$T/s$2.tif>" trace.txt
}

for mode in "$MERGE_TIFF" "Extract One File to One Multipages TIFF (Each Row to It's Own File)" \
    "Extract to Multiple Single Page TIFF" "$SINGLE_JPEG" "Extract to Multiple Single Page PNG" \
    "Extract to Multiple Single Page BMP" "$MERGE_PDF" "Extract One File to One PDF File (Each Row to It's Own File)" \
    "Extract to Multiple Single Page PDF Files" "Extract One File to One Text File (Each Row to It's Own File)"; do
    few=$(reads "$mode" 20)
    lots=$(reads "$mode" 150)
    # lots / 150 <= 1.25 * few / 20
    ((lots * 20 * 4 <= few * 150 * 5)) || fail "$mode: $lots reads for 150 pages, $few for 20"
done
echo "page reads: ok"
