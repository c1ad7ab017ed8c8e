# SIGTERM to the window mid-run, then while idle: the run stops as Stop
# stops it and the program ends, without a question nobody is there to
# answer, leaving no work folder, no unfinished output (a stopped merge
# keeps the pages written, as a whole file) and its sources as they were; a
# stopped run ends with status 1, saying on stderr what it wrote, an idle
# window with 0.
set -euo pipefail
source "$(dirname "$0")/../support/xscreen.bash"
# The inner script, run on the X screen, waits for the window as this one would.
XSCREEN=$(cd "$(dirname "$0")/../support" && pwd)/xscreen.bash
export XSCREEN
source "$(dirname "$0")/../support/qzsprofile.bash"
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
cd "$T"
export XDG_DATA_HOME="$T/data" XDG_CONFIG_HOME="$T/config" HOME="$T/home"
mkdir -p "$HOME" in Out
fail() {
    echo "FAIL: $*" >&2
    for log in midrun.log idle.log; do
        [ ! -s "$log" ] || { echo "--- $log:" >&2; cat "$log" >&2; }
    done
    exit 1
}
# 200 pages of noise no coding shrinks, merged into one TIFF: a run of
# seconds.
convert -size 1200x1000 xc: -seed 3 +noise Random -depth 8 -compress none page.tif
for i in $(seq -w 1 200); do ln page.tif "in/p$i.tif"; done
sha256sum in/* >sums
profile merged.qzs "imageformat.Text=Merge All Documents to a Single Multipages TIFF"

cat >inside.sh <<'INNER'
set -u
source "$XSCREEN"
# signalled STATE MOMENT ARGS...: the program started with ARGS, signalled
# once its window shows and the command MOMENT says the moment named has
# come (waited for, not timed, so that a busy machine's slowness changes
# nothing); STATE gets "running" when it still ran then, "hung" when it did
# not end by itself (a guard, not a measure) and its exit status.
signalled() {
    local state=$1 moment=$2 pid
    shift 2
    "$FOLIOSCALE3" "$@" >"$state.log" 2>&1 &
    pid=$!
    x_window_shown "$pid" || true
    for _ in $(seq 1200); do
        "$moment" && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.05
    done
    kill -0 "$pid" 2>/dev/null && echo running >"$state.txt"
    kill -TERM "$pid" 2>/dev/null
    for _ in $(seq 600); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null && echo hung >>"$state.txt"
    wait "$pid"
    echo "status $?" >>"$state.txt"
}
# The run has begun: its merged file's first pages are being written
# (under a part file's name in Out).
begun() { [ -n "$(ls -A Out)" ]; }
now() { true; }
# Mid-run, once the run has begun; then idle, once the window shows.
signalled midrun begun "$PWD/in/*.tif" profile="$PWD/merged.qzs" output="$PWD/Out" autostart
signalled idle now
exit 0
INNER
x_screen 1280x800x24 bash inside.sh || fail "the X screen"

expect() { [ "$(cat "$1" 2>/dev/null | xargs)" = "$2" ] || fail "$3: $(cat "$1" 2>/dev/null | xargs)"; }
expect midrun.txt "running status 1" "mid-run"
expect idle.txt "running status 0" "idle"
# The command line that asked for the run is told what the stop left.
grep -qE '^folioscale3: stopped by a signal during the run: [0-9]+ of 200 pages written$' midrun.log ||
    fail "mid-run: the stop is not said on stderr"
! grep -q 'stopped by a signal' idle.log || fail "idle: a stop said where no run went"
# A stopped merge keeps the pages written, whole; nothing unfinished.
extra=$(ls -A Out | grep -vx merged.tif || true)
[ -z "$extra" ] || fail "the stopped merge left: $extra"
[ ! -e Out/merged.tif ] || tiffinfo -D Out/merged.tif >/dev/null 2>tiff.err && [ ! -s tiff.err ] ||
    fail "the merged pages are not a whole TIFF: $(head -3 tiff.err)"
left=$(find "$XDG_DATA_HOME" -mindepth 2 2>/dev/null)
[ -z "$left" ] || fail "work files left: $left"
sha256sum -c --quiet sums || fail "a source changed"
echo PASS
