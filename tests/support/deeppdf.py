#!/usr/bin/env python3
"""Writes a one-page PDF with one tree nested DEPTH levels deep, as a
hostile file would: deeppdf.py KIND DEPTH OUT.pdf, KIND one of pages,
fields, outlines, names, xobjects, chain (plain dictionaries linked one to
the next from the page's annotation), attachment (the one attached file's
specification leads to arrays each holding the next), or linked: a valid
document of DEPTH pages, each with a link to the next (by /Dest, by a GoTo
action, the last back to the first) and naming its page in /P. The page is
a blue square; the other trees hang off the catalog or the page beside it.
KIND pagechains: DEPTH pages, each holding a chain of 990 nested arrays
that ends in the chain of the page before."""
import sys


def linked(count):
    objs = {2: b"<< /Type /Pages /Kids [%s] /Count %d >>" % (
        b" ".join(b"%d 0 R" % (10 + 3 * i) for i in range(count)), count),
            3: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}
    objs[1] = b"<< /Type /Catalog /Pages 2 0 R >>"
    for i in range(count):
        page, annot, content = 10 + 3 * i, 11 + 3 * i, 12 + 3 * i
        nxt = 10 + 3 * ((i + 1) % count)
        target = b"/Dest [%d 0 R /Fit]" % nxt if i % 2 else b"/A << /S /GoTo /D [%d 0 R /XYZ 0 72 0] >>" % nxt
        objs[page] = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] /Contents %d 0 R "
                      b"/Resources << /Font << /F1 3 0 R >> >> /Annots [%d 0 R] >>" % (content, annot))
        objs[annot] = b"<< /Type /Annot /Subtype /Link /Rect [0 0 72 72] /Border [0 0 0] /P %d 0 R %s >>" % (
            page, target)
        stream = b"0 0 1 rg 10 10 50 50 re f 0 g BT /F1 9 Tf 12 30 Td (P%d) Tj ET" % (i + 1)
        objs[content] = b"<< /Length %d >>\nstream\n%s\nendstream" % (len(stream), stream)
    return objs


def page_chains(count, links=990):
    """count pages, each holding (as /Chain) a chain of links nested arrays
    whose last holds the chain of the page before: each page alone is as
    deep as every page up to it."""
    objs = {1: b"<< /Type /Catalog /Pages 2 0 R >>",
            2: b"<< /Type /Pages /Kids [%s] /Count %d >>" % (
                b" ".join(b"%d 0 R" % (10 + i) for i in range(count)), count),
            3: b"<< /Length 23 >>\nstream\n0 0 1 rg 9 9 50 50 re f\nendstream"}
    first = 10 + count
    previous = None
    for i in range(count):
        head = first + i * links
        for k in range(links):
            n = head + k
            inner = b"%d 0 R" % (n + 1) if k + 1 < links else (b"%d 0 R" % previous if previous else b"(end)")
            objs[n] = b"[" + inner + b"]"
        objs[10 + i] = b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] /Contents 3 0 R /Chain %d 0 R >>" % head
        previous = head
    return objs


def build(kind, depth):
    if kind == "linked":
        return linked(depth)
    if kind == "pagechains":
        return page_chains(depth)
    objs = {}
    nxt = [3]

    def new(body=b""):
        n = nxt[0]
        nxt[0] += 1
        objs[n] = body
        return n

    catalog = {b"/Type": b"/Catalog"}
    page_dict = {b"/Type": b"/Page", b"/MediaBox": b"[0 0 72 72]"}
    stream = b"0 0 1 rg 10 10 50 50 re f"
    if kind == "pages":
        nodes = [new() for _ in range(depth)]
        page = new()
        for i, n in enumerate(nodes):
            kid = nodes[i + 1] if i + 1 < depth else page
            parent = b" /Parent %d 0 R" % nodes[i - 1] if i else b""
            objs[n] = b"<< /Type /Pages /Kids [%d 0 R] /Count 1%s >>" % (kid, parent)
        catalog[b"/Pages"] = b"%d 0 R" % nodes[0]
        page_dict[b"/Parent"] = b"%d 0 R" % nodes[-1]
    else:
        page = new()
        pages = new(b"<< /Type /Pages /Kids [%d 0 R] /Count 1 >>" % page)
        catalog[b"/Pages"] = b"%d 0 R" % pages
        page_dict[b"/Parent"] = b"%d 0 R" % pages
        chain = [new() for _ in range(depth)]
        for i, n in enumerate(chain):
            below = chain[i + 1] if i + 1 < depth else None
            up = chain[i - 1] if i else None
            if kind == "fields":
                kids = b" /Kids [%d 0 R]" % below if below else b" /FT /Tx /V (x)"
                par = b" /Parent %d 0 R" % up if up else b""
                objs[n] = b"<< /T (f%d)%s%s >>" % (i, kids, par)
            elif kind == "outlines":
                first = b" /First %d 0 R /Last %d 0 R /Count 1" % (below, below) if below else b""
                objs[n] = b"<< /Title (o%d) /Parent %d 0 R /Dest [%d 0 R /Fit]%s >>" % (
                    i, up if up else 2, page, first)
            elif kind == "names":
                if below:
                    objs[n] = b"<< /Kids [%d 0 R] >>" % below if i == 0 else \
                        b"<< /Kids [%d 0 R] /Limits [(a) (a)] >>" % below
                else:
                    data = new(b"<< /Length 2 >>\nstream\nhi\nendstream")
                    spec = new(b"<< /Type /Filespec /F (a.txt) /UF (a.txt) /EF << /F %d 0 R >> >>" % data)
                    objs[n] = b"<< /Names [(a) %d 0 R] /Limits [(a) (a)] >>" % spec
            elif kind == "chain":
                link = b" /Next %d 0 R" % below if below else b""
                objs[n] = b"<< /Type /Annot /Subtype /Text /Rect [0 0 1 1]%s >>" % link if i == 0 else \
                    b"<< /N %d%s >>" % (i, link)
            elif kind == "attachment":
                objs[n] = b"[%d 0 R]" % below if below else b"[(end)]"
            elif kind == "xobjects":
                inner = b"/X%d Do" % (i + 1) if below else b"0 0 1 rg 0 0 50 50 re f"
                res = b" /Resources << /XObject << /X%d %d 0 R >> >>" % (i + 1, below) if below else b""
                objs[n] = b"<< /Type /XObject /Subtype /Form /BBox [0 0 72 72]%s /Length %d >>\nstream\n%s\nendstream" % (
                    res, len(inner), inner)
        if kind == "fields":
            catalog[b"/AcroForm"] = b"<< /Fields [%d 0 R] >>" % chain[0]
        elif kind == "outlines":
            objs[2] = b"<< /Type /Outlines /First %d 0 R /Last %d 0 R /Count 1 >>" % (chain[0], chain[0])
            catalog[b"/Outlines"] = b"2 0 R"
        elif kind == "names":
            catalog[b"/Names"] = b"<< /EmbeddedFiles %d 0 R >>" % chain[0]
        elif kind == "chain":
            page_dict[b"/Annots"] = b"[%d 0 R]" % chain[0]
        elif kind == "attachment":
            data = new(b"<< /Length 2 >>\nstream\nhi\nendstream")
            spec = new(b"<< /Type /Filespec /F (a.txt) /UF (a.txt) /EF << /F %d 0 R >> /RF << /F %d 0 R >> >>" % (
                data, chain[0]))
            catalog[b"/Names"] = b"<< /EmbeddedFiles << /Names [(a.txt) %d 0 R] >> >>" % spec
        elif kind == "xobjects":
            page_dict[b"/Resources"] = b"<< /XObject << /X0 %d 0 R >> >>" % chain[0]
            stream = b"/X0 Do"
    content = new(b"<< /Length %d >>\nstream\n%s\nendstream" % (len(stream), stream))
    page_dict[b"/Contents"] = b"%d 0 R" % content
    objs[1] = b"<< " + b" ".join(k + b" " + v for k, v in catalog.items()) + b" >>"
    objs[page] = b"<< " + b" ".join(k + b" " + v for k, v in page_dict.items()) + b" >>"
    return objs


def write(objs, out, trailer=b""):
    """Writes the objects (by number) as a PDF file; trailer: more entries
    of its trailer dictionary."""
    data = bytearray(b"%PDF-1.4\n")
    offs = {}
    for k in sorted(objs):
        offs[k] = len(data)
        data += b"%d 0 obj\n%s\nendobj\n" % (k, objs[k])
    xref = len(data)
    size = max(objs) + 1
    data += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for k in range(1, size):
        data += b"%010d 00000 n \n" % offs[k] if k in offs else b"0000000000 65535 f \n"
    data += b"trailer\n<< /Size %d /Root 1 0 R%s >>\nstartxref\n%d\n%%%%EOF\n" % (size, trailer, xref)
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    write(build(sys.argv[1], int(sys.argv[2])), sys.argv[3])
