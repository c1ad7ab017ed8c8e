#!/usr/bin/env python3
# A PDF of PAGES pages of text, 45 lines each in a standard font, each page
# its own Flate content stream: what text mode and pdftotext both read.
# Usage: textpagespdf.py PAGES OUT
import sys, zlib
pages, out = int(sys.argv[1]), sys.argv[2]
objs = {1: b"<< /Type /Catalog /Pages 2 0 R >>",
        3: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"}
kids = []
n = 4
for p in range(pages):
    lines = [b"BT /F1 10 Tf 50 800 Td 12 TL"]
    for i in range(45):
        lines.append(b"(Page %d line %d: the quick brown fox jumps over the lazy dog, invoice 4711.) '" % (p + 1, i + 1))
    lines.append(b"ET")
    data = zlib.compress(b"\n".join(lines))
    objs[n] = b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(data) + data + b"\nendstream"
    objs[n + 1] = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents %d 0 R "
                   b"/Resources << /Font << /F1 3 0 R >> >> >>" % n)
    kids.append(b"%d 0 R" % (n + 1))
    n += 2
objs[2] = b"<< /Type /Pages /Kids [" + b" ".join(kids) + b"] /Count %d >>" % pages
chunks = [b"%PDF-1.7\n"]
size = len(chunks[0])
offsets = {}
for k in sorted(objs):
    offsets[k] = size
    chunk = b"%d 0 obj\n" % k + objs[k] + b"\nendobj\n"
    chunks.append(chunk)
    size += len(chunk)
xref = size
chunks.append(b"xref\n0 %d\n0000000000 65535 f \n" % n)
chunks.extend(b"%010d 00000 n \n" % offsets[k] for k in range(1, n))
chunks.append(b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (n, xref))
with open(out, "wb") as f:
    f.write(b"".join(chunks))
