# Adding documents while a PDF's look never answers, in a copy of the
# program whose worker (run from the program's own folder) is a stand-in
# that answers no request: the window's events run all the
# while and Stop ends the adding within a second (test_window); SIGTERM
# ends the window within a second, with status 1 and saying so when the
# command line asked for a run, which never began, and 0 when it did not.
set -euo pipefail
source "$(dirname "$0")/../support/xscreen.bash"
# The inner script, run on the X screen, waits for the window as this one would.
XSCREEN=$(cd "$(dirname "$0")/../support" && pwd)/xscreen.bash
export XSCREEN
T=$(mktemp -d)
trap 'kill -KILL $(jobs -p) 2>/dev/null || true; rm -rf "$T"' EXIT
cd "$T"
export XDG_DATA_HOME="$T/data" XDG_CONFIG_HOME="$T/config" HOME="$T/home"
mkdir -p "$HOME" prog hang Out
fail() {
    echo "FAIL: $*" >&2
    for log in *.log; do
        [ ! -s "$log" ] || { echo "--- $log:" >&2; tail -20 "$log" >&2; }
    done
    exit 1
}

built=$(dirname "$FOLIOSCALE3")
cp "$FOLIOSCALE3" "$built/folioscale3-window" "$TEST_WINDOW" prog/
for own in folioscale3-letgo libfoliotext.so libfoliopdfdraw.so libfoliopdfstamp.so libfoliopdfdoc.so libzoderaza64.so; do
    ln -s "$(readlink -f "$built/$own")" prog/
done
# Takes its requests (descriptor 3) until they end, answers none.
printf '#!/bin/sh\nexec cat <&3 >/dev/null\n' >prog/foliopdfworker
chmod +x prog/foliopdfworker
cp "$FOLIO_SOURCE_DIR/samples/docs/letter.pdf" hang/

FOLIO_TEST_HANGING_LOOK=1 QT_QPA_PLATFORM=offscreen FOLIO_SOURCE_DIR="$FOLIO_SOURCE_DIR" \
    prog/test_window hangingLookLeavesTheWindowAnswering >look.log 2>&1 || fail "the window while a look hangs"
grep -q "^PASS   : TestWindow::hangingLookLeavesTheWindowAnswering" look.log || fail "the look test did not run"

cat >inside.sh <<'INNER'
set -u
source "$XSCREEN"
# signalled STATE ARGS...: the copy started with ARGS and signalled once its
# window shows (its adding then waits on the look, before any run); STATE
# gets "ended" when it ended within a second of the signal, "late" when
# not, and its exit status.
signalled() {
    local state=$1 pid
    shift
    prog/folioscale3 "$@" >"$state.log" 2>&1 &
    pid=$!
    x_window_shown "$pid" || true
    kill -TERM "$pid" 2>/dev/null
    local ended=late
    for _ in $(seq 20); do
        kill -0 "$pid" 2>/dev/null || { ended=ended; break; }
        sleep 0.05
    done
    echo "$ended" >"$state.txt"
    for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid"
    echo "status $?" >>"$state.txt"
}
signalled asked "$PWD/hang/*.pdf" output="$PWD/Out" autostart
signalled idle "$PWD/hang/*.pdf"
exit 0
INNER
x_screen 1280x800x24 bash inside.sh || fail "the X screen"

expect() { [ "$(xargs <"$1")" = "$2" ] || fail "$3: $(xargs <"$1")"; }
expect asked.txt "ended status 1" "a signal before the autostart's run"
grep -q "stopped by a signal before the run began" asked.log || fail "the undone run was not said"
expect idle.txt "ended status 0" "a signal while adding, no run asked for"
[ -z "$(ls -A Out)" ] || fail "Out holds: $(ls -A Out)"
echo PASS
