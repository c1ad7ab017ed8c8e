#!/usr/bin/env bash
# Two runs started together into one Save In, with documents of the same
# names from two folders and deleteoriginal: neither run writes over a file
# of the other, and every page of every source either run deleted is in
# some output (pages compared by their pixels' signatures).
source "$(dirname "$0")/clihelpers.bash"

mkdir Pages
for i in $(seq 16); do convert -size 40x30 xc: +noise Random -depth 8 "Pages/p$i.tif"; done
docs() { # FOLDER FIRSTPAGE: six documents of two pages
    local i p=$2
    mkdir -p "$1"
    for i in 1 2 3 4 5 6; do
        tiffcp "Pages/p$(((p + 2 * i) % 16 + 1)).tif" "Pages/p$(((p + 2 * i + 1) % 16 + 1)).tif" "$1/x$i.tif"
    done
}
signatures() { identify -format '%#\n' "$@" 2>/dev/null | sort -u; }

for mode in "Extract to Multiple Single Page TIFF" \
    "Extract One File to One Multipages TIFF (Each Row to It's Own File)" \
    "Merge All Documents to a Single Multipages TIFF" "Extract to Multiple Single Page PNG"; do
    rm -rf A B Out
    docs A 0
    docs B 5
    for f in A/* B/*; do identify -format "$f %#\n" "$f"; done >pages
    profile both.qzs "imageformat.Text=$mode" "colordepth.Value=As Is" "tiffcompression.Value=LZW"
    "$F" 'A/*' deleteoriginal profile=both.qzs output="$T/Out" autostart autoexit >a.out 2>a.err &
    a=$!
    "$F" 'B/*' deleteoriginal profile=both.qzs output="$T/Out" autostart autoexit >b.out 2>b.err &
    b=$!
    rca=0 rcb=0
    wait $a || rca=$?
    wait $b || rcb=$?
    expect "$rca" 0 "$mode: first run: $(cat a.err)"
    expect "$rcb" 0 "$mode: second run: $(cat b.err)"
    signatures Out/* >written
    while read -r file sig; do
        [ -e "$file" ] && continue
        grep -qx "$sig" written || fail "$mode: a page of the deleted $file is in no output: $(ls Out)"
    done <pages
    expect "$(find Out -name '.folio-*' | wc -l)" 0 "$mode: part files left"
done
echo PASS
