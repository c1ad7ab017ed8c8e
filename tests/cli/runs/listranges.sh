#!/usr/bin/env bash
# A list file's page range that cannot be read never means every page: the
# row is passed over with the list, the line, the document and why (exit
# 1), the other rows are converted, and the passed-over document is kept
# even with deleteoriginal. Nothing is written outside Save In.
source "$(dirname "$0")/clihelpers.bash"

mkdir In
for i in 1 2 3; do convert -size 30x20 -seed "$i" plasma: -depth 8 "p$i.tif"; done
tiffcp p1.tif p2.tif p3.tif In/three.tif
cp p1.tif In/one.tif
cp p1.tif one.orig
rm p?.tif
profile jpeg.qzs "imageformat.Text=$SINGLE_JPEG"
snapshot() {
    local skip=(-path ./Out -prune -o -path ./xdg -prune -o -path ./home -prune -o)
    find . "${skip[@]}" -type f -print0 | sort -z | xargs -0 sha256sum
    find . "${skip[@]}" -print | sort
}

# range | why it cannot be read
while IFS='|' read -r range why; do
    printf 'one.tif\r\n"three.tif","%s"\r\n' "$range" >In/list.csv
    rm -rf Out
    before=$(snapshot)
    run bad In/list.csv profile=jpeg.qzs output=Out deleteoriginal autostart autoexit
    expect "$rc" 1 "range '$range': exit status ($(cat bad.err))"
    expect "$(cat bad.err)" \
        "folioscale3: In/list.csv: line 2: three.tif: page range '$range' cannot be read: $why, passed over" \
        "range '$range': the line told"
    expect "$(find Out -type f | sort)" "Out/one.jpg" "range '$range': outputs"
    [ ! -e In/one.tif ] || fail "range '$range': the converted row's source was not deleted"
    cp one.orig In/one.tif
    rm bad.out bad.err
    expect "$(snapshot)" "$before" "range '$range': something changed outside Save In"
done <<'CASES'
x|'x' is not a page or a span of pages such as 1-3
-1|'-1' is not a page or a span of pages such as 1-3
0-3|'0-3': pages are numbered from 1
2,0|'0': pages are numbered from 1
1-9999999999|'1-9999999999': 9999999999 is past any document's last page
CASES
no_work_left

# Ranges that read are converted as written, blanks and a last comma
# allowed.
printf 'three.tif,"3 - 2 ,"\r\n' >In/list.csv
run good In/list.csv profile=jpeg.qzs output=Good autostart autoexit
expect "$rc" 0 "a range that reads: $(cat good.err)"
expect "$(find Good -type f | sort | tr '\n' ' ')" "Good/three Page 0002.jpg Good/three Page 0003.jpg " "a range that reads"

# A bare range followed by cells that read as pages: the row is converted
# as the cells split it (pages 1-2, the title "3"), told with the quoted
# form that takes the pages, exit 1. Commas and bars split alike; the
# quoted range takes every page. A span that runs backwards is a note.
# name | list line ("!" for a bar) | pages written | stderr after "folioscale3: " | exit status
while IFS='|' read -r name line pages told status; do
    printf '%s\r\n' "$line" | sed 's/!/|/g' >In/list.csv
    run "$name" In/list.csv profile=jpeg.qzs output="Pages-$name" autostart autoexit
    expect "$rc" "$status" "$name: exit status ($(cat "$name.err"))"
    expect "$(cat "$name.err")" "${told:+folioscale3: $told}" "$name: stderr"
    expect "$(find "Pages-$name" -type f | sed 's/.* Page 000//; s/\.jpg//' | sort | tr '\n' ' ')" "$pages" "$name: pages"
done <<'CASES'
comma|three.tif,1-2,3|1 2 |In/list.csv: line 1: three.tif: '3' was taken as the title; write the range in quotes, "1-2,3", to take page 3|1
bar|three.tif!1-2,3|1 2 |In/list.csv: line 1: three.tif: '3' was taken as the title; write the range in quotes, "1-2,3", to take page 3|1
bars|three.tif!1!2-3|1 |In/list.csv: line 1: three.tif: '2-3' was taken as the title; write the range in quotes, "1,2-3", to take pages 2-3|1
quoted|three.tif,"1-2,3"|1 2 3 ||0
quotedbar|three.tif!"1-2,3"!Title|1 2 3 ||0
title|three.tif,1-2,Minutes 3|1 2 ||0
backwards|three.tif,"3-1"|1 2 3 |note: In/list.csv: line 1: three.tif: page range '3-1': the span 3-1 runs backwards, its pages are taken last first|0
CASES
no_work_left
