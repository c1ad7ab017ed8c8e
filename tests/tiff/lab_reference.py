#!/usr/bin/env python3
"""Reference RGB for an 8-bit CIE L*a*b* TIFF: reads the raw samples of an
uncompressed single-strip little-endian file (as `tiffcp -c none -r 1000000`
writes it) and converts each pixel with the engine's documented formula
(D65 white, sRGB companding), independently of the engine. Writes a PAM."""
import struct
import sys


def tags(data):
    assert data[:4] == b"II*\x00", "expects a classic little-endian TIFF"
    (ifd,) = struct.unpack_from("<I", data, 4)
    (n,) = struct.unpack_from("<H", data, ifd)
    out = {}
    sizes = {1: 1, 3: 2, 4: 4}
    for i in range(n):
        tag, typ, count, value = struct.unpack_from("<HHII", data, ifd + 2 + 12 * i)
        size = sizes.get(typ, 0) * count
        if size == 0:
            continue
        at = ifd + 2 + 12 * i + 8 if size <= 4 else value
        fmt = {1: "B", 3: "H", 4: "I"}[typ]
        out[tag] = struct.unpack_from("<%d%s" % (count, fmt), data, at)
    return out


def lab_to_rgb(l, a, b):
    fy = (l * 0.39215686275 + 16) / 116
    fx = a / 500 + fy
    fz = fy - b / 200

    def inv(f):
        c = f * f * f
        return c if c > 0.008856 else (f - 0.13793103448) / 7.787

    x, y, z = inv(fx) * 0.95047, inv(fy), inv(fz) * 1.08883
    rgb = (3.2406 * x - 1.5372 * y - 0.4986 * z,
           -0.9689 * x + 1.8758 * y + 0.0415 * z,
           0.0557 * x - 0.204 * y + 1.057 * z)
    out = []
    for v in rgb:
        v = 1.055 * v ** 0.41666666667 - 0.055 if v > 0.0031308 else 12.92 * v
        out.append(min(255, max(0, round(v * 255))))
    return out


def main(src, dst):
    data = open(src, "rb").read()
    t = tags(data)
    w, h = t[256][0], t[257][0]
    assert t[259][0] == 1 and t[262][0] == 8 and t[277][0] == 3 and len(t[273]) == 1
    raw = data[t[273][0]:t[273][0] + w * h * 3]
    pix = bytearray()
    for i in range(w * h):
        l, a, b = raw[3 * i], raw[3 * i + 1], raw[3 * i + 2]
        a = a - 256 if a > 127 else a
        b = b - 256 if b > 127 else b
        pix += bytes(lab_to_rgb(l, a, b))
    hdr = "P7\nWIDTH %d\nHEIGHT %d\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n" % (w, h)
    open(dst, "wb").write(hdr.encode() + bytes(pix))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
