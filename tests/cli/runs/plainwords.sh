#!/usr/bin/env bash
# What the run says where it used to say the wrong thing or nothing: a
# source whose absolute path is longer than the system allows says so
# instead of "Not Found"; a run whose only documents are missing ends with
# "Nothing to convert" and exit 2, as --help says; a merged name the run
# does not use is told once. Sources checked by sha256.
source "$(dirname "$0")/clihelpers.bash"

convert -size 13x11 xc:red -depth 8 page.tif
profile merge.qzs "imageformat.Text=$MERGE_TIFF" "colordepth.Value=As Is"
profile jpeg.qzs "imageformat.Text=$SINGLE_JPEG"

# A folder nest whose absolute path passes PATH_MAX, made and entered one
# folder at a time (the whole path cannot be handed to a call).
seg=$(printf 'd%.0s' $(seq 200))
(
    mkdir Long && cd Long
    for i in $(seq 22); do mkdir "$seg" && cd "$seg"; done
    cp "$T/page.tif" a.tif
    sha256sum a.tif >before.sum
    rc=0
    "$F" a.tif profile="$T/merge.qzs" output="$T/LongOut" autostart autoexit >"$T/long.out" 2>"$T/long.err" || rc=$?
    expect "$rc" 1 "a path too long: $(cat "$T/long.err")"
    sha256sum -c --quiet before.sum || fail "a path too long: the source changed"
    # Named by its whole path, it is refused before anything is run.
    rc=0
    "$F" "$PWD/a.tif" profile="$T/merge.qzs" output="$T/LongOut" autostart autoexit >/dev/null 2>"$T/whole.err" || rc=$?
    expect "$rc" 2 "a whole path too long: $(cat "$T/whole.err")"
    sha256sum -c --quiet before.sum || fail "a whole path too long: the source changed"
)
has "$(cat whole.err)" "/a.tif: the path is longer than the system allows" "a whole path too long: its cause"
has "$(cat long.err)" "/a.tif: the path is longer than the system allows" "a path too long: its cause"
! grep -q "Not Found" long.out || fail "a path too long is logged Not Found"

# name | documents | profile | extra parameter | status | stderr holds ("-": no note) | output
mkdir -p S
cp page.tif S/one.tif
cp page.tif S/two.tif
printf '%s\n' gone.tif gone2.tif >S/missing.txt
(cd S && sha256sum -- *) >before.sum
NOTE="note: mergedfilename=report.tif is not used"
cases=(
    "only missing documents|S/missing.txt|merge.qzs||2|Nothing to convert|"
    "a merged name for one document|S/one.tif|merge.qzs|mergedfilename=report.tif|0|$NOTE: the output of one document takes its name|one_new.tif"
    "a merged name in a mode without one|S/one.tif|jpeg.qzs|mergedfilename=report.tif|0|$NOTE: the output mode writes no merged file|one.jpg"
    "a merged name used|S/one.tif S/two.tif|merge.qzs|mergedfilename=report.tif|0|-|report.tif"
)
for c in "${cases[@]}"; do
    IFS='|' read -r name docs prof extra status said made <<<"$c"
    rm -rf Out
    read -r -a args <<<"$docs"
    run case "${args[@]}" profile=$prof output="$T/Out" $extra autostart autoexit
    expect "$rc" "$status" "$name: exit status: $(cat case.err)"
    if [ "$said" = - ]; then
        ! grep -q "note: mergedfilename" case.err || fail "$name: a note: $(cat case.err)"
    else
        has "$(cat case.err)" "$said" "$name: stderr"
        expect "$(grep -c "$said" case.err)" 1 "$name: told once: $(cat case.err)"
    fi
    expect "$(ls Out 2>/dev/null | tr '\n' ' ')" "${made:+$made }" "$name: outputs"
    (cd S && sha256sum -c --quiet ../before.sum) || fail "$name: a source changed"
done
has "$("$F" --help)" '"Nothing to convert": no document named was found or could be added' "--help on exit 2"
no_work_left
echo PASS
