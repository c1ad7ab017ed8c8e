#!/usr/bin/env bash
# deleteoriginal and a source named through a symbolic link: removing the
# name would remove the link and leave the document, so the document stays
# whole, the run names it with the reason and exits 1 - a plain link, a
# chain of links, a name for one of the program's descriptors. A link in
# a folder above the source's name leaves the name the file's own: that
# source goes. A descriptor's name reads as the document it stands for.
source "$(dirname "$0")/clihelpers.bash"

mkdir Real Links
convert -size 33x21 -seed 4 plasma: -depth 8 Real/a.tif
cp Real/a.tif Real/c.tif
convert -size 40x30 -seed 5 plasma: -depth 8 pdfsrc.tif
tiff2pdf -o Real/d.pdf pdfsrc.tif
mkdir Real/Sub
cp Real/a.tif Real/Sub/p.tif
ln -s ../Real/a.tif Links/a.tif
ln -s ../Real/c.tif Links/c2.tif
ln -s c2.tif Links/c1.tif
ln -s Real/Sub LinkedSub
sha256sum Real/*.* >sums
profile png.qzs "imageformat.Text=Extract to Multiple Single Page PNG" "colordepth.Value=As Is"

# NAME SOURCE [RUN ARGS...]: each run converts its one source into Out/NAME
# and keeps it, linked to as it was.
kept_case() {
    local name=$1 source=$2 base
    shift 2
    base=$(basename "$source")
    run "$name" "$source" deleteoriginal profile=png.qzs output="$T/Out/$name" autostart autoexit "$@"
    expect "$rc" 1 "$name: $(cat "$name.err")"
    expect "$(cat "$name.err")" "$base kept: it is named through a symbolic link" "$name: stderr"
    expect "$(ls "Out/$name" | wc -l)" 1 "$name: the page written"
    strict_check "Out/$name"
    sha256sum -c --quiet sums || fail "$name: a document changed or went"
}
kept_case plain Links/a.tif
kept_case chain Links/c1.tif
[ -L Links/a.tif ] && [ -L Links/c1.tif ] && [ -L Links/c2.tif ] || fail "a link went: $(ls -l Links)"
# The descriptor given as the program's own: read as the document, with
# no failure to load it.
kept_case descriptor /proc/self/fd/3 3<Real/d.pdf
kept_case devfd /dev/fd/3 3<Real/d.pdf

# A link above the name: the name is the file's own, which goes.
run parent LinkedSub/p.tif deleteoriginal profile=png.qzs output="$T/Out/parent" autostart autoexit
expect "$rc" 0 "parent link: $(cat parent.err)"
[ ! -e Real/Sub/p.tif ] || fail "the source under a linked folder was kept"
expect "$(ls Out/parent | wc -l)" 1 "parent link: the page written"
no_work_left
echo PASS
