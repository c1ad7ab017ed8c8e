#!/usr/bin/env python3
"""Writes a small PDF for the PDF-layer tests.

make_pdf.py OUT --pages N [--tag T] [--size W H] [--link] [--field] [--rotate R]
            [--repeated-fields D] [--nested-forms D] [--repeated-kids K]

Each page shows "T-PAGE-n" in Helvetica 24 at (72, H-100) and a line of
words lower down. --link adds a URI link annotation over the marker of
page 1; --field adds a text field (with no appearance stream) on page 1.
Two hostile forms of page 1: --repeated-fields D a form-field tree D levels
deep whose every field lists the same kid twice (2^D paths to its widget);
--nested-forms D a form XObject drawing the next one twice, D levels deep
(2^D little squares drawn); --repeated-kids K a page tree whose /Kids
list page 1's object K times (and no other page).
"""
import argparse

ap = argparse.ArgumentParser()
ap.add_argument("out")
ap.add_argument("--pages", type=int, default=1)
ap.add_argument("--tag", default="DOC")
ap.add_argument("--size", type=float, nargs=2, default=[612, 792])
ap.add_argument("--link", action="store_true")
ap.add_argument("--field", action="store_true")
ap.add_argument("--rotate", type=int, default=0)
ap.add_argument("--repeated-fields", type=int, default=0)
ap.add_argument("--nested-forms", type=int, default=0)
ap.add_argument("--repeated-kids", type=int, default=0)
a = ap.parse_args()
W, H = a.size

objs = {}
def put(num, body):
    objs[num] = body

n_pages = a.pages
# 1 catalog, 2 pages, 3 font, then per page: page, content
first = 4
page_nums = []
annots_for_page1 = []
nxt = first + 2 * n_pages
if a.link:
    link = nxt; nxt += 1
    put(link, "<< /Type /Annot /Subtype /Link /Rect [70 %g 300 %g] /Border [0 0 0] "
              "/A << /S /URI /URI (https://example.org/) >> >>" % (H - 105, H - 75))
    annots_for_page1.append(link)
field = None
if a.field:
    field = nxt; nxt += 1
    put(field, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (FIELDVALUE) "
               "/DA (/Helv 12 Tf 0 g) /Rect [72 300 300 330] /F 4 /P %d 0 R >>" % first)
    annots_for_page1.append(field)
repeated = None
if a.repeated_fields:
    repeated = nxt
    d = a.repeated_fields
    put(nxt, "<< /FT /Tx /T (r) /Kids [%d 0 R %d 0 R] >>" % (nxt + 1, nxt + 1))
    for k in range(1, d):
        put(nxt + k, "<< /Parent %d 0 R /Kids [%d 0 R %d 0 R] >>" % (nxt + k - 1, nxt + k + 1, nxt + k + 1))
    widget = nxt + d
    put(widget, "<< /Parent %d 0 R /Subtype /Widget /Rect [72 300 300 330] /P %d 0 R >>" % (widget - 1, first))
    annots_for_page1.append(widget)
    nxt = widget + 1
nested = None
if a.nested_forms:
    nested = nxt
    d = a.nested_forms
    for k in range(d):
        inner = "0 0 1 1 re f" if k == d - 1 else "/X Do /X Do"
        res = "" if k == d - 1 else " /Resources << /XObject << /X %d 0 R >> >>" % (nxt + k + 1)
        put(nxt + k, "<< /Type /XObject /Subtype /Form /BBox [0 0 %g %g]%s /Length %d >>\nstream\n%s\nendstream"
            % (W, H, res, len(inner) + 1, inner))
    nxt += d
for i in range(n_pages):
    pnum = first + 2 * i
    cnum = pnum + 1
    page_nums.append(pnum)
    text = "%s-PAGE-%d" % (a.tag, i + 1)
    stream = ("BT /F1 24 Tf 72 %g Td (%s) Tj ET\nBT /F1 12 Tf 72 %g Td (Lorem ipsum dolor sit amet %d) Tj ET\n"
              % (H - 100, text, H - 200, i + 1))
    if i == 0 and nested:
        stream += "/N Do\n"
    put(cnum, "<< /Length %d >>\nstream\n%sendstream" % (len(stream), stream))
    extra = ""
    if i == 0 and annots_for_page1:
        extra = " /Annots [%s]" % " ".join("%d 0 R" % n for n in annots_for_page1)
    if a.rotate:
        extra += " /Rotate %d" % a.rotate
    xobjects = " /XObject << /N %d 0 R >>" % nested if i == 0 and nested else ""
    put(pnum, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %g %g] /Contents %d 0 R "
              "/Resources << /Font << /F1 3 0 R >>%s >>%s >>" % (W, H, cnum, xobjects, extra))
cat = "<< /Type /Catalog /Pages 2 0 R"
if field:
    cat += " /AcroForm << /Fields [%d 0 R] /NeedAppearances true /DA (/Helv 12 Tf 0 g) " \
           "/DR << /Font << /Helv 3 0 R >> >> >>" % field
elif repeated:
    cat += " /AcroForm << /Fields [%d 0 R] >>" % repeated
put(1, cat + " >>")
if a.repeated_kids:
    page_nums = page_nums[:1] * a.repeated_kids
put(2, "<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join("%d 0 R" % n for n in page_nums), len(page_nums)))
put(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>")

out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
offsets = {}
for num in sorted(objs):
    offsets[num] = len(out)
    out += ("%d 0 obj\n%s\nendobj\n" % (num, objs[num])).encode("latin-1")
xref = len(out)
top = max(objs) + 1
out += ("xref\n0 %d\n0000000000 65535 f \n" % top).encode()
for num in range(1, top):
    out += ("%010d 00000 n \n" % offsets[num]).encode()
out += ("trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (top, xref)).encode()
open(a.out, "wb").write(out)
