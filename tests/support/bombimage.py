"""Writes a one-image file of a few hundred bytes that declares a page of
any size:
    python3 bombimage.py OUT KIND WIDTH HEIGHT
KIND: png (8-bit RGB), png-interlaced-rgba, bmp-rle8, jpeg (baseline gray),
jpeg-progressive (gray, one DC scan), j2k (gray code stream, one tile).
The headers are whole and a few bytes of data follow, enough for a reader
to start: a reader must weigh the page before it reads any of it. The BMP
alone is a whole picture, all white, when it is not too large to write."""
import argparse
import struct
import zlib


def png(out, width, height, interlaced_rgba):
    def chunk(kind, data):
        out.write(struct.pack(">I", len(data)) + kind + data)
        out.write(struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    out.write(b"\x89PNG\r\n\x1a\n")
    colour, samples = (6, 4) if interlaced_rgba else (2, 3)
    chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour, 0, 0, 1 if interlaced_rgba else 0))
    chunk(b"IDAT", zlib.compress(bytes(64)))
    chunk(b"IEND", b"")


def bmp(out, width, height):
    # 8-bit run-length coded, index 0 white: a page of up to 10^8 pixels is
    # painted white in runs of 255 pixels, a larger one ends at once.
    palette = b"".join(struct.pack("<BBBB", 255 - i, 255 - i, 255 - i, 0) for i in range(256))
    row = b""
    if width * height <= 10**8:
        row = b"\xff\x00" * (width // 255) + (bytes([width % 255, 0]) if width % 255 else b"") + b"\x00\x00"
    pixels = row * (height if row else 0) + b"\x00\x01"
    start = 14 + 40 + len(palette)
    out.write(b"BM" + struct.pack("<IHHI", start + len(pixels), 0, 0, start))
    out.write(struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 1, len(pixels), 2835, 2835, 256, 0))
    out.write(palette + pixels)


def jpeg(out, width, height, progressive):
    def segment(marker, body):
        out.write(struct.pack(">BBH", 0xFF, marker, len(body) + 2) + body)

    out.write(b"\xff\xd8")
    segment(0xDB, b"\x00" + b"\x01" * 64)
    segment(0xC2 if progressive else 0xC0, struct.pack(">BHHB", 8, height, width, 1) + b"\x01\x11\x00")
    # One code each, the bit 0: DC difference category 0, AC end of block.
    one_code = b"\x01" + b"\x00" * 15 + b"\x00"
    segment(0xC4, b"\x00" + one_code + b"\x10" + one_code)
    if progressive:
        segment(0xDA, b"\x01\x01\x00\x00\x00\x00")  # the DC coefficients only
    else:
        segment(0xDA, b"\x01\x01\x00\x00\x3f\x00")
    out.write(bytes(16))
    out.write(b"\xff\xd9")


def j2k(out, width, height):
    def segment(marker, body):
        out.write(struct.pack(">HH", marker, len(body) + 2) + body)

    levels = 5
    out.write(b"\xff\x4f")
    segment(0xFF51, struct.pack(">HIIIIIIIIH", 0, width, height, 0, 0, width, height, 0, 0, 1) + b"\x07\x01\x01")
    # One layer, reversible 5/3 wavelet, 64 x 64 code-blocks.
    segment(0xFF52, struct.pack(">BBHBBBBBB", 0, 0, 1, 0, levels, 4, 4, 0, 1))
    segment(0xFF5C, b"\x40" + b"\x48" * (1 + 3 * levels))
    # Every packet empty: its header is one zero bit.
    body = bytes(8)
    tile = struct.pack(">HHHIBB", 0xFF90, 10, 0, 12 + 2 + len(body), 0, 1)
    out.write(tile + b"\xff\x93" + body + b"\xff\xd9")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("kind", choices=("png", "png-interlaced-rgba", "bmp-rle8", "jpeg", "jpeg-progressive", "j2k"))
    ap.add_argument("width", type=int)
    ap.add_argument("height", type=int)
    a = ap.parse_args()
    with open(a.out, "wb") as f:
        if a.kind.startswith("png"):
            png(f, a.width, a.height, a.kind == "png-interlaced-rgba")
        elif a.kind == "bmp-rle8":
            bmp(f, a.width, a.height)
        elif a.kind.startswith("jpeg"):
            jpeg(f, a.width, a.height, a.kind == "jpeg-progressive")
        else:
            j2k(f, a.width, a.height)


if __name__ == "__main__":
    main()
