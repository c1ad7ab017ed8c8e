# Shared by the command-line tests: a private scratch folder, temporary XDG
# folders and no display, profiles written as the program reads them, and
# the checks the tests repeat.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../../support/qzsprofile.bash"
T=$(mktemp -d)
trap 'chmod -R u+rwX "$T" 2>/dev/null; rm -rf "$T"' EXIT
cd "$T"
F="$FOLIOSCALE3"
unset DISPLAY WAYLAND_DISPLAY
export XDG_DATA_HOME="$T/xdg/data" XDG_CONFIG_HOME="$T/xdg/config" HOME="$T/home"
export LC_ALL=C.UTF-8
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME/folioscale3" "$HOME"

MERGE_TIFF="Merge All Documents to a Single Multipages TIFF"
MERGE_PDF="Merge All Documents to a Single PDF File"
SINGLE_JPEG="Extract to Multiple Single Page JPEG"

fail() { echo "FAIL: $*" >&2; exit 1; }
expect() { [ "$1" = "$2" ] || fail "$3: got '$1', expected '$2'"; }
has() { case "$1" in *"$2"*) ;; *) fail "$3: '$2' not in: $1" ;; esac; }

# run NAME ARGS...: runs the program; stdout, stderr and the status in
# NAME.out, NAME.err and $rc.
run() {
    local name=$1
    shift
    rc=0
    "$F" "$@" >"$name.out" 2>"$name.err" || rc=$?
}

# Pages of a TIFF file as tiffinfo lists them (EXIF directories carry no
# image size).
tiffpages() { tiffinfo "$1" 2>/dev/null | grep -c 'Image Width:'; }
same() { # file page source sourcepage
    local ae
    ae=$(compare -quiet -metric AE "$1[$2]" "$3[$4]" null: 2>&1 || true)
    expect "$ae" "0" "$1 page $2 against $3 page $4"
}
# No work folder may be left behind by an instance that ended.
no_work_left() { expect "$(find "$XDG_DATA_HOME" -mindepth 2 -maxdepth 2 | wc -l)" 0 "work folders left: $(find "$XDG_DATA_HOME")"; }
