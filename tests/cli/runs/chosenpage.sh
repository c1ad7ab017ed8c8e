#!/usr/bin/env bash
# Pages chosen by a list line out of a long PDF are the pages asked for: a
# document of 3000 pages in a tree of three levels, one page of it marked,
# through single-page PNG and text, the marked page and the first; and the
# same document whose shared content stream's /Length is two bytes short,
# which converts as the renderer draws it. Pages equal pdftoppm's.
source "$(dirname "$0")/clihelpers.bash"
MANY="$(dirname "$0")/../../support/manypagespdf.py"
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
no_work_left
echo PASS
