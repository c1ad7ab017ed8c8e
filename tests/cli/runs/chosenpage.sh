#!/usr/bin/env bash
# Pages chosen by a list line out of a long PDF are the pages asked for: a
# document of 3000 pages in a tree of three levels, one page of it marked,
# through single-page PNG and text, the marked page and the first; and the
# same document whose shared content stream's /Length is two bytes short,
# which converts as the renderer draws it. Pages equal pdftoppm's. A
# chosen page of a short document whose page tree is damaged or whose
# /Count lies is told as when the whole tree was read where the damage lies
# within the pages up to it; a loop past it leaves it converted, since
# every reader reaches it the same way.
source "$(dirname "$0")/clihelpers.bash"
MANY="$(dirname "$0")/../../support/manypagespdf.py"
SUPPORT="$(cd "$(dirname "$0")/../../support" && pwd)"
export SUPPORT
SINGLE_PNG="Extract to Multiple Single Page PNG"

python3 "$MANY" 3000 m.pdf --mark 2345
python3 "$MANY" 3000 bad.pdf --mark 2345 --bad-length
for f in m bad; do
    for p in 1 2345; do pdftoppm -r 72 -png -f "$p" -l "$p" -singlefile "$f.pdf" "peer-$f-$p" 2>/dev/null; done
done
# The marked page differs from the others.
ae=$(compare -quiet -metric AE peer-m-1.png peer-m-2345.png null: 2>&1 || true)
[ "$ae" != 0 ] || fail "the marked page looks like the first"
profile p.qzs "imageformat.Text=$SINGLE_PNG" "colordepth.Value=As Is" "dotsperinch.Value=72"
printf '%s\n' "$T/m.pdf,2345" "$T/bad.pdf,2345" "$T/m.pdf,1" >chosen.txt
run chosen chosen.txt profile=p.qzs output="$T/Out" autostart autoexit
expect "$rc" 0 "exit status: $(cat chosen.err)"
! grep -q "Warning" chosen.err || fail "warned: $(cat chosen.err)"
expect "$(ls Out | tr '\n' ' ')" "bad Page 2345.png m Page 0001.png m Page 2345.png " "pages written"
same "Out/m Page 2345.png" 0 peer-m-2345.png 0
same "Out/m Page 0001.png" 0 peer-m-1.png 0
same "Out/bad Page 2345.png" 0 peer-bad-2345.png 0

# name | root of the page tree (pages 3, 4, 5 are 100, 200, 300 points
# wide) | page chosen | exit status | files written with their widths
# ("-": none) | a line on stderr ("-": none)
trees=(
    "loop past the page|[3 0 R 4 0 R 2 0 R] /Count 3|1|0|t Page 0001.png:100|-"
    "loop before the page|[3 0 R 2 0 R 4 0 R] /Count 3|2|1|-|Error Loading t.pdf: the page tree lists object 2 0 R more than once: refused"
    "repeat next to the page|[3 0 R 3 0 R 4 0 R] /Count 3|1|1|-|Error Loading t.pdf: the page tree lists object 3 0 R more than once: refused"
    "count above the pages|[3 0 R 4 0 R] /Count 5|4|1|-|t.pdf has 2 pages: page 4 skipped"
    "count below the pages|[3 0 R 4 0 R 5 0 R] /Count 2|2|0|t Page 0002.png:200|-"
    "one page|[3 0 R] /Count 1|1|0|t.png:100|-"
)
for c in "${trees[@]}"; do
    IFS='|' read -r name root chosen status files line <<<"$c"
    python3 - "$root" <<'PY'
import os, sys
sys.path.insert(0, os.environ["SUPPORT"])
import deeppdf
objs = {1: b"<< /Type /Catalog /Pages 2 0 R >>", 2: b"<< /Type /Pages /Kids %s >>" % sys.argv[1].encode()}
for k in (3, 4, 5):
    objs[k] = b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d 100] >>" % (100 * (k - 2))
deeppdf.write(objs, "t.pdf")
PY
    rm -rf Tree && echo "$T/t.pdf,$chosen" >tree.txt
    run tree tree.txt profile=p.qzs output="$T/Tree" autostart autoexit
    expect "$rc" "$status" "$name: exit status: $(cat tree.err)"
    got=-
    [ -z "$(ls Tree 2>/dev/null)" ] || got=$(cd Tree && for f in *; do printf '%s:%s ' "$f" "$(identify -format %w "$f")"; done)
    expect "${got% }" "$files" "$name: pages written"
    [ "$line" = - ] || has "$(cat tree.err)" "$line" "$name: told"
done
no_work_left
echo PASS
