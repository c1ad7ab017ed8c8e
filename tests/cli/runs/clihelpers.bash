# Shared by the command-line tests: a private scratch folder, temporary XDG
# folders and no display, profiles written as the program reads them, and
# the checks the tests repeat.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../../support/qzsprofile.bash"
T=$(mktemp -d)
# A test that fails while a run of its own is paused or going on in the
# background ends it too: a paused run would hold the test's output open
# until the test harness's time limit.
trap 'kill -KILL $(jobs -p) 2>/dev/null || true; chmod -R u+rwX "$T" 2>/dev/null; rm -rf "$T"' EXIT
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
# settled FILE...: waits until the run clock (the coarse real-time clock)
# has passed each file's change time. A file system may stamp a file finer
# than that clock, so that a file made just before a run reads as made
# during it, and is kept as one.
settled() {
    python3 - "$@" <<'SETTLED'
import os, sys, time
COARSE = getattr(time, "CLOCK_REALTIME_COARSE", 5)  # Linux's number, which Python does not name
for f in sys.argv[1:]:
    while time.clock_gettime_ns(COARSE) <= os.stat(f).st_ctime_ns:
        time.sleep(0.001)
SETTLED
}
tiffpages() { tiffinfo "$1" 2>/dev/null | grep -c 'Image Width:'; }
same() { # file page source sourcepage
    local ae
    ae=$(compare -quiet -metric AE "$1[$2]" "$3[$4]" null: 2>&1 || true)
    expect "$ae" "0" "$1 page $2 against $3 page $4"
}
# same_pairs LIST: each line of LIST is "A<tab>B<tab>WHAT", and A and B must
# hold the same pixels. One identify reads every picture's size and pixel
# digest; compare judges only the pairs whose digests differ (the same
# samples in another channel layout, or a real difference), as one
# ImageMagick start costs more than the small pictures it reads.
same_pairs() {
    local a b what f key ae
    local -A digest=()
    while IFS=$'\t' read -r f key; do digest[$f]=$key; done < <(cut -f1,2 "$1" | tr '\t' '\n' | sort -u |
        xargs -r -d '\n' identify -format $'%i\t%wx%h %#\n' 2>/dev/null || true)
    while IFS=$'\t' read -r a b what; do
        [ -n "${digest[$a]:-}" ] && [ "${digest[$a]}" = "${digest[$b]:-}" ] && continue
        ae=$(compare -quiet -metric AE "$a" "$b" null: 2>&1 || true)
        expect "$ae" 0 "$what: $a against $b"
    done <"$1"
}
# No work folder may be left behind by an instance that ended.
no_work_left() { expect "$(find "$XDG_DATA_HOME" -mindepth 2 -maxdepth 2 | wc -l)" 0 "work folders left: $(find "$XDG_DATA_HOME")"; }
# stop_run PID WHAT: SIGTERM to a run in the background, then its end
# awaited (15 s at most: a hang guard, not a timing) and its status in $rc.
stop_run() {
    kill -TERM "$1" || fail "$2: the run ended before the stop"
    # Let go where until_held holds it: the stop is heard as it goes on.
    kill -CONT "$1" 2>/dev/null || true
    for i in $(seq 150); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$1" 2>/dev/null && { kill -KILL "$1"; fail "$2: the run went on 15 s after SIGTERM"; }
    rc=0
    wait "$1" || rc=$?
}
# stopped_as WHAT LAST: the stopped run (stop.out, stop.err, $rc) ended with
# exit 1 and the log line LAST, said no "All Done.", left nothing in Out and
# changed no source listed in sums.
stopped_as() {
    expect "$rc" 1 "$1: the stopped run's status: $(cat stop.err)"
    expect "$(ls -A Out)" "" "$1: what the stop left"
    has "$(tail -1 stop.out)" "$2" "$1: the log's last line"
    ! grep -q "All Done." stop.out || fail "$1: a stopped run said All Done."
    has "$(cat stop.err)" "stopped by a signal" "$1: stderr"
    sha256sum -c --quiet sums || fail "$1: a source changed"
    no_work_left
}
# pdf_write_begun DIR: a PDF write into DIR has begun, by what only such a
# write makes: a part file holding a PDF's head. (The run's first look at a
# folder makes an empty part file there for a moment, a loaded machine's
# moment being some 70 ms.)
pdf_write_begun() {
    local f head
    for f in "$1"/.folio-??????.part "$1"/.folio-??????.part.group*; do
        head=
        { IFS= read -r -n 5 head <"$f"; } 2>/dev/null || true
        [ "$head" = "%PDF-" ] && return 0
    done
    return 1
}
# until_held PID TEST...: as until_seen, but TEST is judged with the run
# held still (SIGSTOP), and a run TEST holds for is left held for stop_run:
# a run that is quick beside a loaded machine's poll cannot end between the
# moment seen and the stop.
until_held() {
    local pid=$1
    shift
    for i in $(seq 6000); do
        kill -STOP "$pid" 2>/dev/null || return 0
        "$@" && return 0
        kill -CONT "$pid" 2>/dev/null || return 0
        sleep 0.02
    done
    kill -CONT "$pid" 2>/dev/null || true
}
# until_seen PID TEST...: polls TEST (a command) until it holds or the run
# PID has ended, two minutes at most.
until_seen() {
    local pid=$1
    shift
    for i in $(seq 6000); do
        "$@" && return 0
        kill -0 "$pid" 2>/dev/null || return 0
        sleep 0.02
    done
}
# strict_check DIR [PASSWORD]: every file under DIR passes the strict
# checker of its format with no warning (pngcheck -v; tiffinfo -D and
# tiffdump; djpeg; qpdf --check, with PASSWORD for a protected PDF; text
# as UTF-8), and exiftool's validation, one run over them all, warns about
# none of them. One warning is accepted: exiftool asks every TIFF with GPS
# fields for a GPSProcessingMethod (a TIFF/EP rule it applies to its own
# TIFF writes too), which no source of ours gives a value for; and it
# judges Compression and PhotometricInterpretation by baseline TIFF alone,
# calling TIFF's extensions invalid (fax, JPEG and Deflate coding, CMYK,
# YCbCr and CIELab samples), as it does for tiffcp's files: those two are
# accepted where the file's value is such an extension, and only there, as
# is its "non-standard" for the fax pages' CleanFaxData (a TIFF fax tag).
strict_check() {
    local f out
    local -a files coded=() photometric=()
    mapfile -t files < <(find "$1" -type f | sort)
    [ "${#files[@]}" -gt 0 ] || fail "$1: nothing to check"
    for f in "${files[@]}"; do
        case "$f" in
            *.png)
                out=$(pngcheck -v "$f" 2>&1) || fail "$f: pngcheck: $out"
                [ "$(tail -1 <<<"$out" | cut -c1-18)" = "No errors detected" ] || fail "$f: pngcheck: $out"
                ! grep -qi "warning" <<<"$out" || fail "$f: pngcheck: $out" ;;
            *.tif)
                # libtiff knows no Windows XP tags (40091-40095), which a row's
                # title, subject, keywords and author go into: only they may
                # be unknown to it.
                out=$(tiffinfo -D "$f" 2>&1 >/dev/null) || fail "$f: tiffinfo: $out"
                out=$(grep -v "^TIFFReadDirectory: Warning, Unknown field with tag 4009[1-5] " <<<"$out" || true)
                expect "$out" "" "$f: tiffinfo -D"
                out=$(tiffdump "$f" 2>&1) || fail "$f: tiffdump: $out"
                ! grep -q "^$f:\|Warning\|Error" <(grep -v "^$f:$" <<<"$out") || fail "$f: tiffdump: $out"
                grep -Eq "^Compression \(259\) SHORT \(3\) 1<(2|3|4|7|8|32946)>" <<<"$out" && coded+=("$f")
                grep -Eq "^Photometric \(262\) SHORT \(3\) 1<(4|5|6|8)>" <<<"$out" && photometric+=("$f") ;;
            *.jpg)
                out=$(djpeg "$f" 2>&1 >/dev/null) || fail "$f: djpeg: $out"
                expect "$out" "" "$f: djpeg" ;;
            *.pdf)
                out=$(qpdf --check ${2:+"--password=$2"} "$f" 2>&1) || fail "$f: qpdf --check: $out"
                ! grep -q "WARNING" <<<"$out" || fail "$f: qpdf --check: $out" ;;
            *.txt) iconv -f UTF-8 -t UTF-8 "$f" >/dev/null 2>&1 || fail "$f: not UTF-8" ;;
            *.bmp) ;;
            *) fail "$f: no checker for its kind" ;;
        esac
    done
    out=$(exiftool ${2:+-password "$2"} -validate -warning -a -G1 -s "${files[@]}" 2>&1 |
        awk -v coded="$(printf '%s\n' "${coded[@]}")" -v photometric="$(printf '%s\n' "${photometric[@]}")" '
            BEGIN {
                n = split(coded, a, "\n"); for (i = 1; i <= n; i++) c[a[i]] = 1
                n = split(photometric, a, "\n"); for (i = 1; i <= n; i++) p[a[i]] = 1
            }
            /^========/ { f = substr($0, 10); next }
            f ~ /\.tif$/ && /Missing required TIFF GPS tag 0x001b GPSProcessingMethod$/ { next }
            (f in c) && /Invalid value for IFD[0-9]+ tag 0x0103 Compression$/ { next }
            (f in c) && /\[minor\] Non-standard IFD[0-9]+ tag 0x0147 CleanFaxData$/ { next }
            (f in p) && /Invalid value for IFD[0-9]+ tag 0x0106 PhotometricInterpretation$/ { next }
            /^\[ExifTool\] +Warning/ { print f ": " $0 }' || true)
    expect "$out" "" "exiftool -validate"
}
# program_copy DIR: a copy of the program in DIR, beside links to every file
# the build made for it to run (its worker, its helper, its modules), which
# it looks for in its own folder. A test may swap the copy or one of them.
program_copy() {
    local own
    mkdir -p "$1"
    cp "$F" "$1/"
    for own in "$(dirname "$F")"/../lib/*; do ln -s "$(readlink -f "$own")" "$1/"; done
}
