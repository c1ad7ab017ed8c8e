# The window started with a document and autostart but no Save In anywhere
# (no output=, no saved settings): the run is refused with a message box
# and nothing is written, neither beside the document nor at the
# filesystem's root.
set -euo pipefail
source "$(dirname "$0")/../support/xscreen.bash"
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
cd "$T"
export XDG_DATA_HOME="$T/data" XDG_CONFIG_HOME="$T/config" HOME="$T/home"
mkdir -p "$HOME" in
# A failure shows what the program said, before the folder goes.
fail() {
    echo "FAIL: $*" >&2
    [ ! -s program.log ] || { echo "--- the program said:" >&2; cat program.log >&2; }
    exit 1
}
stem="nosavein$$"
convert -size 40x30 xc:red "in/$stem.tif"
sha256sum "in/$stem.tif" >sums

cat >inside.sh <<'INNER'
set -u
"$FOLIOSCALE3" "$PWD/in/$STEM.tif" autostart >program.log 2>&1 &
pid=$!
for _ in $(seq 300); do
    xwininfo -root -tree >tree.txt 2>/dev/null
    grep -q '"Folioscale":' tree.txt && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$pid" 2>/dev/null && echo running >state.txt
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
exit 0
INNER
STEM=$stem x_screen 1280x800x24 bash inside.sh || fail "the X screen"

grep -q '"Folioscale":' tree.txt || fail "no message box: $(grep -i folioscale tree.txt)"
[ "$(cat state.txt 2>/dev/null)" = running ] || fail "the window ended"
[ "$(ls in)" = "$stem.tif" ] || fail "written beside the document: $(ls in)"
sha256sum -c --quiet sums || fail "the document changed"
written=$(find / -maxdepth 1 -name "*$stem*" 2>/dev/null)
[ -z "$written" ] || fail "written at the root: $written"
echo PASS
