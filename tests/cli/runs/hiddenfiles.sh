#!/usr/bin/env bash
# Masks follow the shells' rule: a leading dot is matched only by a mask
# that begins with a dot, on the command line, in sub-folders and with no
# mask at all; a list file may name a hidden document. The program's own
# part files and write probes (left by a killed run) are never documents,
# whatever the mask or list says. Every source checked by sha256 under
# deleteoriginal.
source "$(dirname "$0")/clihelpers.bash"

convert -size 13x11 xc:red -depth 8 page.tif
profile single.qzs "imageformat.Text=Extract to Multiple Single Page TIFF" "colordepth.Value=As Is"

printf 'Src/%s\n' a.tif .hidden.tif .folio-abc123.part .folioscale3-write-Ab12Cd >list.txt

# name | documents given | status | sources converted (the others stay)
cases=(
    "star|Src/*|0|a.tif"
    "star with sub-folders|Src/* recursive|0|a.tif sub/b.tif"
    "a mask of a type|Src/*.tif|0|a.tif"
    "a mask with a dot|Src/.*|0|.hidden.tif"
    "a hidden file by its name|Src/.hidden.tif|0|.hidden.tif"
    "a mask with a dot, with sub-folders|Src/.* recursive|0|.hidden.tif sub/.h.tif"
    "a list naming part and probe files|list.txt|1|a.tif .hidden.tif"
)
for c in "${cases[@]}"; do
    IFS='|' read -r name given status converted <<<"$c"
    rm -rf Src Out && mkdir -p Src/sub Out
    for f in a.tif .hidden.tif sub/b.tif sub/.h.tif .folio-abc123.part .folioscale3-write-Ab12Cd; do
        cp page.tif "Src/$f"
    done
    (cd Src && find . -type f -print0 | xargs -0 sha256sum) >before.sum
    read -r -a args <<<"$given"
    run case "${args[@]}" deleteoriginal profile=single.qzs output="$T/Out" autostart autoexit
    expect "$rc" "$status" "$name: exit status: $(cat case.err)"
    while read -r sum path; do
        path=${path#./}
        case " $converted " in
            *" $path "*) [ ! -e "Src/$path" ] || fail "$name: $path was not converted: $(cat case.out)" ;;
            *) (cd Src && echo "$sum  $path" | sha256sum -c --quiet) || fail "$name: $path was taken" ;;
        esac
    done <before.sum
    set -- $converted
    expect "$(find Out -type f | wc -l)" $# "$name: outputs: $(ls -A Out)"
done
has "$(cat case.err)" "list.txt: Src/.folio-abc123.part: a work file of the program's own, passed over" "the list's part file"
has "$(cat case.err)" "list.txt: Src/.folioscale3-write-Ab12Cd: a work file of the program's own, passed over" \
    "the list's probe file"

# What the search passes over follows its mask rule too: under 'd/*.tif' a
# dangling hidden link and a hidden folder are neither taken nor reported;
# a mask that names the dot takes the hidden document and reports both, and
# the run is a failed one.
profile jpeg.qzs "imageformat.Text=$SINGLE_JPEG"
# mask | status | outputs | stderr lines, sorted, separated by ";"
while IFS='|' read -r mask status outputs said; do
    rm -rf d Out && mkdir -p d/.c.tif Out
    cp page.tif d/a.tif
    cp page.tif d/.e.tif
    ln -s gone.tif d/.b.tif
    run hidden "$mask" profile=jpeg.qzs output="$T/Out" autostart autoexit
    expect "$rc" "$status" "$mask: exit status: $(cat hidden.err)"
    expect "$(ls -A Out | tr '\n' ' ')" "$outputs" "$mask: outputs"
    expect "$(sort hidden.err | tr '\n' ';')" "$said" "$mask: stderr"
done <<'CASES'
d/*.tif|0|a.jpg ||
d/.*.tif|1|.e.jpg |folioscale3: d/.b.tif: No such file or directory, passed over;folioscale3: d/.c.tif: a folder, passed over;
CASES
no_work_left
echo PASS
