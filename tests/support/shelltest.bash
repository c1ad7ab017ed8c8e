# Shared start of the shell core's oracle tests (tests/shell/*.sh): a
# scratch folder to work in, failure helpers and readers of shellprobe's
# JSON lines. Usage: source "$FOLIO_SUPPORT/shelltest.bash"; need_tools ...
set -euo pipefail
need_tools() {
    local t
    for t in jq "$@"; do
        command -v "$t" >/dev/null || { echo "missing tool: $t" >&2; exit 1; }
    done
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
P="$SHELLPROBE"
fail() { echo "FAIL: $*" >&2; exit 1; }
expect() { [ "$1" = "$2" ] || fail "$3: got '$1', expected '$2'"; }
# row OUTPUT N COLUMN: a cell of row N of `shellprobe list`.
row() { jq -r --argjson r "$2" "select(.row == \$r) | .$3" <<<"$1"; }
# item OUTPUT NAME FIELD: a field of one item of `shellprobe settings`.
item() { jq -r --arg n "$2" "select(.item == \$n) | .$3" <<<"$1"; }
