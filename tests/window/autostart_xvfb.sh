# The window started with a document and autostart but no Save In anywhere
# (no output=, no saved settings): the run is refused with a message box
# and nothing is written, neither beside the document nor at the
# filesystem's root. Then a profile with a slip (a misspelt element, one
# given twice with different values, a value that cannot be read): the
# window is as strict as the unattended run, saying the same lines on
# stderr and in a message box, and starts nothing.
set -euo pipefail
source "$(dirname "$0")/../support/xscreen.bash"
source "$(dirname "$0")/../support/qzsprofile.bash"
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
cd "$T"
export XDG_DATA_HOME="$T/data" XDG_CONFIG_HOME="$T/config" HOME="$T/home" XDG_RUNTIME_DIR="$T/run"
mkdir -p "$HOME" in
mkdir -m 700 "$XDG_RUNTIME_DIR"
# A failure shows what the program said, before the folder goes.
fail() {
    echo "FAIL: $*" >&2
    for log in *.log; do
        [ ! -s "$log" ] || { echo "--- $log:" >&2; cat "$log" >&2; }
    done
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
# Each slipped profile: its window shows a message box, still running.
for name in $SLIPS; do
    "$FOLIOSCALE3" "$PWD/in/$STEM.tif" profile="$PWD/$name.qzs" output="$PWD/Out/$name" autostart \
        >"$name.out" 2>"$name.log" &
    pid=$!
    for _ in $(seq 300); do
        xwininfo -root -tree 2>/dev/null | grep -q '"Folioscale":' && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && echo running >"$name.txt"
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
done
exit 0
INNER
SLIPS=""
# name | entries (";" between) | stderr lines (";" between), then the signal's
while IFS='|' read -r name entries told; do
    IFS=';' read -r -a kv <<<"$entries"
    profile "$name.qzs" "imageformat.Text=Extract One File to One PDF File (Each Row to It's Own File)" "${kv[@]}"
    SLIPS+=" $name"
    IFS=';' read -r -a each <<<"$told"
    printf 'folioscale3: %s\n' "${each[@]}" "stopped by a signal before the run began: no document was done" \
        >"$name.want"
done <<CASES
misspelt|pdfencryptionlevel.Value=256 Bit AES;pdfownerpassword.Value=own;pdfuserpasword.Value=secret|$PWD/misspelt.qzs: pdfuserpasword.Value is not a profile element (pdfuserpassword.Value?);nothing was run: mend the profile's elements above
twice|pdfuserpassword.Value=;pdfownerpassword.Value=own;pdfuserpassword.Value=secret|$PWD/twice.qzs: pdfuserpassword.Value is given more than once with different values (line 4);nothing was run: mend the profile's elements above
value|colordepth.Value=3 Bits|$PWD/value.qzs: colordepth '3 Bits' is not a choice (choices: As Is, 1 Bit, 2 Bits, 4 Bits, 8 Bits, 24 Bits, 48 Bits);nothing was run: mend the profile's values above
CASES
STEM=$stem SLIPS=$SLIPS x_screen 1280x800x24 bash inside.sh || fail "the X screen"

grep -q '"Folioscale":' tree.txt || fail "no message box: $(grep -i folioscale tree.txt)"
[ "$(cat state.txt 2>/dev/null)" = running ] || fail "the window ended"
[ "$(ls in)" = "$stem.tif" ] || fail "written beside the document: $(ls in)"
sha256sum -c --quiet sums || fail "the document changed"
written=$(find / -maxdepth 1 -name "*$stem*" 2>/dev/null)
[ -z "$written" ] || fail "written at the root: $written"
for name in $SLIPS; do
    [ "$(cat "$name.txt" 2>/dev/null)" = running ] || fail "$name: no message box, or the window ended"
    diff "$name.want" "$name.log" >/dev/null || fail "$name: stderr: $(diff "$name.want" "$name.log")"
    [ -z "$(find Out/$name -type f 2>/dev/null)" ] || fail "$name: written: $(find Out/$name -type f)"
done
echo PASS
