# Shared by the PDF-layer oracle tests: the oracle preamble and checks, and a
# small way of writing ieprobe pdf scripts.
. "${FOLIO_SUPPORT:?}/oracle.bash"
makepdf() { python3 "$FOLIO_SOURCE_DIR/tests/pdf/make_pdf.py" "$@"; }

# script NAME: starts script file NAME; call ARGS... appends one call.
script() { current_script=$1; : >"$current_script"; }
call() { local IFS=$'\t'; printf '%s\n' "$*" >>"$current_script"; }
# runpdf NAME: runs it, output in NAME.out; fails the test when it fails.
runpdf() { "$IEPROBE" pdf "$1" >"$1.out" || { cat "$1.out" >&2; bad "script $1 failed"; return 1; }; }
# result NAME N: the result of call N of a script that ran.
result() { sed -n "${2}p" "$1.out" | sed -e 's/.*"result"://' -e 's/}$//' -e 's/^"//' -e 's/"$//'; }
