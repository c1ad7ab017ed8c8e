#!/usr/bin/env bash
# deleteoriginal takes a source only while it is still the file the run read:
# a file moved over it, pages appended to it in place, or a change between
# two rows that list it keeps it ("a0.tif kept: it changed during the run",
# a failure of the run), in every output mode. The change is made at a fixed
# point of the run (ieprobe job --run-at: once a0.tif's three pages are
# handled), not at a moment of the clock. Every source is checked by sha256.
. "${FOLIO_SUPPORT:?}/oracle.bash"
need tiffcp tiffinfo convert sha256sum g++
export LC_ALL=C.UTF-8

for i in 1 2 3 4 5; do convert -size 33x21 -seed $i plasma: -depth 8 p$i.tif; done
tiffcp p1.tif p2.tif p3.tif a0.orig
tiffcp p4.tif p5.tif a1.orig
tiffcp p4.tif extra.orig

# name|mode|run at (pages handled)|command|rows...
moved='tiffcp p5.tif p4.tif moved.tif && mv moved.tif a0.tif'
appended='tiffcp -a extra.tif a0.tif'
merge="Merge All Documents to a Single Multipages TIFF"
mergepdf="Merge All Documents to a Single PDF File"
one="Extract One File to One Multipages TIFF (Each Row to It's Own File)"
onepdf="Extract One File to One PDF File (Each Row to It's Own File)"
single="Extract to Multiple Single Page TIFF"
png="Extract to Multiple Single Page PNG"
cases=(
    "merged TIFF, moved over|$merge|3|$moved|a0.tif|a1.tif"
    "merged TIFF, appended in place|$merge|3|$appended|a0.tif|a1.tif"
    "merged PDF, moved over|$mergepdf|3|$moved|a0.tif|a1.tif"
    "merged PDF, appended in place|$mergepdf|3|$appended|a0.tif|a1.tif"
    "one-to-one TIFF, appended in place|$one|3|$appended|a0.tif|a1.tif"
    "one-to-one PDF, moved over|$onepdf|3|$moved|a0.tif|a1.tif"
    "single-page TIFF, moved over|$single|3|$moved|a0.tif|a1.tif"
    "single-page PNG written ahead, appended in place|$png|3|$appended|a0.tif|a1.tif"
    "between two rows of it|$single|2|$moved|a0.tif|1-2|a1.tif|a0.tif|3"
    "merged TIFF, nothing changed|$merge|3|true|a0.tif|a1.tif"
    "single-page PNG, nothing changed|$png|3|true|a0.tif|a1.tif"
)
for c in "${cases[@]}"; do
    IFS='|' read -r -a f <<<"$c"
    name=${f[0]} mode=${f[1]} at=${f[2]} command=${f[3]}
    rows=()
    for r in "${f[@]:4}"; do
        case "$r" in
            [0-9]*) rows[${#rows[@]} - 1]+="|$r" ;;
            *) rows+=("$r") ;;
        esac
    done
    rm -rf out a0.tif a1.tif && cp extra.orig extra.tif
    cp a0.orig a0.tif
    cp a1.orig a1.tif
    rc=0
    "$P" job --deleteoriginal --autostart --set "imageformat=$mode" --set savein=out --set colordepth="As Is" \
        --run-at "$at" "$command && sha256sum a0.tif >changed.sum" "${rows[@]}" >log.txt 2>err.txt || rc=$?
    [ -e changed.sum ] || fail "$name: the change was not made: $(cat err.txt)"
    if [ "$command" = true ]; then
        expect "$rc" 0 "$name: exit status: $(cat log.txt)"
        [ ! -e a0.tif ] || fail "$name: an unchanged source was kept: $(cat log.txt)"
        ! grep -q ' kept: ' log.txt || fail "$name: a kept line: $(cat log.txt)"
    else
        expect "$rc" 1 "$name: exit status: $(cat log.txt)"
        sha256sum -c --quiet changed.sum || fail "$name: the changed source is gone or not as changed"
        cmp -s a0.tif a0.orig && fail "$name: the change did not reach a0.tif"
        expect "$(grep -c '^a0.tif kept: it changed during the run$' log.txt)" 1 "$name: kept line: $(cat log.txt)"
    fi
    # The unchanged neighbour goes, its two pages written.
    [ ! -e a1.tif ] || fail "$name: a1.tif kept: $(cat log.txt)"
    ls out/* >/dev/null 2>&1 || fail "$name: nothing written"
    rm -f changed.sum
done

# The source's folder swapped for another that holds a file of the same
# name, or the name given to another file, just after the run's last look
# at the name before it removes the source (a preloaded library runs the
# swap right after that look, armed once the pages are handled): the
# other file stays with its bytes, and a folder swapped does not keep the
# run from removing the file it read.
g++ -O1 -shared -fPIC -o plantlink.so "$FOLIO_SUPPORT/preload/plantlink.cpp" -ldl
cp extra.orig other.tif
sha256sum other.tif | sed 's| other.tif| src/a.tif|' >other.sum
# name|swap|kept line (empty: the source goes)
swaps=(
    "folder swapped|mv src src.read && mkdir src && cp other.tif src/a.tif|"
    "name given to another file|cp other.tif src/b.tif && mv src/b.tif src/a.tif|a.tif kept: it changed during the run"
)
for c in "${swaps[@]}"; do
    IFS='|' read -r name swap kept <<<"$c"
    rm -rf out src src.read armed swapped
    mkdir src
    cp a0.orig src/a.tif
    rc=0
    PLANT_NAME=a.tif PLANT_NTH=0 PLANT_CALLS=lstat,fstatat LD_PRELOAD="$PWD/plantlink.so" \
        PLANT_COMMAND="if [ -e armed ] && [ ! -e swapped ]; then touch swapped && $swap; fi" \
        "$P" job --deleteoriginal --autostart --set "imageformat=$single" --set savein=out --set colordepth="As Is" \
        --run-at 3 "touch armed" src/a.tif >log.txt 2>err.txt || rc=$?
    [ -e swapped ] || fail "$name: the swap was not made: $(cat log.txt err.txt)"
    sha256sum -c --quiet other.sum || fail "$name: the other file under the name is gone or changed: $(cat log.txt)"
    if [ -z "$kept" ]; then
        expect "$rc" 0 "$name: exit status: $(cat log.txt)"
        [ ! -e src.read/a.tif ] || fail "$name: the file the run read was kept: $(cat log.txt)"
    else
        expect "$rc" 1 "$name: exit status: $(cat log.txt)"
        expect "$(grep -c "^$kept\$" log.txt)" 1 "$name: kept line: $(cat log.txt)"
    fi
done
echo OK
