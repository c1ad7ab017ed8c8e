#!/usr/bin/env bash
# A list line holding a NUL or another control character than tab names no
# document: it is refused with its line number on stderr, the rest of the
# list is read and converted, and the run exits 1. Nothing is written over
# a source (outputs beside the sources, every source checked by sha256).
source "$(dirname "$0")/clihelpers.bash"

mkdir src
for n in a b c d e f; do convert -size 20x10 "xc:#${n}0${n}0${n}0" -depth 8 "src/$n.png"; done
cp src/f.png "src/g	h.png"
profile beside.qzs "imageformat.Text=Extract to Multiple Single Page PNG" "savein.Text=[source folder]" \
    "resizingmethod.Value=1/2x"
sha256sum src/* >sources

# Lines 1 to 6 of the list; the lines refused and their causes.
printf 'src/a.png\0src/b.png\nsrc/f.png\nsrc/c.png\033\nsrc/d\177.png\nsrc/e.png\302\205\nsrc/g\th.png\n' >list.txt
run list list.txt profile=beside.qzs autostart autoexit
expect "$rc" 1 "exit status: $(cat list.err)"
while IFS='|' read -r line cause; do
    has "$(cat list.err)" "list.txt: line $line holds $cause, refused" "line $line"
done <<'EOF'
1|a NUL byte
3|the control character U+001B
4|the control character U+007F
5|the control character U+0085
EOF
expect "$(grep -c refused list.err)" 4 "lines refused: $(cat list.err)"
sha256sum -c --quiet sources || fail "a source changed"
expect "$(ls src | tr '\n' ';')" "a.png;b.png;c.png;d.png;e.png;f (2).png;f.png;g	h (2).png;g	h.png;" "outputs"

# The same list as UTF-16 text: the same lines refused.
iconv -f UTF-8 -t UTF-16 list.txt >list16.txt
rm -f src/*' (2).png'
run list16 list16.txt profile=beside.qzs autostart autoexit
expect "$rc" 1 "UTF-16 list: exit status: $(cat list16.err)"
expect "$(grep -c refused list16.err)" 4 "UTF-16 list: lines refused: $(cat list16.err)"
has "$(cat list16.err)" "list16.txt: line 1 holds a NUL byte, refused" "UTF-16 list"
sha256sum -c --quiet sources || fail "a source changed"
expect "$(ls src | wc -l)" 9 "UTF-16 list: outputs"
echo PASS
