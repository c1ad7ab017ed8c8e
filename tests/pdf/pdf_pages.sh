#!/usr/bin/env bash
# Page structure against poppler's and qpdf's view: merging in list order
# (a listed file nested too deep refused with its cause),
# range extraction with repeats, capture redrawn on a larger page (text
# boxes scaled, link kept, form field kept), rotation, paper names, and a
# document saved over the file it was loaded from.
source "$(dirname "$0")/pdf_common.bash"
need qpdf pdfinfo pdftotext python3

markers() { pdftotext "$1" - | grep -o '[A-Z]*-PAGE-[0-9]*' | tr '\n' ' '; }

makepdf a.pdf --pages 2 --tag A
makepdf b.pdf --pages 3 --tag B --field
script merge
call AddToFileList now a.pdf
call AddToFileList now b.pdf
call FileListCount now
call MergeFileListFast now m.pdf
call ClearFileList now
call FileListCount now
runpdf merge
[[ $(result merge 3) == 2 && $(result merge 6) == 0 ]] || bad "file list counts"
pdfinfo m.pdf | grep >/dev/null "^Pages: *5$" || bad "merge: not 5 pages"
[[ $(markers m.pdf) == "A-PAGE-1 A-PAGE-2 B-PAGE-1 B-PAGE-2 B-PAGE-3 " ]] || bad "merge order: $(markers m.pdf)"
qpdf --check m.pdf >/dev/null || bad "merge: qpdf --check"
qpdf --json --json-key=acroform m.pdf | grep >/dev/null '"fullname": "name"' || bad "merge: form field lost"

# A listed file whose attachment leads to 300,000 nested arrays fails the
# merge with its cause, before any copy would overflow the stack on it.
python3 "$FOLIO_SOURCE_DIR/tests/support/deeppdf.py" attachment 300000 deep.pdf
script deepmerge
call AddToFileList now a.pdf
call AddToFileList now deep.pdf
call MergeFileListFast now dm.pdf
if "$IEPROBE" pdf deepmerge >deepmerge.out 2>&1; then bad "deep attachment: merged"; fi
grep -q 'deep.pdf: its attachment a.txt: its objects are nested deeper than 1000 levels' deepmerge.out ||
    bad "deep attachment: $(cat deepmerge.out)"
ls dm.pdf* >/dev/null 2>&1 && bad "deep attachment: a file was left"

# ranges: repeats, descending runs, pages past the end left out
while IFS='|' read -r range want; do
    script range
    call LoadFromFile m.pdf ""
    call ExtractPageRanges "$range"
    call SaveToFile r.pdf
    runpdf range || continue
    got=$(markers r.pdf)
    [[ "$got" == "$want" ]] || bad "range '$range': $got"
    qpdf --check r.pdf >/dev/null || bad "range '$range': qpdf --check"
done <<'CASES'
3-1,2|B-PAGE-1 A-PAGE-2 A-PAGE-1 A-PAGE-2 
5,|B-PAGE-3 
1-9|A-PAGE-1 A-PAGE-2 B-PAGE-1 B-PAGE-2 B-PAGE-3 
x-4,4,,2-2|B-PAGE-2 A-PAGE-2 
3,3|B-PAGE-1 B-PAGE-1 
CASES
script norange
call LoadFromFile m.pdf ""
call ExtractPageRanges "9-12"
if "$IEPROBE" pdf norange >/dev/null 2>&1; then bad "a range naming no page succeeded"; fi

# capture a Letter page and redraw it on a page twice the size
makepdf one.pdf --pages 1 --tag C --link
script cap
call LoadFromFile one.pdf ""
call SetOrigin 1
call SelectPage 1
call CapturePage 1
call PageCount
call NewPage
call SetPageDimensions 1224 1584
call DrawCapturedPage '$4' 0 0 1224 1584
call PageCount
call SaveToFile cap.pdf
runpdf cap
[[ $(result cap 5) == 0 && $(result cap 9) == 1 ]] || bad "capture leaves no page, the new page is the only one"
pdfinfo cap.pdf | grep >/dev/null "^Page size: *1224 x 1584 pts" || bad "capture: page size"
qpdf --check cap.pdf >/dev/null || bad "capture: qpdf --check"
python3 - one.pdf cap.pdf <<'PY' || bad "capture: text boxes or link not scaled by 2"
import re, subprocess, sys, json
def boxes(f):
    out = subprocess.run(["pdftotext", "-bbox", f, "-"], capture_output=True, text=True).stdout
    return [tuple(float(v) for v in m) for m in re.findall(r'xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)"', out)]
a, b = boxes(sys.argv[1]), boxes(sys.argv[2])
assert a and len(a) == len(b), (a, b)
for x, y in zip(a, b):
    assert all(abs(2 * u - v) <= 0.5 for u, v in zip(x, y)), (x, y)
def links(f):
    j = json.loads(subprocess.run(["qpdf", "--json=1", "--json-key=objects", f], capture_output=True, text=True).stdout)
    return [o["/Rect"] for o in j["objects"].values() if isinstance(o, dict) and o.get("/Subtype") == "/Link"]
la, lb = links(sys.argv[1]), links(sys.argv[2])
assert len(la) == 1 and len(lb) == 1, (la, lb)
assert all(abs(2 * u - v) <= 0.5 for u, v in zip(la[0], lb[0])), (la, lb)
PY

# a captured page with a form field keeps the field (one, under its name)
script capform
call LoadFromFile b.pdf ""
call CapturePage 1
call NewPage
call DrawCapturedPage '$2' 0 0 612 792
call SaveToFile capform.pdf
runpdf capform
qpdf --check capform.pdf >/dev/null || bad "capture with a field: qpdf --check"
[[ $(qpdf --json --json-key=acroform capform.pdf | grep -c '"fullname": "name"') == 1 ]] || bad "capture with a field: field not kept once"
[[ $(markers capform.pdf) == "B-PAGE-2 B-PAGE-3 B-PAGE-1 " ]] || bad "capture with a field: pages $(markers capform.pdf)"

# rotation and paper names; sizes as displayed
script rot
call NewDocument
call RotatePage 90
call PageWidth
call PageHeight
call SetPageSize "A4 Landscape"
call PageWidth
call PageHeight
call NewPage
call SetPageSize Legal
call PageWidth
call PageHeight
call SaveToFile rot.pdf
runpdf rot
[[ $(result rot 3) == 792 && $(result rot 4) == 612 ]] || bad "rotated Letter: $(result rot 3) x $(result rot 4)"
python3 -c "import sys; w,h=map(float,sys.argv[1:]); sys.exit(not (abs(w-842)<=1 and abs(h-595)<=1))" \
    "$(result rot 6)" "$(result rot 7)" || bad "A4 Landscape: $(result rot 6) x $(result rot 7)"
[[ $(result rot 10) == 612 && $(result rot 11) == 1008 ]] || bad "Legal after a rotated page"
pdfinfo -f 1 -l 2 rot.pdf | grep >/dev/null "^Page    1 rot: *90$" || bad "rotation not 90"
script badpaper
call NewDocument
call SetPageSize "A4 landscape"
if "$IEPROBE" pdf badpaper >/dev/null 2>&1; then bad "a paper name in the wrong case was accepted"; fi

# saving over the loaded file; a document keeps its last page
cp a.pdf self.pdf
script self
call LoadFromFile self.pdf ""
call DeletePages 1 1
call SaveToFile self.pdf
call LoadFromFile self.pdf ""
call PageCount
runpdf self
[[ $(result self 5) == 1 && $(markers self.pdf) == "A-PAGE-2 " ]] || bad "saving over the source: $(markers self.pdf)"
script last
call LoadFromFile self.pdf ""
call DeletePages 1 1
if "$IEPROBE" pdf last >/dev/null 2>&1; then bad "deleting the only page succeeded"; fi
finish
