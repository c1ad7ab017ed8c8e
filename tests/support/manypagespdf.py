#!/usr/bin/env python3
"""Writes a PDF of many pages that share one content stream, in a page
tree of 50 kids a node: manypagespdf.py PAGES OUT.pdf [--mark N]
[--bad-length]. Every page (400 x 500 points) draws the shared blue
rectangle; page N (default 1) draws a red square too, from a stream of
its own, so that the page drawn shows which page was read. --bad-length
gives the shared stream a /Length two bytes short, which readers mend by
finding its end."""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import deeppdf  # noqa: E402  (its writer of PDF files)

ap = argparse.ArgumentParser()
ap.add_argument("pages", type=int)
ap.add_argument("out")
ap.add_argument("--mark", type=int, default=1)
ap.add_argument("--bad-length", action="store_true")
a = ap.parse_args()

content = b"0 0 1 rg 100 100 200 300 re f\n"
mark = b"1 0 0 rg 10 10 50 50 re f"
objs = {1: b"<< /Type /Catalog /Pages 2 0 R >>",
        3: b"<< /Length %d >>\nstream\n%s\nendstream" % (len(content) - (2 if a.bad_length else 0), content),
        4: b"<< /Length %d >>\nstream\n%s\nendstream" % (len(mark), mark)}
pages = list(range(10, 10 + a.pages))
free = [10 + a.pages]


def tree(ids, parent):
    """The kids of parent for the pages ids, in nodes of at most 50 kids."""
    if len(ids) <= 50:
        for n, p in enumerate(ids):
            contents = b"[3 0 R 4 0 R]" if p - 9 == a.mark else b"3 0 R"
            objs[p] = (b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 400 500] /Contents %s /Resources << >> >>"
                       % (parent, contents))
        return ids
    step = -(-len(ids) // 50)
    kids = []
    for k in range(0, len(ids), step):
        node = free[0]
        free[0] += 1
        part = ids[k:k + step]
        objs[node] = b"<< /Type /Pages /Parent %d 0 R /Kids [%s] /Count %d >>" % (
            parent, b" ".join(b"%d 0 R" % s for s in tree(part, node)), len(part))
        kids.append(node)
    return kids


objs[2] = b"<< /Type /Pages /Kids [%s] /Count %d >>" % (b" ".join(b"%d 0 R" % s for s in tree(pages, 2)), a.pages)
deeppdf.write(objs, a.out)
