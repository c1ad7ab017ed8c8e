#!/usr/bin/env bash
# Rendering and text against poppler's own tools: a Letter page at 150 dpi
# matches pdftoppm, the laid-out text matches pdftotext -layout, hostile
# page sizes fail at once, and the quick read-only opens report encrypted
# and damaged files apart.
# Sanitizer build: runs this.
source "$(dirname "$0")/pdf_common.bash"
need pdftoppm pdftotext pdfinfo compare identify qpdf pngcheck python3

makepdf doc.pdf --pages 5 --tag R
makepdf turned.pdf --pages 1 --tag T --rotate 90 --size 300 500
script r
call LoadFromFile doc.pdf ""
call RenderPageToFile 150 1 5 f.png
call SelectPage 3
call GetPageText 7
call LoadFromFile turned.pdf ""
call RenderPageToFile 100 1 5 t.png
runpdf r
[[ $(identify -format '%wx%h' f.png) == 1275x1650 ]] || bad "f.png: $(identify -format '%wx%h' f.png)"
pngcheck -v f.png | grep >/dev/null "pHYs.*(150 dpi)" || bad "f.png: resolution not 150 dpi"
pdftoppm -r 150 -f 1 -l 1 -png -singlefile doc.pdf ref
off=$(compare -metric AE -fuzz 2% f.png ref.png null: 2>&1 || true)
(( off * 1000 < 1275 * 1650 )) || bad "render: $off pixels differ from pdftoppm"
pdftoppm -r 100 -png -singlefile turned.pdf tref
[[ $(identify -format '%wx%h' t.png) == $(identify -format '%wx%h' tref.png) ]] ||
    bad "turned page: $(identify -format '%wx%h' t.png), pdftoppm $(identify -format '%wx%h' tref.png)"
off=$(compare -metric AE -fuzz 2% t.png tref.png null: 2>&1 || true)
[[ $off =~ ^[0-9]+$ ]] && (( off * 1000 < 694 * 417 )) || bad "turned page: $off pixels differ"

# page text, modulo blanks at line ends and the page's closing form feed
python3 - r.out <<'PY' || bad "page text differs from pdftotext -layout"
import json, subprocess, sys
ours = json.loads(open(sys.argv[1]).read().splitlines()[3])["result"]
ref = subprocess.run(["pdftotext", "-layout", "-f", "3", "-l", "3", "doc.pdf", "-"], capture_output=True, text=True).stdout
norm = lambda s: [l.rstrip() for l in s.replace("\f", "").rstrip().splitlines()]
assert norm(ours) == norm(ref), (norm(ours), norm(ref))
assert "R-PAGE-3" in ours
PY

# a 14400 pt square page at 2400 dpi fails at once, without memory
python3 "$FOLIO_SOURCE_DIR/tests/pdf/make_pdf.py" huge.pdf --size 14400 14400
script huge
call LoadFromFile huge.pdf ""
call RenderPageToFile 2400 1 5 huge.png
# The refusal comes before any pixel is allocated: under a 4 GB limit, and
# far sooner than rendering 230 Gpx could (the bound is loose, since a busy
# machine slows the start of the process itself). A sanitizer build cannot
# start under a memory limit (its shadow memory is reserved up front):
# there the limit is left out; the rest still holds.
limit=4000000 max_ms=10000
printf 'SetOrigin\t1\n' >noop
(ulimit -v $limit; "$IEPROBE" pdf noop >/dev/null 2>&1) || limit=unlimited
start=$(date +%s%N)
if (ulimit -v $limit; "$IEPROBE" pdf huge >huge.out 2>/dev/null); then bad "huge page rendered"; fi
elapsed=$(( ($(date +%s%N) - start) / 1000000 ))
(( elapsed < max_ms )) || bad "huge page took ${elapsed} ms to fail"
grep -q '"call":"RenderPageToFile","error":".*too large' huge.out || bad "huge page: $(cat huge.out)"
[[ ! -e huge.png ]] || bad "huge page left a file"

# quick opens
qpdf --encrypt u o 256 -- doc.pdf locked.pdf
python3 - doc.pdf info.pdf <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
# an information dictionary appended as an incremental update
import re
size = int(re.search(rb"/Size (\d+)", data).group(1))
xref_prev = int(re.findall(rb"startxref\n(\d+)", data)[-1])
# "A\u0141B\u2013C" stored three ways: UTF-8 and UTF-16 after their marks,
# and the format's own encoding, whose 0x95 and 0x85 are no Latin-1
obj = b"%d 0 obj\n<< /Title <EFBBBF41C58142E2809343> /Subject (A\\225B\\205C) /Keywords <FEFF0041014100422013004300200032> >>\nendobj\n" % size
off = len(data)
upd = obj + b"xref\n0 1\n0000000000 65535 f \n%d 1\n%010d 00000 n \n" % (size, off)
xref = off + len(obj)
upd += b"trailer\n<< /Size %d /Root 1 0 R /Info %d 0 R /Prev %d >>\nstartxref\n%d\n%%%%EOF\n" % (size + 1, size, xref_prev, xref)
open(sys.argv[2], "wb").write(data + upd)
PY
qpdf --encrypt u o 256 -- info.pdf lockedinfo.pdf
head -c 3000 /dev/urandom >random.pdf
script da
call DAOpenFile lockedinfo.pdf u
call DAGetPageCount '$1'
call DAGetInformation '$1' Title
call DAGetInformation '$1' Subject
call DAGetInformation '$1' Keyword
call EncryptionAlgorithm
call DAFindPage '$1' 2
call DARenderPageToFile '$1' '$7' 5 150 da.png
call DACloseFile '$1'
runpdf da
[[ $(result da 2) == $(pdfinfo -upw u lockedinfo.pdf | sed -n 's/^Pages: *//p') ]] || bad "DA page count"
[[ $(result da 3) == "AŁB–C" && $(result da 4) == "AŁB–C" && $(result da 5) == "AŁB–C 2" ]] ||
    bad "DA information: $(result da 3) / $(result da 4) / $(result da 5)"
[[ $(result da 6) == 4 ]] || bad "DA encryption algorithm of AES-256: $(result da 6)"
pdftoppm -r 150 -f 2 -l 2 -png -singlefile -upw u lockedinfo.pdf daref
off=$(compare -metric AE -fuzz 2% da.png daref.png null: 2>&1 || true)
[[ $off =~ ^[0-9]+$ ]] && (( off * 1000 < 1275 * 1650 )) || bad "DA render: $off pixels differ"
for c in "locked.pdf||encrypted" "locked.pdf|wrong|encrypted" "random.pdf||damaged"; do
    IFS='|' read -r f pw want <<<"$c"
    script daf
    call DAOpenFile "$f" "$pw"
    if "$IEPROBE" pdf daf >daf.out 2>/dev/null; then bad "DAOpenFile $f '$pw' succeeded"; continue; fi
    grep -q "\"error\":\"DAOpenFile: $want" daf.out || bad "DAOpenFile $f: $(cat daf.out), not $want"
done
finish
