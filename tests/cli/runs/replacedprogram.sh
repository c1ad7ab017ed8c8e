#!/usr/bin/env bash
# The program's file replaced while a run goes, before its PDF document:
# by another build (one byte more), the run ends there with one line naming
# what changed, and no page of the PDF fails on its own; by a byte-identical
# copy (an install run again), it is the same program and every page is
# written. A copy of the program runs, the build's own file is not touched.
source "$(dirname "$0")/clihelpers.bash"

mkdir In
program_copy prog
convert -size 1600x1200 xc: -seed 3 +noise Random -depth 8 -compress none page.tif
for i in $(seq -w 1 40); do ln page.tif "In/a$i.tif"; done
cp "$FOLIO_SOURCE_DIR/samples/docs/letter.pdf" In/z.pdf
profile single.qzs "imageformat.Text=$SINGLE_JPEG"
pdfpages=$(pdfinfo In/z.pdf | awk '/^Pages:/ { print $2 }')

out_begun() { [ -n "$(ls -A Out)" ]; }

for how in other same; do
    rm -rf Out && mkdir Out
    cp prog/folioscale3 next
    [ $how = other ] && printf x >>next
    prog/folioscale3 'In/*' profile=single.qzs output="$T/Out" autostart autoexit >$how.out 2>$how.err &
    pid=$!
    until_seen $pid out_begun
    # As an install puts a new file in place: under another name, then
    # renamed over the program's.
    mv next prog/folioscale3
    rc=0
    wait $pid || rc=$?
    pdfs=$(ls Out | grep -c '^z' || true)
    if [ $how = other ]; then
        expect "$rc" 1 "replaced by another build: status"
        expect "$(grep -c 'replaced by another version' $how.out)" 1 "the line, once: $(cat $how.out)"
        has "$(cat $how.err)" "Error this program ($T/prog/folioscale3) was replaced by another version while it ran" \
            "replaced by another build: stderr"
        expect "$(grep -c '^Error' $how.out)" 1 "no page failed on its own: $(grep '^Error' $how.out)"
        expect "$pdfs" 0 "pages of the PDF written by the replaced program"
    else
        expect "$rc" 0 "a byte-identical copy: status: $(cat $how.err)"
        expect "$(tail -1 $how.out)" "All Done." "a byte-identical copy: the log's last line"
        expect "$pdfs" "$pdfpages" "the PDF's pages under a byte-identical copy"
    fi
    no_work_left
done
echo PASS
