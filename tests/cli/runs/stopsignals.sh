#!/usr/bin/env bash
# SIGTERM, SIGINT and SIGHUP to an unattended run, of the command-line
# program and of the window's program given "autostart autoexit", in each
# phase: while a PDF's look never answers (a copy of the programs whose
# worker is a stand-in that answers no request), and while pages are being
# written. Each ends within a second with status 1 and the line of its
# phase; a signal during the looks begins no run and writes nothing.
source "$(dirname "$0")/clihelpers.bash"

built=$(dirname "$F")
mkdir -p hang Out
program_copy prog
programs=folioscale3
[ -x "$built/folioscale3-window" ] && cp "$built/folioscale3-window" prog/ && programs+=" folioscale3-window"
real_worker=$(readlink prog/foliopdfworker)
rm prog/foliopdfworker
# Takes its requests (descriptor 3) until they end, answers none; says
# that it was started.
printf '#!/bin/sh\n: >"%s/started"\nexec cat <&3 >/dev/null\n' "$T" >prog/foliopdfworker
chmod +x prog/foliopdfworker
cp "$FOLIO_SOURCE_DIR/samples/docs/letter.pdf" hang/
printf '%s\n' "$T/hang/letter.pdf" >list.txt

# signalled PROGRAM SIGNAL WHEN ARGS...: runs PROGRAM with ARGS, sends
# SIGNAL once the command WHEN holds, and fails unless it ended within a
# second of it; its status in $rc, its words in stop.out and stop.err.
signalled() {
    local program=$1 signal=$2 when=$3 pid
    shift 3
    rm -f started
    "prog/$program" "$@" >stop.out 2>stop.err &
    pid=$!
    until_seen $pid $when
    kill "-$signal" $pid || fail "$program $signal: it ended before the signal: $(cat stop.out stop.err)"
    for _ in $(seq 20); do
        kill -0 $pid 2>/dev/null || break
        sleep 0.05
    done
    kill -0 $pid 2>/dev/null && { kill -KILL $pid; fail "$program $signal ($when): still going 1 s after the signal"; }
    rc=0
    wait $pid || rc=$?
}
# The look under way: the stand-in worker was started (the program may
# start it just before the look), and the look asked it a moment ago.
looking() { [ -e started ] && sleep 0.3; }
# A page has been written.
writing() { [ -n "$(ls -A Out)" ]; }

for program in $programs; do
    for signal in TERM INT HUP; do
        for spec in "$T/hang/*.pdf" list.txt; do
            what="$program $signal in the look ($spec)"
            signalled "$program" $signal looking "$spec" output="$T/Out" autostart autoexit
            expect "$rc" 1 "$what: status"
            expect "$(cat stop.err)" "folioscale3: stopped by a signal before the run began: no document was done" \
                "$what: stderr"
            expect "$(cat stop.out)" "" "$what: the log (no run began)"
            expect "$(ls -A Out)" "" "$what: what it wrote"
            no_work_left
        done
    done
done

# Pages being written (the real worker again, though TIFF pages need none).
convert -size 1600x1200 xc: -seed 3 +noise Random -depth 8 -compress none page.tif
mkdir In
for i in $(seq -w 1 60); do ln page.tif "In/p$i.tif"; done
# One file a page: the first shows that pages are being written.
profile single.qzs "imageformat.Text=$SINGLE_JPEG"
rm prog/foliopdfworker
ln -s "$real_worker" prog/foliopdfworker
for program in $programs; do
    for signal in TERM INT HUP; do
        what="$program $signal while pages are written"
        rm -rf Out && mkdir Out
        signalled "$program" $signal writing 'In/*.tif' profile=single.qzs output="$T/Out" autostart autoexit
        expect "$rc" 1 "$what: status"
        has "$(tail -1 stop.out)" "Stopped: " "$what: the log's last line"
        has "$(cat stop.err)" "stopped by a signal before every document was done" "$what: stderr"
        [ "$(ls Out | wc -l)" -lt 60 ] || fail "$what: every page was written after the signal"
        ! ls -A Out | grep -q '\.part' || fail "$what: part files left: $(ls -A Out)"
        no_work_left
    done
done
echo PASS
