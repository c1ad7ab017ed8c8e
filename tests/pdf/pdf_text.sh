#!/usr/bin/env bash
# Text stamps: widths from the face's design advances scaled so that the
# cell (Windows ascent + descent) is the text size, the face embedded and
# the text extractable, the cell placed by its corner nearest the origin,
# and turned counter-clockwise about that corner.
source "$(dirname "$0")/pdf_common.bash"
need pdffonts pdftotext fc-match python3

font=$(fc-match -f '%{file}' "DejaVu Sans:style=Book")
script t
call NewDocument
call AddTrueTypeFont "DejaVu Sans" 1
call SetTextSize 20
call GetTextWidth "Hello World"
call SetTextSize 13.5
call GetTextWidth "Wide: W.A.V.E., 0123"
call GetTextHeight
call SetTextSize 20
call SetOrigin 1
call DrawText 72 100 "Hello World"
call SetOrigin 0
call DrawText 200 100 "Bottom"
call DrawRotatedText 400 300 90 "Upward"
call SetFontFlags 0 0 0 0 0 0 0 1
call SetTextAlign 2
call SetOrigin 1
call DrawText 500 600 "Right"
call SaveToFile t.pdf
runpdf t
[[ $(result t 7) == 13.5 ]] || bad "text height $(result t 7)"
# fontTools comes from the distribution package, beside the system python
/usr/bin/python3 - "$font" "$(result t 4)" "$(result t 6)" <<'PY' || bad "widths differ from the font's advances"
import sys
from fontTools.ttLib import TTFont
f = TTFont(sys.argv[1])
cmap, hmtx, os2 = f.getBestCmap(), f["hmtx"], f["OS/2"]
cell = os2.usWinAscent + os2.usWinDescent
def width(text, size):
    return sum(hmtx[cmap[ord(c)]][0] for c in text) * size / cell
for text, size, ours in (("Hello World", 20, sys.argv[2]), ("Wide: W.A.V.E., 0123", 13.5, sys.argv[3])):
    assert abs(width(text, size) - float(ours)) <= 0.5, (text, width(text, size), ours)
PY
pdffonts t.pdf | grep >/dev/null "DejaVuSans .*yes" || bad "DejaVu Sans not embedded: $(pdffonts t.pdf)"
pdffonts t.pdf | grep >/dev/null "DejaVuSans-Bold .*yes" || bad "bold face not used: $(pdffonts t.pdf)"
python3 - t.pdf "$(result t 4)" <<'PY' || bad "text not where it was placed"
import re, subprocess, sys
out = subprocess.run(["pdftotext", "-bbox", sys.argv[1], "-"], capture_output=True, text=True).stdout
words = {m[4]: tuple(map(float, m[:4])) for m in
         re.findall(r'xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<', out)}
near = lambda a, b: abs(a - b) <= 0.5
w = float(sys.argv[2])
x0, y0, x1, y1 = words["Hello"]
assert near(x0, 72) and near(y0, 100) and near(y1, 120), words["Hello"]
assert near(words["World"][2], 72 + w), (words["World"], w)
x0, y0, x1, y1 = words["Bottom"]          # cell bottom 100 pt above the page's bottom
assert near(x0, 200) and near(y1, 792 - 100) and near(y0, 792 - 120), words["Bottom"]
x0, y0, x1, y1 = words["Upward"]          # turned about (400, 300) from the bottom
assert near(x0, 380) and near(x1, 400) and near(y1, 792 - 300) and y0 < 792 - 330, words["Upward"]
x0, y0, x1, y1 = words["Right"]           # right-aligned at 500
assert near(x1, 500) and near(y0, 600), words["Right"]
PY
script nofont
call NewDocument
call DrawText 10 10 "x"
if "$IEPROBE" pdf nofont >/dev/null 2>&1; then bad "text drawn without a font"; fi
finish
