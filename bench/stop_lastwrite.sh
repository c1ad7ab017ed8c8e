#!/usr/bin/env bash
# Stop in the last write of a protected PDF (the default 40-bit protection,
# written by the PDF library): a merged PDF of colour pages and a one-to-one
# PDF of one document of as many pages, of about each size given in MB
# (default 100 300 1000 1890; 1890 MB are 300 pages, whose page images wait
# in some 1.6 GB of work files). The command line runs as a user runs it
# ("folioscale3 ... autostart autoexit"), gets SIGTERM once its last write
# has written a third of the file (the one-to-one write, quick, as soon as
# it has begun), and the time from SIGTERM to the
# program's exit is printed (median and longest of ROUNDS runs, default 3), with what
# the write had made by then. The same pages merged into one TIFF and
# written one-to-one as a TIFF document are stopped once two thirds of the
# file are written (in Save In or the work folder); a stopped TIFF keeps
# the pages written, as a whole file. Goal: every stop ends the program within 1 s. Then a huge page (RESIZE_SIDE pixels square,
# default 20000; 0 for none) resized 2x is stopped in its read, its resize
# and its save. Every stop must leave nothing in the output folder and no
# work folder.
# STOP_WINDOW=1 runs the same rows in the window on an X screen of its own
# (SIGTERM there stops the run as Stop does, then ends the program).
#   FOLIO_BUILD=build/release [ROUNDS=3] [RESIZE_SIDE=20000] [STOP_WINDOW=1]
#   [STOP_ROWS="merged onetoone mergedtiff onetoonetiff"] bench/stop_lastwrite.sh [MB...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/timing.sh"
. "$(cd "$(dirname "$0")/.." && pwd)/tests/support/qzsprofile.bash"
. "$(cd "$(dirname "$0")/.." && pwd)/tests/support/xscreen.bash"
: "${FOLIO_BUILD:?set FOLIO_BUILD to the build folder}"
F="$(cd "$FOLIO_BUILD" && pwd)/app/folioscale3"
bench_built "$F"
bench_need convert tiffcp python3
rounds=${ROUNDS:-3}
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(100 300 1000 1890)
bench_scratch
cd "$work"
export XDG_DATA_HOME="$work/xdg/data" XDG_CONFIG_HOME="$work/xdg/config" HOME="$work/home"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME/folioscale3" "$HOME"
unset DISPLAY WAYLAND_DISPLAY
screen=()
[ "${STOP_WINDOW:-0}" = 0 ] || { bench_need Xvfb; screen=(x_screen 1280x800x24); }

# A colour page that does not compress: 1500 x 1400, 6.3 MB of samples.
convert -size 1500x1400 xc: +noise Random -depth 8 page.png
convert page.png -compress none page.tif
page_mb=6.3
profile merged.qzs "imageformat.Text=Merge All Documents to a Single PDF File"
profile onetoone.qzs "imageformat.Text=Extract One File to One PDF File (Each Row to It's Own File)"
# Colour pages uncompressed, so that the TIFFs are as large as their pages:
# the defaults (1 bit, G4) would write faxes of a fortieth of their size.
tiffpages=("colordepth.Value=24 Bits" "tiffcompression.Value=None")
profile mergedtiff.qzs "imageformat.Text=Merge All Documents to a Single Multipages TIFF" "${tiffpages[@]}"
profile onetoonetiff.qzs "imageformat.Text=Extract One File to One Multipages TIFF (Each Row to It's Own File)" \
    "${tiffpages[@]}"

# stop_once OUT MOMENT SOURCES PROFILE: one run stopped at MOMENT (see
# stopwatch.py); prints "ms_to_exit MB_seen" once it has checked what the
# stop left.
stop_once() {
    rm -rf Out
    local out
    out=$("${screen[@]}" python3 "$here/stopwatch.py" "$1" "$2" -- "$F" "$3" profile="$4" output="$work/Out" autostart autoexit) ||
        { echo "no stop at $2: $(tail -2 "$1")" >&2; exit 1; }
    # A TIFF written page by page keeps the pages written when stopped, as
    # a whole file the log counts; a PDF keeps nothing.
    local left f pages
    left=$(ls -A Out 2>/dev/null || true)
    if [[ "$4" == *tiff* ]]; then
        for f in $left; do
            [[ "$f" == *.tif ]] && tiffinfo -D "Out/$f" >/dev/null 2>&1 ||
                { echo "the stop left an unfinished $f" >&2; exit 1; }
            pages=$(tiffinfo "Out/$f" 2>/dev/null | grep -c '^=== TIFF directory')
            grep -q "^Stopped: $pages of " "$1" ||
                { echo "the stop left $f of $pages pages, and said: $(grep Stopped "$1")" >&2; exit 1; }
        done
        left=
    fi
    [ -z "$left" ] || { echo "the stop left: $left" >&2; exit 1; }
    [ -z "$(find "$XDG_DATA_HOME" -mindepth 2)" ] || { echo "the stop left work files: $(find "$XDG_DATA_HOME")" >&2; exit 1; }
    echo "$out"
}

# row WORK ROUNDS OUT MOMENT SOURCES PROFILE: the median and the longest of
# ROUNDS stops, as "median/longest".
row() {
    local what=$1 n=$2 times=() got=() ms w
    shift 2
    for _ in $(seq "$n"); do
        read -r ms w <<<"$(stop_once "$@")"
        [ -n "$ms" ] || exit 1
        times+=("$ms") got+=("$w")
    done
    printf '%s %s %s/%s\n' "$what" "$(IFS=/; echo "${got[*]}")" \
        "$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((n + 1) / 2))p")" \
        "$(printf '%s\n' "${times[@]}" | sort -n | tail -1)"
}

# STOP_ROWS (default all): the rows to run, of merged, onetoone,
# mergedtiff and onetoonetiff.
wanted() { [[ " ${STOP_ROWS:-merged onetoone mergedtiff onetoonetiff} " == *" $1 "* ]]; }
printf '%-40s %8s %12s %10s\n' work file_MB seen_MB exit_ms_median/longest
show() { [ -n "$4" ] || exit 1; printf '%-40s %8s %12s %10s\n' "$1" "$2" "$3" "$4"; }
for mb in "${sizes[@]}"; do
    pages=$(awk -v m="$mb" -v p="$page_mb" 'BEGIN {n = int(m / p + 0.5); print n < 1 ? 1 : n}')
    rm -rf In && mkdir In
    for i in $(seq -w 1 "$pages"); do ln page.png "In/p$i.png"; done
    rm -f doc.tif
    tiffcp $(for _ in $(seq "$pages"); do echo page.tif; done) doc.tif
    # The merged write is stopped once it has written a third of the file;
    # the one-to-one write of pages held in memory is quick: it is stopped
    # as soon as it has begun.
    if wanted merged; then
        read -r _ w ms <<<"$(row merged "$rounds" run.out "pdf:$work/Out:$((mb * 1024 * 1024 / 3))" 'In/*.png' merged.qzs)"
        show "stop merged, protected, $pages pages" "$mb" "$w" "$ms"
    fi
    if wanted onetoone; then
        read -r _ w ms <<<"$(row onetoone "$rounds" run.out "pdf:$work/Out:0" doc.tif onetoone.qzs)"
        show "stop one-to-one, protected, $pages pages" "$mb" "$w" "$ms"
    fi
    if wanted mergedtiff; then
        read -r _ w ms <<<"$(row mergedtiff "$rounds" run.out "bytes:$work/Out,$XDG_DATA_HOME:$((mb * 2 * 1024 * 1024 / 3))" 'In/*.png' mergedtiff.qzs)"
        show "stop merged TIFF, $pages pages" "$mb" "$w" "$ms"
    fi
    if wanted onetoonetiff; then
        read -r _ w ms <<<"$(row onetoonetiff "$rounds" run.out "bytes:$work/Out,$XDG_DATA_HOME:$((mb * 2 * 1024 * 1024 / 3))" doc.tif onetoonetiff.qzs)"
        show "stop one-to-one TIFF, $pages pages" "$mb" "$w" "$ms"
    fi
done

# A huge page resized 2x and written as JPEG, stopped while it is read (half
# its pixels in), while it is resized (the larger page's memory in) and
# while it is saved (its resize logged). seen_MB: the memory held.
side=${RESIZE_SIDE:-20000}
[ "$side" -gt 0 ] || exit 0
mkdir -p Huge
python3 "$here/hugepng.py" Huge/huge.png "$side" "$side"
profile double.qzs "imageformat.Text=Extract to Multiple Single Page JPEG" "resizingmethod.Value=2x"
src_mb=$((side * side * 3 >> 20))
for moment in "read:rss:$((src_mb / 2))" "resize:rss:$((src_mb * 5))" "save:line:Resizing from"; do
    read -r _ w ms <<<"$(row huge "$rounds" run.out "${moment#*:}" 'Huge/*.png' double.qzs)"
    show "stop ${side}^2 2x to JPEG in its ${moment%%:*}" - "$w" "$ms"
done
