#!/usr/bin/env bash
# Settings and words that would otherwise go wrong without a word: a file
# named like a parameter, merged names that leave the Save In folder, a
# watermark that cannot be used, profiles written in another letter case
# and encryption levels no choice names. Sources are checked by sha256.
source "$(dirname "$0")/clihelpers.bash"

mkdir In
convert -size 40x30 -seed 1 plasma: -depth 8 In/a.tif
convert -size 40x30 -seed 2 plasma: -depth 8 p2.tif
tiffcp In/a.tif p2.tif In/two.tif
find In -type f -exec sha256sum {} + >sums
unchanged() { sha256sum -c --quiet sums >/dev/null 2>&1 || fail "$1: a source changed or went"; }

# A file named like a parameter, picked up by the shell's "*": refused
# before anything is read or written.
mkdir Star
cp In/a.tif In/two.tif Star/
printf 'notes' >Star/deleteoriginal
(cd Star && sha256sum ./* >../starsums)
rc=0
(cd Star && "$F" ./* output="$T/StarOut0" autostart autoexit >/dev/null 2>&1) || rc=$?
rc=0
(cd Star && "$F" * output="$T/StarOut" autostart autoexit >../star.out 2>../star.err) || rc=$?
expect "$rc" 2 "a file named deleteoriginal in *: $(cat star.err)"
expect "$(cat star.err)" \
    "folioscale3: deleteoriginal is both a parameter and a file here: write ./deleteoriginal for the file" \
    "a file named deleteoriginal in *"
[ ! -e StarOut ] || fail "a refused run created its output folder"
(cd Star && sha256sum -c --quiet ../starsums) || fail "a refused run changed a source"

# Merged names that are no file name in the Save In folder: exit 2 with the
# reason, nothing written anywhere.
profile merge.qzs "imageformat.Text=$MERGE_TIFF" "colordepth.Value=As Is"
profile mergepdf.qzs "imageformat.Text=$MERGE_PDF"
# profile | merged name | word of the reason
while IFS='|' read -r prof name word; do
    run badname 'In/*.tif' profile="$prof" output="$T/Out/Save" mergedfilename="$name" autostart autoexit
    expect "$rc" 2 "merged name '$name': $(cat badname.err)"
    expect "$(wc -l <badname.err)" 1 "merged name '$name': stderr lines: $(cat badname.err)"
    has "$(cat badname.err)" "$word" "merged name '$name'"
    [ ! -e Out ] || fail "merged name '$name': something was written: $(find Out)"
    expect "$(find "$T" -name 'x.*' -o -name '.tif' -o -name '.pdf' | wc -l)" 0 "merged name '$name' wrote a file"
done <<'CASES'
merge.qzs|../x.tif|folder separator
merge.qzs|a/b.tif|folder separator
merge.qzs|.|names a folder
merge.qzs|..|names a folder
merge.qzs|.tif|nothing before its extension
mergepdf.qzs|../x.pdf|folder separator
mergepdf.qzs|.pdf|nothing before its extension
CASES
# The same names in a profile are refused the same way.
profile mergebad.qzs "imageformat.Text=$MERGE_TIFF" "multitifffilename.Text=../x.tif"
run profname 'In/*.tif' profile=mergebad.qzs output="$T/Out" autostart autoexit
expect "$rc" 2 "merged name from a profile: $(cat profname.err)"
[ ! -e x.tif ] && [ ! -e Out ] || fail "merged name from a profile wrote a file"
# A dotted name with a stem is a file name.
run okname 'In/a.tif' 'In/two.tif' profile=merge.qzs output="$T/OkOut" mergedfilename=.hidden.tif autostart autoexit
expect "$rc" 0 "merged name .hidden.tif: $(cat okname.err)"
expect "$(tiffpages OkOut/.hidden.tif)" 3 "pages of .hidden.tif"

# A watermark that cannot be used is told once, and every page is written
# without it: exit 1.
printf 'not a picture\n' >notes.png
# name | watermark file | what the cause holds
while IFS='|' read -r name file word; do
    profile "wm-$name.qzs" "imageformat.Text=Extract to Multiple Single Page TIFF" "colordepth.Value=As Is" \
        "watermarkfile.Value=$file" "watermarkalignment.Value=Top Left" "watermarkat.itemindex=All Pages"
    run "wm-$name" 'In/*.tif' profile="wm-$name.qzs" output="$T/WM-$name" autostart autoexit
    expect "$rc" 1 "watermark $name: $(cat "wm-$name.err")"
    expect "$(grep -c "^Error Loading watermark $file: " "wm-$name.out")" 1 "watermark $name: log: $(cat "wm-$name.out")"
    expect "$(grep -c "Error Loading watermark" "wm-$name.err")" 1 "watermark $name: stderr: $(cat "wm-$name.err")"
    has "$(cat "wm-$name.out")" "$word" "watermark $name: cause"
    expect "$(find "WM-$name" -name '*.tif' | wc -l)" 3 "watermark $name: pages written"
    for f in "WM-$name"/*.tif; do
        expect "$(tiffinfo "$f" 2>/dev/null | grep -c 'Image Width: 40 Image Length: 30')" 1 "$f keeps its size"
    done
done <<CASES
missing|$T/nowhere.png|$T/nowhere.png: 
text|$T/notes.png|notes.png: 
folder|$T/In|not a regular file
CASES

# Profile element names in another letter case are not the program's: said
# by line, and nothing runs.
profile upper.qzs "IMAGEFORMAT.TEXT=extract to multiple single page jpeg" "JpegQuality.VALUE=90"
run upper 'In/a.tif' profile=upper.qzs output="$T/Upper" autostart autoexit
expect "$rc" 2 "profile in upper case: $(cat upper.err)"
has "$(cat upper.err)" "upper.qzs: imageformat.Text on line 4 is written in another letter case (IMAGEFORMAT.TEXT), which is not read" \
    "profile in upper case"
[ ! -e Upper ] || fail "profile in upper case: written: $(find Upper)"

# Encryption levels: any letter case names its level (a text that names
# none refuses the run: profilerefused.sh).
# level text | revision qpdf shows | line that tells
while IFS='|' read -r level revision told; do
    rm -rf Enc
    profile enc.qzs "imageformat.Text=Extract One File to One PDF File (Each Row to It's Own File)" \
        "pdfownerpassword.Value=own" "pdfencryptionlevel.Value=$level" "pdfallowprinting.State=cbChecked"
    run enc 'In/a.tif' profile=enc.qzs output="$T/Enc" autostart autoexit
    expect "$rc" 0 "level '$level': $(cat enc.err)"
    pdf=$(find Enc -name '*.pdf')
    [ -n "$pdf" ] || fail "level '$level': no PDF written: $(cat enc.out)"
    # The security handler's revision: 6 is AES-256, 3 is RC4 of 128 bits.
    shown=$(qpdf --password=own --show-encryption "$pdf" 2>&1 | sed -n 's/^R = //p')
    expect "$shown" "$revision" "level '$level'"
    if [ -n "$told" ]; then has "$(cat enc.err)" "$told" "level '$level'"; else expect "$(cat enc.err)" "" "level '$level'"; fi
done <<'CASES'
256 bit AES|6|
128 bit rc4|3|
CASES

unchanged "settings runs"
no_work_left
echo PASS
