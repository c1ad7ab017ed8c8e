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

More places, each tried with a filter or two only (FEW_KINDS), as the
filters are those above, and flate-dict (a preset dictionary) for content:
predicted (the page's content under a PNG predictor, drawing an inline
picture; inline-half: that picture holds half its data), inlinelen (an
inline picture whose /L gives its length), shadingfn (an axial shading's
sampled function), truetype, type1 and cidfont (the program of a
TrueType, Type 1 and Identity-H CID font the text is set in), type3 (a
Type 3 font's glyph procedure), type3pic (a picture a Type 3 glyph
draws), jbig2globals (a JBIG2 picture's shared segments); what no list
of kinds names, reached by following every reference: tounicode and cmap
(a Type 0 font's ToUnicode CMap and embedded encoding CMap, the program
whole), transfer, transfer2, blackgen (a graphics state's /TR, the four
of /TR2, /BG and /UCR: one calculator function), nestedfn (a sampled
function inside a graphics state's stitching transfer function),
halftone (a threshold halftone), indexed (an indexed picture's lookup
table), separation (a fill's tint transform), icc (a picture's ICC
profile), annotfont (the ToUnicode CMap of a font an annotation's
appearance sets text in); where the renderer goes without being led by
a resource's kind: annotstate (an annotation whose appearance dictionary
holds one state and no /AS), annotnores (a picture an appearance without
resources draws from the page's), typed-metadata, typed-annot and
typed-filespec (a picture whose /Type names another kind of object).
Black generation (blackgen) and halftones the renderer never reads: their
damage harms no page.

damagedstreams.py odd OUTDIR JPEG GRAYJ2K writes the valid oddities the
check must not tell (odd_documents), OUTDIR/odd.txt naming them; GRAYJ2K:
the gray picture as a bare codestream.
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
FEW_KINDS = {"content": ["flate-dict"], "predicted": ["flate-check", "inline-half"],
             "inlinelen": ["flate-rows", "dct-cut"], "shadingfn": ["flate-check"], "truetype": ["flate-check"],
             "type1": ["ascii85"], "cidfont": ["flate-check"], "type3": ["lzw"], "type3pic": ["flate-check"],
             "jbig2globals": ["flate-short"], "tounicode": ["flate-check", "asciihex"], "cmap": ["flate-check"],
             "transfer": ["flate-check", "lzw"], "transfer2": ["flate-block"], "blackgen": ["flate-check"],
             "nestedfn": ["flate-check"], "indexed": ["flate-check", "runlength-short"], "separation": ["flate-check"],
             "icc": ["flate-check"], "halftone": ["flate-short"], "annotfont": ["flate-check"],
             "annotstate": ["flate-block"], "annotnores": ["flate-rows"], "typed-metadata": ["dct-cut"],
             "typed-annot": ["flate-block"], "typed-filespec": ["flate-rows"]}
TRUETYPE = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"
ICC = "/usr/share/color/icc/sRGB.icc"
# A gray profile: the renderer draws a picture under it as pdftoppm does
# (under the sRGB one it differs from pdftoppm in a few hundred pixels).
GRAY_ICC = "/usr/share/color/icc/Gray.icc"
# Calculator functions: a transfer (one in, one out) and a tint transform
# (one in, three out).
INVERT = b"{ 1 exch sub }"
TINT = b"{ dup 0.9 mul exch dup 0.4 mul exch 0.1 mul }"
CMAP = b"""/CIDInit /ProcSet findresource begin 12 dict begin begincmap
/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> def
/CMapName /Made-H def /CMapType 1 def
1 begincodespacerange <0000> <FFFF> endcodespacerange
1 begincidrange <0000> <FFFF> 0 endcidrange
endcmap CMapName currentdict /CMap defineresource pop end end
"""
TOUNICODE = b"""/CIDInit /ProcSet findresource begin 12 dict begin begincmap
/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def
/CMapName /Adobe-Identity-UCS def /CMapType 2 def
1 begincodespacerange <0000> <FFFF> endcodespacerange
4 beginbfchar <0027> <0044> <0035> <0052> <0024> <0041> <0003> <0020> endbfchar
endcmap CMapName currentdict /CMap defineresource pop end end
"""
TYPE1 = "/usr/share/fonts/X11/Type1/NimbusSans-Regular.pfb"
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


def png_up(data, columns):
    """data as rows of columns bytes under the PNG Up predictor."""
    data += b" " * (-len(data) % columns)
    out, prev = bytearray(), bytes(columns)
    for at in range(0, len(data), columns):
        row = data[at:at + columns]
        out += b"\x02" + bytes((a - b) & 0xFF for a, b in zip(row, prev))
        prev = row
    return bytes(out)


def coded(kind, data, bad, predict=0):
    """(filter, parms, bytes) of data under a common filter; predict: the
    columns of a PNG predictor applied first (Flate and LZW)."""
    if predict:
        f, p, d = coded(kind, png_up(data, predict), bad)
        return f, b"<< /Predictor 12 /Columns %d >>" % predict, d
    if kind == "flate-dict" and bad:
        # A preset dictionary, which no PDF filter gives.
        z = zlib.compressobj(zdict=b"DRAWN-WORDS Tj ET re f")
        return b"/FlateDecode", b"", z.compress(data) + z.flush()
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
    return page(objs, res, contents, annots, 8)


def pfb_parts(name):
    """The clear, encrypted and trailing parts of a PFB font file."""
    d, at, parts = open(name, "rb").read(), 0, []
    while at < len(d) and d[at + 1] != 3:
        n = struct.unpack("<I", d[at + 2:at + 6])[0]
        parts.append(d[at + 6:at + 6 + n])
        at += 6 + n
    return parts


def few_document(place, kind, bad, files):
    """The places tried with a few filters: the objects of the page."""
    font = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"
    objs = {1: b"<< /Type /Catalog /Pages 2 0 R >>", 2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>", 4: font}
    res = b"/Font << /F1 4 0 R >>"
    contents = [stream(b"", b"q 0.9 g 0 0 200 150 re f Q\n")]
    descriptor = b"/Type /FontDescriptor /FontName /%s /Flags 32 /FontBBox [-200 -300 1200 1000] /ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80"
    if place == "predicted":
        pixels = gray()[:64]
        half = kind == "inline-half" and bad
        hexed = (pixels[:32] if half else pixels).hex().encode() + b">"
        body = TEXT + b"q 40 0 0 40 120 20 cm BI /W 8 /H 8 /CS /G /BPC 8 /F /AHx ID " + hexed + b" EI Q\n"
        f, p, d = coded("flate-check" if kind == "inline-half" else kind, body, bad and not half, predict=24)
        contents.append(stream(filtered(f, p), d))
    elif place == "annotstate":
        # An appearance dictionary of one state and no /AS: the renderer
        # draws the only state.
        f, p, d = coded(kind, TEXT, bad)
        objs[6] = stream(b"/Type /XObject /Subtype /Form /BBox [0 0 200 150] /Resources << /Font << /F1 4 0 R >> >> " + filtered(f, p), d)
        objs[7] = b"<< /Type /Annot /Subtype /Square /Rect [0 0 200 150] /F 4 /AP << /N << /On 6 0 R >> >> >>"
        return page(objs, res, contents, b" /Annots [7 0 R]", 20)
    elif place in ("annotnores", "typed-metadata", "typed-annot", "typed-filespec"):
        # A picture drawn by an appearance without resources of its own,
        # which the renderer takes from the page; a picture whose /Type
        # says another kind of object, which the renderer draws by its
        # /Subtype.
        f, p, d, cs, bits = samples(kind, bad, False, files)
        head = b"/Width %d /Height %d /ColorSpace %s /BitsPerComponent %d" % (W, H, cs, bits)
        typed = place.split("-")[1].capitalize().encode() if place.startswith("typed") else b"XObject"
        objs[6] = stream(b"/Type /" + typed + b" /Subtype /Image " + head + b" " + filtered(f, p), d)
        res += b" /XObject << /Im0 6 0 R >>"
        if place == "annotnores":
            objs[7] = stream(b"/Type /XObject /Subtype /Form /BBox [0 0 200 150]", b"q 200 0 0 150 0 0 cm /Im0 Do Q\n")
            objs[8] = b"<< /Type /Annot /Subtype /Square /Rect [0 0 200 150] /F 4 /AP << /N 7 0 R >> >>"
            return page(objs, res, contents, b" /Annots [8 0 R]", 20)
        contents.append(stream(b"", b"q 200 0 0 150 0 0 cm /Im0 Do Q\n"))
    elif place == "inlinelen":
        f, p, d, cs, bits = samples(kind, bad, False, files)
        short = {b"/FlateDecode": b"/Fl", b"/DCTDecode": b"/DCT"}
        body = b"q 200 0 0 150 0 0 cm BI /W %d /H %d /CS /RGB /BPC %d /F %s /L %d ID\n" % (W, H, bits, short[f], len(d))
        contents.append(stream(b"", body + d + b"\nEI Q\n"))
    elif place == "shadingfn":
        ramp = bytes(v for i in range(64) for v in (i * 4, 255 - i * 4, 128))
        f, p, d = coded(kind, ramp, bad)
        objs[6] = stream(b"/FunctionType 0 /Domain [0 1] /Range [0 1 0 1 0 1] /Size [64] /BitsPerSample 8 " + filtered(f, p), d)
        objs[7] = b"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 200 0] /Function 6 0 R >>"
        res += b" /Shading << /Sh0 7 0 R >>"
        contents.append(stream(b"", b"q 0 0 200 100 re W n /Sh0 sh Q\n"))
    elif place in ("transfer", "transfer2", "blackgen", "nestedfn", "halftone"):
        # A graphics state's function (or halftone) the fill is drawn with.
        if place == "halftone":
            f, p, d = coded(kind, bytes((i * 29) & 0xFF for i in range(64)), bad)
            objs[6] = stream(b"/Type /Halftone /HalftoneType 6 /Width 8 /Height 8 " + filtered(f, p), d)
            gs = b"/HT 6 0 R"
        elif place == "nestedfn":
            # A function inside a function: a stitching transfer whose part
            # is a sampled function.
            ramp = bytes(255 - i * 4 for i in range(64))
            f, p, d = coded(kind, ramp, bad)
            objs[6] = stream(b"/FunctionType 0 /Domain [0 1] /Range [0 1] /Size [64] /BitsPerSample 8 " + filtered(f, p), d)
            gs = b"/TR << /FunctionType 3 /Domain [0 1] /Functions [6 0 R] /Bounds [] /Encode [0 1] >>"
        else:
            f, p, d = coded(kind, INVERT, bad)
            objs[6] = stream(b"/FunctionType 4 /Domain [0 1] /Range [0 1] " + filtered(f, p), d)
            gs = {"transfer": b"/TR 6 0 R", "transfer2": b"/TR2 [6 0 R 6 0 R 6 0 R 6 0 R]",
                  "blackgen": b"/BG 6 0 R /UCR 6 0 R"}[place]
        res += b" /ExtGState << /GS0 << %s >> >>" % gs
        contents.append(stream(b"", b"q /GS0 gs 0.2 0.5 0.7 rg 20 20 160 110 re f Q\n"))
    elif place == "separation":
        f, p, d = coded(kind, TINT, bad)
        objs[6] = stream(b"/FunctionType 4 /Domain [0 1] /Range [0 1 0 1 0 1] " + filtered(f, p), d)
        res += b" /ColorSpace << /CS0 [/Separation /Spot /DeviceRGB 6 0 R] >>"
        contents.append(stream(b"", b"/CS0 cs 0.8 scn 20 20 160 110 re f\n"))
    elif place in ("indexed", "icc"):
        if place == "indexed":
            f, p, d = coded(kind, bytes(v for i in range(256) for v in (i, 255 - i, (i * 5) & 0xFF)), bad)
            objs[6] = stream(filtered(f, p), d)
            cs = b"[/Indexed /DeviceRGB 255 6 0 R]"
            data = gray()
        else:
            f, p, d = coded(kind, open(GRAY_ICC, "rb").read(), bad)
            objs[6] = stream(b"/N 1 /Alternate /DeviceGray " + filtered(f, p), d)
            cs = b"[/ICCBased 6 0 R]"
            data = gray()
        objs[7] = stream(b"/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace %s /BitsPerComponent 8" % (W, H, cs), data)
        res += b" /XObject << /Im0 7 0 R >>"
        contents.append(stream(b"", b"q 200 0 0 150 0 0 cm /Im0 Do Q\n"))
    elif place == "annotfont":
        # A font an annotation's appearance sets its words in, its
        # characters mapped to text by a CMap.
        f, p, d = coded(kind, TOUNICODE, bad)
        objs[6] = stream(filtered(f, p), d)
        objs[5] = (b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 6 0 R >>")
        objs[7] = stream(b"/Type /XObject /Subtype /Form /BBox [0 0 200 150] /Resources << /Font << /FA 5 0 R >> >>",
                         b"BT /FA 18 Tf 10 100 Td (ANNOTATED) Tj ET\n")
        objs[9] = b"<< /Type /Annot /Subtype /FreeText /Rect [0 0 200 150] /F 4 /DA (/FA 18 Tf) /AP << /N 7 0 R >> >>"
        contents.append(stream(b"", TEXT))
        return page(objs, res, contents, b" /Annots [9 0 R]", 20)
    elif place in ("truetype", "cidfont", "type1", "tounicode", "cmap"):
        if place == "type1":
            clear, secret, tail = pfb_parts(TYPE1)
            f, p, d = coded(kind, clear + secret + tail, bad)
            objs[6] = stream(b"/Length1 %d /Length2 %d /Length3 %d " % (len(clear), len(secret), len(tail)) + filtered(f, p), d)
            objs[7] = b"<< " + descriptor % b"NimbusSans-Regular" + b" /FontFile 6 0 R >>"
            objs[4] = b"<< /Type /Font /Subtype /Type1 /BaseFont /NimbusSans-Regular /FontDescriptor 7 0 R >>"
        else:
            program = open(TRUETYPE, "rb").read()
            if place in ("tounicode", "cmap"):
                # The program whole, the CMap coded.
                objs[6] = stream(b"/Length1 %d /Filter /FlateDecode" % len(program), zlib.compress(program))
                f, p, d = coded(kind, TOUNICODE if place == "tounicode" else CMAP, bad)
                objs[8] = stream((b"/Type /CMap /CMapName /Made-H /CIDSystemInfo << /Registry (Adobe) /Ordering"
                                  b" (Identity) /Supplement 0 >> " if place == "cmap" else b"") + filtered(f, p), d)
            else:
                f, p, d = coded(kind, program, bad)
                objs[6] = stream(b"/Length1 %d " % len(program) + filtered(f, p), d)
            objs[7] = b"<< " + descriptor % b"LiberationSans" + b" /FontFile2 6 0 R >>"
            if place == "truetype":
                objs[4] = b"<< /Type /Font /Subtype /TrueType /BaseFont /LiberationSans /FontDescriptor 7 0 R >>"
            else:
                objs[5] = (b"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /LiberationSans /CIDSystemInfo"
                           b" << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 7 0 R"
                           b" /CIDToGIDMap /Identity /DW 700 >>")
                objs[4] = (b"<< /Type /Font /Subtype /Type0 /BaseFont /LiberationSans /Encoding %s"
                           b" /DescendantFonts [5 0 R]%s >>" % (b"8 0 R" if place == "cmap" else b"/Identity-H",
                                                                b" /ToUnicode 8 0 R" if place == "tounicode" else b""))
        words = b"(DRAWN-WORDS)" if place in ("truetype", "type1") else b"<0027003500240003>"
        contents.append(stream(b"", b"BT /F1 24 Tf 10 60 Td %s Tj ET\n" % words))
    elif place in ("type3", "type3pic"):
        glyph = b"1000 0 0 0 800 800 d1 0 0 800 800 re f\n"
        if place == "type3":
            f, p, d = coded(kind, glyph, bad)
            objs[6] = stream(filtered(f, p), d)
            t3res = b"<< >>"
        else:
            objs[6] = stream(b"", b"1000 0 d0 q 800 0 0 800 0 0 cm /Im0 Do Q\n")
            f, p, d, cs, bits = samples(kind, bad, False, files)
            objs[9] = stream(b"/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace %s /BitsPerComponent %d %s" % (W, H, cs, bits, filtered(f, p)), d)
            t3res = b"<< /XObject << /Im0 9 0 R >> >>"
        objs[7] = stream(b"", glyph)
        objs[5] = (b"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0]"
                   b" /CharProcs << /a 6 0 R /b 7 0 R >> /Encoding << /Type /Encoding /Differences [97 /a /b] >>"
                   b" /FirstChar 97 /LastChar 98 /Widths [1000 1000] /Resources %s >>" % t3res)
        res += b" /Font << /F1 4 0 R /T3 5 0 R >>"
        res = res.replace(b"/Font << /F1 4 0 R >> ", b"")
        contents.append(stream(b"", b"BT /T3 40 Tf 10 40 Td (abba) Tj ET\n"))
    elif place == "jbig2globals":
        # Shared data of no segments, read before the picture's own.
        f, p, d = coded(kind, b"", bad)
        objs[6] = stream(filtered(f, p), d)
        objs[7] = stream(b"/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray /BitsPerComponent 1"
                         b" /Filter /JBIG2Decode /DecodeParms << /JBIG2Globals 6 0 R >>" % (W, H), jbig2(tiff_strip(files[4]), False))
        res += b" /XObject << /Im0 7 0 R >>"
        contents.append(stream(b"", b"q 200 0 0 150 0 0 cm /Im0 Do Q\n"))
    return page(objs, res, contents, b"")


def page(objs, res, contents, annots, n=10):
    """objs with page 3 of resources res and content streams contents
    (objects n on), its annotations annots."""
    refs = []
    for c in contents:
        objs[n] = c
        refs.append(b"%d 0 R" % n)
        n += 1
    objs[3] = b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 150] /Resources << %s >> /Contents [%s]%s >>" % (
        res, b" ".join(refs), annots)
    return objs


def jp2_palette(codestream):
    """A JP2 file around a one-component codestream whose samples index a
    palette of 256 colours."""
    def box(kind, data):
        return struct.pack(">I", 8 + len(data)) + kind + data
    # The codestream's size, from its SIZ segment.
    width, height = struct.unpack(">II", codestream[8:16])
    ihdr = box(b"ihdr", struct.pack(">IIHBBBB", height, width, 1, 7, 7, 0, 0))
    colr = box(b"colr", struct.pack(">BBBI", 1, 0, 0, 16))
    pclr = box(b"pclr", struct.pack(">HB", 256, 3) + b"\x07\x07\x07" +
               bytes(v for i in range(256) for v in (i, 255 - i, (i * 3) & 0xFF)))
    cmap = box(b"cmap", b"".join(struct.pack(">HBB", 0, 1, i) for i in range(3)))
    return (box(b"jP  ", b"\r\n\x87\n") + box(b"ftyp", b"jp2 \0\0\0\0jp2 ") +
            box(b"jp2h", ihdr + colr + pclr + cmap) + box(b"jp2c", codestream))


def odd_documents(jpeg, gray_codestream):
    """Valid files the check once took for damaged: name -> objects."""
    base = {1: b"<< /Type /Catalog /Pages 2 0 R >>", 2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"}
    cut = open(jpeg, "rb").read()
    cut = cut[:len(cut) // 3]
    bad_picture = stream(b"/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB"
                         b" /BitsPerComponent 8 /Filter /DCTDecode" % (W, H), cut)
    pixels = bytes((i * 37) & 0xFF for i in range(64))
    pixels = pixels[:20] + b" EI 0 0 1 rg 10 10 m 20 20 l S " + pixels[52:]
    docs = {}
    inline = b"q 100 0 0 100 50 25 cm BI /W 8 /H 8 /CS /G /BPC 8%s ID %s\nEI Q\n"
    docs["odd-inline-ei"] = dict(base), b"", [inline % (b"", pixels)]
    docs["odd-inline-ei-length"] = dict(base), b"", [inline % (b" /L 64", pixels)]
    # The data decide where an inline picture ends, its /L only a hint:
    # stated shorter or longer than the data that run whole to EI, under
    # each kind of end (the filter's mark, zlib's end, the samples' count).
    hexed = gray()[:64].hex().encode() + b">"
    flated = zlib.compress(gray()[:64])
    for name, head, data in (("ahx-short", b"/F /AHx /L 20", hexed), ("ahx-long", b"/F /AHx /L 4000", hexed),
                             ("flate-short", b"/F /Fl /Length 9", flated), ("raw-short", b"/L 10", pixels),
                             ("raw-long", b"/L 300", pixels)):
        docs["odd-inline-l-" + name] = dict(base), b"", [inline % (b" " + head, data)]
    docs["odd-inline-jpeg-newline"] = dict(base), b"", [
        b"q 200 0 0 150 0 0 cm BI /W %d /H %d /CS /RGB /BPC 8 /F /DCT ID\n\n%s\nEI Q\n" % (W, H, open(jpeg, "rb").read())]
    docs["odd-inline-both-filters"] = dict(base), b"", [
        b"q 100 0 0 100 50 25 cm BI /W 8 /H 8 /CS /G /BPC 8 /F /AHx /Filter /AHx ID %s> EI Q\n" % gray()[:64].hex().encode()]
    objs = dict(base)
    objs[6] = stream(b"/Type /XObject /Subtype /Image /Width %d /Height %d /BitsPerComponent 8 /Filter /JPXDecode"
                     % struct.unpack(">II", gray_codestream[8:16]), jp2_palette(gray_codestream))
    docs["odd-jpx-palette"] = objs, b"/XObject << /Im0 6 0 R >>", [b"q 200 0 0 150 0 0 cm /Im0 Do Q\n"]
    objs = dict(base)
    objs[6] = stream(b"/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray /BitsPerComponent 8"
                     b" /Filter /JPXDecode" % struct.unpack(">II", gray_codestream[8:16]), gray_codestream)
    docs["odd-jpx-codestream"] = objs, b"/XObject << /Im0 6 0 R >>", [b"q 200 0 0 150 0 0 cm /Im0 Do Q\n"]
    # Optional content the default view hides: a damaged picture marked
    # by its group, and one in a marked section of a membership dictionary.
    ocprops = b" /OCProperties << /OCGs [7 0 R 8 0 R] /D << /OFF [7 0 R] >> >>"
    objs = dict(base)
    objs[1] = base[1].replace(b" >>", ocprops + b" >>")
    objs[6] = bad_picture.replace(b"/Type /XObject", b"/Type /XObject /OC 7 0 R")
    objs[7] = b"<< /Type /OCG /Name (Hidden) >>"
    objs[8] = b"<< /Type /OCG /Name (Shown) >>"
    docs["odd-hidden-picture"] = objs, b"/XObject << /Im0 6 0 R >>", [
        b"0 0 1 rg 20 20 40 20 re f q 200 0 0 150 0 0 cm /Im0 Do Q\n"]
    objs = dict(objs)
    objs[6] = bad_picture
    objs[9] = b"<< /Type /OCMD /OCGs [7 0 R 8 0 R] /P /AllOn >>"
    docs["odd-hidden-section"] = objs, b"/XObject << /Im0 6 0 R >> /Properties << /MC0 9 0 R >>", [
        b"0 0 1 rg 20 20 40 20 re f /OC /MC0 BDC q 200 0 0 150 0 0 cm /Im0 Do Q EMC\n"]
    # TrueType programs a strict reader once refused, drawn whole by the
    # renderer's font engine.
    for name, program in zip(("odd-truetype-empty-notdef", "odd-truetype-short-loca"),
                             truetype_oddities(open(TRUETYPE, "rb").read())):
        docs[name] = cid_truetype(program), b"/Font << /F1 4 0 R >>", [CID_WORDS % b"F1"]
    # The text field whose appearance the renderer makes, in a whole font.
    docs["odd-field-font"] = field_font(open(TRUETYPE, "rb").read()), b"", [b"0 0 1 rg 20 20 40 20 re f\n"]
    # A form that draws itself, without resources of its own, on a page
    # whose resources are written into it.
    objs = dict(base)
    objs[6] = stream(b"/Type /XObject /Subtype /Form /BBox [0 0 200 150]", b"0 0 1 rg 20 20 40 20 re f /Fm0 Do /Fm0 Do\n")
    docs["odd-self-form"] = objs, b"/XObject << /Fm0 6 0 R >>", [b"/Fm0 Do\n"]
    out = {}
    for name, (objs, res, contents) in docs.items():
        out[name] = page(objs, res, [stream(b"", c) for c in contents], FIELD_ANNOTS if name == "odd-field-font" else b"")
    # A picture's stream without /Length, and content whose /Length is two
    # short: the readers find their data by endstream, whole.
    objs = dict(base)
    objs[6] = (b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray /BitsPerComponent 8"
               b" /Filter /FlateDecode >>\nstream\n%s\nendstream" % (W, H, zlib.compress(gray())))
    out["odd-missing-length"] = page(objs, b"/XObject << /Im0 6 0 R >>",
                                     [stream(b"", b"q 200 0 0 150 0 0 cm /Im0 Do Q\n")], b"")
    # A picture whose predictor's rows are longer than all its data: one
    # row, cut short, holds them (a library that sizes rows by /Columns
    # would want a gigabyte for it).
    objs = dict(base)
    objs[6] = stream(b"/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray /BitsPerComponent 8"
                     b" /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 1073741823 >>" % (W, H),
                     zlib.compress(b"\0" + gray()))
    out["odd-predictor-columns"] = page(objs, b"/XObject << /Im0 6 0 R >>",
                                        [stream(b"", b"q 200 0 0 150 0 0 cm /Im0 Do Q\n")], b"")
    body = b"0 0 1 rg 20 20 40 20 re f 0 0.5 0 rg 100 50 60 60 re f\n"
    out["odd-wrong-length"] = page(dict(base), b"", [b"<< /Length %d >>\nstream\n%s\nendstream" % (len(body) - 2, body)], b"")
    return out


def ttf_tables(program):
    """{tag: (offset, length)} of a TrueType program's tables."""
    count = struct.unpack(">H", program[4:6])[0]
    tables = {}
    for i in range(count):
        tag, _, offset, length = struct.unpack(">4sIII", program[12 + 16 * i:28 + 16 * i])
        tables[tag] = (offset, length)
    return tables


CID_BASE = {1: b"<< /Type /Catalog /Pages 2 0 R >>", 2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"}
CID_NAMED = b" /BaseFont /ABCDEF+LiberationSans"
CID_WORDS = b"BT /%s 24 Tf 10 60 Td <0027003500240003> Tj ET\n"


def cid_truetype(data, basefont=CID_NAMED):
    """The objects of a page's CID TrueType font 4 0 R of the program data,
    its BaseFont entry basefont."""
    objs = dict(CID_BASE)
    objs[6] = stream(b"/Length1 %d /Filter /FlateDecode" % len(data), zlib.compress(data))
    objs[7] = (b"<< /Type /FontDescriptor /FontName /ABCDEF+LiberationSans /Flags 32 /FontBBox [-200 -300 1200 1000]"
               b" /ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 /FontFile2 6 0 R >>")
    objs[5] = (b"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+LiberationSans /CIDSystemInfo"
               b" << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 7 0 R"
               b" /CIDToGIDMap /Identity /DW 700 >>")
    objs[4] = b"<< /Type /Font /Subtype /Type0%s /Encoding /Identity-H /DescendantFonts [5 0 R] >>" % basefont
    return objs


FIELD_ANNOTS = b" /Annots [8 0 R]"


def field_font(program):
    """A page's objects whose filled text field has no appearance, under
    NeedAppearances, its font a simple TrueType font of program in the
    form's resources; the page's annotations are FIELD_ANNOTS."""
    objs = dict(CID_BASE)
    objs[1] = (b"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [8 0 R] /NeedAppearances true"
               b" /DR << /Font << /Hv 4 0 R >> >> /DA (/Hv 18 Tf 0 g) >> >>")
    objs[6] = stream(b"/Length1 %d /Filter /FlateDecode" % len(program), zlib.compress(program))
    objs[7] = (b"<< /Type /FontDescriptor /FontName /ABCDEF+Field /Flags 32 /FontBBox [-200 -300 1200 1000]"
               b" /ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 /FontFile2 6 0 R >>")
    objs[4] = (b"<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Field /FirstChar 32 /LastChar 126"
               b" /Widths [%s] /Encoding /WinAnsiEncoding /FontDescriptor 7 0 R >>" % b" ".join([b"600"] * 95))
    objs[8] = (b"<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (DRAWN WORDS) /DA (/Hv 18 Tf 0 g)"
               b" /Rect [10 50 190 90] /F 4 /P 3 0 R >>")
    return objs


def truetype_oddities(program):
    """The TrueType program two ways every font engine reads whole, though
    a strict reading of the format refuses them: glyph 0 an empty
    placeholder of 10 bytes, and a 'loca' shorter than the glyph count says
    whose glyphs still cover those the words draw (up to 67)."""
    tables = ttf_tables(program)
    head_at = tables[b"head"][0]
    long_loca = struct.unpack(">h", program[head_at + 50:head_at + 52])[0] == 1
    size, fmt = (4, ">I") if long_loca else (2, ">H")
    scale = 1 if long_loca else 2
    loca_at, loca_len = tables[b"loca"]
    glyf_at, glyf_len = tables[b"glyf"]
    n = loca_len // size
    loca = [struct.unpack(fmt, program[loca_at + i * size:loca_at + (i + 1) * size])[0] * scale for i in range(n)]
    out = bytearray(program)
    glyf = bytes(10) + program[glyf_at + loca[1]:glyf_at + glyf_len]
    out[glyf_at:glyf_at + glyf_len] = glyf + bytes(glyf_len - len(glyf))
    for i in range(1, n):
        out[loca_at + i * size:loca_at + (i + 1) * size] = struct.pack(fmt, (loca[i] - loca[1] + 10) // scale)

    def relength(data, tag, length):
        data = bytearray(data)
        count = struct.unpack(">H", data[4:6])[0]
        for i in range(count):
            if data[12 + 16 * i:16 + 16 * i] == tag:
                data[24 + 16 * i:28 + 16 * i] = struct.pack(">I", length)
        return bytes(data)
    empty_notdef = relength(bytes(out), b"glyf", len(glyf))
    short_loca = relength(program, b"loca", 69 * size)
    return empty_notdef, short_loca


def refused_documents():
    """Pages whose streams all decode whole but which the renderer will not
    draw in part, or not as the file holds them: name -> objects."""
    base = {1: b"<< /Type /Catalog /Pages 2 0 R >>", 2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"}
    docs = {}
    # A profile of three components said to be of one, whose alternate is
    # of three.
    objs = dict(base)
    objs[6] = stream(b"/N 1 /Alternate /DeviceRGB /Filter /FlateDecode", zlib.compress(open(ICC, "rb").read()))
    objs[7] = stream(b"/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace [/ICCBased 6 0 R]"
                     b" /BitsPerComponent 8" % (W, H), gray())
    docs["refused-icc-n"] = objs, b"/XObject << /Im0 7 0 R >>", b"q 200 0 0 150 0 0 cm /Im0 Do Q\n"
    # The same picture drawn by a form, and beside a picture the renderer
    # draws.
    objs = dict(objs)
    objs[8] = stream(b"/Type /XObject /Subtype /Form /BBox [0 0 200 150] /Resources << /XObject << /Im1 7 0 R >> >>",
                     b"q 200 0 0 150 0 0 cm /Im1 Do Q\n")
    docs["refused-icc-n-form"] = objs, b"/XObject << /Fm0 8 0 R >>", b"/Fm0 Do\n"
    objs = dict(objs)
    objs[9] = stream(b"/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray"
                     b" /BitsPerComponent 8" % (W, H), gray())
    docs["refused-icc-n-two"] = (objs, b"/XObject << /Im0 7 0 R /Im1 9 0 R >>",
                                 b"q 100 0 0 150 0 0 cm /Im0 Do Q q 100 0 0 150 100 0 cm /Im1 Do Q\n")
    # A CID TrueType font whose program holds no filter error but is cut
    # short, whose glyph outlines are garbage, or which lacks a table every
    # TrueType program holds (its horizontal header).
    program = open(TRUETYPE, "rb").read()
    glyf = ttf_tables(program)[b"glyf"]
    garbage = bytes((i * 151 + 7) & 0xFF for i in range(glyf[1]))
    hhea = program.index(b"hhea", 12)
    words, named, font = CID_WORDS, CID_NAMED, cid_truetype
    tables = program[:hhea] + b"xhea" + program[hhea + 4:]
    for name, data in (("refused-truetype-cut", program[:len(program) // 3]),
                       ("refused-truetype-glyf", program[:glyf[0]] + garbage + program[glyf[0] + glyf[1]:]),
                       ("refused-truetype-tables", tables)):
        docs[name] = font(data), b"/Font << /F1 4 0 R >>", words % b"F1"
    # The font as a form's own resources name it; without a BaseFont (the
    # renderer names it "(unnamed)"); and twice under one BaseFont, on the
    # page and in an annotation's appearance.
    objs = font(tables)
    objs[8] = stream(b"/Type /XObject /Subtype /Form /BBox [0 0 200 150] /Resources << /Font << /F2 4 0 R >> >>",
                     words % b"F2")
    docs["refused-truetype-form"] = objs, b"/XObject << /Fm0 8 0 R >>", b"/Fm0 Do\n"
    docs["refused-truetype-unnamed"] = font(tables, b""), b"/Font << /F1 4 0 R >>", words % b"F1"
    objs = font(tables)
    objs[8] = stream(b"/Type /XObject /Subtype /Form /BBox [0 0 200 150] /Resources << /Font << /F3 9 0 R >> >>",
                     words % b"F3")
    objs[9] = cid_truetype(b"")[4]
    annots = b" /Annots [<< /Type /Annot /Subtype /Square /Rect [0 0 200 150] /AP << /N 8 0 R >> >>]"
    docs["refused-truetype-twins"] = objs, b"/Font << /F1 4 0 R >>", words % b"F1", annots
    # Simple fonts the renderer cannot create, whose text it draws in a face
    # of the system's instead: a Type 1 program of garbage, and the TrueType
    # program without its horizontal header.
    for name, subtype, key, data in (("refused-simple-type1", b"Type1", b"FontFile", garbage[:3000]),
                                     ("refused-simple-truetype", b"TrueType", b"FontFile2", tables)):
        objs = dict(base)
        objs[6] = stream(b"/Length1 %d /Filter /FlateDecode" % len(data), zlib.compress(data))
        objs[7] = (b"<< /Type /FontDescriptor /FontName /ABCDEF+Simple /Flags 32 /FontBBox [-200 -300 1200 1000]"
                   b" /ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 /%s 6 0 R >>" % key)
        objs[4] = b"<< /Type /Font /Subtype /%s /BaseFont /ABCDEF+Simple /FontDescriptor 7 0 R >>" % subtype
        docs[name] = objs, b"/Font << /F1 4 0 R >>", b"BT /F1 24 Tf 10 60 Td (DRAWN) Tj ET\n"
    # A filled text field without an appearance under NeedAppearances: the
    # renderer makes one itself, in the font of the form's resources its
    # field names, here the TrueType program of garbage outlines.
    objs = field_font(program[:glyf[0]] + garbage + program[glyf[0] + glyf[1]:])
    docs["refused-field-font"] = objs, b"", b"", FIELD_ANNOTS
    out = {}
    for name, (objs, res, content, *annots) in docs.items():
        out[name] = page(objs, res, [stream(b"", b"0 0 1 rg 20 20 40 20 re f\n" + content)], b"".join(annots))
    return out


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
    if sys.argv[1] == "odd":
        # damagedstreams.py odd OUTDIR JPEG GRAYJ2K: the valid oddities,
        # OUTDIR/odd.txt naming them.
        docs = odd_documents(sys.argv[3], open(sys.argv[4], "rb").read())
        for name, objs in docs.items():
            write(objs, os.path.join(sys.argv[2], name + ".pdf"))
        with open(os.path.join(sys.argv[2], "odd.txt"), "w") as f:
            f.write("".join(n + "\n" for n in docs))
        return
    if sys.argv[1] == "refused":
        # damagedstreams.py refused OUTDIR: what the renderer refuses to
        # draw (refused_documents), OUTDIR/refused.txt naming them.
        docs = refused_documents()
        for name, objs in docs.items():
            write(objs, os.path.join(sys.argv[2], name + ".pdf"))
        with open(os.path.join(sys.argv[2], "refused.txt"), "w") as f:
            f.write("".join(n + "\n" for n in docs))
        return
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
    cases += [(p, k) for p in FEW_KINDS for k in FEW_KINDS[p]]
    for place, kind in cases:
        for bad in (False, True):
            name = "%s-%s%s.pdf" % (place, kind, "-bad" if bad else "")
            made = document if place in CONTENT_PLACES + SAMPLE_PLACES else few_document
            write(made(place, kind, bad, files), os.path.join(outdir, name))
    with open(os.path.join(outdir, "cases.txt"), "w") as f:
        for place, kind in cases:
            f.write("%s-%s\n" % (place, kind))


if __name__ == "__main__":
    main()
