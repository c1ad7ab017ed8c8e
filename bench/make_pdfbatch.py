#!/usr/bin/env python3
"""Writes a folder of varied PDFs for bench/compare_pdfbatch.sh.

Usage: make_pdfbatch.py FOLDER [COUNT]   (COUNT defaults to 240)

Every document has text on each page and one feature by turn: the 14
standard fonts, an embedded TrueType font, a CID font (Type0, Identity-H),
a Type 3 font, Type 1C fonts (documents made by ghostscript), a picture
coded with each filter (DCT, Flate, LZW, RunLength, ASCIIHex, ASCII85,
CCITT G4, JPX) or inline, form fields with appearances and a form XObject,
annotations, axial, radial and sampled shadings and a shading pattern.
Page counts run from 1 to 40, most documents short, as real batches are.
Pictures are made with cjpeg, opj_compress and ImageMagick (TIFF G4), the
rest here; the same COUNT gives the same files.
"""
import base64
import math
import os
import struct
import subprocess
import sys
import tempfile
import zlib

FONTS = "/usr/share/fonts/truetype/dejavu"
PAGES = [1, 1, 1, 2, 1, 3, 1, 5, 1, 2, 8, 1, 1, 13, 1, 2, 20, 1, 3, 40]
KINDS = ["std14", "truetype", "cid", "type3", "gs", "dct", "flate", "lzw", "rle", "ahx", "a85", "ccitt", "jpx",
         "inline", "form", "annots", "shading", "mixed"]
WORDS = ("The quick brown fox jumps over the lazy dog while batches of documents turn into pages, "
         "numbers 0123456789 and marks ;:,.!?()").split()


def lzw(data):
    """PDF LZW with early change, the decoder's default."""
    out, acc, nacc = bytearray(), 0, 0

    def emit(code, width):
        nonlocal acc, nacc
        acc = (acc << width) | code
        nacc += width
        while nacc >= 8:
            nacc -= 8
            out.append((acc >> nacc) & 0xFF)

    def width(n):
        return 9 if n < 512 else 10 if n < 1024 else 11 if n < 2048 else 12

    fresh = lambda: {bytes([i]): i for i in range(256)}
    table, nxt, w = fresh(), 258, b""
    emit(256, 9)
    for b in data:
        c = bytes([b])
        wc = w + c
        if wc in table:
            w = wc
            continue
        emit(table[w], width(nxt))
        table[wc] = nxt
        nxt += 1
        if nxt >= 4000:
            emit(256, width(nxt))
            table, nxt = fresh(), 258
        w = c
    if w:
        emit(table[w], width(nxt))
        nxt += 1
    emit(257, width(nxt))
    if nacc:
        out.append((acc << (8 - nacc)) & 0xFF)
    return bytes(out)


def runlength(data):
    out = bytearray()
    i = 0
    while i < len(data):
        j = i
        while j < len(data) and j - i < 128 and data[j] == data[i]:
            j += 1
        if j - i >= 2:
            out += bytes([257 - (j - i), data[i]])
            i = j
            continue
        j = i + 1
        while j < len(data) and j - i < 128 and not (j + 1 < len(data) and data[j] == data[j + 1]):
            j += 1
        out += bytes([j - i - 1]) + data[i:j]
        i = j
    return bytes(out + b"\x80")


def picture(w, h, seed):
    """RGB samples: bands of colour, a circle and a grid."""
    px = bytearray()
    cx, cy, r = w * 0.6, h * 0.45, min(w, h) * 0.3
    for y in range(h):
        for x in range(w):
            if (x - cx) ** 2 + (y - cy) ** 2 < r * r:
                px += bytes([(200 + seed * 7) % 256, 40, (60 + seed * 13) % 256])
            elif x % 40 < 2 or y % 40 < 2:
                px += b"\x20\x20\x20"
            else:
                px += bytes([(x * 255 // w + seed * 31) % 256, (y * 255 // h) % 256, (128 + seed * 17) % 256])
    return bytes(px)


class Doc:
    def __init__(self):
        self.objs = [None, None]  # 1 catalog, 2 page tree
        self.pages = []
        self.catalog_extra = ""

    def add(self, body):
        self.objs.append(body)
        return len(self.objs)

    def stream(self, dict_entries, data):
        if isinstance(data, str):
            data = data.encode("latin-1")
        return self.add(("<< %s /Length %d >>\nstream\n" % (dict_entries, len(data))).encode("latin-1") + data +
                        b"\nendstream")

    def page(self, content, resources, extra=""):
        c = self.stream("/Filter /FlateDecode", zlib.compress(content.encode("latin-1")))
        self.pages.append(self.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R"
                                   " /Resources %s %s >>" % (c, resources, extra)))
        return self.pages[-1]

    def write(self, path):
        self.objs[0] = "<< /Type /Catalog /Pages 2 0 R %s >>" % self.catalog_extra
        self.objs[1] = "<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join("%d 0 R" % p for p in self.pages),
                                                                    len(self.pages))
        out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
        at = []
        for i, body in enumerate(self.objs, 1):
            at.append(len(out))
            if isinstance(body, str):
                body = body.encode("latin-1")
            out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
        xref = len(out)
        out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(self.objs) + 1)
        for a in at:
            out += b"%010d 00000 n \n" % a
        out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(self.objs) + 1, xref)
        with open(path, "wb") as f:
            f.write(out)


def text_lines(n, page, font, size=11, top=740, code=None):
    """Operators for n lines of words in font; code turns a line into a string operand."""
    ops = ["BT /%s %d Tf %d TL 60 %d Td" % (font, size, size + 3, top)]
    for k in range(n):
        words = " ".join(WORDS[(page * 7 + k * 3 + j) % len(WORDS)] for j in range(9))
        line = "Page %d line %d: %s" % (page, k + 1, words)
        ops.append((code(line) if code else "(%s)" % line.replace("(", "\\(").replace(")", "\\)")) + " '")
    ops.append("ET")
    return "\n".join(ops) + "\n"


class Assets:
    """Coded pictures shared by the documents, made once with the tools."""

    def __init__(self, tmp):
        self.w, self.h = 240, 180
        self.rgb = picture(self.w, self.h, 3)
        ppm = os.path.join(tmp, "p.ppm")
        with open(ppm, "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (self.w, self.h) + self.rgb)
        self.jpeg = subprocess.run(["cjpeg", "-quality", "85", ppm], check=True, capture_output=True).stdout
        jp2 = os.path.join(tmp, "p.jp2")
        subprocess.run(["opj_compress", "-i", ppm, "-o", jp2], check=True, capture_output=True)
        self.jpx = open(jp2, "rb").read()
        tif = os.path.join(tmp, "f.tif")
        self.fw, self.fh = 800, 600
        subprocess.run(["convert", "-size", "%dx%d" % (self.fw, self.fh), "xc:white", "-fill", "black", "-draw",
                        "circle 400,300 400,80", "-draw", "rectangle 50,50 300,120", "-monochrome", "-define",
                        "tiff:rows-per-strip=100000", "-compress", "group4", tif], check=True, capture_output=True)
        self.g4 = strip_of(open(tif, "rb").read())
        self.ttf = open(os.path.join(FONTS, "DejaVuSans.ttf"), "rb").read()
        self.cidttf = open(os.path.join(FONTS, "DejaVuSerif.ttf"), "rb").read()


def strip_of(tif):
    """The one strip of a little-endian single-strip TIFF."""
    assert tif[:2] == b"II"
    ifd = struct.unpack_from("<I", tif, 4)[0]
    n = struct.unpack_from("<H", tif, ifd)[0]
    off = count = None
    for k in range(n):
        tag, typ, cnt, val = struct.unpack_from("<HHII", tif, ifd + 2 + 12 * k)
        if typ == 3:
            val &= 0xFFFF
        if tag == 273:
            off = val
        if tag == 279:
            count = val
    return tif[off:off + count]


def image_xobject(doc, a, kind):
    w, h = a.w, a.h
    base = "/Type /XObject /Subtype /Image /Width %d /Height %d /BitsPerComponent 8 /ColorSpace /DeviceRGB" % (w, h)
    if kind == "dct":
        return doc.stream(base + " /Filter /DCTDecode", a.jpeg)
    if kind == "jpx":
        return doc.stream("/Type /XObject /Subtype /Image /Width %d /Height %d /Filter /JPXDecode" % (w, h), a.jpx)
    if kind == "flate":
        return doc.stream(base + " /Filter /FlateDecode", zlib.compress(a.rgb))
    if kind == "lzw":
        return doc.stream(base + " /Filter /LZWDecode", lzw(a.rgb))
    if kind == "rle":
        return doc.stream(base + " /Filter /RunLengthDecode", runlength(a.rgb))
    if kind == "ahx":
        return doc.stream(base + " /Filter [/ASCIIHexDecode /FlateDecode]", zlib.compress(a.rgb).hex() + ">")
    if kind == "a85":
        return doc.stream(base + " /Filter /ASCII85Decode", base64.a85encode(a.rgb) + b"~>")
    if kind == "ccitt":
        return doc.stream("/Type /XObject /Subtype /Image /Width %d /Height %d /BitsPerComponent 1 /ColorSpace"
                          " /DeviceGray /Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns %d /Rows %d"
                          " /BlackIs1 false >>" % (a.fw, a.fh, a.fw, a.fh), a.g4)
    raise ValueError(kind)


def make(path, index, a, tmp):
    kind = KINDS[index % len(KINDS)]
    pages = PAGES[index % len(PAGES)]
    if kind == "gs":
        return make_gs(path, index, pages, tmp)
    doc = Doc()
    font = "/F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"
    fonts = {"std14": font + " /F2 << /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>"
                             " /F3 << /Type /Font /Subtype /Type1 /BaseFont /Courier-Bold >>"}
    if kind == "truetype":
        ff = doc.stream("/Length1 %d /Filter /FlateDecode" % len(a.ttf), zlib.compress(a.ttf))
        fd = doc.add("<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontBBox [-1021 -463 1793 1232]"
                     " /ItalicAngle 0 /Ascent 928 /Descent -236 /CapHeight 729 /StemV 80 /FontFile2 %d 0 R >>" % ff)
        widths = " ".join(str(500 + (c * 37) % 200) for c in range(32, 127))
        fonts[kind] = font + (" /F2 << /Type /Font /Subtype /TrueType /BaseFont /DejaVuSans /FirstChar 32"
                              " /LastChar 126 /Widths [%s] /Encoding /WinAnsiEncoding /FontDescriptor %d 0 R >>"
                              % (widths, fd))
    if kind == "cid":
        ff = doc.stream("/Length1 %d /Filter /FlateDecode" % len(a.cidttf), zlib.compress(a.cidttf))
        fd = doc.add("<< /Type /FontDescriptor /FontName /DejaVuSerif /Flags 34 /FontBBox [-770 -347 1679 1242]"
                     " /ItalicAngle 0 /Ascent 928 /Descent -236 /CapHeight 729 /StemV 80 /FontFile2 %d 0 R >>" % ff)
        cid = doc.add("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /DejaVuSerif /CIDSystemInfo << /Registry"
                      " (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor %d 0 R /DW 600"
                      " /CIDToGIDMap /Identity >>" % fd)
        fonts[kind] = font + (" /F2 << /Type /Font /Subtype /Type0 /BaseFont /DejaVuSerif /Encoding /Identity-H"
                              " /DescendantFonts [%d 0 R] >>" % cid)
    if kind == "type3":
        procs = {}
        for n, ops in (("a", "600 0 0 0 500 500 d1 0 0 500 500 re f"),
                       ("b", "600 0 0 0 500 500 d1 0 0 m 500 0 l 250 500 l f"),
                       ("c", "600 0 0 0 500 500 d1 250 250 m 500 250 l 250 500 l 0 250 l f")):
            procs[n] = doc.stream("", ops)
        fonts[kind] = font + (" /F2 << /Type /Font /Subtype /Type3 /FontBBox [0 0 500 500] /FontMatrix [0.001 0 0"
                              " 0.001 0 0] /CharProcs << /a %d 0 R /b %d 0 R /c %d 0 R >> /Encoding << /Type"
                              " /Encoding /Differences [97 /a /b /c] >> /FirstChar 97 /LastChar 99 /Widths [600 600"
                              " 600] >>" % (procs["a"], procs["b"], procs["c"]))
    res_fonts = fonts.get(kind, font)
    xobjects, shading, extra_page = "", "", ""
    image = None
    if kind in ("dct", "flate", "lzw", "rle", "ahx", "a85", "ccitt", "jpx", "mixed"):
        image = image_xobject(doc, a, "dct" if kind == "mixed" else kind)
        xobjects = "/XObject << /Im1 %d 0 R >>" % image
    if kind in ("shading", "mixed"):
        samples = bytes(int(127 + 127 * math.sin(k / 10.0)) for k in range(64)) * 3
        fn = doc.stream("/FunctionType 0 /Domain [0 1] /Range [0 1 0 1 0 1] /Size [64] /BitsPerSample 8", samples)
        shading = ("/Shading << /Sh1 << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 400 0] /Function <<"
                   " /FunctionType 2 /Domain [0 1] /C0 [1 0.8 0.2] /C1 [0.1 0.2 0.9] /N 1 >> /Extend [true true] >>"
                   " /Sh2 << /ShadingType 3 /ColorSpace /DeviceRGB /Coords [0 0 0 0 0 150] /Function %d 0 R >> >>"
                   " /Pattern << /P1 << /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceRGB"
                   " /Coords [0 0 0 300] /Function << /FunctionType 2 /Domain [0 1] /C0 [0 0.5 0] /C1 [1 1 1] /N 1"
                   " >> >> >> >>" % fn)
    form = None
    if kind == "form":
        form = doc.stream("/Type /XObject /Subtype /Form /BBox [0 0 200 100] /Resources << /Font << %s >> >>"
                          % font.replace("/F1 ", "/F1 ", 1),
                          "0.9 0.9 1 rg 0 0 200 100 re f 0 0 0.6 RG 2 w 1 1 198 98 re S"
                          " BT /F1 14 Tf 20 45 Td (A form XObject) Tj ET")
        xobjects = "/XObject << /Fm1 %d 0 R >>" % form
    resources = "<< /Font << %s >> %s %s >>" % (res_fonts, xobjects, shading)
    code = None
    if kind == "cid":
        code = lambda line: "<%s>" % "".join("%04X" % (ord(ch) - 29 if " " < ch < "~" else 3) for ch in line)
    if kind == "type3":
        code = lambda line: "(%s)" % "".join("abc"[ord(ch) % 3] for ch in line[:40])
    fields = []
    for p in range(1, pages + 1):
        ops = text_lines(6 + (index + p) % 20, p, "F1")
        if kind in fonts and kind != "std14":
            ops += text_lines(8, p, "F2", 12, 560, code)
        if kind == "std14":
            ops += text_lines(6, p, "F2", 13, 560) + text_lines(6, p, "F3", 10, 420)
        if image is not None:
            ops += "q 240 0 0 180 300 150 cm /Im1 Do Q q 120 0 0 90 60 40 cm /Im1 Do Q\n"
        if kind == "inline":
            w, h = 48, 36
            sm = picture(w, h, p)
            ops += ("q 192 0 0 144 320 120 cm BI /W %d /H %d /BPC 8 /CS /RGB /F /AHx ID\n%s>\nEI Q\n"
                    % (w, h, sm.hex()))
        if kind in ("shading", "mixed"):
            ops += ("q 60 100 400 200 re W n 1 0 0 1 60 100 cm /Sh1 sh Q q 1 0 0 1 420 220 cm /Sh2 sh Q"
                    " q /Pattern cs /P1 scn 60 330 200 100 re f Q\n")
        if kind == "form":
            ops += "q 1 0 0 1 300 200 cm /Fm1 Do Q q 0.7 0 0 0.7 80 120 cm /Fm1 Do Q\n"
        extra = ""
        if kind in ("form", "annots"):
            ap = doc.stream("/Type /XObject /Subtype /Form /BBox [0 0 150 30] /Resources << /Font << %s >> >>"
                            % font, "1 1 0.8 rg 0 0 150 30 re f BT /F1 12 Tf 4 10 Td (field %d) Tj ET" % p)
            if kind == "form":
                fld = doc.add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (f%d) /V (field %d) /Rect [60 60 210 90]"
                              " /AP << /N %d 0 R >> /DA (/Helv 12 Tf 0 g) /F 4 >>" % (p, p, ap))
                fields.append(fld)
                extra = "/Annots [%d 0 R]" % fld
            else:
                sq = doc.stream("/Type /XObject /Subtype /Form /BBox [0 0 100 60]",
                                "1 0 0 RG 3 w 2 2 96 56 re S 0 0 1 RG 50 30 m 90 55 l S")
                annots = [doc.add("<< /Type /Annot /Subtype /Square /Rect [300 500 400 560] /C [1 0 0] /AP << /N %d"
                                  " 0 R >> /F 4 >>" % sq),
                          doc.add("<< /Type /Annot /Subtype /Link /Rect [60 700 300 720] /Border [0 0 1] /A << /S"
                                  " /URI /URI (https://example.org/%d) >> >>" % p),
                          doc.add("<< /Type /Annot /Subtype /FreeText /Rect [60 60 210 90] /DA (/Helv 12 Tf 0 g)"
                                  " /Contents (note %d) /AP << /N %d 0 R >> /F 4 >>" % (p, ap))]
                extra = "/Annots [%s]" % " ".join("%d 0 R" % x for x in annots)
        doc.page(ops, resources, extra)
    if fields:
        doc.catalog_extra = ("/AcroForm << /Fields [%s] /DR << /Font << /Helv << /Type /Font /Subtype /Type1"
                             " /BaseFont /Helvetica >> >> >> /DA (/Helv 0 Tf 0 g) >>"
                             % " ".join("%d 0 R" % f for f in fields))
    doc.write(path)


def make_gs(path, index, pages, tmp):
    """Type 1C fonts, as ghostscript embeds its own."""
    ps = ["%!PS"]
    for p in range(1, pages + 1):
        y = 740
        for k, face in enumerate(("Times-Roman", "Helvetica-Bold", "Courier", "Palatino-Italic", "Symbol")):
            ps.append("/%s findfont 12 scalefont setfont" % face)
            for j in range(4):
                words = " ".join(WORDS[(p + k * 5 + j * 3 + m) % len(WORDS)] for m in range(8))
                ps.append("60 %d moveto (%s %d.%d) show" % (y, words, p, j))
                y -= 16
        ps.append("0.2 0.4 0.8 setrgbcolor 300 100 200 150 rectfill showpage")
    src = os.path.join(tmp, "g%d.ps" % index)
    with open(src, "w") as f:
        f.write("\n".join(ps) + "\n")
    subprocess.run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite", "-sOutputFile=" + path, src],
                   check=True, capture_output=True)


def main():
    folder = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 240
    os.makedirs(folder, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        a = Assets(tmp)
        for i in range(count):
            make(os.path.join(folder, "d%03d-%s.pdf" % (i, KINDS[i % len(KINDS)])), i, a, tmp)


if __name__ == "__main__":
    main()
