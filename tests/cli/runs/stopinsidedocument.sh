#!/usr/bin/env bash
# A stop (SIGTERM) while the pages of a document are being written, in
# every output mode the program knows (read from its own table of mode
# texts): no file under a final name holds fewer pages than the run says.
# A file of a whole document holds all its pages, a page's file one, the
# merged TIFF the pages the last line counts, and a document's file the
# stop cut short holds what that line says it holds ("six1_new.tif holds 2
# of 6 pages"). A file the line says was not written is not there. Text
# mode, which TIFF pages give nothing to, is stoptext's.
source "$(dirname "$0")/clihelpers.bash"

mapfile -t modes < <(python3 -c 'import re, sys
print("\n".join(re.findall(r"kMode\w+ *= *\"([^\"]*)\"", re.sub(r"\s+", " ", open(sys.argv[1]).read()))))' \
    "$FOLIO_SOURCE_DIR/job/outputmode.h")
[ "${#modes[@]}" -ge 12 ] || fail "the mode texts were not read: ${modes[*]}"

convert -size 1600x1200 xc: -seed 3 +noise Random -depth 8 -compress none p.tif
convert p.tif p.tif p.tif p.tif p.tif p.tif six.tif
mkdir In
for i in 1 2 3 4; do cp six.tif "In/six$i.tif"; done
sha256sum In/* >sums

# pages FILE: the pages a written file holds.
pages() {
    case "$1" in
    *.tif) tiffpages "$1" ;;
    *.pdf) pdfinfo "$1" 2>/dev/null | awk '/^Pages:/ { print $2 }' ;;
    *) echo 1 ;;
    esac
}

out_begun() { [ -n "$(ls -A Out)" ]; }

for mode in "${modes[@]}"; do
    case "$mode" in *"Text File"*) continue ;; esac
    profile mode.qzs "imageformat.Text=$mode"
    rm -rf Out && mkdir Out
    "$F" 'In/*.tif' profile=mode.qzs output="$T/Out" autostart autoexit >stop.out 2>stop.err &
    pid=$!
    # Its first file (a part file too) in Out: the first document's pages
    # are under way. Held there: a page mode's 24 pages take less than a
    # loaded machine's poll.
    until_held $pid out_begun
    stop_run $pid "$mode"
    last=$(tail -1 stop.out)
    expect "$rc" 1 "$mode: the stopped run's status: $(cat stop.err)"
    [[ "$last" =~ ^Stopped:\ ([0-9]+)\ of\ 24\ pages\ written ]] || fail "$mode: the last line: $last"
    written=${BASH_REMATCH[1]}
    ! ls -A Out | grep -q '\.part' || fail "$mode: part files left: $(ls -A Out)"
    while IFS= read -r -d '' file; do
        name=${file#Out/}
        base=${name##*/}
        holds=$(pages "$file")
        if [[ "$last" =~ \;\ ${base//./\\.}\ holds\ ([0-9]+)\ of\ 6\ pages ]]; then
            expect "$holds" "${BASH_REMATCH[1]}" "$mode: $name, as the last line says"
        elif [[ "$last" == *"$base was not written"* ]]; then
            fail "$mode: $name is there, which the last line says was not written"
        elif [[ "$base" == merged.* ]]; then
            expect "$holds" "$written" "$mode: $name holds the pages written"
        elif [[ "$base" =~ _new\.(tif|pdf)$ ]]; then
            expect "$holds" 6 "$mode: $name under a document's name"
        else
            expect "$holds" 1 "$mode: $name, a page's file"
        fi
    done < <(find Out -type f -print0)
    sha256sum -c --quiet sums || fail "$mode: a source changed"
    no_work_left
done
echo PASS
