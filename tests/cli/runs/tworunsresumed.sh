#!/usr/bin/env bash
# Two runs into one Save In that go on side by side: the first is paused
# after its first file, the second starts and is paused after its own first
# file, then both go on. Neither replaces a file the other made after it
# began: the second takes the first's files from before it began (earlier
# files), and every other page of both runs is kept, the later of two under
# " (2)". The runs' pages differ in size, so whose a file is shows.
source "$(dirname "$0")/clihelpers.bash"

mkdir Src
convert -size 1200x900 xc: +noise Random -depth 8 big.png
for i in $(seq -w 30); do cp big.png "Src/p$i.png"; done
sha256sum Src/* >sources

# first_file PID LOG: waits until the run logs its first file, then pauses it.
first_file() {
    until grep -q '^Saving' "$2" 2>/dev/null; do kill -0 "$1" 2>/dev/null || fail "run $1 ended early"; sleep 0.01; done
    kill -STOP "$1"
}
for row in "Extract to Multiple Single Page JPEG|jpg" "Extract to Multiple Single Page PNG|png"; do
    mode=${row%%|*}
    # A log left by the last mode would be read before the run in the
    # background truncates it: its "Saving" is not this run's.
    rm -rf Out a.out b.out
    profile half.qzs "imageformat.Text=$mode" "resizingmethod.Value=1/2x"
    profile quarter.qzs "imageformat.Text=$mode" "resizingmethod.Value=1/4x"
    "$F" 'Src/*.png' profile=half.qzs output="$T/Out" autostart autoexit >a.out 2>a.err &
    a=$!
    first_file $a a.out
    before=$(ls Out | wc -l)
    "$F" 'Src/*.png' profile=quarter.qzs output="$T/Out" autostart autoexit >b.out 2>b.err &
    b=$!
    first_file $b b.out
    kill -CONT $a $b
    rca=0 rcb=0
    wait $a || rca=$?
    wait $b || rcb=$?
    expect "$rca" 0 "$mode: first run: $(cat a.err)"
    expect "$rcb" 0 "$mode: second run: $(cat b.err)"
    widths=$(cd Out && identify -format '%w\n' ./* | sort | uniq -c | awk '{print $2 ":" $1}' | xargs)
    expect "$widths" "300:30 600:$((30 - before))" "$mode: whose files are left (first run had $before)"
    expect "$(find Out -name '.folio-*' | wc -l)" 0 "$mode: part files left"
done
sha256sum -c --quiet sources || fail "a source changed"
echo PASS
