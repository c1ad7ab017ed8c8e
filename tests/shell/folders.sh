#!/usr/bin/env bash
# Load Folders: the filter, name order, sub-folders, the log, the folder
# lists for the job, and the two sorts.
source "$FOLIO_SUPPORT/shelltest.bash"
need_tools convert tiffcp img2pdf
names() { jq -r 'select(.row != null) | .Col_Filename' <<<"$1" | paste -sd' '; }

mkdir -p in/sub
convert -size 9x9 xc:gray p.tif
convert -size 9x9 xc:gray w.png
cp p.tif in/a.tif; cp p.tif in/B.TIFF; cp p.tif in/sub/e.tif; cp w.png in/d.png
img2pdf w.png -o in/c.pdf
out=$("$P" list --filter tiffpdf in)
expect "$(names "$out")" "a.tif B.TIFF c.pdf" "tiffpdf, no sub-folders"
expect "$(jq -r 'select(.log) | .log' <<<"$out" | paste -sd'|')" "Searching for Files...|End Search .. Found 3 Files" "log"
expect "$(jq -r 'select(.row == 0) | .Col_ActualPath' <<<"$out")" "$work/in/" "root"
out=$("$P" list --filter tiffpdf --subfolders in)
expect "$(names "$out")" "a.tif B.TIFF c.pdf e.tif" "with sub-folders"
expect "$(jq -c 'select(.folderlinks) | .folderlinks' <<<"$out")" '["{save||in}","{save||in}sub/"]' "folderlinks"
expect "$(jq -c 'select(.temporglist) | .temporglist' <<<"$out")" "[\"$work/in/\",\"$work/in/sub/\"]" "temporglist"

mkdir sort
for n in page10 page9 page100; do cp p.tif sort/$n.tif; done
expect "$(names "$("$P" list --sort ascf sort)")" "page9.tif page10.tif page100.tif" "smart sort"
expect "$(names "$("$P" list --sort asc sort)")" "page10.tif page100.tif page9.tif" "plain sort"
expect "$(names "$("$P" list --sort desc sort)")" "page9.tif page100.tif page10.tif" "plain descending"
echo ok
