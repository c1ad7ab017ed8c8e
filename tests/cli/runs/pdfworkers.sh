#!/usr/bin/env bash
# PDF pages are drawn by worker programs started with posix_spawn, never by
# a fork of the run: every process the run starts (as strace sees it) is a
# start that shares the run's memory until it execs, and what it execs is
# the worker program; each has ended and is waited for by the run before
# the run ends, and reads the renderer's data files once, however many
# documents it is lent; a document listed alone is not read again for its
# pages after its look. The pages equal pdftoppm's. A worker killed in the
# middle of a page fails that page (exit 1, the source kept) and the next
# document still converts.
source "$(dirname "$0")/clihelpers.bash"

make_pdf() { python3 "$FOLIO_SOURCE_DIR/tests/pdf/make_pdf.py" "$@"; }
mkdir In
make_pdf In/a.pdf --pages 3 --tag A
make_pdf In/b.pdf --pages 2 --tag B
profile png.qzs "imageformat.Text=Extract to Multiple Single Page PNG" "dotsperinch.Value=72"

strace -f -qq -e trace=clone,clone3,fork,vfork,execve,wait4,exit_group,openat -o trace.txt \
    "$F" 'In/*.pdf' profile=png.qzs output="$T/Out" autostart autoexit >run.out 2>run.err ||
    fail "the run: $(cat run.err)"
starts=$(grep -E '(clone3?|v?fork)\(' trace.txt | grep -v CLONE_THREAD || true)
[ -n "$starts" ] || fail "no worker was started: $(cat trace.txt)"
! grep -qv CLONE_VFORK <<<"$starts" || fail "a process was forked: $(grep -v CLONE_VFORK <<<"$starts")"
execs=$(grep -E 'execve\(' trace.txt | grep -v "$F" || true)
! grep -qv '/foliopdfworker"' <<<"$execs" || fail "a program besides the worker was started: $execs"
run_pid=$(awk 'NR == 1 { print $1 }' trace.txt)
ended=$(grep -n "^$run_pid .*exit_group(" trace.txt | cut -d: -f1 | head -1)
[ -n "$ended" ] || fail "the run's end is not in the trace"
for worker in $(grep '/foliopdfworker"' trace.txt | awk '{ print $1 }' | sort -u); do
    waited=$(grep -n "^$run_pid .*wait4.*= $worker\b" trace.txt | cut -d: -f1 | head -1)
    [ -n "$waited" ] && [ "$waited" -lt "$ended" ] || fail "worker $worker was not waited for before the run ended"
    reads=$(grep -c "^$worker openat(.*/nameToUnicode\"" trace.txt || true)
    [ "$reads" -le 1 ] || fail "worker $worker read the renderer's tables $reads times"
done
for doc in a b; do
    pdftoppm -r 72 -png "In/$doc.pdf" "ref-$doc"
    n=0
    for ref in ref-"$doc"-*.png; do
        n=$((n + 1))
        page=$(printf '%04d' "$n")
        diff=$(compare -metric AE "Out/$doc Page $page.png" "$ref" null: 2>&1 || true)
        expect "$diff" 0 "$doc page $n against pdftoppm"
    done
done

# A document listed alone is read once by the worker that looks at it and
# draws its pages: once by the renderer and once by the page check, besides
# the worker's own opening of the file that tells it is unchanged.
rm -rf Out
strace -f -qq -e trace=openat -o alone.txt "$F" "$T/In/b.pdf" profile=png.qzs output="$T/Out" autostart autoexit \
    >alone.out 2>alone.err || fail "the run of one document: $(cat alone.err)"
expect "$(ls Out | grep -c '^b Page' || true)" 2 "pages of the document listed alone"
run_pid=$(awk 'NR == 1 { print $1 }' alone.txt)
reads=$(grep -v "^$run_pid " alone.txt | grep -F "\"$T/In/b.pdf\"" | grep -vc O_NONBLOCK || true)
[ "$reads" -le 2 ] || fail "the workers read the document $reads times: $(grep -F b.pdf alone.txt)"

# A page of forms that draw the next form twice, 40 deep: hours of drawing.
rm -rf Out
make_pdf In/a.pdf --nested-forms 40 --tag SLOW
sha256sum In/* >sums
"$F" 'In/*.pdf' profile=png.qzs output="$T/Out" autostart autoexit >kill.out 2>kill.err &
pid=$!
worker=
for i in $(seq 3000); do
    worker=$(pgrep -P "$pid" -f foliopdfworker || true)
    [ -n "$worker" ] || ! kill -0 "$pid" 2>/dev/null && break
    sleep 0.02
done
[ -n "$worker" ] || fail "no worker drew the slow page: $(cat kill.out)"
sleep 0.5
kill -KILL $worker
rc=0
wait "$pid" || rc=$?
expect "$rc" 1 "the run with a killed worker: $(cat kill.err)"
has "$(cat kill.out)" "signal 9" "the killed worker's page"
expect "$(ls Out | grep -c '^a ' || true)" 0 "pages of the killed document"
expect "$(ls Out | grep -c '^b Page' || true)" 2 "pages of the next document"
sha256sum -c --quiet sums || fail "a source changed"
echo PASS
