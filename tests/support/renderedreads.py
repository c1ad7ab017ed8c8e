#!/usr/bin/env python3
"""Writes the documents of the page check's record and of what the renderer
itself decides, each with a whole twin where it has damage:

  renderedreads.py objstm OUTDIR
      OUTDIR/objstm.pdf, objstm-bad.pdf: the catalog, the page tree, the
      page and a square annotation (160 x 110 points, drawn by its
      appearance) packed in one object stream, which the renderer reads as
      the document opens; -bad: that stream's Flate check value wrong.
  renderedreads.py annotated OUTDIR
      OUTDIR/annotstm.pdf, annotstm-bad.pdf: the same page, its
      annotation's dictionary alone packed in an object stream, which the
      renderer reads as it first draws the page and keeps; -bad: that
      stream's Flate check value wrong.
  renderedreads.py cuts OUTDIR BASELINE.jpg PROGRESSIVE.jpg
      OUTDIR/<kind>-<cut>.pdf: a page drawing one picture, its JPEG data
      (baseline or progressive) cut at the end marker (eoi: only its two
      bytes gone), inside the last rows (lastrow: the last 12% of the coded
      data and the marker gone) or at half; OUTDIR/<kind>.pdf: whole;
      OUTDIR/inline-eoi.pdf, inline.pdf: the baseline picture inline in
      the page's content, without and with its end marker;
      OUTDIR/inline-tall.pdf, baseline-tall.pdf: the whole baseline JPEG,
      inline and as a picture, under a height 16 rows more than its own.
  renderedreads.py fonts OUTDIR
      OUTDIR/font-oddspace.pdf: an embedded TrueType subset whose space
      glyph (empty) sits at code 0x23, drawn between letters;
      OUTDIR/ocr-mode3.pdf, ocr-mode7.pdf: a picture under a text layer in
      an embedded font whose only glyph is an empty .notdef, in render
      mode 3 (invisible) and 7 (clip only). Each draws what the renderer
      draws of it, and none is damaged; OUTDIR/font-check-bad.pdf: the
      first with its program's Flate check value wrong, which the
      renderer, drawing it whole, says nothing of.
"""
import io
import subprocess
import sys
import zlib

from deeppdf import write

PAGE = b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 150] /Resources %s /Contents %d 0 R%s >>"


def with_object_stream(plain, packed, out, check_value_wrong=False):
    """Writes plain (objects by number) as they are and packed (objects by
    number, none a stream) in one Flate-coded object stream, with a
    cross-reference stream; check_value_wrong: that stream's Flate check
    value wrong."""
    heads, body = b"", b""
    for n in sorted(packed):
        heads += b"%d %d " % (n, len(body))
        body += packed[n] + b"\n"
    coded = zlib.compress(heads + body)
    if check_value_wrong:
        coded = coded[:-1] + bytes([coded[-1] ^ 0x55])
    box = max(list(plain) + list(packed)) + 1
    objs = dict(plain)
    objs[box] = stream(coded, b" /Type /ObjStm /N %d /First %d /Filter /FlateDecode" % (len(packed), len(heads)))
    data = bytearray(b"%PDF-1.5\n")
    offs = {}
    for n in sorted(objs):
        offs[n] = len(data)
        data += b"%d 0 obj\n%s\nendobj\n" % (n, objs[n])
    xref = box + 1
    offs[xref] = len(data)
    rows = b""
    for n in range(xref + 1):
        if n in offs:
            rows += b"\x01" + offs[n].to_bytes(4, "big") + b"\x00\x00"
        elif n in packed:
            rows += b"\x02" + box.to_bytes(4, "big") + sorted(packed).index(n).to_bytes(2, "big")
        else:
            rows += b"\x00" + b"\x00" * 4 + b"\xff\xff"
    data += b"%d 0 obj\n%s\nendobj\n" % (xref, stream(rows, b" /Type /XRef /Size %d /W [1 4 2] /Root 1 0 R" % (xref + 1)))
    data += b"startxref\n%d\n%%%%EOF\n" % offs[xref]
    open(out, "wb").write(bytes(data))


def annotated_page():
    """A page (3) and a square annotation (5, 160 x 110 points) drawn by
    its appearance."""
    ap = b"0 0 1 rg 0 0 160 110 re f 1 0 0 rg 20 20 120 70 re f"
    return {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: PAGE % (b"<< >>", 4, b" /Annots [5 0 R]"),
        4: stream(b"0.5 g 10 10 30 30 re f"),
        5: b"<< /Type /Annot /Subtype /Square /Rect [20 20 180 130] /F 4 /AP << /N 6 0 R >> >>",
        6: stream(ap, b" /Type /XObject /Subtype /Form /BBox [0 0 160 110]"),
    }


def annotated(out):
    """The page's annotation dictionary packed in an object stream the
    renderer reads only as it draws the page, and keeps for the document."""
    plain = annotated_page()
    packed = {5: plain.pop(5)}
    with_object_stream(plain, packed, out + "/annotstm.pdf")
    with_object_stream(plain, packed, out + "/annotstm-bad.pdf", check_value_wrong=True)


def stream(data, extra=b""):
    return b"<< /Length %d%s >>\nstream\n%s\nendstream" % (len(data), extra, data)


def objstm(out):
    """The base file, then qpdf packs its objects into an object stream."""
    objs = annotated_page()
    write(objs, out + "/objstm-base.pdf")
    subprocess.run(["qpdf", "--object-streams=generate", "--compress-streams=y", "--static-id",
                    out + "/objstm-base.pdf", out + "/objstm.pdf"], check=True)
    data = bytearray(open(out + "/objstm.pdf", "rb").read())
    at = data.index(b"/Type /ObjStm")
    start = data.index(b"stream\n", at) + len(b"stream\n")
    end = data.index(b"endstream", start)
    body = bytes(data[start:end]).rstrip(b"\r\n")
    zlib.decompress(body)  # whole before it is damaged
    # The last four bytes of a zlib stream are its check value.
    data[start + len(body) - 1] ^= 0x55
    open(out + "/objstm-bad.pdf", "wb").write(bytes(data))


def jpeg_size(jpeg):
    i = 2
    while i + 9 < len(jpeg):
        if jpeg[i + 1] in (0xC0, 0xC1, 0xC2):
            return int.from_bytes(jpeg[i + 7:i + 9], "big"), int.from_bytes(jpeg[i + 5:i + 7], "big")
        i += 2 + int.from_bytes(jpeg[i + 2:i + 4], "big")
    raise ValueError("no frame header")


def picture_pdf(jpeg, out, taller=0):
    w, h = jpeg_size(jpeg)
    h += taller
    draw = b"q 160 0 0 120 20 15 cm /Im0 Do Q"
    objs = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: PAGE % (b"<< /XObject << /Im0 5 0 R >> >>", 4, b""),
        4: stream(draw),
        5: stream(jpeg, b" /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB"
                  b" /BitsPerComponent 8 /Filter /DCTDecode" % (w, h)),
    }
    write(objs, out)


def inline_pdf(jpeg, out, taller=0):
    """The picture inline in the page's content, as its data are; taller:
    rows its /H gives beyond the JPEG's own."""
    w, h = jpeg_size(jpeg)
    h += taller
    content = (b"q 160 0 0 120 20 15 cm BI /W %d /H %d /CS /RGB /BPC 8 /F /DCT ID\n" % (w, h)) + jpeg + \
        b"\nEI Q"
    objs = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: PAGE % (b"<< >>", 4, b""),
        4: stream(content),
    }
    write(objs, out)


def cuts(out, baseline, progressive):
    jpeg = open(baseline, "rb").read()
    inline_pdf(jpeg, out + "/inline.pdf")
    inline_pdf(jpeg[:-2], out + "/inline-eoi.pdf")
    inline_pdf(jpeg, out + "/inline-tall.pdf", taller=16)
    picture_pdf(jpeg, out + "/baseline-tall.pdf", taller=16)
    for kind, name in (("baseline", baseline), ("progressive", progressive)):
        jpeg = open(name, "rb").read()
        assert jpeg.endswith(b"\xff\xd9")
        picture_pdf(jpeg, "%s/%s.pdf" % (out, kind))
        coded = jpeg.rindex(b"\xff\xda")
        picture_pdf(jpeg[:-2], "%s/%s-eoi.pdf" % (out, kind))
        picture_pdf(jpeg[:len(jpeg) - 2 - (len(jpeg) - coded) * 12 // 100], "%s/%s-lastrow.pdf" % (out, kind))
        picture_pdf(jpeg[:len(jpeg) // 2], "%s/%s-half.pdf" % (out, kind))


def truetype(glyphs, cmap):
    """A small TrueType program: glyphs by name, each a list of rectangles
    (none: an empty glyph), and cmap from code to glyph name."""
    from fontTools.fontBuilder import FontBuilder
    from fontTools.pens.ttGlyphPen import TTGlyphPen
    fb = FontBuilder(1000, isTTF=True)
    names = list(glyphs)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap(cmap)
    drawn = {}
    for name, boxes in glyphs.items():
        pen = TTGlyphPen(None)
        for x0, y0, x1, y1 in boxes:
            pen.moveTo((x0, y0))
            pen.lineTo((x0, y1))
            pen.lineTo((x1, y1))
            pen.lineTo((x1, y0))
            pen.closePath()
        drawn[name] = pen.glyph()
    fb.setupGlyf(drawn)
    fb.setupHorizontalMetrics({n: (600, 0) for n in names})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Made", "styleName": "Regular"})
    fb.setupOS2()
    fb.setupPost()
    buf = io.BytesIO()
    fb.save(buf)
    return buf.getvalue()


def font_pdf(out, program, text, picture=False, check_value_wrong=False):
    coded = zlib.compress(program)
    if check_value_wrong:
        coded = coded[:-1] + bytes([coded[-1] ^ 0x55])
    objs = {
        1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        4: stream(text),
        5: b"<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Made /FirstChar 32 /LastChar 126"
           b" /Widths [%s] /FontDescriptor 6 0 R >>" % b" ".join([b"600"] * 95),
        6: b"<< /Type /FontDescriptor /FontName /ABCDEF+Made /Flags 4 /FontBBox [0 -200 1000 800]"
           b" /ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 /FontFile2 7 0 R >>",
        7: stream(coded, b" /Length1 %d /Filter /FlateDecode" % len(program)),
    }
    resources = b"<< /Font << /F1 5 0 R >> >>"
    if picture:
        gray = bytes((x * 7 + y * 3) & 0xFF for y in range(30) for x in range(40))
        objs[8] = stream(zlib.compress(gray), b" /Type /XObject /Subtype /Image /Width 40 /Height 30"
                         b" /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode")
        resources = b"<< /Font << /F1 5 0 R >> /XObject << /Im0 8 0 R >> >>"
    objs[3] = PAGE % (resources, 4, b"")
    write(objs, out)


def fonts(out):
    box = [(50, 0, 550, 700)]
    odd = truetype({".notdef": [], "space": [], "A": box, "B": [(50, 0, 300, 700), (350, 0, 550, 700)]},
                   {0x23: "space", 0x41: "A", 0x42: "B"})
    font_pdf(out + "/font-oddspace.pdf", odd, b"BT /F1 24 Tf 10 60 Td (A#B#A) Tj ET")
    font_pdf(out + "/font-check-bad.pdf", odd, b"BT /F1 24 Tf 10 60 Td (A#B#A) Tj ET", check_value_wrong=True)
    blank = truetype({".notdef": []}, {})
    for mode in (3, 7):
        # The picture drawn first: clip-only text then clips nothing away
        # that is already drawn, as a scan's text layer lies over its scan.
        text = b"q 200 0 0 150 0 0 cm /Im0 Do Q BT %d Tr /F1 20 Tf 10 60 Td (Scanned words) Tj ET" % mode
        font_pdf("%s/ocr-mode%d.pdf" % (out, mode), blank, text, picture=True)


if __name__ == "__main__":
    what, out = sys.argv[1], sys.argv[2]
    if what == "objstm":
        objstm(out)
    elif what == "cuts":
        cuts(out, sys.argv[3], sys.argv[4])
    elif what == "fonts":
        fonts(out)
    elif what == "annotated":
        annotated(out)
    else:
        sys.exit("unknown kind: " + what)
