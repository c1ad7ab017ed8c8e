#!/usr/bin/env bash
# Two runs started together into one Save In, with documents of the same
# names from two folders and deleteoriginal: neither run writes over a file
# of the other, and every page of every source either run deleted is in
# some output (pages compared by their pixels' signatures). Without
# deleteoriginal neither replaces a file the other made after it began.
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

# Without deleteoriginal: a run stopped after its first outputs while a
# second run writes every page into the same folder. Once going again, the
# first run replaces none of the second's files, which were made after it
# began; its pages left take " (2)" names. Its outputs from before the
# second run began are the second run's to replace, as any earlier file.
rm -rf Out Src
mkdir Src
convert -size 1200x900 xc: +noise Random -depth 8 big.png
for i in $(seq -w 40); do cp big.png "Src/p$i.png"; done
sha256sum Src/* >sources
for row in "Extract to Multiple Single Page JPEG|jpg" "Extract to Multiple Single Page PNG|png" \
    "Extract One File to One PDF File (Each Row to It's Own File)|pdf"; do
    mode=${row%%|*}
    rm -rf Out
    profile new.qzs "imageformat.Text=$mode" "resizingmethod.Value=1/2x"
    # The second run's pages are smaller: a page of the first over one of
    # them shows.
    profile other.qzs "imageformat.Text=$mode" "resizingmethod.Value=1/4x"
    "$F" 'Src/*.png' profile=new.qzs output="$T/Out" autostart autoexit >first.out 2>first.err &
    first=$!
    while [ -z "$(ls Out 2>/dev/null)" ] && kill -0 $first 2>/dev/null; do sleep 0.01; done
    kill -STOP $first
    before=$(ls Out | wc -l)
    [ "$before" -lt 40 ] || fail "$mode: the first run ended before it could be stopped"
    run second 'Src/*.png' profile=other.qzs output="$T/Out" autostart autoexit
    expect "$rc" 0 "$mode: second run: $(cat second.err)"
    (cd Out && sha256sum *) >second.sums
    expect "$(wc -l <second.sums)" 40 "$mode: the second run's files"
    kill -CONT $first
    rc=0
    wait $first || rc=$?
    expect "$rc" 0 "$mode: first run: $(cat first.err)"
    (cd Out && sha256sum -c --quiet "$T/second.sums") || fail "$mode: the first run replaced the second's files"
    expect "$(ls Out | wc -l)" $((80 - before)) "$mode: every page of both runs: $(ls Out)"
    expect "$(ls Out | grep -c ' (2)\.')" $((40 - before)) "$mode: the first run's later pages"
    has "$(cat first.out)" "(2).${row##*|}: p" "$mode: the renamed page's line"
    has "$(cat first.out)" " was made by another program meanwhile" "$mode: the renamed page's line"
    expect "$(find Out -name '.folio-*' | wc -l)" 0 "$mode: part files left"
done
sha256sum -c --quiet sources || fail "a source changed"
echo PASS
