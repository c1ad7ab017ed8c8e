#!/usr/bin/env python3
"""A multi-page colour TIFF: every page the same RGB samples (read from a
raw file of width x height x 3 bytes), Deflate-coded in one strip, written
in one pass so that a long document is quick to make.

make_colour_tiff.py samples.rgb WIDTH HEIGHT PAGES out.tif
"""
import struct
import sys
import zlib


def main():
    raw, width, height, pages, out = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
    with open(raw, "rb") as f:
        samples = f.read()
    if len(samples) != width * height * 3:
        sys.exit(f"{raw}: {len(samples)} bytes, not {width} x {height} x 3")
    strip = zlib.compress(samples, 6)
    with open(out, "wb") as f:
        f.write(b"II*\0" + struct.pack("<I", 8))
        for page in range(pages):
            at = f.tell()
            # IFD of 12 entries, then its next pointer, the bits and resolution values, then the strip.
            n = 12
            extra = at + 2 + n * 12 + 4
            bits_at, res_at = extra, extra + 6
            strip_at = res_at + 8
            nxt = strip_at + len(strip) if page + 1 < pages else 0
            nxt = (nxt + 1) & ~1
            entries = [
                (256, 4, 1, width), (257, 4, 1, height), (258, 3, 3, bits_at), (259, 3, 1, 8),
                (262, 3, 1, 2), (273, 4, 1, strip_at), (277, 3, 1, 3), (278, 4, 1, height),
                (279, 4, 1, len(strip)), (282, 5, 1, res_at), (283, 5, 1, res_at), (296, 3, 1, 2),
            ]
            f.write(struct.pack("<H", n))
            for tag, typ, count, value in entries:
                f.write(struct.pack("<HHII", tag, typ, count, value))
            f.write(struct.pack("<I", nxt if page + 1 < pages else 0))
            f.write(struct.pack("<HHH", 8, 8, 8))
            f.write(struct.pack("<II", 100, 1))
            f.write(strip)
            if f.tell() % 2:
                f.write(b"\0")


if __name__ == "__main__":
    main()
