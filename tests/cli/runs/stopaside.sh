#!/usr/bin/env bash
# SIGTERM in the last write of a merged PDF whose page images wait in
# work files of more than 256 MB: the run hands them to its helper
# (folioscale3-letgo) rather than wait for the disk to free them. Under
# strace: no shell and no other program is started (where /bin/sh is
# dash, the shell of old refused a descriptor past 9 and nothing held the
# files), the helper's own process closes every work file after the run
# let go of it, and nothing is left: no work folder, no file held open
# once the helper has ended.
source "$(dirname "$0")/clihelpers.bash"
command -v strace >/dev/null || fail "strace is missing"
export FOLIO_TEST_PDF_PAGE_IMAGE_MEMORY_MB=0

# 44 pages of noise, 6.3 MB each that no coding shrinks: 277 MB of work.
convert -size 1500x1400 xc: -seed 7 +noise Random -depth 8 -compress none page.tif
mkdir In
for i in $(seq -w 1 44); do ln page.tif "In/p$i.tif"; done
sha256sum In/* >sums
profile merged.qzs "imageformat.Text=$MERGE_PDF"
strace -f -qq -y -o trace.txt -e trace=execve,clone,clone3,fork,vfork,close \
    "$F" 'In/*.tif' profile=merged.qzs output="$T/Out" autostart autoexit >stop.out 2>stop.err &
tracer=$!
until_seen $tracer pdf_write_begun Out
run=$(awk 'NR == 1 { print $1 }' trace.txt)
[ -n "$run" ] || fail "no trace of the run"
kill -TERM "$run" || fail "the run ended before the stop: $(tail -3 stop.out)"
rc=0
wait $tracer || rc=$?
stopped_as "merged PDF" "Stopped: 0 of 44 pages written; merged.pdf was not written"

# Every program started: the run itself and its helper, by full path (its
# success shows below, in what the helper does).
# strace pads a short process number with spaces to the width of others.
programs=$(sed -n 's/^[0-9]* *execve("\([^"]*\)".*/\1/p' trace.txt)
expect "$(sed 's|.*/||' <<<"$programs" | sort | uniq -c | awk '{ print $2 ":" $1 }' | xargs)" \
    "folioscale3:1 folioscale3-letgo:1" "the programs started"
! grep -q 'execve("/bin/sh\|execve("[^"]*/cat"' trace.txt || fail "a shell or cat was started"

# The helper's first process forks the one that holds the files. When
# another traced process makes a call meanwhile, strace splits the fork's
# line in two ("<unfinished ...>", then "<... clone resumed> ... = pid"):
# the child's number is on whichever half ends with the result.
first=$(awk '/ execve\(".*\/folioscale3-letgo"/ { print $1 }' trace.txt)
holder=$(awk -v p="$first" '$1 == p && /^[0-9]+ +(<\.\.\. )?(clone|clone3|fork|vfork)[( ]/ && / = [0-9]+$/ {
    print $NF; exit }' trace.txt)
[ -n "$holder" ] || fail "the helper did not fork: $(grep "^$first " trace.txt)"
# Each removed work file is closed by the helper after the run closed its
# own handle (a split line of strace's still names the file).
verdict=$(awk -v run="$run" -v holder="$holder" -v data="$XDG_DATA_HOME/" '
    ($1 == run || $1 == holder) && / close\(/ && match($0, /<[^>]*>\(deleted\)/) {
        f = substr($0, RSTART, RLENGTH)
        if (index(f, data) != 2) next
        if ($1 == run) ours[f] = NR; else theirs[f] = NR
    }
    END {
        n = 0
        for (f in theirs) { n++; if (!(f in ours) || ours[f] > theirs[f]) late = late " " f }
        print n (late ? " late:" late : "")
    }' trace.txt)
read -r held rest <<<"$verdict"
[ "$held" -ge 2 ] && [ -z "$rest" ] || fail "the helper held $verdict work files: $(grep "^$holder " trace.txt)"
echo PASS
