# Shared start of the shell core's oracle tests (tests/shell/*.sh): the
# common oracle preamble with shellprobe as $P, and readers of shellprobe's
# JSON lines. Usage: source "$FOLIO_SUPPORT/shelltest.bash"; need_tools ...
. "${FOLIO_SUPPORT:?}/oracle.bash"
: "${SHELLPROBE:?}"
P="$SHELLPROBE"
need_tools() { need jq "$@"; }
# row OUTPUT N COLUMN: a cell of row N of `shellprobe list`.
row() { jq -r --argjson r "$2" "select(.row == \$r) | .$3" <<<"$1"; }
# item OUTPUT NAME FIELD: a field of one item of `shellprobe settings`.
item() { jq -r --arg n "$2" "select(.item == \$n) | .$3" <<<"$1"; }
