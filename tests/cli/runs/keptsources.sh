#!/usr/bin/env bash
# deleteoriginal takes a document only when every page of it is in a whole
# output of the run, across all the rows that list it; otherwise the source
# stays, the log and stderr say why and the run exits 1. Outputs from before the run are never lost:
# the TIFF modes write beside them under the "new_" prefix, the other modes
# replace them unless sources are being deleted. Sources and earlier outputs
# checked by sha256, pages by their pixels.
source "$(dirname "$0")/clihelpers.bash"

convert -size 29x19 -seed 1 plasma: -depth 8 p1.tif
convert -size 29x19 -seed 2 plasma: -depth 8 p2.tif
convert -size 29x19 -seed 3 plasma: -depth 8 p3.tif
tiffcp p1.tif p2.tif p3.tif three.tif
identify -format '%#\n' three.tif >three.sig
SINGLE_TIFF="Extract to Multiple Single Page TIFF"
profile single.qzs "imageformat.Text=$SINGLE_TIFF" "colordepth.Value=As Is"
profile merge.qzs "imageformat.Text=$MERGE_TIFF" "colordepth.Value=As Is" "tiffcompression.Value=LZW"
profile jpeg.qzs "imageformat.Text=$SINGLE_JPEG" "colordepth.Value=As Is"

# name profile status "kept line or -" blocked-output "list lines..."
# A blocked output is a folder where that page's file would go: the page
# cannot be written.
cases=(
    "two rows, a page of one fails|single.qzs|1|three.tif kept: page 2 failed|three Page 0002.tif|three.tif,1-2|three.tif,3"
    "one page of three selected|single.qzs|1|three.tif kept: pages 2-3 were not selected||three.tif,1"
    "two pages left out between rows|single.qzs|1|three.tif kept: page 2 was not selected||three.tif,3|three.tif,1"
    "two rows write every page|single.qzs|0|-||three.tif,1-2|three.tif,3"
    "two rows in one merged file|merge.qzs|0|-||three.tif,3|three.tif,1-2"
)
for c in "${cases[@]}"; do
    IFS='|' read -r -a f <<<"$c"
    name=${f[0]} prof=${f[1]} status=${f[2]} kept=${f[3]} blocked=${f[4]}
    rm -rf Case && mkdir -p Case/Out
    cp three.tif Case/three.tif
    printf '%s\n' "${f[@]:5}" >Case/list.txt
    [ -z "$blocked" ] || mkdir "Case/Out/$blocked"
    run case Case/list.txt deleteoriginal profile=$prof output="$T/Case/Out" autostart autoexit
    expect "$rc" "$status" "$name: exit status: $(cat case.err)"
    if [ "$kept" = - ]; then
        [ ! -e Case/three.tif ] || fail "$name: source kept: $(cat case.out)"
        ! grep -q ' kept: ' case.out || fail "$name: a kept line: $(cat case.out)"
        ! grep -q 'Not Found' case.out || fail "$name: a row found its source deleted: $(cat case.out)"
    else
        cmp -s Case/three.tif three.tif || fail "$name: source deleted or changed"
        has "$(cat case.out)" "$kept" "$name: kept line"
        has "$(cat case.err)" "$kept" "$name: kept line on stderr"
    fi
    # Every page the run wrote is its source's page.
    for out in Case/Out/*.tif; do
        [ -f "$out" ] || continue
        identify -format '%#\n' "$out" | while read -r sig; do
            grep -qx "$sig" three.sig || fail "$name: a page of $out is no page of the source"
        done
    done
done
# The merged file holds the rows' pages in list order.
same Case/Out/merged.tif 0 three.tif 2
same Case/Out/merged.tif 2 three.tif 1

# One-to-one JPEG over an output from before the run: replaced, except while
# sources are deleted.
convert -size 10x10 xc:white old.jpg
for del in "" deleteoriginal; do
    rm -rf J && mkdir -p J/Out
    cp p1.tif J/a.tif
    cp old.jpg J/Out/a.jpg
    settled J/Out/a.jpg
    run jpeg J/a.tif $del profile=jpeg.qzs output="$T/J/Out" autostart autoexit
    expect "$rc" 0 "JPEG over an earlier output ($del): $(cat jpeg.err)"
    if [ -z "$del" ]; then
        expect "$(identify -format %wx%h J/Out/a.jpg)" 29x19 "earlier JPEG replaced"
        expect "$(ls J/Out)" a.jpg "outputs without deleteoriginal"
    else
        cmp -s J/Out/a.jpg old.jpg || fail "deleteoriginal replaced an earlier output"
        expect "$(identify -format %wx%h 'J/Out/a (2).jpg')" 29x19 "the run's own JPEG"
        has "$(cat jpeg.out)" "Saving a (2).jpg: a.jpg existed before this run" "renamed JPEG's line"
        [ ! -e J/a.tif ] || fail "source of a written JPEG kept"
    fi
done

# A merged TIFF run with deleteoriginal stopped by Ctrl-C, then the same
# command again to finish: the first merged file keeps the pages of the
# sources the first run deleted, the second goes to new_merged.tif, and every
# page of every source is in one of them.
# Pages of noise, which no coding shrinks, so that the run lasts a while.
mkdir -p Many
convert -seed 100 $(for i in $(seq 60); do printf ' -size 800x500 xc:'; done) +noise Random -depth 8 all.tif
identify -format '%#\n' all.tif >all.pages
for i in $(seq 30); do
    tiffcp "all.tif,$((2 * i - 2)),$((2 * i - 1))" "Many/d$i.tif"
    sed -n "$((2 * i - 1)),$((2 * i))s/^/d$i.tif /p" all.pages >>pages.sig
done
"$F" 'Many/*.tif' deleteoriginal profile=merge.qzs output="$T/Merged" autostart autoexit >first.out 2>first.err &
pid=$!
# The stop falls after d1's two pages are in merged.tif (it grows a page at
# a time, and only a source whose every page is in it goes) and before the
# run ends: the run is held (SIGSTOP) while the test looks, and goes on a
# moment between looks.
pages=0
for i in $(seq 3000); do
    kill -STOP $pid 2>/dev/null || break
    [ -e Merged/merged.tif ] && pages=$(tiffpages Merged/merged.tif)
    [ "$pages" -ge 3 ] && break
    kill -CONT $pid
    sleep 0.01
done
kill -INT $pid
kill -CONT $pid
rc=0
wait $pid || rc=$?
expect "$rc" 1 "stopped run: $(cat first.err)"
left=$(ls Many | wc -l)
[ "$left" -ge 1 ] && [ "$left" -lt 30 ] || fail "stopped run: $left of 30 sources left"
sha256sum Merged/merged.tif >first.sum
identify -format '%#\n' Merged/merged.tif >first.sig
for i in $(seq 30); do
    [ -e "Many/d$i.tif" ] && continue
    grep "^d$i.tif " pages.sig | while read -r _ sig; do
        grep -qx "$sig" first.sig || fail "d$i.tif deleted, but a page of it is not in merged.tif"
    done
done
run second 'Many/*.tif' deleteoriginal profile=merge.qzs output="$T/Merged" autostart autoexit
expect "$rc" 0 "second run: $(cat second.err)"
has "$(cat second.out)" "Merging and Saving $T/Merged/new_merged.tif: merged.tif existed before this run" \
    "second run's merged line"
sha256sum -c --quiet first.sum || fail "the second run changed the first merged file"
expect "$(ls Many | wc -l)" 0 "sources left after the second run"
cat first.sig <(identify -format '%#\n' Merged/new_merged.tif) >all.sig
while read -r doc sig; do
    grep -qx "$sig" all.sig || fail "a page of $doc was lost"
done <pages.sig
expect "$(tiffpages Merged/new_merged.tif)" $((2 * left)) "pages of the second merged file"
no_work_left
echo PASS
