#!/usr/bin/env bash
# A stop (SIGTERM) while one big page is resized 2x and encoded: the
# operation gives up between its rows, the page is not written, the run ends with exit 1 and
# its log with how many pages were written; the source is kept.
source "$(dirname "$0")/clihelpers.bash"

mkdir In
convert -size 6000x8000 gradient:red-blue -depth 8 -compress none In/big.tif
sha256sum In/big.tif >sums
profile big.qzs "imageformat.Text=$SINGLE_JPEG" "resizingmethod.Value=2x"
"$F" 'In/*.tif' profile=big.qzs output="$T/Out" autostart autoexit >stop.out 2>stop.err &
pid=$!
until_seen $pid grep -q "^Resizing from" stop.out
stop_run $pid "in the resize: $(cat stop.out)"
stopped_as "a 2x page" "Stopped: 0 of 1 pages written"
! grep -q "^Saving" stop.out || fail "a stopped page was saved"
! grep -qi "error" stop.out || fail "a stop was told as an error: $(cat stop.out)"
echo PASS
