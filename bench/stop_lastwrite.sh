#!/usr/bin/env bash
# Stop in the last write of a protected PDF (the default 40-bit protection,
# written by the PDF library): a merged PDF of colour pages and a one-to-one
# PDF of one document of as many pages, of about each size given in MB
# (default 100 300 1000). The command line runs as a user runs it
# ("folioscale3 ... autostart autoexit"), gets SIGTERM once its last write
# has written a third of the file (the one-to-one write, quick, as soon as
# it has begun), and the time from SIGTERM to the
# program's exit is printed (median of ROUNDS runs, default 3), with what
# the write had made by then.
#   FOLIO_BUILD=build/release bench/stop_lastwrite.sh [MB...]
set -euo pipefail
. "$(cd "$(dirname "$0")" && pwd)/timing.sh"
. "$(cd "$(dirname "$0")/.." && pwd)/tests/support/qzsprofile.bash"
: "${FOLIO_BUILD:?set FOLIO_BUILD to the build folder}"
F="$(cd "$FOLIO_BUILD" && pwd)/app/folioscale3"
bench_built "$F"
bench_need convert tiffcp python3
rounds=${ROUNDS:-3}
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(100 300 1000)
bench_scratch
cd "$work"
export XDG_DATA_HOME="$work/xdg/data" XDG_CONFIG_HOME="$work/xdg/config" HOME="$work/home"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME/folioscale3" "$HOME"
unset DISPLAY WAYLAND_DISPLAY

# A colour page that does not compress: 1500 x 1400, 6.3 MB of samples.
convert -size 1500x1400 xc: +noise Random -depth 8 page.png
convert page.png -compress none page.tif
page_mb=6.3
profile merged.qzs "imageformat.Text=Merge All Documents to a Single PDF File"
profile onetoone.qzs "imageformat.Text=Extract One File to One PDF File (Each Row to It's Own File)"

# The bytes the run's part files in Out hold, and whether one holds a PDF's
# head: the last write has begun (the run's only write into Out).
written() { find Out -name '.folio-*' -printf '%s\n' 2>/dev/null | awk '{s += $1} END {print s + 0}'; }
begun() {
    local f
    for f in Out/.folio-*; do [ "$(head -c 5 "$f" 2>/dev/null)" = "%PDF-" ] && return 0; done
    return 1
}

# stop_once SOURCES PROFILE BYTES [soon]: one run stopped once its part files
# hold BYTES (with soon: once its write has begun); prints "ms_to_exit
# MB_written".
stop_once() {
    rm -rf Out
    "$F" "$1" profile="$2" output="$work/Out" autostart autoexit >run.out 2>run.err &
    local pid=$! bytes=0
    while kill -0 $pid 2>/dev/null; do
        if begun; then
            bytes=$(written)
            # A write faster than this poll is stopped as soon as seen.
            [ "$bytes" -ge "$3" ] || [ "${4:-}" = soon ] && break
        fi
        sleep 0.02
    done
    local t0=${EPOCHREALTIME/./} rc=0
    kill -TERM $pid 2>/dev/null || { echo "the run ended before the stop: $(tail -2 run.out)" >&2; exit 1; }
    wait $pid || rc=$?
    local t1=${EPOCHREALTIME/./}
    [ $rc -eq 1 ] || { echo "the stopped run's status $rc: $(tail -2 run.out)" >&2; exit 1; }
    [ -z "$(ls -A Out)" ] || { echo "the stop left: $(ls -A Out)" >&2; exit 1; }
    echo "$(((t1 - t0) / 1000)) $((bytes >> 20))"
}

printf '%-28s %8s %10s %12s %10s\n' work pages file_MB written_MB exit_ms
for mb in "${sizes[@]}"; do
    pages=$(awk -v m="$mb" -v p="$page_mb" 'BEGIN {n = int(m / p + 0.5); print n < 1 ? 1 : n}')
    rm -rf In && mkdir In
    for i in $(seq -w 1 "$pages"); do ln page.png "In/p$i.png"; done
    rm -f doc.tif
    tiffcp $(for _ in $(seq "$pages"); do echo page.tif; done) doc.tif
    for kind in merged onetoone; do
        src='In/*.png'
        [ $kind = onetoone ] && src=doc.tif
        times=() got=()
        for _ in $(seq "$rounds"); do
            # The one-to-one write of pages held in memory is quick: it is
            # stopped as soon as it has begun.
            soon=
            [ $kind = onetoone ] && soon=soon
            out=$(stop_once "$src" $kind.qzs $((mb * 1024 * 1024 / 3)) $soon) && [ -n "$out" ] || exit 1
            read -r ms w <<<"$out"
            times+=("$ms") got+=("$w")
        done
        median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((rounds + 1) / 2))p")
        printf '%-28s %8d %10d %12s %10d\n' "stop $kind, protected" "$pages" "$mb" "$(IFS=/; echo "${got[*]}")" "$median"
    done
done
