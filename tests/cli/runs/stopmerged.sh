#!/usr/bin/env bash
# A stop (SIGTERM) while the merged PDF is being written, protected as the
# default restrictions protect it (the PDF library writes it) and open to
# everything (our own writer writes it): the run ends at once with exit 1,
# the part file goes, nothing takes the merged name, every source is kept
# and the log ends with how many pages were written (none), not "All Done.".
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
    # The merged file's write is the run's only one into Out.
    until_seen $pid pdf_write_begun Out
    stop_run $pid "$kind: in the last write: $(cat stop.out)"
    stopped_as "$kind" "Stopped: 0 of 60 pages written; merged.pdf was not written"
    ! grep -q "Merging and Saving" stop.out || fail "$kind: a stopped merge was saved"
done
echo PASS
