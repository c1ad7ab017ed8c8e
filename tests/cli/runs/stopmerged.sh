#!/usr/bin/env bash
# A stop (SIGTERM) while the merged PDF is being written, protected as the
# default restrictions protect it (the PDF library writes it) and open to
# everything (our own writer writes it): the run ends at once with exit 1,
# the part file goes, nothing takes the merged name, every source is kept
# and the log ends with what the stop left undone, not "All Done.".
source "$(dirname "$0")/clihelpers.bash"

mkdir In
convert -size 1200x900 -seed 4 plasma: -attenuate 0.5 +noise Uniform -depth 8 page.png
for i in $(seq -w 1 60); do cp page.png "In/p$i.png"; done
find In -type f -exec sha256sum {} + >sums
profile protected.qzs "imageformat.Text=$MERGE_PDF"
profile open.qzs "imageformat.Text=$MERGE_PDF" "pdfallowprinting.State=cbChecked" "pdfallowcopy.State=cbChecked" \
    "pdfallowediting.State=cbChecked"

for kind in protected open; do
    rm -rf Out
    "$F" 'In/*.png' profile=$kind.qzs output="$T/Out" autostart autoexit >stop.out 2>stop.err &
    pid=$!
    # The part file beside the merged name is made when the last write begins.
    for i in $(seq 6000); do
        [ -n "$(find Out -name '.folio-??????.part' 2>/dev/null)" ] && break
        kill -0 $pid 2>/dev/null || break
        sleep 0.02
    done
    kill -TERM $pid || fail "$kind: the run ended before its last write: $(cat stop.out)"
    # Bounded, not timed: a run that finishes its write instead would take
    # far longer than this on any machine the tests run on.
    for i in $(seq 150); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
    kill -0 $pid 2>/dev/null && { kill -KILL $pid; fail "$kind: the run went on 15 s after SIGTERM"; }
    rc=0
    wait $pid || rc=$?
    expect "$rc" 1 "$kind: stopped in the last write: $(cat stop.err)"
    expect "$(ls -A Out)" "" "$kind: what the stopped write left"
    has "$(tail -1 stop.out)" "Stopped: 0 of 60 pages left undone; merged.pdf was not written" "$kind: the log's last line"
    ! grep -q "All Done." stop.out || fail "$kind: a stopped run said All Done."
    ! grep -q "Merging and Saving" stop.out || fail "$kind: a stopped merge was saved"
    has "$(cat stop.err)" "stopped by a signal" "$kind: stderr"
    sha256sum -c --quiet sums || fail "$kind: a source changed"
    no_work_left
done
echo PASS
