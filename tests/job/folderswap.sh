#!/usr/bin/env bash
# An output folder swapped while a run goes on (for a link, or for another
# folder) gets nothing: Save In, a kept sub-folder, a document's own
# sub-folder and the document's folder of "[source folder]", swapped once
# two pages are handled (ieprobe job --run-at, not a moment of the clock).
# The pages after the swap fail with the reason, the run fails, nothing
# outside the folder the run began with changes (paths, kinds, sizes,
# sha256), and no part file is left anywhere.
. "${FOLIO_SUPPORT:?}/oracle.bash"
need tiffcp convert sha256sum find
export LC_ALL=C.UTF-8

for i in 1 2 3 4; do convert -size 30x20 -seed $i plasma: -depth 8 p$i.tif; done
tiffcp p1.tif p2.tif p3.tif p4.tif a.orig
rm p?.tif

snap() { # everything but the folders the run writes into, by either name
    find . \( -path ./out -o -path ./out.real -o -path ./src -o -path ./src.real -o -name '*.txt' \) -prune \
        -o -printf '%p %y %s\n' | sort
    find . \( -path ./out -o -path ./out.real -o -path ./src -o -path ./src.real \) -prune -o -type f \
        ! -name '*.txt' -print0 | sort -z | xargs -0 -r sha256sum
}

jpeg="Extract to Multiple Single Page JPEG"
png="Extract to Multiple Single Page PNG"
onetiff="Extract One File to One Multipages TIFF (Each Row to It's Own File)"
onepdf="Extract One File to One PDF File (Each Row to It's Own File)"
# name|mode|another setting|command at two pages|folder named in the reason
cases=(
    "Save In for a link|$jpeg||mv out out.real && ln -s elsewhere out|out"
    "Save In for a link, pages written ahead|$png||mv out out.real && ln -s elsewhere out|out"
    "Save In for a dangling link|$jpeg||mv out out.real && ln -s nowhere out|out"
    "Save In for another folder|$jpeg||mv out out.real && mkdir out|out"
    "Save In for a link, one TIFF grown|$onetiff||mv out out.real && ln -s elsewhere out|out"
    "Save In for a link, one PDF|$onepdf||mv out out.real && ln -s elsewhere out|out"
    "kept sub-folder for a link|$jpeg|keep_structure=true|mv out/src out/src.real && ln -s ../elsewhere out/src|out/src"
    "own folder for a link|$jpeg|extracttoownfolder=true|mv out/a out/a.real && ln -s ../elsewhere out/a|out/a"
    "own folder for another folder|$jpeg|extracttoownfolder=true|mv out/a out/a.real && mkdir out/a|out/a"
    "source folder for a link|$jpeg|savein=[source folder]|mv src src.real && ln -s elsewhere src|$work/src"
    "source folder for another folder|$jpeg|savein=[source folder]|mv src src.real && mkdir src && cp a.orig src/a.tif|$work/src"
)
for c in "${cases[@]}"; do
    IFS='|' read -r name mode extra command folder <<<"$c"
    rm -rf out out.real src src.real elsewhere nowhere
    mkdir src elsewhere
    cp a.orig src/a.tif
    # The link's target holds the document too, so that its pages still load.
    cp a.orig elsewhere/a.tif
    snap >before.txt
    sets=(--set "imageformat=$mode" --set savein=out)
    [ -z "$extra" ] || sets+=(--set "$extra")
    # The tree is kept from the scratch folder down: src/a.tif goes to out/src/.
    [ "$extra" != keep_structure=true ] || sets+=(--root "$work")
    rc=0
    "$P" job --autostart "${sets[@]}" --run-at 2 "$command" src/a.tif \
        >log.txt 2>err.txt || rc=$?
    snap >after.txt
    check "$name: exit status" 1 "$rc"
    grep -q "Error Saving a.tif page 4: $folder was replaced during the run: nothing is written there" log.txt ||
        bad "$name: the page after the swap: $(cat log.txt err.txt)"
    cmp -s before.txt after.txt || bad "$name: written outside: $(diff before.txt after.txt)"
    [ -z "$(find . -name '.folio-??????.part')" ] || bad "$name: part file left: $(find . -name '*.part')"
    # The swapped-in folder of another program stays empty.
    case "$command" in *"mkdir out/a"*) check "$name: the new folder" "" "$(ls -A out/a)" ;;
        *"mkdir out") check "$name: the new folder" "" "$(ls -A out)" ;; esac
done
finish
