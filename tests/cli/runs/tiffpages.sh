#!/usr/bin/env bash
# TIFF page counts in unattended runs: tiled and striped documents convert
# every page whichever way they are named; a directory chain that breaks
# converts the pages before the break, says so and keeps the source; a TIFF
# with no readable page is a row that fails with its cause; a list file's
# range past the document's end is reported, never cut unseen. Sources are
# compared by sha256 before and after every run that may delete them.
source "$(dirname "$0")/clihelpers.bash"

for i in 1 2 3; do convert -size 40x30 -seed $i plasma: -depth 8 p$i.tif; done
profile one.qzs "imageformat.Text=Extract One File to One Multipages TIFF (Each Row to It's Own File)" \
    "colordepth.Value=As Is" "tiffcompression.Value=LZW"
# The one output file of a run; fails unless there is exactly one.
output() {
    local files=("$1"/*)
    expect "${#files[@]}" 1 "outputs in $1: $(ls "$1" 2>&1)"
    echo "${files[0]}"
}
# Every source's sha256 before a run, checked after it.
sums() { (cd "$1" && sha256sum -- *) >"$2"; }
unchanged() { (cd "$1" && sha256sum --quiet -c "$T/$2") || fail "$3: a source changed or went"; }

# ---- A tiled three-page TIFF: all pages from every way in.
mkdir Tiled Lists
tiffcp -t -w 16 -l 16 p1.tif p2.tif p3.tif Tiled/tiled.tif
expect "$(tiffinfo Tiled/tiled.tif 2>/dev/null | grep -c 'Tile Width')" 3 "tiled fixture"
echo "$T/Tiled/tiled.tif" >Lists/tiled.csv
n=0
for way in Tiled/tiled.tif 'Tiled/*.tif' 'Tiled/*' Lists/tiled.csv; do
    n=$((n + 1))
    run tiled$n "$way" deleteoriginal profile=one.qzs output="$T/OutTiled$n" autostart autoexit
    expect "$rc" 0 "tiled via $way: $(cat tiled$n.err)"
    out=$(output OutTiled$n)
    expect "$(tiffpages "$out")" 3 "tiled via $way: pages of $out"
    for k in 0 1 2; do same "$out" $k p$((k + 1)).tif 0; done
    [ ! -e Tiled/tiled.tif ] || fail "tiled via $way: the wholly converted source was kept"
    tiffcp -t -w 16 -l 16 p1.tif p2.tif p3.tif Tiled/tiled.tif
done

# ---- A chain cut inside page 3: pages 1-2 convert, the break is named, the
# source stays.
mkdir Broken
convert p1.tif p2.tif p3.tif -compress none whole3.tif
third=$(tiffinfo whole3.tif 2>/dev/null | sed -n 's/^TIFF Directory at offset 0x[0-9a-f]* (\([0-9]*\)).*/\1/p' | sed -n 3p)
[ -n "$third" ] || fail "no third directory in the fixture"
head -c $((third - 50)) whole3.tif >Broken/cut3.tif
has "$(tiffinfo Broken/cut3.tif 2>&1 >/dev/null || true)" "$third" "tiffinfo on the cut chain"
sums Broken broken.sums
run broken Broken/cut3.tif deleteoriginal profile=one.qzs output="$T/OutBroken" autostart autoexit
expect "$rc" 1 "broken chain: $(cat broken.err)"
has "$(cat broken.err)" "cut3.tif: the directory chain breaks after page 2 (offset $third)" "break on stderr"
has "$(cat broken.out)" "cut3.tif: the directory chain breaks after page 2 (offset $third)" "break in the log"
out=$(output OutBroken)
expect "$(tiffpages "$out")" 2 "pages before the break"
same "$out" 0 p1.tif 0
same "$out" 1 p2.tif 0
unchanged Broken broken.sums "broken chain with deleteoriginal"

# ---- TIFFs with no readable page: each alone is a failed row (exit 1, never
# "Nothing to convert"); beside a good document that one still converts.
convert p1.tif -compress none whole1.tif
dir1=$(tiffinfo whole1.tif 2>/dev/null | sed -n 's/^TIFF Directory at offset 0x[0-9a-f]* (\([0-9]*\)).*/\1/p' | head -1)
size1=$(stat -c %s whole1.tif)
mkdir Bad
head -c 6 whole1.tif >Bad/header.tif
head -c $((size1 / 2)) whole1.tif >Bad/data.tif
head -c $((dir1 + 7)) whole1.tif >Bad/directory.tif
: >Bad/empty.tif
echo "Minutes of the meeting, not a picture." >Bad/notes.tif
while IFS='|' read -r name cause; do
    mkdir "Alone-$name"
    cp "Bad/$name" "Alone-$name/"
    sums "Alone-$name" alone.sums
    run "alone-$name" "Alone-$name/$name" deleteoriginal profile=one.qzs output="$T/OutAlone" autostart autoexit
    expect "$rc" 1 "$name alone: $(cat "alone-$name.err")"
    has "$(cat "alone-$name.err")" "Error Loading $name$cause" "$name alone: the cause on stderr"
    has "$(cat "alone-$name.out")" "Error Loading $name$cause" "$name alone: the cause in the log"
    case "$(cat "alone-$name.err")" in *"Nothing to convert"*) fail "$name alone: Nothing to convert" ;; esac
    unchanged "Alone-$name" alone.sums "$name alone"
done <<EOF
header.tif|: the file ends inside the TIFF header (6 bytes)
data.tif|: the directory at offset $dir1 lies past the end of the file ($((size1 / 2)) bytes)
directory.tif|
empty.tif|: the file is empty
notes.tif|: it is not a TIFF file (no byte-order mark)
EOF
cp p2.tif Bad/good.tif
sums Bad bad.sums
run bad 'Bad/*.tif' profile=one.qzs output="$T/OutBad" autostart autoexit
expect "$rc" 1 "damaged TIFFs beside a good one: $(cat bad.err)"
for name in header data directory empty notes; do has "$(cat bad.err)" "Error Loading $name.tif" "$name among others"; done
[ "$(ls OutBad | wc -l)" -ge 1 ] || fail "nothing written beside the damaged TIFFs"
good=$(ls OutBad/good* 2>/dev/null | head -1)
[ -n "$good" ] || fail "the good document was not converted: $(ls OutBad)"
same "$good" 0 p2.tif 0
unchanged Bad bad.sums "damaged TIFFs"

# ---- List-file ranges past the end: the pages the document lacks are
# named, the pages it has convert, the source stays.
mkdir Range
tiffcp p1.tif p2.tif p3.tif Range/three.tif
while IFS='|' read -r range pages line; do
    printf 'three.tif,%s\r\n' "$range" >Range/l.csv
    sums Range range.sums
    rm -rf OutRange
    run "range$pages" Range/l.csv deleteoriginal profile=one.qzs output="$T/OutRange" autostart autoexit
    expect "$rc" 1 "range $range: $(cat "range$pages.err")"
    has "$(cat "range$pages.err")" "$line" "range $range on stderr"
    if [ "$pages" = 0 ]; then
        expect "$(ls OutRange 2>/dev/null | wc -l)" 0 "range $range: nothing to write"
    else
        out=$(output OutRange)
        expect "$(tiffpages "$out")" "$pages" "range $range: pages written"
        same "$out" 0 p2.tif 0
        same "$out" 1 p3.tif 0
    fi
    unchanged Range range.sums "range $range with deleteoriginal"
done <<'EOF'
4|0|three.tif has 3 pages: page 4 skipped
2-9|2|three.tif has 3 pages: pages 4-9 skipped
EOF
no_work_left
echo PASS
