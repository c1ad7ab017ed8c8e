#!/usr/bin/env bash
# A Save In folder that fills up, in every output mode, with deleteoriginal:
# the run fails (exit 1) with the system's reason in the log and on stderr
# (the folder named as the user named it),
# every file under a final name reads whole, no part file is left, and a
# source is gone only where its pages are all in a whole output. A run
# killed at any point leaves whole files under final names and at most its
# part files beside them.
source "$(dirname "$0")/clihelpers.bash"

# The folder on a small file system of its own when a private mount can be
# had, else a file size limit on the program (each file is refused past it
# instead of the folder filling up).
mkdir disk
if unshare -rm sh -c "mount -t tmpfs -o size=4m tmpfs '$T/disk'" 2>/dev/null; then
    cause="No space left on device"
    ondisk() { # FREEKB NAME ARGS...: the run with FREEKB left on the disk
        local free=$1 name=$2
        shift 2
        rc=0
        unshare -rm bash -c '
            set -e
            mount -t tmpfs -o size=4m tmpfs "$T/disk"
            head -c $((4 * 1024 * 1024 - $1 * 1024)) /dev/zero >"$T/disk/filler"
            shift
            rc=0
            "$F" "$@" output="$T/disk/out" autostart autoexit || rc=$?
            mkdir -p "$T/out.$NAME"
            [ ! -d "$T/disk/out" ] || cp -a "$T/disk/out/." "$T/out.$NAME/"
            exit $rc' - "$free" "$@" >"$name.out" 2>"$name.err" || rc=$?
    }
else
    cause="File too large"
    ondisk() {
        local free=$1 name=$2
        shift 2
        rc=0
        (trap '' XFSZ; ulimit -f "$free"; exec "$F" "$@" output="$T/out.$NAME" autostart autoexit) \
            >"$name.out" 2>"$name.err" || rc=$?
    }
fi
export T F

# Four documents of two pages of noise (no format makes them much smaller)
# and four PDFs with text on each page.
mkdir Src
for i in 1 2 3 4; do
    convert -size 200x200 xc: +noise Random -depth 8 "a$i.tif"
    convert -size 200x200 xc: +noise Random -depth 8 "b$i.tif"
    tiffcp "a$i.tif" "b$i.tif" "Src/d$i.tif"
    printf '%%!PS\n/Courier findfont 10 scalefont setfont\n' >"t$i.ps"
    for p in 1 2; do
        for l in $(seq 60); do echo "72 $((760 - l * 11)) moveto (document $i page $p line $l of words) show"; done
        echo showpage
    done >>"t$i.ps"
    gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile="Src/t$i.pdf" "t$i.ps"
done

open="pdfallowprinting.State=cbChecked pdfallowcopy.State=cbChecked pdfallowediting.State=cbChecked"
# mode | documents | KB left on the disk | extra profile entries
cases=(
    "Merge All Documents to a Single Multipages TIFF|tif|300|"
    "Extract One File to One Multipages TIFF (Each Row to It's Own File)|tif|300|"
    "Extract to Multiple Single Page TIFF|tif|300|"
    "Extract to Multiple Single Page JPEG|tif|200|"
    "Extract to Multiple Single Page PNG|tif|300|"
    "Extract to Multiple Single Page BMP|tif|300|"
    "Extract One File to One Text File (Each Row to It's Own File)|pdf|0|"
    "Extract One File to One PDF File (Each Row to It's Own File)|tif|300|"
    "Extract One File to One PDF File (Each Row to It's Own File)|tif|300|$open"
    "Extract to Multiple Single Page PDF Files|tif|200|"
    "Extract to Multiple Single Page PDF Files|pdf|0|$open"
    "Merge All Documents to a Single PDF File|tif|300|"
    "Merge All Documents to a Single PDF File|tif|300|$open"
)

# Pages a reader finds in an output, or a failure when it refuses it.
pagesin() {
    case "$1" in
        *.tif) tiffinfo "$1" >/dev/null 2>&1 || fail "$1 does not read: $(tiffinfo "$1" 2>&1 | tail -2)"
               tiffpages "$1" ;;
        *.pdf) local c=0
               qpdf --check "$1" >/dev/null 2>&1 || c=$?
               [ "$c" = 0 ] || [ "$c" = 3 ] || fail "$1 does not read: $(qpdf --check "$1" 2>&1 | tail -2)"
               qpdf --show-npages "$1" ;;
        *.txt) [ -s "$1" ] || fail "$1 is empty"
               echo 2 ;;
        *) identify "$1" >/dev/null 2>&1 || fail "$1 does not read: $(identify "$1" 2>&1 | tail -2)"
           echo 1 ;;
    esac
}

# Nothing lost: each source is as it was, or gone with all its pages in
# whole outputs (its own files' in the modes of a file per document or
# page, the merged file's otherwise).
nothinglost() { # NAME OUTFOLDER MERGED
    local name=$1 out=$2 merged=$3 gone=0
    while read -r sum file; do
        if [ -e "$file" ]; then
            expect "$(sha256sum <"$file" | cut -d' ' -f1)" "$sum" "$name: $file changed"
            continue
        fi
        gone=$((gone + 2))
        [ -n "$merged" ] && continue
        local stem have=0 f
        stem=$(basename "${file%.*}")
        for f in "$out/$stem"*; do
            [ -e "$f" ] && have=$((have + $(pagesin "$f")))
        done
        [ "$have" -ge 2 ] || fail "$name: $file deleted with $have of its 2 pages written: $(ls -A "$out")"
    done <sums
    if [ -n "$merged" ] && [ "$gone" -gt 0 ]; then
        [ -e "$out/$merged" ] || fail "$name: sources deleted and no $merged"
        [ "$(pagesin "$out/$merged")" -ge "$gone" ] || fail "$name: $gone pages deleted, $merged holds fewer"
    fi
}

n=0
for c in "${cases[@]}"; do
    IFS='|' read -r mode ext free extra <<<"$c"
    n=$((n + 1))
    NAME=$n
    export NAME
    rm -rf Run
    mkdir Run
    cp Src/*."$ext" Run/
    sha256sum Run/* | awk '{print $1, $2}' >sums
    # shellcheck disable=SC2086
    profile p$n.qzs "imageformat.Text=$mode" "colordepth.Value=As Is" $extra
    ondisk "$free" run$n 'Run/*' deleteoriginal profile=p$n.qzs
    expect "$rc" 1 "$mode ($extra) on a full disk: $(tail -3 run$n.out)"
    has "$(cat run$n.out)" "$cause" "$mode: the reason in the log"
    has "$(cat run$n.err)" "$cause" "$mode: the reason on stderr"
    # Named as the user names the folder, never by the run's handle of it.
    ! grep -h "/proc/self/fd" run$n.out run$n.err || fail "$mode: a handle's internal name in a line"
    case "$mode" in *Merge*) merged=$(ls "out.$n") ;; *) merged= ;; esac
    left=$(find "out.$n" -name '.folio-*' | wc -l)
    expect "$left" 0 "$mode: part files left after a failed run"
    for f in "out.$n"/*; do [ -e "$f" ] && pagesin "$f" >/dev/null; done
    nothinglost "$mode ($extra)" "out.$n" "$merged"
    case "$mode" in
        *Merge*PDF*) ! grep -q "Merging and Saving" run$n.out || [ -n "$merged" ] ||
                         fail "$mode: a merge that failed was logged as saved" ;;
    esac
done

# Killed at a few points of a run: whole files under final names, part files
# recognisable by name, every source still there.
mkdir Big
convert -size 900x900 xc: +noise Random -depth 8 big.tif
for i in $(seq 12); do cp big.tif "Big/k$i.tif"; done
for mode in "Extract to Multiple Single Page JPEG" "Merge All Documents to a Single Multipages TIFF" \
    "Merge All Documents to a Single PDF File"; do
    profile kill.qzs "imageformat.Text=$mode" "colordepth.Value=As Is" "tiffcompression.Value=LZW"
    for at in 256 1024 2048; do
        rm -rf Killed
        "$F" 'Big/*' profile=kill.qzs output="$T/Killed" autostart autoexit >kill.out 2>kill.err &
        pid=$!
        # Once the folder holds "at" kilobytes: amid the pages of a mode of
        # many files, amid the one write of a merged PDF when the poll
        # catches it (else the finished run is checked all the same).
        while kill -0 $pid 2>/dev/null; do
            bytes=$({ find Killed -type f -printf '%s\n' 2>/dev/null || true; } | awk '{s += $1} END {print s + 0}')
            [ "$bytes" -ge $((at * 1024)) ] && break
            sleep 0.01
        done
        kill -KILL $pid 2>/dev/null || true
        wait $pid 2>/dev/null || true
        [ -d Killed ] || continue
        for f in Killed/* Killed/.*; do
            [ -f "$f" ] || continue
            base=$(basename "$f")
            case "$base" in
                .folio-??????.part) ;;
                .*) fail "$mode killed at $at: unknown file $base" ;;
                *) [ -s "$f" ] || fail "$mode killed at $at: empty $base"
                   pagesin "$f" >/dev/null ;;
            esac
        done
    done
done
expect "$(ls Big | wc -l)" 12 "sources of the killed runs"

# A document of a 240-letter name converts to one-to-one PDF, whose name
# with its tag nears the system's limit: the part file beside it has a
# short name of its own.
mkdir Long
long=$(printf 'n%.0s' $(seq 240))
cp a1.tif "Long/$long.tif"
profile one.qzs "imageformat.Text=Extract One File to One PDF File (Each Row to It's Own File)"
run long 'Long/*' profile=one.qzs output="$T/LongOut" autostart autoexit
expect "$rc" 0 "the longest name: $(cat long.err)"
expect "$(qpdf --show-npages "LongOut/${long}_new.pdf")" 1 "the long name's PDF"
echo PASS
