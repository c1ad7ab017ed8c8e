# Sourced first by every oracle shell test:
#   . "${FOLIO_SUPPORT:?}/oracle.bash"
# Strict mode, ieprobe as $P, a scratch folder $work that the test runs in
# and that is removed at exit, and the checks the tests report through.
set -euo pipefail
: "${IEPROBE:?}" "${FOLIO_SOURCE_DIR:?}" "${FOLIO_SUPPORT:?}"
P=$IEPROBE

# need TOOL...: a missing oracle tool fails the test; it is never skipped.
need() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "missing oracle tool: $tool" >&2; exit 1; }
    done
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Checks that end the test at the first mismatch.
fail() { echo "FAIL: $*" >&2; exit 1; }
expect() { [ "$1" = "$2" ] || fail "$3: got '$1', expected '$2'"; }  # got want label
has() { case "$1" in *"$2"*) ;; *) fail "$3: '$2' not in: $1" ;; esac; }  # text part label

# Checks that count a mismatch and go on; the test ends with finish.
fails=0
check() {  # label expected actual
    if [ "$2" != "$3" ]; then
        echo "FAIL $1: expected '$2', got '$3'" >&2
        fails=$((fails + 1))
    fi
}
bad() { echo "FAIL: $*" >&2; fails=$((fails + 1)); }
finish() {
    [ "$fails" -eq 0 ] || { echo "$fails failures" >&2; exit 1; }
    echo ok
}

# ae A B: the number of pixels that differ (ImageMagick compare).
ae() { compare -metric AE "$1" "$2" null: 2>&1 || true; }
