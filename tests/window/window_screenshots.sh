# The window test's three pictures taken on an X screen and kept in the
# build folder (FOLIO_SHOT_DIR): the window during a run, the inspector with
# the watermark row selected, and a run waiting on a dialog. None may be
# blank.
set -euo pipefail
source "$(dirname "$0")/../support/xscreen.bash"
: "${TEST_WINDOW:?}" "${FOLIO_SHOT_DIR:?}"
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export XDG_DATA_HOME="$T/data" XDG_CONFIG_HOME="$T/config" HOME="$T/home" FOLIO_SHOT_DIR
mkdir -p "$HOME" "$FOLIO_SHOT_DIR"
shots=(window-mid-run inspector-watermark-row run-paused-dialog)
for shot in "${shots[@]}"; do rm -f "$FOLIO_SHOT_DIR/$shot.png"; done
x_screen 1280x900x24 env -u QT_QPA_PLATFORM "$TEST_WINDOW" screenshots >"$T/run.log" 2>&1 ||
    fail "test_window screenshots: $(cat "$T/run.log")"
for shot in "${shots[@]}"; do
    [ -s "$FOLIO_SHOT_DIR/$shot.png" ] || fail "$shot.png was not made: $(cat "$T/run.log")"
    colours=$(identify -format '%k' "$FOLIO_SHOT_DIR/$shot.png")
    [ "$colours" -gt 16 ] || fail "$shot.png is blank ($colours colours)"
done
echo "pictures in $FOLIO_SHOT_DIR: ${shots[*]/%/.png}"
