#!/usr/bin/env python3
"""Writes a one-page PDF (300 x 200 points) that draws CONTENT with font /F1:
onepagepdf.py OUT CONTENT [--font DICT] [--object BODY]... [--info DICT]
              [--xref-shift N] [--resources DICT] [--page-keys KEYS]

Every argument is PDF syntax. DICT of --font defaults to Helvetica; the
objects of --object (a stream of the rest when BODY starts "stream:") are
numbered from 6 on, in order, for the font to refer to (a stream of a
file's bytes when BODY starts "file:"); --info is the
document information dictionary; --xref-shift moves every offset of the
xref table by N bytes, as a table the renderer must rebuild; --resources
replaces the page's resources (/F1 alone), --page-keys adds entries to the
page dictionary.
"""
import argparse

ap = argparse.ArgumentParser()
ap.add_argument("out")
ap.add_argument("content")
ap.add_argument("--font", default="<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
ap.add_argument("--object", action="append", default=[])
ap.add_argument("--info")
ap.add_argument("--xref-shift", type=int, default=0)
ap.add_argument("--resources", default="<< /Font << /F1 5 0 R >> >>")
ap.add_argument("--page-keys", default="")
a = ap.parse_args()


def stream(body):
    data = body.encode("latin-1")
    return b"<< /Length %d >>\nstream\n%s\nendstream" % (len(data), data)


objs = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R /Resources %s%s >>" % (
            a.resources.encode("latin-1"), (" " + a.page_keys).encode("latin-1") if a.page_keys else b""),
        stream(a.content), a.font.encode("latin-1")]
for body in a.object:
    if body.startswith("file:"):
        data = open(body[len("file:"):], "rb").read()
        objs.append(b"<< /Length %d >>\nstream\n%s\nendstream" % (len(data), data))
    else:
        objs.append(stream(body[len("stream:"):]) if body.startswith("stream:") else body.encode("latin-1"))
trailer = b""
if a.info:
    objs.append(a.info.encode("latin-1"))
    trailer = b" /Info %d 0 R" % len(objs)
out, offs = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n"), []
for n, body in enumerate(objs, 1):
    offs.append(len(out))
    out += b"%d 0 obj\n%s\nendobj\n" % (n, body)
xref = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
out += b"".join(b"%010d 00000 n \n" % (o + a.xref_shift) for o in offs)
out += b"trailer\n<< /Size %d /Root 1 0 R%s >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, trailer, xref)
open(a.out, "wb").write(out)
