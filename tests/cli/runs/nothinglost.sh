#!/usr/bin/env bash
# A run loses nothing: no output replaces an earlier output of the run or a
# document of its list (the later one is named "name (n).ext" and says why),
# deleteoriginal takes only sources whose pages were all written, a row that
# cannot be read fails alone with its reason, a run without documents
# writes nothing. Sources checked by sha256, outputs by their page counts.
source "$(dirname "$0")/clihelpers.bash"

convert -size 31x17 -seed 1 plasma: -depth 8 p1.tif
convert -size 31x17 -seed 2 plasma: -depth 8 p2.tif
convert -size 31x17 -seed 3 plasma: -depth 8 p3.tif
mkdir In1 In2 Del Scan Src Mixed
cp p1.tif In1/pic.tif
cp p2.tif In2/pic.tif
tiffcp p1.tif p2.tif p3.tif Del/a.tif
tiffcp p2.tif p3.tif Del/b.tif
tiffcp p1.tif p2.tif Scan/a.tif
tiffcp p3.tif p2.tif p1.tif p3.tif p2.tif Scan/merged.tif
convert -size 64x48 -seed 4 plasma: -quality 92 Src/pic.jpg
convert -size 1x1 xc:gray50 Src/dot.png
cp p1.tif Mixed/t1.tif
tiffcp p2.tif p3.tif Mixed/t2.tif
cp p3.tif Mixed/t3.tif
convert -size 23x19 -seed 5 plasma: -depth 8 j.ppm
opj_compress -n 3 -i j.ppm -o Mixed/good.jp2 >/dev/null
head -c 60 Mixed/good.jp2 >Mixed/cut.jp2
tiff2pdf -o plain.pdf p1.tif
qpdf --encrypt user owner 256 -- plain.pdf Mixed/locked.pdf
head -c $(($(stat -c %s plain.pdf) / 3)) plain.pdf >Mixed/cut.pdf
find In1 In2 Scan Src Mixed -type f -exec sha256sum {} + >sums

profile single.qzs "imageformat.Text=Extract to Multiple Single Page TIFF" "colordepth.Value=As Is"
profile merge.qzs "imageformat.Text=$MERGE_TIFF" "colordepth.Value=As Is"
# A name template without a page number: every page is named "page.jpg".
profile notemplate.qzs "imageformat.Text=$SINGLE_JPEG" "colordepth.Value=As Is" "singlepagetiffnameformat.Value=page"
profile beside.qzs "imageformat.Text=$SINGLE_JPEG" "savein.Text=[source folder]" "resizingmethod.Value=1/4x"

# Two documents of one name from two folders, and the first listed again.
run twofolders 'In1/*.tif' 'In2/*.tif' In1/pic.tif profile=single.qzs output="$T/Out1" autostart autoexit
expect "$rc" 0 "two folders: $(cat twofolders.err)"
expect "$(ls Out1 | tr '\n' '|')" "pic (2).tif|pic (3).tif|pic.tif|" "two folders' outputs"
same Out1/pic.tif 0 In1/pic.tif 0
same "Out1/pic (2).tif" 0 In2/pic.tif 0
same "Out1/pic (3).tif" 0 In1/pic.tif 0
has "$(cat twofolders.out)" "Saving pic (2).tif: pic.tif was written earlier in this run" "renamed page's line"
has "$(cat twofolders.out)" "Saving pic (3).tif: pic.tif was written earlier in this run" "renamed page's line"

# deleteoriginal when every page took the one name: five files, both sources
# gone only because all their pages were written.
run delete 'Del/*.tif' deleteoriginal profile=notemplate.qzs output="$T/Out2" autostart autoexit
expect "$rc" 0 "one name for every page: $(cat delete.err)"
expect "$(ls -A Out2 | wc -l)" 5 "pages written: $(ls -A Out2)"
expect "$(ls Del | wc -l)" 0 "sources deleted after all pages were written"
expect "$(grep -c ' was written earlier in this run$' delete.out)" 4 "renamed pages logged"

# A merged TIFF re-run into the scan folder: the earlier merged file is in
# the list and keeps its five pages; the new one holds all seven.
run rerun 'Scan/*.tif' profile=merge.qzs output="$T/Scan" autostart autoexit
expect "$rc" 0 "re-run into the scan folder: $(cat rerun.err)"
expect "$(tiffpages 'Scan/merged (2).tif')" 7 "new merged file's pages"
has "$(cat rerun.out)" "Merging and Saving $T/Scan/merged (2).tif: merged.tif is a document of this run's list" "merged line"
i=0
for src in "Scan/a.tif 0" "Scan/a.tif 1" "Scan/merged.tif 0" "Scan/merged.tif 1" "Scan/merged.tif 2" "Scan/merged.tif 3" "Scan/merged.tif 4"; do
    set -- $src
    same "Scan/merged (2).tif" $i "$1" "$2"
    i=$((i + 1))
done

# [source folder] in the source's own format: the quarter-size page goes
# beside the original. A 1x1 image fails with its reason, in the log and on
# stderr alike.
run beside 'Src/*' profile=beside.qzs autostart autoexit
expect "$rc" 1 "beside the source: $(cat beside.err)"
expect "$(identify -format '%wx%h' Src/pic.jpg)" 64x48 "original kept"
expect "$(identify -format '%wx%h' 'Src/pic (2).jpg')" 16x12 "quarter-size page beside it"
has "$(cat beside.out)" "Saving pic (2).jpg: pic.jpg is a document of this run's list" "renamed page's line"
line="Error Loading dot.png page 1: a 1×1 image counts as empty"
has "$(cat beside.out)" "$line" "1x1 page in the log"
expect "$(cat beside.err)" "$line" "1x1 page on stderr"

# A folder of readable and unreadable documents: the TIFFs' four pages and the
# JPEG 2000 image (one page) are written; the cut JPEG 2000 image, the PDF
# whose password no one gave and the cut PDF are named with their reasons.
run mixed 'Mixed/*' profile=single.qzs output="$T/Out3" autostart autoexit
expect "$rc" 1 "folder with failing rows: $(cat mixed.out)"
expect "$(ls Out3 | tr '\n' '|')" "good.tif|t1.tif|t2 Page 0001.tif|t2 Page 0002.tif|t3.tif|" "pages written"
same Out3/good.tif 0 Mixed/good.jp2 0
same "Out3/t2 Page 0002.tif" 0 Mixed/t2.tif 1
# The cut PDF twice: as it is added (its page count cannot be read) and as
# its row is converted.
expect "$(grep -c '^Error Loading ' mixed.err)" 4 "failures on stderr: $(cat mixed.err)"
has "$(cat mixed.err)" "Error Loading cut.pdf: the file is not a readable PDF document" "cut PDF as it is added"
has "$(cat mixed.err)" "Error Loading cut.jp2 page 1: " "cut JPEG 2000 image"
has "$(cat mixed.err)" "Error Loading locked.pdf: it is encrypted and no unlock password was given" "locked PDF"
has "$(cat mixed.err)" "Error Loading cut.pdf: " "cut PDF"
expect "$(grep -c '^Error Loading [^:]*: .' mixed.err)" 4 "every failure has its cause: $(cat mixed.err)"
expect "$(tail -1 mixed.out)" "All Done." "run ends"

# No document: exit 2, nothing written.
run nothing 'In1/*.png' profile=single.qzs output="$T/Out4" autostart autoexit
expect "$rc" 2 "no document"
has "$(cat nothing.err)" "Nothing to convert" "no document"
[ ! -e Out4 ] || fail "a run without documents created its output folder"

sha256sum -c --quiet sums || fail "a source changed"
no_work_left
echo PASS
