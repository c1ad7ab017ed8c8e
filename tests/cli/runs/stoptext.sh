#!/usr/bin/env bash
# A stop (SIGTERM) inside a long document in text mode: its text file,
# which would hold only the pages read so far, is not written under its
# name; the run's last line names it ("Stopped: 0 of 20000 pages written;
# long_new.txt was not written"), exit 1, the source kept under
# deleteoriginal. A document the run had finished before the stop keeps its
# whole text.
source "$(dirname "$0")/clihelpers.bash"

mkdir In
python3 "$FOLIO_SOURCE_DIR/tests/support/textpagespdf.py" 2 In/a-short.pdf
python3 "$FOLIO_SOURCE_DIR/tests/support/textpagespdf.py" 20000 In/long.pdf
sha256sum In/* >sums
profile t.qzs "imageformat.Text=Extract One File to One Text File (Each Row to It's Own File)"
"$F" In/a-short.pdf In/long.pdf deleteoriginal profile=t.qzs output="$T/Out" autostart autoexit >stop.out 2>stop.err &
pid=$!
# The short document is written first. The long one's row reads its whole
# page tree before its first page, a second or more on a loaded machine,
# then takes twenty seconds or more: the stop comes well inside it.
until_seen $pid test -s Out/a-short_new.txt
sleep 8
stop_run $pid "inside long.pdf"
expect "$rc" 1 "the stopped run's status: $(cat stop.err)"
has "$(tail -1 stop.out)" "Stopped: 2 of 20002 pages written; long_new.txt was not written" "the log's last line"
expect "$(ls Out)" "a-short_new.txt" "what the stop left"
expect "$(grep -c "line 45:" Out/a-short_new.txt)" 2 "the finished document's text"
[ -e In/long.pdf ] || fail "the stopped document's source was deleted"
[ ! -e In/a-short.pdf ] || fail "the finished document's source was kept: $(cat stop.err)"
grep "long.pdf" sums | sha256sum -c --quiet || fail "the stopped document's source changed"
no_work_left
echo PASS
