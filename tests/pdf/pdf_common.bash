# Shared by the PDF-layer oracle tests: a scratch folder, the oracle check,
# and a small way of writing ieprobe pdf scripts.
set -euo pipefail
: "${IEPROBE:?}" "${FOLIO_SOURCE_DIR:?}"
need() {
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "missing oracle tool: $tool" >&2; exit 1; }
    done
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail=0
bad() { echo "FAIL: $*" >&2; fail=1; }
makepdf() { python3 "$FOLIO_SOURCE_DIR/tests/pdf/make_pdf.py" "$@"; }

# script NAME: starts script file NAME; call ARGS... appends one call.
script() { current_script=$1; : >"$current_script"; }
call() { local IFS=$'\t'; printf '%s\n' "$*" >>"$current_script"; }
# runpdf NAME: runs it, output in NAME.out; fails the test when it fails.
runpdf() { "$IEPROBE" pdf "$1" >"$1.out" || { cat "$1.out" >&2; bad "script $1 failed"; return 1; }; }
# result NAME N: the result of call N of a script that ran.
result() { sed -n "${2}p" "$1.out" | sed -e 's/.*"result"://' -e 's/}$//' -e 's/^"//' -e 's/"$//'; }
