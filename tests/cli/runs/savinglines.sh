#!/usr/bin/env bash
# Every output mode names each file it writes in one "Saving" (or "Merging
# and Saving") line of the log, and names no file it did not write: a
# script reads from the log what the run made.
source "$(dirname "$0")/clihelpers.bash"

mkdir In
convert -size 40x30 -seed 3 plasma: -depth 8 In/colour.tif
convert -size 40x30 xc:gray -depth 8 In/gray.tif
tiffcp In/colour.tif In/gray.tif In/two.tif
rm In/gray.tif
cp "$FOLIO_SOURCE_DIR/samples/docs/letter.pdf" In/
convert -size 30x20 xc:white -depth 8 In/plain.png
modes=("$MERGE_TIFF" "Extract One File to One Multipages TIFF (Each Row to It's Own File)"
    "Extract to Multiple Single Page TIFF" "$MERGE_PDF" "Extract One File to One PDF File (Each Row to It's Own File)"
    "Extract to Multiple Single Page PDF Files" "$SINGLE_JPEG" "Extract to Multiple Single Page PNG"
    "Extract to Multiple Single Page BMP" "Extract One File to One Text File (Each Row to It's Own File)")
for i in "${!modes[@]}"; do
    profile "m$i.qzs" "imageformat.Text=${modes[$i]}" "colordepth.Value=As Is" "dotsperinch.Value=72"
    # The text mode reads the PDF's text layer only.
    sources="In/colour.tif In/two.tif In/letter.pdf In/plain.png"
    [[ ${modes[$i]} == *Text* ]] && sources="In/letter.pdf"
    run "m$i" $sources profile="m$i.qzs" output="Out/m$i" autostart autoexit
    expect "$rc" 0 "${modes[$i]}: exit status ($(cat "m$i.err"))"
    written=$(cd "Out/m$i" && find . -type f | sed 's|^\./||' | sort)
    named=$(sed -n 's/^\(Merging and \)\{0,1\}Saving \(.*\)$/\2/p' "m$i.out" | sed 's/: .*//; s|.*/||' | sort)
    [ -n "$written" ] || fail "${modes[$i]}: nothing written"
    expect "$named" "$(sed 's|.*/||' <<<"$written" | sort)" "${modes[$i]}: the files named against those written"
    expect "$(sed -n 's/^\(Merging and \)\{0,1\}Saving //p' "m$i.out" | sort | uniq -d)" "" "${modes[$i]}: a file named twice"
done
no_work_left
echo PASS
