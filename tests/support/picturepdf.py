#!/usr/bin/env python3
"""Writes a one-page PDF (200 x 150 points) whose page draws one image
XObject over all of it: picturepdf.py KIND OUT.pdf [JPEG].

KIND is the image's coding, whole or damaged as a hostile or broken file
holds it:
  flate       a 64 x 48 RGB gradient, Flate coded       (whole)
  flate-bad   the same stream with a bad block header
  jbig2       a 64 x 48 bilevel checkerboard, uncoded    (whole, 1 bit)
  jbig2-bad   a JBIG2 stream of garbage
  jbig2-extra a JBIG2 stream of a page information segment followed by
              garbage the segment's length covers
  foo         the gradient with no filter                (whole)
  foo-bad     the gradient under an unknown filter /FooDecode
  dct         the JPEG file given as third argument      (whole)
  dct-cut     the same JPEG stream cut to its first third
"""
import struct
import sys
import zlib

W, H = 64, 48


def gradient():
    return bytes(v for y in range(H) for x in range(W) for v in (x * 4, y * 5, 128))


def checker():
    row = lambda y: bytes(0xCC if (y // 4) % 2 else 0x33 for _ in range(W // 8))
    return b"".join(row(y) for y in range(H))


def jpeg_size(data):
    at = 2
    while at < len(data):
        marker = data[at + 1]
        length = struct.unpack(">H", data[at + 2:at + 4])[0]
        if marker in (0xC0, 0xC1, 0xC2):
            h, w = struct.unpack(">HH", data[at + 5:at + 9])
            return w, h, data[at + 9]
        at += 2 + length
    raise SystemExit("no frame header in the JPEG file")


def image(kind, jpeg):
    w, h, cs, bits, extra = W, H, b"/DeviceRGB", 8, b""
    if kind == "flate":
        data, extra = zlib.compress(gradient()), b" /Filter /FlateDecode"
    elif kind == "flate-bad":
        good = zlib.compress(gradient())
        # The first block's header says block type 3, which does not exist.
        data, extra = good[:2] + bytes([good[2] | 0x06]) + good[3:], b" /Filter /FlateDecode"
    elif kind == "jbig2":
        data, cs, bits = checker(), b"/DeviceGray", 1
    elif kind == "jbig2-bad":
        data = bytes((i * 97 + 13) % 251 for i in range(600))
        cs, bits, extra = b"/DeviceGray", 1, b" /Filter /JBIG2Decode"
    elif kind == "jbig2-extra":
        info = struct.pack(">IIIIBH", W, H, 0, 0, 0, 0) + bytes((i * 97 + 13) % 251 for i in range(40))
        # Segment 0, a page information segment of page 1, no referred-to segments.
        data = struct.pack(">IBBBI", 0, 48, 0, 1, len(info)) + info
        cs, bits, extra = b"/DeviceGray", 1, b" /Filter /JBIG2Decode"
    elif kind == "foo":
        data = gradient()
    elif kind == "foo-bad":
        data, extra = gradient(), b" /Filter /FooDecode"
    elif kind in ("dct", "dct-cut"):
        data = open(jpeg, "rb").read()
        w, h, comps = jpeg_size(data)
        cs = b"/DeviceGray" if comps == 1 else b"/DeviceRGB"
        if kind == "dct-cut":
            data = data[:len(data) // 3]
        extra = b" /Filter /DCTDecode"
    else:
        raise SystemExit("unknown kind " + kind)
    head = b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace %s /BitsPerComponent %d%s /Length %d >>" % (
        w, h, cs, bits, extra, len(data))
    return head + b"\nstream\n" + data + b"\nendstream"


def main():
    kind, out = sys.argv[1], sys.argv[2]
    content = b"q 200 0 0 150 0 0 cm /Im0 Do Q"
    objs = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 150] /Resources << /XObject << /Im0 4 0 R >> >> /Contents 5 0 R >>",
        image(kind, sys.argv[3] if len(sys.argv) > 3 else None),
        b"<< /Length %d >>\nstream\n%s\nendstream" % (len(content), content),
    ]
    data = bytearray(b"%PDF-1.5\n")
    offs = []
    for n, body in enumerate(objs, 1):
        offs.append(len(data))
        data += b"%d 0 obj\n%s\nendobj\n" % (n, body)
    xref = len(data)
    data += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    for o in offs:
        data += b"%010d 00000 n \n" % o
    data += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
    open(out, "wb").write(data)


if __name__ == "__main__":
    main()
