#!/usr/bin/env bash
# Unattended runs without a display: a profile per output mode, the output
# folder and merged name from the command line, flags in their spellings,
# autostart without autoexit,
# the sources and the saved settings left as they were, and two runs at once.
source "$(dirname "$0")/clihelpers.bash"

# Sources: colour LZW, G4 fax and PNG pages of odd sizes.
convert -size 37x23 -seed 1 plasma: -depth 8 p1.tif
convert -size 37x23 -seed 2 plasma: -depth 8 p2.tif
convert -size 61x45 xc:white -fill black -draw "line 3,3 50,40" -monochrome -depth 1 f1.tif
convert -size 61x45 xc:white -fill black -draw "circle 30,22 30,5" -monochrome -depth 1 f2.tif
convert -size 61x45 xc:white -fill black -draw "rectangle 5,5 20,30" -monochrome -depth 1 f3.tif
mkdir -p In/sub
tiffcp -c lzw p1.tif p2.tif In/a.tif
tiffcp -c g4 f1.tif f2.tif f3.tif In/b.tif
convert -size 29x31 -seed 3 plasma: -depth 8 In/c.png
tiffcp -c lzw p2.tif In/sub/d.tif
# Settings saved by an earlier session: the run reads them and never
# writes them.
"$SHELLPROBE" settings --select colordepth "As Is" --select tiffcompression LZW --save-ini >/dev/null
cp "$XDG_CONFIG_HOME/folioscale3/folioscale3.conf" ini.before
find In -type f -exec sha256sum {} + >sums

# --- merged TIFF: every page, in order, pixel for pixel; the colour depth
# ("As Is", not the first start's "1 Bit") comes from the saved settings
profile merge.qzs "imageformat.Text=$MERGE_TIFF"
run merge 'In/*' profile=merge.qzs output="$T/Out" autostart autoexit
expect "$rc" 0 "merged TIFF run: $(cat merge.err)"
[ -d "$T/Out" ] || fail "output folder not created with its capital"
expect "$(ls Out)" "merged.tif" "merged output name"
expect "$(tiffpages Out/merged.tif)" 6 "merged TIFF directories"
i=0
for src in "In/a.tif 0" "In/a.tif 1" "In/b.tif 0" "In/b.tif 1" "In/b.tif 2" "In/c.png 0"; do
    set -- $src
    same Out/merged.tif $i "$1" "$2"
    i=$((i + 1))
done
grep -q 'Compression Scheme: LZW' <<<"$(tiffinfo Out/merged.tif 2>/dev/null)" || fail "saved compression not used"
has "$(cat merge.out)" "All Done." "log ends the run"
expect "$(tail -1 merge.out)" "All Done." "log oldest first"
expect "$(cat merge.err)" "" "stderr of a clean run"

# recursive takes the sub-folder's documents too; mergedfilename keeps its
# case (the extension is the job's: tiffext, the source's one not kept).
profile merge2.qzs "imageformat.Text=$MERGE_TIFF" "colordepth.Value=As Is" "tiffcompression.Value=LZW" \
    "tiffext.Value=.TIF" "useorgfileext.State=cbUnChecked"
run merge2 'In/*.tif' recursive profile=merge2.qzs output="$T/Out2" mergedfilename=Report.TIF autostart autoexit
expect "$rc" 0 "recursive run: $(cat merge2.err)"
expect "$(ls Out2)" "Report.TIF" "merged name as given"
expect "$(tiffpages Out2/Report.TIF)" 6 "pages of a.tif, b.tif and sub/d.tif"

# --- single-page JPEG: one readable file per page, PDF pages included
convert -size 40x50 xc:gray80 -depth 8 pg1.tif
convert -size 40x50 xc:gray40 -depth 8 pg2.tif
tiffcp pg1.tif pg2.tif pg.tif
mkdir -p Docs
tiff2pdf -o Docs/p.pdf pg.tif
cp In/a.tif Docs/a.tif
sha256sum Docs/* >>sums
profile jpeg.qzs "imageformat.Text=$SINGLE_JPEG" "colordepth.Value=As Is"
run jpeg 'Docs/*' profile=jpeg.qzs output="$T/OutJ" autostart autoexit
expect "$rc" 0 "JPEG run: $(cat jpeg.err)"
expect "$(ls OutJ | wc -l)" 4 "one JPEG per page: $(ls OutJ)"
for f in OutJ/*; do
    expect "$(identify -format '%m' "$f")" JPEG "$f"
done

# --- flags in other spellings; the folder and name words inside paths
mkdir -p deleteoriginals output
cp In/a.tif deleteoriginals/x.tif
cp In/b.tif output/y.tif
sha256sum deleteoriginals/x.tif output/y.tif >>sums
run spell deleteoriginals/x.tif 'output/*.tif' profile=merge.qzs output="$T/Out3" -AutoStart /autoexit
expect "$rc" 0 "-AutoStart /autoexit: $(cat spell.err)"
expect "$(tiffpages Out3/merged.tif)" 5 "both documents merged into output="
[ -e deleteoriginals/x.tif ] && [ -e output/y.tif ] || fail "a path holding a flag's name deleted a source"

# --- autostart without autoexit and no display: no window can open, so the
# run goes without one and the program ends after it, with a note; a
# script that forgot autoexit would otherwise wait for ever (timeout only
# guards the test)
rc=0
timeout 60 "$F" 'In/*.tif' profile=merge.qzs output="$T/OutNoExit" autostart >noexit.out 2>noexit.err || rc=$?
expect "$rc" 0 "autostart alone: $(cat noexit.err)"
expect "$(cat noexit.err)" "folioscale3: note: autostart without autoexit and no display: the run goes without a \
window and the program ends after it" "autostart alone: stderr"
expect "$(tiffpages OutNoExit/merged.tif)" 5 "autostart alone: the pages merged"

# --- bare names, as a shell expands *.tif in the current folder
(cd In && "$F" b.tif a.tif profile=../merge.qzs output="$T/OutBare" autostart autoexit >../bare.out 2>../bare.err) ||
    fail "bare names: $(cat bare.err)"
expect "$(tiffpages OutBare/merged.tif)" 5 "bare names' pages"
same OutBare/merged.tif 0 In/b.tif 0
same OutBare/merged.tif 3 In/a.tif 0

# --- two runs at once, each with its own work folder; none left afterwards
run twoA 'In/*' profile=merge.qzs output="$T/OutA" autostart autoexit &
pa=$!
run twoB 'In/*' profile=merge.qzs output="$T/OutB" autostart autoexit
wait $pa || true
expect "$(cat twoA.err twoB.err)" "" "simultaneous runs' stderr"
cmp OutA/merged.tif OutB/merged.tif || fail "simultaneous runs differ"
expect "$(tiffpages OutA/merged.tif)" 6 "simultaneous run's pages"
no_work_left

# A saved output mode that is not in the list (an older version's) leaves
# no mode chosen: the run takes the list's first, the merged TIFF.
conf="$XDG_CONFIG_HOME/folioscale3/folioscale3.conf"
cp "$conf" ini.saved
sed -i 's/^imageformat.Text=.*/imageformat.Text=Some Older Mode/' "$conf"
run oldmode 'In/*.png' output="$T/OutM" autostart autoexit
expect "$rc" 0 "unknown saved mode: $(cat oldmode.err)"
expect "$(ls OutM)" "c_new.tif" "first mode's output for one document"
cp ini.saved "$conf"

# Nothing touched the inputs or the saved settings.
sha256sum -c --quiet sums || fail "an input changed"
cmp ini.before "$XDG_CONFIG_HOME/folioscale3/folioscale3.conf" || fail "the saved settings were written"
echo PASS
