#!/usr/bin/env bash
# What the program refuses before it runs anything: exit 2, exactly one
# stderr line naming the cause, and nothing written (no output folder, no
# work folder). A run that logged a failure exits 1; --help and --version 0.
source "$(dirname "$0")/clihelpers.bash"

mkdir In
convert -size 20x10 xc:red -depth 8 In/a.tif
profile ok.qzs "imageformat.Text=$MERGE_TIFF"
profile nosavein.qzs "imageformat.Text=$MERGE_TIFF" "savein.Text="
profile blanksavein.qzs "imageformat.Text=$MERGE_TIFF" "savein.Text=   "
printf 'x' >afile
printf 'x' >afile.doc

# name | arguments (split on blanks) | word the stderr line must hold
while IFS='|' read -r name args word; do
    # shellcheck disable=SC2086
    run "$name" $args
    expect "$rc" 2 "$name: exit status ($(cat "$name.err"))"
    expect "$(wc -l <"$name.err")" 1 "$name: stderr lines: $(cat "$name.err")"
    has "$(cat "$name.err")" "$word" "$name: stderr"
    expect "$(cat "$name.out")" "" "$name: stdout"
    [ ! -e Out ] || fail "$name: the output folder was created"
    expect "$(find "$XDG_DATA_HOME" -mindepth 1 | wc -l)" 0 "$name: work folder made"
done <<'CASES'
missingfolder|Nowhere/*.tif profile=ok.qzs output=Out autostart autoexit|Nowhere
missingfile|In/b.tif profile=ok.qzs output=Out autostart autoexit|In/b.tif
missingbare|autostartnow profile=ok.qzs output=Out autostart autoexit|autostartnow
misspelt|In/*.tif --autostrat profile=ok.qzs output=Out autostart autoexit|--autostrat
unknowndash|In/*.tif -o Out autostart autoexit|-o
missingprofile|In/*.tif profile=none.qzs output=Out autostart autoexit|none.qzs
nosavein|In/*.tif profile=nosavein.qzs autostart autoexit|The Save In Folder does not Exist
blanksavein|In/*.tif profile=blanksavein.qzs autostart autoexit|The Save In Folder does not Exist
emptyvalue|In/*.tif profile=ok.qzs output= autostart autoexit|output
notadocument|afile.doc profile=ok.qzs output=Out autostart autoexit|afile
savein_is_file|In/*.tif profile=ok.qzs output=afile autostart autoexit|afile
nowindow|In/*.tif output=Out|window
CASES

# A value longer than 2,048 characters is refused, not cut.
run long In/a.tif output="$(printf 'O%.0s' $(seq 2049))" autostart autoexit
expect "$rc" 2 "long value"
has "$(cat long.err)" "2048" "long value"

run help --help
expect "$rc" 0 "--help"
has "$(cat help.out)" "autostart autoexit" "--help text"
run version --version
expect "$rc" 0 "--version"
expect "$(cat version.out)" "Folioscale v3.84 (64 Bit)" "--version"

# A wildcard that matches nothing in an existing folder is a note; a run
# with no document at all converts nothing and writes nothing.
run empty 'In/*.png' profile=ok.qzs output=Out autostart autoexit
expect "$rc" 2 "empty wildcard: $(cat empty.err)"
has "$(cat empty.err)" "note" "empty wildcard"
has "$(cat empty.err)" "Nothing to convert" "empty wildcard"
[ ! -e Out ] || fail "a run without documents created the output folder"

# A listed document that cannot be loaded: exit 1, the failure on stderr
# as well.
head -c 300 /dev/zero >In/bad.jpg
printf '%s\n' "$T/In/a.tif" "bad.jpg" >In/list.csv
run failed In/list.csv profile=ok.qzs output=Out autostart autoexit
expect "$rc" 1 "failed rows: $(cat failed.out)"
has "$(cat failed.err)" "Error Loading bad.jpg page 1: " "failure repeated on stderr"
has "$(cat failed.out)" "Error Loading bad.jpg" "failure in the log"
no_work_left

# A listed document that is not there: the others are converted, the name
# is said on stderr and the run is a failed one, not a silent success.
printf '%s\n' "$T/In/a.tif" "gone.tif" >In/gone.csv
run gone In/gone.csv profile=ok.qzs output=Out2 autostart autoexit
expect "$rc" 1 "missing listed document: $(cat gone.err)"
has "$(cat gone.err)" "gone.tif: file does not exist, passed over" "missing listed document"
written=$(ls Out2/*.tif 2>/dev/null || true)
[ -n "$written" ] || fail "the listed document that is there was not converted"
no_work_left

# A name with a folder, relative, is read from the list file's folder where
# the file is there (the working folder has no sub/).
mkdir -p In/sub
convert -size 30x10 xc:blue -depth 8 In/sub/r.tif
printf '%s\n' "sub/r.tif" >In/rel.csv
run rel In/rel.csv profile=ok.qzs output=Out3 autostart autoexit
expect "$rc" 0 "relative listed name: $(cat rel.err)"
merged=$(ls Out3/*.tif)
expect "$(tiffpages "$merged")" 1 "the relative name's page"
expect "$(identify -format '%wx%h' "$merged")" "30x10" "the relative name's document"
[ ! -e sub ] || fail "a folder sub appeared in the working folder"
no_work_left
echo PASS
