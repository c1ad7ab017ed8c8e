# What the PDF output oracles share: a scratch folder removed on exit, the
# probe, the checks, and the PDF modes by their display texts.
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
P="$IEPROBE"
fail() { echo "FAIL: $*" >&2; exit 1; }
expect() { [ "$1" = "$2" ] || fail "$3: got '$1', expected '$2'"; }
has() { case "$1" in *"$2"*) ;; *) fail "$3: '$2' not in: $1" ;; esac; }
export LC_ALL=C.UTF-8
merge="Merge All Documents to a Single PDF File"
one="Extract One File to One PDF File (Each Row to It's Own File)"
single="Extract to Multiple Single Page PDF Files"
open=(--set pdfallowprinting=true --set pdfallowcopy=true --set pdfallowediting=true)
