#!/usr/bin/env bash
# What the log says when a document gives nothing: the document, the page
# and the cause, not a fragment or the reader's guess from the defaults.
source "$(dirname "$0")/clihelpers.bash"

mkdir In
# A JPEG 2000 file cut inside its data.
convert -size 300x200 -seed 3 plasma: -depth 8 whole.jp2
head -c 3000 whole.jp2 >In/cut.jp2
# A JPEG-compressed TIFF whose directory follows its data, cut inside the
# directory: the entries and values past the cut are gone.
convert -size 200x150 -seed 4 plasma: -depth 8 -compress jpeg whole.tif
dir=$(tiffdump whole.tif | sed -n 's/^Directory 0: offset \([0-9]*\).*/\1/p')
[ -n "$dir" ] || fail "no directory offset in whole.tif"
for n in 3 5; do head -c $((dir + 2 + 12 * n)) whole.tif >"In/cut$n.tif"; done
# A PDF of two pages without text.
convert -size 40x40 xc:white -depth 8 blank.tif
tiffcp blank.tif blank.tif blank2.tif
tiff2pdf -o In/blank.pdf blank2.tif
find In -type f -exec sha256sum {} + >sums

# document | mode | line the log holds
while IFS='|' read -r doc mode line; do
    profile p.qzs "imageformat.Text=$mode" "colordepth.Value=As Is"
    rm -rf Out
    run cause "$doc" profile=p.qzs output="$T/Out" autostart autoexit
    has "$(cat cause.out)" "$line" "$doc"
    case "$line" in
    Error*)
        expect "$rc" 1 "$doc: exit status"
        has "$(cat cause.err)" "$line" "$doc on stderr"
        ;;
    *) expect "$rc" 0 "$doc: exit status ($(cat cause.err))" ;;
    esac
done <<CASES
In/cut.jp2|$SINGLE_JPEG|Error Loading cut.jp2 page 1: the JPEG 2000 data ends before the image is complete (3000 bytes): 
In/cut3.tif|$SINGLE_JPEG|Error Loading cut3.tif page 1: the directory at offset $dir is cut by the end of the file: 3 of its
In/cut5.tif|$SINGLE_JPEG|Error Loading cut5.tif page 1: the directory at offset $dir is cut by the end of the file: 5 of its
In/blank.pdf|Extract One File to One Text File (Each Row to It's Own File)|No Text Found in blank.pdf pages 1-2
CASES
sha256sum -c --quiet sums || fail "a source changed"
no_work_left
echo PASS
