# folioscale3 on a 1280x500 X screen: one window titled exactly
# "Folioscale v3.84 (64 Bit)", shrunk to the screen's height less 50, and a
# screenshot that is not blank. Its output=DIR names a folder that does not
# exist yet: the window creates it, as --help says.
set -euo pipefail
source "$(dirname "$0")/../support/xscreen.bash"
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
cd "$T"
export XDG_DATA_HOME="$T/data" XDG_CONFIG_HOME="$T/config" HOME="$T/home"
mkdir -p "$HOME"
# A failure shows what the program said, before the folder goes.
fail() {
    echo "FAIL: $*" >&2
    [ ! -s program.log ] || { echo "--- the program said:" >&2; cat program.log >&2; }
    exit 1
}

cat >inside.sh <<'INNER'
set -u
"$FOLIOSCALE3" output="$PWD/made/deeper" >program.log 2>&1 &
pid=$!
for _ in $(seq 200); do
    xwininfo -root -tree >tree.txt 2>/dev/null
    grep -q '"Folioscale v3.84 (64 Bit)":' tree.txt && break
    sleep 0.1
done
sleep 1
xwininfo -root -tree >tree.txt
import -window root shot.png
kill "$pid"
wait "$pid" 2>/dev/null
exit 0
INNER
x_screen 1280x500x24 bash inside.sh || fail "the X screen"

line=$(grep -F '"Folioscale v3.84 (64 Bit)":' tree.txt) || fail "no window titled exactly: $(grep -i folioscale tree.txt)"
[ "$(grep -c 'Folioscale v3.84' tree.txt)" = 1 ] || fail "more than one such window"
geometry=$(sed -E 's/.*\)[[:space:]]+([0-9]+)x([0-9]+)\+.*/\1 \2/' <<<"$line")
read -r width height <<<"$geometry"
[ "$height" = 450 ] || fail "height $height, expected 450 ($line)"
[ "$width" -le 1280 ] || fail "width $width wider than the screen"
[ -d made/deeper ] || fail "output=DIR was not created"
colours=$(identify -format '%k' shot.png)
[ "$colours" -gt 16 ] || fail "the screenshot is blank ($colours colours)"

# A display whose server is gone (a neighbour's, ended): the program says
# so and ends with 2, where Qt's X platform aborted it. A number far above
# those servers take (each the lowest free one).
n=$((5000 + $$ % 1000))
while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
rm -f program.log
rc=0
DISPLAY=":$n" QT_QPA_PLATFORM= timeout 60 "$FOLIOSCALE3" >program.log 2>&1 || rc=$?
[ "$rc" = 2 ] || fail "status $rc with an unreachable display"
grep -q "^folioscale3: the display :$n cannot be reached: " program.log || fail "not said why"
