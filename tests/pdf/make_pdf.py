#!/usr/bin/env python3
"""Writes a small PDF for the PDF-layer tests.

make_pdf.py OUT --pages N [--tag T] [--size W H] [--link] [--field] [--rotate R]

Each page shows "T-PAGE-n" in Helvetica 24 at (72, H-100) and a line of
words lower down. --link adds a URI link annotation over the marker of
page 1; --field adds a text field (with no appearance stream) on page 1.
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
for i in range(n_pages):
    pnum = first + 2 * i
    cnum = pnum + 1
    page_nums.append(pnum)
    text = "%s-PAGE-%d" % (a.tag, i + 1)
    stream = ("BT /F1 24 Tf 72 %g Td (%s) Tj ET\nBT /F1 12 Tf 72 %g Td (Lorem ipsum dolor sit amet %d) Tj ET\n"
              % (H - 100, text, H - 200, i + 1))
    put(cnum, "<< /Length %d >>\nstream\n%sendstream" % (len(stream), stream))
    extra = ""
    if i == 0 and annots_for_page1:
        extra = " /Annots [%s]" % " ".join("%d 0 R" % n for n in annots_for_page1)
    if a.rotate:
        extra += " /Rotate %d" % a.rotate
    put(pnum, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %g %g] /Contents %d 0 R "
              "/Resources << /Font << /F1 3 0 R >> >>%s >>" % (W, H, cnum, extra))
cat = "<< /Type /Catalog /Pages 2 0 R"
if field:
    cat += " /AcroForm << /Fields [%d 0 R] /NeedAppearances true /DA (/Helv 12 Tf 0 g) " \
           "/DR << /Font << /Helv 3 0 R >> >> >>" % field
put(1, cat + " >>")
put(2, "<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join("%d 0 R" % n for n in page_nums), n_pages))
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
