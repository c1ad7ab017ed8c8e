#!/usr/bin/env bash
# Form flattening: a text field without an appearance gets one, which
# becomes page content inside the field's rectangle; the field and its
# widget are gone afterwards, and the numbering stays fixed while a loop
# flattens one field after another.
source "$(dirname "$0")/pdf_common.bash"
need pdftotext qpdf python3

makepdf f.pdf --pages 2 --tag F --field
script flat
call LoadFromFile f.pdf ""
call SelectPage 1
call FormFieldCount
call UpdateAndFlattenFormField 1
call UpdateAndFlattenFormField 1
call FormFieldCount
call SaveToFile flat.pdf
runpdf flat
[[ $(result flat 3) == 1 && $(result flat 6) == 0 ]] || bad "field counts $(result flat 3), $(result flat 6)"
qpdf --check flat.pdf >/dev/null || bad "qpdf --check"
python3 - flat.pdf <<'PY' || bad "flattened field not in place"
import json, re, subprocess, sys
j = json.loads(subprocess.run(["qpdf", "--json=1", "--json-key=objects", sys.argv[1]], capture_output=True, text=True).stdout)
widgets = [o for o in j["objects"].values() if isinstance(o, dict) and o.get("/Subtype") == "/Widget"]
pages = [o for o in j["objects"].values() if isinstance(o, dict) and o.get("/Type") == "/Page"]
assert all(not p.get("/Annots") for p in pages), pages
out = subprocess.run(["pdftotext", "-bbox", "-f", "1", "-l", "1", sys.argv[1], "-"], capture_output=True, text=True).stdout
m = re.search(r'xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">FIELDVALUE<', out)
assert m, out
x0, y0, x1, y1 = map(float, m.groups())
# the field's rectangle is [72 300 300 330] from the bottom of a 792 pt page
assert 72 <= x0 and x1 <= 300 and 792 - 330 <= y0 and y1 <= 792 - 300, (x0, y0, x1, y1)
PY
script nofield
call LoadFromFile f.pdf ""
call UpdateAndFlattenFormField 1
if "$IEPROBE" pdf nofield >/dev/null 2>&1; then bad "flattening before counting succeeded"; fi
finish
