#!/usr/bin/env bash
# A setting out of its range, or a check state written otherwise, is used
# as the nearest value the lists offer, told once on
# stderr and once in the log with the element and the value used; the run
# goes on (exit 0) and writes nothing outside Save In.
source "$(dirname "$0")/clihelpers.bash"

mkdir In
convert -size 60x40 -seed 4 plasma: -depth 8 In/a.tif
# Every file of the scratch folder but Save In and the program's own folders.
snapshot() {
    local skip=(-path ./Out -prune -o -path ./xdg -prune -o -path ./home -prune -o)
    find . "${skip[@]}" -type f -print0 | sort -z | xargs -0 sha256sum
    find . "${skip[@]}" -print | sort
}

# name | profile entries (";" between) | line told | file written | check (a command on $out, printing what follows) | expected
while IFS='|' read -r name entries told file check want; do
    IFS=';' read -r -a kv <<<"$entries"
    profile "$name.qzs" "imageformat.Text=$SINGLE_JPEG" "${kv[@]}"
    rm -rf Out
    before=$(snapshot)
    run "$name" 'In/a.tif' profile="$name.qzs" output=Out autostart autoexit
    expect "$rc" 0 "$name: exit status ($(cat "$name.err"))"
    expect "$(cat "$name.err")" "folioscale3: $told" "$name: stderr"
    expect "$(grep -cxF "$told" "$name.out")" 1 "$name: the log: $(cat "$name.out")"
    out=Out/$file
    [ -f "$out" ] || fail "$name: $out not written: $(find Out)"
    expect "$(eval "$check")" "$want" "$name: $check"
    rm "$name.out" "$name.err"
    expect "$(snapshot)" "$before" "$name: something changed outside Save In"
done <<'CASES'
quality0|jpegquality.Value=0|jpegquality '0' is below 10: 10 used|a.jpg|identify -format %Q "$out"|10
percent|resizingmethod.Value=By Percentage;percentage.Value=100000|percentage '100000' is above 500: 500 used|a.jpg|identify -format %wx%h "$out"|300x200
percent0|resizingmethod.Value=By Percentage;percentage.Value=-3|percentage '-3' is below 5: 5 used|a.jpg|identify -format %wx%h "$out"|3x2
boxneg|resizingmethod.Value=Downsize by Pixels;maxwidth.Value=30;maxheight.Value=-20;keepratioaspect.State=cbUnChecked|maxheight '-20' is below 0: 0 used|a.jpg|identify -format %wx%h "$out"|30x40
qualityhigh|jpegquality.Value=250|jpegquality '250' is above 100: 100 used|a.jpg|identify -format %Q "$out"|100
owntrue|extracttoownfolder.state=true|extracttoownfolder 'true' is not a check state: checked used|a/a.jpg|echo own|own
ownyes|extracttoownfolder.state=yes|extracttoownfolder 'yes' is not a check state: checked used|a/a.jpg|echo own|own
own1|extracttoownfolder.state=1|extracttoownfolder '1' is not a check state: checked used|a/a.jpg|echo own|own
grayChecked|grayscale.State=Checked|grayscale 'Checked' is not a check state: checked used|a.jpg|identify -format %[channels] "$out"|gray
ownfalse|extracttoownfolder.state=false|extracttoownfolder 'false' is not a check state: unchecked used|a.jpg|echo flat|flat
CASES
no_work_left

# Values within their ranges are taken without a word.
profile fine.qzs "imageformat.Text=$SINGLE_JPEG" "jpegquality.Value=10" "extracttoownfolder.state=cbChecked"
run fine 'In/a.tif' profile=fine.qzs output=Fine autostart autoexit
expect "$rc" 0 "values in range: $(cat fine.err)"
expect "$(cat fine.err)" "" "values in range: stderr"
expect "$(identify -format %Q Fine/a/a.jpg)" 10 "quality 10"
