#!/usr/bin/env bash
# keep_structure over a chain of folders a hundred deep, under an open-file
# limit of 64: the run holds a bounded number of folder handles whatever the
# depth, so every page of every level converts, each into its own level of
# the rebuilt tree.
source "$(dirname "$0")/clihelpers.bash"

convert -size 9x7 -seed 3 plasma: -depth 8 page.tif
dir=In
for i in $(seq 100); do
    dir+="/d$i"
    mkdir -p "$dir"
    cp page.tif "$dir/p$i.tif"
done
profile keep.qzs "imageformat.Text=Extract to Multiple Single Page TIFF" "colordepth.Value=As Is" \
    "tiffcompression.Value=LZW" "keep_structure.Checked=cbChecked"
# The limit is both soft and hard: the run cannot raise it.
rc=0
(ulimit -n 64 && exec "$F" 'In/*.tif' recursive profile=keep.qzs output="$T/Out" autostart autoexit) \
    >deep.out 2>deep.err || rc=$?
expect "$rc" 0 "100 nested folders under ulimit -n 64: $(tail -3 deep.err)"
dir=Out
for i in $(seq 100); do
    dir+="/d$i"
    [ -f "$dir/p$i.tif" ] || fail "level $i: $dir/p$i.tif was not written"
done
same "$dir/p100.tif" 0 page.tif 0
expect "$(find Out -name '*.tif' | wc -l)" 100 "outputs in the rebuilt tree"
no_work_left
echo PASS
