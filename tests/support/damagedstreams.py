#!/usr/bin/env python3
"""Writes one-page PDFs (200 x 150 points) whose page draws one stream coded
with one filter, whole or damaged, in one of the places a page draws from:
damagedstreams.py OUTDIR JPEG GRAYJPEG JP2 GRAYJP2 G4TIFF

  OUTDIR/<place>-<filter>.pdf       the stream whole
  OUTDIR/<place>-<filter>-bad.pdf   the same stream damaged as the filter's
                                    hostile or broken files hold it
  OUTDIR/cases.txt                  one "<place>-<filter>" a line

Places: content (the page's second content stream), form, pattern (a
tiling pattern's cell), annotation (a square annotation's appearance),
gsmask (a graphics state's soft mask form) hold drawing; picture (a page
picture), inline (an inline picture), smask (a picture's soft mask) hold
samples. Filters for both: flate-block (a bad block header), flate-check
(zlib's check value wrong), flate-short (the data cut in half), ascii85
(a byte ASCII85 has not), asciihex (a byte that is no hex digit),
runlength-short (cut in half), lzw (a code not yet defined). For samples
only: flate-rows (whole data of half the rows), dct-cut (a JPEG cut to a
third), ccitt (G4 data of garbage), jbig2 (garbage after a page's first
segment), jpx (a JPEG 2000 codestream cut in half). JPEG, GRAYJPEG: the
colour and gray JPEG files of 64 x 48 pixels; JP2, GRAYJP2: the same
pictures as JPEG 2000 codestreams; G4: a one-strip G4 TIFF file of a
bilevel 64 x 48 picture.
"""
import base64
import os
import struct
import sys
import zlib

from deeppdf import write

W, H = 64, 48
TEXT = b"BT /F1 18 Tf 10 60 Td (DRAWN-WORDS) Tj ET 0 0 1 rg 20 20 40 20 re f\n"
CELL = b"1 0 0 rg 0 0 10 10 re f 0 0.6 0 rg 10 10 10 10 re f\n"
MASK = b"0.8 g 0 0 100 150 re f 0.3 g 100 0 100 150 re f\n"
CONTENT_PLACES = ["content", "form", "pattern", "annotation", "gsmask"]
SAMPLE_PLACES = ["picture", "inline", "smask"]
COMMON = ["flate-block", "flate-check", "flate-short", "ascii85", "asciihex", "runlength-short", "lzw"]
SAMPLE_ONLY = ["flate-rows", "dct-cut", "ccitt", "jbig2", "jpx"]


def rgb():
    return bytes(v for y in range(H) for x in range(W) for v in (x * 4, y * 5, 128))


def gray():
    return bytes((x * 3 + y * 2) & 0xFF for y in range(H) for x in range(W))


def runlength(data):
    out = bytearray()
    for at in range(0, len(data), 128):
        piece = data[at:at + 128]
        out.append(len(piece) - 1)
        out += piece
    return bytes(out) + b"\x80"


def lzw_codes(data):
    table = {bytes([i]): i for i in range(256)}
    codes, word, nxt = [256], b"", 258
    for b in data:
        c = word + bytes([b])
        if c in table:
            word = c
            continue
        codes.append(table[word])
        if nxt < 4094:
            table[c] = nxt
            nxt += 1
        else:
            codes.append(256)
            table = {bytes([i]): i for i in range(256)}
            nxt = 258
        word = bytes([b])
    if word:
        codes.append(table[word])
    codes.append(257)
    return codes


def lzw_pack(codes):
    bits, nbits, out, nxt, width = 0, 0, bytearray(), 258, 9
    for i, c in enumerate(codes):
        bits, nbits = (bits << width) | c, nbits + width
        while nbits >= 8:
            nbits -= 8
            out.append((bits >> nbits) & 0xFF)
        if c == 256:
            nxt, width = 258, 9
            continue
        if i > 1 and codes[i - 1] != 256:
            nxt += 1
        # Early change: the width grows one code before the table needs it.
        if nxt + 1 >= 512 and width == 9:
            width = 10
        if nxt + 1 >= 1024 and width == 10:
            width = 11
        if nxt + 1 >= 2048 and width == 11:
            width = 12
    if nbits:
        out.append((bits << (8 - nbits)) & 0xFF)
    return bytes(out)


def coded(kind, data, bad):
    """(filter, parms, bytes) of data under a common filter."""
    if kind.startswith("flate"):
        z = zlib.compress(data if not (bad and kind == "flate-rows") else data[:len(data) // 2])
        if bad and kind == "flate-block":
            z = z[:2] + bytes([z[2] | 0x06]) + z[3:]
        if bad and kind == "flate-check":
            z = z[:-1] + bytes([z[-1] ^ 0x5A])
        if bad and kind == "flate-short":
            z = z[:len(z) // 2]
        return b"/FlateDecode", b"", z
    if kind == "ascii85":
        a = base64.a85encode(data) + b"~>"
        if bad:
            a = a[:len(a) // 2] + b"{" + a[len(a) // 2 + 1:]
        return b"/ASCII85Decode", b"", a
    if kind == "asciihex":
        a = data.hex().encode() + b">"
        if bad:
            a = a[:len(a) // 2] + b"G" + a[len(a) // 2 + 1:]
        return b"/ASCIIHexDecode", b"", a
    if kind == "runlength-short":
        r = runlength(data)
        return b"/RunLengthDecode", b"", r[:len(r) // 2] if bad else r
    if kind == "lzw":
        codes = lzw_codes(data)
        if bad:
            # A code far past the last one the table holds.
            codes.insert(4, 400)
        return b"/LZWDecode", b"", lzw_pack(codes)
    raise SystemExit("unknown filter " + kind)


def tiff_strip(name):
    """The one strip of a one-strip TIFF file."""
    d = open(name, "rb").read()
    e = "<" if d[:2] == b"II" else ">"
    at = struct.unpack(e + "I", d[4:8])[0]
    count = struct.unpack(e + "H", d[at:at + 2])[0]
    tags = {}
    for i in range(count):
        tag, typ, n, value = struct.unpack(e + "HHII", d[at + 2 + 12 * i:at + 14 + 12 * i])
        if typ == 3 and n == 1:
            value = struct.unpack(e + "H", d[at + 10 + 12 * i:at + 12 + 12 * i])[0]
        tags[tag] = value
    return d[tags[273]:tags[273] + tags[279]]


def jbig2(g4, bad):
    """An embedded JBIG2 stream: page information, an immediate lossless
    generic region coded MMR (T.6), end of page. Damaged: the page
    information segment says it is longer than its fields."""
    def segment(number, kind, data, length=None):
        return struct.pack(">IBBBI", number, kind, 0, 1, len(data) if length is None else length) + data
    info = struct.pack(">IIIIBH", W, H, 0, 0, 0, 0)
    if bad:
        info += bytes((i * 37 + 11) % 256 for i in range(24))
    region = struct.pack(">IIIIB", W, H, 0, 0, 0) + b"\x01" + g4
    return segment(0, 48, info) + segment(1, 39, region)


def samples(kind, bad, gray_mask, files):
    """(filter, parms, bytes, colour space, bits) of a picture's samples."""
    jpeg, gjpeg, jp2, gjp2, g4tiff = files
    cs = b"/DeviceGray" if gray_mask else b"/DeviceRGB"
    if kind == "dct-cut":
        d = open(gjpeg if gray_mask else jpeg, "rb").read()
        return b"/DCTDecode", b"", d[:len(d) // 3] if bad else d, cs, 8
    if kind == "jpx":
        d = open(gjp2 if gray_mask else jp2, "rb").read()
        return b"/JPXDecode", b"", d[:len(d) // 2] if bad else d, cs, 8
    if kind == "ccitt":
        d = tiff_strip(g4tiff)
        if bad:
            # An extension code (0000001 000) no coder makes.
            d = d[:4] + bytes([0x02, 0x00]) * 8
        return b"/CCITTFaxDecode", b"<< /K -1 /Columns %d /Rows %d /BlackIs1 true >>" % (W, H), d, b"/DeviceGray", 1
    if kind == "jbig2":
        return b"/JBIG2Decode", b"", jbig2(tiff_strip(g4tiff), bad), b"/DeviceGray", 1
    f, p, d = coded(kind, gray() if gray_mask else rgb(), bad)
    return f, p, d, cs, 8


def stream(head, data):
    return b"<< %s /Length %d >>\nstream\n%s\nendstream" % (head, len(data), data)


def filtered(f, p):
    return b"/Filter %s%s" % (f, b" /DecodeParms " + p if p else b"")


def document(place, kind, bad, files):
    font = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"
    objs = {1: b"<< /Type /Catalog /Pages 2 0 R >>", 2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>", 4: font}
    res = b"/Font << /F1 4 0 R >>"
    annots = b""
    contents = [stream(b"", b"q 0.9 g 0 0 200 150 re f Q\n")]
    if place in CONTENT_PLACES:
        f, p, d = coded(kind, TEXT if place in ("content", "form", "annotation") else (CELL if place == "pattern" else MASK), bad)
        if place == "content":
            contents.append(stream(filtered(f, p), d))
        elif place == "form":
            objs[6] = stream(b"/Type /XObject /Subtype /Form /BBox [0 0 200 150] /Resources << /Font << /F1 4 0 R >> >> " + filtered(f, p), d)
            res += b" /XObject << /Fm0 6 0 R >>"
            contents.append(stream(b"", b"/Fm0 Do\n"))
        elif place == "pattern":
            objs[6] = stream(b"/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 20 20] /XStep 20 /YStep 20 /Resources << >> " + filtered(f, p), d)
            res += b" /Pattern << /P0 6 0 R >>"
            contents.append(stream(b"", b"/Pattern cs /P0 scn 0 0 200 150 re f\n"))
        elif place == "annotation":
            objs[6] = stream(b"/Type /XObject /Subtype /Form /BBox [0 0 200 150] /Resources << /Font << /F1 4 0 R >> >> " + filtered(f, p), d)
            objs[7] = b"<< /Type /Annot /Subtype /Square /Rect [0 0 200 150] /F 4 /AP << /N 6 0 R >> >>"
            annots = b" /Annots [7 0 R]"
        elif place == "gsmask":
            objs[6] = stream(b"/Type /XObject /Subtype /Form /BBox [0 0 200 150] /Group << /S /Transparency /CS /DeviceGray >> " + filtered(f, p), d)
            res += b" /ExtGState << /GS0 << /SMask << /S /Luminosity /G 6 0 R >> >> >>"
            contents.append(stream(b"", b"q /GS0 gs 1 0 0 rg 0 0 200 150 re f Q\n"))
    else:
        f, p, d, cs, bits = samples(kind, bad, place == "smask", files)
        head = b"/Width %d /Height %d /ColorSpace %s /BitsPerComponent %d" % (W, H, cs, bits)
        if place == "picture":
            objs[6] = stream(b"/Type /XObject /Subtype /Image " + head + b" " + filtered(f, p), d)
            res += b" /XObject << /Im0 6 0 R >>"
            contents.append(stream(b"", b"q 200 0 0 150 0 0 cm /Im0 Do Q\n"))
        elif place == "smask":
            objs[6] = stream(b"/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 7 0 R" % (W, H), rgb())
            objs[7] = stream(b"/Type /XObject /Subtype /Image " + head + b" " + filtered(f, p), d)
            res += b" /XObject << /Im0 6 0 R >>"
            contents.append(stream(b"", b"q 200 0 0 150 0 0 cm /Im0 Do Q\n"))
        else:
            short = {b"/FlateDecode": b"/Fl", b"/ASCII85Decode": b"/A85", b"/ASCIIHexDecode": b"/AHx",
                     b"/RunLengthDecode": b"/RL", b"/LZWDecode": b"/LZW", b"/DCTDecode": b"/DCT", b"/CCITTFaxDecode": b"/CCF"}
            ics = {b"/DeviceRGB": b"/RGB", b"/DeviceGray": b"/G"}[cs]
            dp = b" /DP " + p if p else b""
            body = b"q 200 0 0 150 0 0 cm BI /W %d /H %d /CS %s /BPC %d /F %s%s ID\n" % (W, H, ics, bits, short[f], dp)
            contents.append(stream(b"", body + d + b"\nEI Q\n"))
    n = 8
    refs = []
    for c in contents:
        objs[n] = c
        refs.append(b"%d 0 R" % n)
        n += 1
    objs[3] = b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 150] /Resources << %s >> /Contents [%s]%s >>" % (
        res, b" ".join(refs), annots)
    return objs


def shared(pages, pictures, damaged_unused, jpeg, dct=False):
    """pages pages sharing one resource dictionary of pictures pictures,
    page i drawing picture i % pictures; with damaged_unused, one more
    picture listed, a JPEG cut short, that no page draws. dct: every
    picture is the JPEG file jpeg (of W x H pixels), each its own object."""
    objs = {1: b"<< /Type /Catalog /Pages 2 0 R >>"}
    pic0 = 10
    names = []
    for i in range(pictures):
        if dct:
            objs[pic0 + i] = stream(b"/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode" % (W, H), open(jpeg, "rb").read())
        else:
            data = zlib.compress(bytes(v for y in range(H) for x in range(W) for v in ((x * 4 + i) & 0xFF, y * 5, (i * 7) & 0xFF)))
            objs[pic0 + i] = stream(b"/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode" % (W, H), data)
        names.append(b"/Im%d %d 0 R" % (i, pic0 + i))
    if damaged_unused:
        d = open(jpeg, "rb").read()
        objs[pic0 + pictures] = stream(b"/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode" % (W, H), d[:len(d) // 3])
        names.append(b"/Unused %d 0 R" % (pic0 + pictures))
    objs[3] = b"<< /XObject << %s >> >>" % b" ".join(names)
    first = pic0 + pictures + 1
    kids = []
    for p in range(pages):
        page, content = first + 2 * p, first + 2 * p + 1
        objs[page] = b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 150] /Resources 3 0 R /Contents %d 0 R >>" % content
        objs[content] = stream(b"", b"q 200 0 0 150 0 0 cm /Im%d Do Q\n" % (p % pictures))
        kids.append(b"%d 0 R" % page)
    objs[2] = b"<< /Type /Pages /Kids [%s] /Count %d >>" % (b" ".join(kids), pages)
    return objs


def main():
    if sys.argv[1] == "sharedform":
        # damagedstreams.py sharedform OUT.pdf JPEG: two pages drawing one
        # form, which draws a picture, a JPEG cut short.
        d = open(sys.argv[3], "rb").read()
        objs = {1: b"<< /Type /Catalog /Pages 2 0 R >>", 2: b"<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"}
        objs[5] = stream(b"/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode" % (W, H), d[:len(d) // 3])
        objs[6] = stream(b"/Type /XObject /Subtype /Form /BBox [0 0 200 150] /Resources << /XObject << /Im0 5 0 R >> >>", b"q 200 0 0 150 0 0 cm /Im0 Do Q\n")
        objs[7] = stream(b"", b"/Fm0 Do\n")
        for page in (3, 4):
            objs[page] = b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 150] /Resources << /XObject << /Fm0 6 0 R >> >> /Contents 7 0 R >>"
        write(objs, sys.argv[2])
        return
    if sys.argv[1] == "shared-dct":
        # damagedstreams.py shared-dct OUT.pdf PAGES PICTURES JPEG: pictures
        # that cost a decode each (JPEG: W x H pixels), none damaged.
        write(shared(int(sys.argv[3]), int(sys.argv[4]), False, sys.argv[5], dct=True), sys.argv[2])
        return
    if sys.argv[1] == "shared":
        # damagedstreams.py shared OUT.pdf PAGES PICTURES [JPEG]: the shared
        # dictionary, its unused picture damaged when JPEG is given.
        out, pages, pictures = sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
        jpeg = sys.argv[5] if len(sys.argv) > 5 else None
        write(shared(pages, pictures, jpeg is not None, jpeg), out)
        return
    outdir, files = sys.argv[1], sys.argv[2:7]
    os.makedirs(outdir, exist_ok=True)
    cases = [(p, k) for p in CONTENT_PLACES for k in COMMON]
    cases += [(p, k) for p in SAMPLE_PLACES for k in COMMON + SAMPLE_ONLY
              if not (p == "inline" and k in ("jbig2", "jpx"))]
    for place, kind in cases:
        for bad in (False, True):
            name = "%s-%s%s.pdf" % (place, kind, "-bad" if bad else "")
            write(document(place, kind, bad, files), os.path.join(outdir, name))
    with open(os.path.join(outdir, "cases.txt"), "w") as f:
        for place, kind in cases:
            f.write("%s-%s\n" % (place, kind))


if __name__ == "__main__":
    main()
