#!/usr/bin/env bash
# Nothing is written outside the Save In folder, whatever the name settings,
# the documents' names or the way Save In is typed, and no run ends quietly
# when its log or its terminal goes away. Every case compares a snapshot of
# the whole scratch folder (paths, kinds, sizes, sha256) outside Save In
# before and after the run, and checks the exit status and the line told.
source "$(dirname "$0")/clihelpers.bash"

mkdir -p logs s/In s/victims
cd s
convert -size 30x20 xc:red xc:blue -depth 8 In/a.tif
cp In/a.tif 'In/...tif'
cp In/a.tif 'In/..tif'
: >victims/victim.jpg
JPEGS="imageformat.Text=$SINGLE_JPEG"
ONEPDF="imageformat.Text=One File to One PDF File"
SINGLETIFF="imageformat.Text=Extract to Multiple Single Page TIFF"
ONETIFF="imageformat.Text=Extract One File to One Multipages TIFF (Each Row to It's Own File)"
OWN="extracttoownfolder.state=cbChecked"
profile up.qzs "$JPEGS" "singlepagetiffnameformat.Value=../victims/victim"
profile dot.qzs "$JPEGS" "singlepagetiffnameformat.Value=."
profile empty.qzs "$JPEGS" "singlepagetiffnameformat.Value=  "
profile suffix.qzs "$ONEPDF" "taggedsuffix.text=/../../victim"
profile dotsuffix.qzs "$ONETIFF" "taggedsuffix.text=.."
profile prefix.qzs "$SINGLETIFF" "taggedprefix.value=../"
profile own.qzs "$JPEGS" "$OWN"
profile onepdf.qzs "$ONEPDF"
profile pastedsavein.qzs "$JPEGS" "savein.Text=  $T/s/pasted  "

snap() { # the scratch folder but Save In ($1, relative to $T) and the logs
    (cd "$T" && find . \( -path "./$1" -o -path ./logs -o -path ./xdg \) -prune -o -printf '%p %y %s\n' | sort &&
        find . \( -path "./$1" -o -path ./logs -o -path ./xdg \) -prune -o -type f -print0 | sort -z |
        xargs -0 -r sha256sum)
}

# check NAME SAVEIN STATUS LINE FILE ARGS...: the run of ARGS (in s/) exits
# STATUS, tells LINE (stdout or stderr), leaves everything outside SAVEIN
# (relative to $T) as it was, and writes FILE ("-": nothing at all into
# SAVEIN). Standard output goes to $STDOUT when it is set.
check() {
    local name=$1 savein=$2 status=$3 line=$4 file=$5
    shift 5
    snap "$savein" >"$T/logs/$name.before"
    rc=0
    : >"$T/logs/$name.out"
    "$F" "$@" >"${STDOUT:-$T/logs/$name.out}" 2>"$T/logs/$name.err" || rc=$?
    snap "$savein" >"$T/logs/$name.after"
    cmp -s "$T/logs/$name.before" "$T/logs/$name.after" ||
        fail "$name: written outside $savein: $(diff "$T/logs/$name.before" "$T/logs/$name.after")"
    expect "$rc" "$status" "$name: exit status ($(cat "$T/logs/$name.err"))"
    has "$(cat "$T/logs/$name.out" "$T/logs/$name.err")" "$line" "$name: line told"
    if [ "$file" = - ]; then
        expect "$(find "$T/$savein" -mindepth 1 2>/dev/null | wc -l)" 0 "$name: written into Save In"
    else
        [ -e "$T/$savein/$file" ] || fail "$name: $file not written: $(find "$T/$savein")"
    fi
    [ -z "$(find "$T" -name '.folio-??????.part')" ] || fail "$name: part file left"
    no_work_left
}

# Name settings are file names: a folder separator, "." or "..", or an
# empty single-page format refuses the run with the setting named. A folder
# that leads elsewhere by a link is refused on the resolved path.
check up s/out 2 'singlepagetiffnameformat "../victims/victim" holds a folder separator' - \
    In/a.tif profile=up.qzs output=out autostart autoexit
check dot s/out 2 'singlepagetiffnameformat "." names a folder' - In/a.tif profile=dot.qzs output=out autostart autoexit
check suffix s/out 2 'taggedsuffix "/../../victim" holds a folder separator' - \
    In/a.tif profile=suffix.qzs output=out autostart autoexit
check dotsuffix s/out 2 'taggedsuffix ".." names a folder' - In/a.tif profile=dotsuffix.qzs output=out autostart autoexit
check prefix s/out 2 'taggedprefix "../" holds a folder separator' - In/a.tif profile=prefix.qzs output=out autostart autoexit
mkdir -p out
ln -s ../victims out/a
check link s/out 1 "would lie outside the Save In folder" a In/a.tif profile=own.qzs output=out autostart autoexit
expect "$(ls -A victims)" "victim.jpg" "link: written through the link"
rm -rf out

# A document whose name without extension is "." or ".." gets "_" for it,
# as its own sub-folder and in its names, and the line says so.
check dotdot s/out 0 '"..", would name a folder: "_" is written instead' "_/_ Page 0001.jpg" \
    'In/...tif' profile=own.qzs output=out autostart autoexit
rm -rf out
check onedot s/out 0 '".", would name a folder: "_" is written instead' "_/_ Page 0002.jpg" \
    'In/..tif' profile=own.qzs output=out autostart autoexit
rm -rf out
check dotpdf s/out 0 '"_" is written instead' "__new.pdf" 'In/...tif' profile=onepdf.qzs output=out autostart autoexit
rm -rf out

# Save In is trimmed where it is read, from output= or a profile alike, and
# a blank one is no folder: refused, also on a windowed start.
check pasted s/dest 0 "Saving a Page 0001.jpg" "a/a Page 0002.jpg" In/a.tif profile=own.qzs "output= $T/s/dest" autostart autoexit
check profilesavein s/pasted 0 "Saving a Page 0001.jpg" "a Page 0001.jpg" In/a.tif profile=pastedsavein.qzs autostart autoexit
check blank s/out 2 "The Save In Folder does not Exist" - In/a.tif profile=own.qzs "output=   " autostart autoexit
check blankwindow s/out 2 "The Save In Folder does not Exist" - In/a.tif profile=own.qzs "output=   " autostart
check blankprofile s/out 2 "The Save In Folder does not Exist" - In/a.tif profile=own.qzs "output=	" autostart autoexit

# A log that cannot be written is told on stderr and fails the run; the
# pages are still written.
STDOUT=/dev/full check fulllog s/full 1 "the log cannot be written to standard output: No space left on device" \
    "a/a Page 0002.jpg" In/a.tif profile=own.qzs output=full autostart autoexit
expect "$(grep -c 'the log cannot be written' "$T/logs/fulllog.err")" 1 "full log: told once"

# A closed terminal (SIGHUP) stops the run with its cleanup: no part file,
# no work folder, exit 1 and the stop said.
for i in $(seq 400); do echo "$T/s/In/a.tif"; done >many.csv
snap s/hup >"$T/logs/hup.before"
rc=0
"$F" many.csv profile=own.qzs output=hup autostart autoexit >"$T/logs/hup.out" 2>"$T/logs/hup.err" &
pid=$!
until grep -q Saving "$T/logs/hup.out" 2>/dev/null; do kill -0 $pid 2>/dev/null || break; sleep 0.01; done
kill -HUP $pid
wait $pid || rc=$?
snap s/hup >"$T/logs/hup.after"
cmp -s "$T/logs/hup.before" "$T/logs/hup.after" || fail "hup: written outside Save In"
expect "$rc" 1 "SIGHUP: exit status ($(cat "$T/logs/hup.err"))"
has "$(cat "$T/logs/hup.err")" "stopped by a signal" "SIGHUP: line told"
[ "$(find hup -name '*.jpg' | wc -l)" -lt 800 ] || fail "SIGHUP: the run was not stopped"
[ -z "$(find "$T" -name '.folio-??????.part')" ] || fail "SIGHUP: part file left"
no_work_left
echo PASS
