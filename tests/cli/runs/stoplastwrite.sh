#!/usr/bin/env bash
# SIGTERM while a PDF mode writes its last file, for every PDF mode, one
# document and many, protected (the PDF library writes) and open to
# everything (our own writer writes): the stop cuts the write short (the
# run ends with exit 1 well before the write's pace would have ended it),
# the file in hand never takes its name (no part file stays either), the
# sources it held are kept, and the last line says how many pages were
# written and names what the mode did not write. The test hook paces every
# write (10 s) so that a few small pages take long enough to be stopped in,
# on a loaded machine too.
source "$(dirname "$0")/clihelpers.bash"
export FOLIO_TEST_PDF_WRITE_PACE_MS=10000

ONE_PDF="Extract One File to One PDF File (Each Row to It's Own File)"
SINGLE_PDF="Extract to Multiple Single Page PDF Files"
convert -size 120x90 -seed 3 plasma: -depth 8 page.png
convert page.png page.png -compress lzw two.tif
profile protected.qzs
profile open.qzs "pdfallowprinting.State=cbChecked" "pdfallowcopy.State=cbChecked" "pdfallowediting.State=cbChecked"

pdfs() {
    local n=0 f
    for f in Out/*.pdf; do [ -e "$f" ] && n=$((n + 1)); done
    echo $n
}
# The files before the last are written, and a PDF write has begun: the last.
in_last_write() { [ "$(pdfs)" -eq "$1" ] && pdf_write_begun Out; }

# mode, documents of two pages (0: one of a page), files written before the
# last, last line of the log. A stop cuts the last write's pace short: only
# the writes before it take the whole of it.
cases=(
    "$MERGE_PDF|1|0|Stopped: 0 of 2 pages written; d2_new.pdf was not written"
    "$MERGE_PDF|2|0|Stopped: 0 of 4 pages written; merged.pdf was not written"
    "$ONE_PDF|1|0|Stopped: 0 of 2 pages written; d2_new.pdf was not written"
    "$ONE_PDF|2|1|Stopped: 2 of 4 pages written; d2_new.pdf was not written"
    "$SINGLE_PDF|0|0|Stopped: 0 of 1 pages written"
)
for kind in protected open; do
    for c in "${cases[@]}"; do
        IFS='|' read -r mode docs before last <<<"$c"
        what="$kind, $mode, $docs document(s)"
        rm -rf In Out && mkdir In
        for i in $(seq $((3 - docs)) 2); do cp two.tif "In/d$i.tif"; done
        [ "$docs" -gt 0 ] || convert page.png -compress lzw In/d2.tif
        sha256sum In/d2.tif >sums
        profile mode.qzs "imageformat.Text=$mode"
        "$F" 'In/*.tif' profile=$kind.qzs profile=mode.qzs deleteoriginal output="$T/Out" autostart autoexit \
            >stop.out 2>stop.err &
        pid=$!
        until_seen $pid in_last_write "$before"
        started=$(date +%s%N)
        stop_run $pid "$what: in the last write"
        took=$((($(date +%s%N) - started) / 1000000))
        [ "$took" -lt 8000 ] || fail "$what: the run ended $took ms after SIGTERM: the stop did not end the write"
        expect "$rc" 1 "$what: the stopped run's status: $(cat stop.err)"
        expect "$(pdfs)" "$before" "$what: files under an output name: $(ls -A Out)"
        expect "$(find Out -name '.folio-*' | wc -l)" 0 "$what: part files left"
        expect "$(tail -1 stop.out)" "$last" "$what: the log's last line"
        ! grep -q "Error\|All Done." stop.out || fail "$what: the stop was told as a failure: $(cat stop.out)"
        sha256sum -c --quiet sums || fail "$what: the source of the unwritten file changed or went"
        no_work_left
    done
done
echo PASS
