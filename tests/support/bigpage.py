"""Writes a TIFF page that declares far more pixels than its bytes take:
    python3 bigpage.py OUT.tif WIDTH HEIGHT [--bits 1|8] [--samples 1|3]
                       [--compression none|deflate|lzw|packbits]
                       [--tile N] [--rows-per-strip N] [--distinct]
Every pixel is white, so the data compresses to almost nothing: a deflated
40000 x 40000 bilevel page is some 200 KB. The rows are compressed as they
are made, so the whole page is never held here. Every strip or tile is
the same white block, so its data is stored once and every offset points
at it; the file still declares each strip or tile on its own. --distinct
stores each block's data on its own, as a real page of white would be.
--samples 3 gives an 8-bit RGB page."""
import argparse
import struct
import zlib


def deflate_rows(row, count):
    """Deflate of count copies of row, fed in blocks of rows."""
    comp = zlib.compressobj(9)
    out = []
    block = row * max(1, (1 << 20) // max(1, len(row)))
    per = len(block) // len(row)
    left = count
    while left >= per:
        out.append(comp.compress(block))
        left -= per
    if left:
        out.append(comp.compress(row * left))
    out.append(comp.flush())
    return b"".join(out)


def lzw_constant(value, length):
    """LZW (most significant bit first, the code width raised one code early)
    of length bytes all equal to value. For such data the longest string in
    the table is always the one added last, so each code is that string or
    what remains of the input."""
    out = bytearray()
    acc = nbits = 0
    width = 9

    def put(code):
        nonlocal acc, nbits
        acc = (acc << width) | code
        nbits += width
        while nbits >= 8:
            nbits -= 8
            out.append((acc >> nbits) & 0xFF)
        acc &= (1 << nbits) - 1

    put(256)
    nxt, longest, left = 258, 1, length
    while left > 0:
        take = min(longest, left)
        put(value if take == 1 else 256 + take)  # the string of take bytes is code 256 + take
        left -= take
        nxt += 1
        longest = take + 1
        if nxt >= 4094:
            put(256)
            width, nxt, longest = 9, 258, 1
        elif nxt > (1 << width) - 1:
            width += 1
    put(257)
    if nbits:
        out.append((acc << (8 - nbits)) & 0xFF)
    return bytes(out)


def packbits_row(row):
    """PackBits of one row of equal bytes, in runs of at most 128."""
    out = bytearray()
    left = len(row)
    while left > 0:
        run = min(left, 128)
        out += bytes([(257 - run) & 0xFF if run > 1 else 0, row[0]])
        left -= run
    return bytes(out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("width", type=int)
    ap.add_argument("height", type=int)
    ap.add_argument("--bits", type=int, default=1, choices=(1, 8))
    ap.add_argument("--samples", type=int, default=1, choices=(1, 3))
    ap.add_argument("--compression", default="deflate", choices=("none", "deflate", "lzw", "packbits"))
    ap.add_argument("--tile", type=int, default=0)
    ap.add_argument("--rows-per-strip", type=int, default=0)
    ap.add_argument("--distinct", action="store_true")
    a = ap.parse_args()
    if a.samples == 3 and a.bits != 8:
        ap.error("--samples 3 needs --bits 8")

    # Bilevel pages say 0 is white; gray pages store 255 for white.
    white = 0x00 if a.bits == 1 else 0xFF
    if a.tile:
        bw = bh = a.tile
        across = (a.width + bw - 1) // bw
        down = (a.height + bh - 1) // bh
        blocks = across * down
    else:
        bw = a.width
        bh = a.rows_per_strip or a.height
        blocks = (a.height + bh - 1) // bh
    row = bytes([white]) * ((bw * a.bits * a.samples + 7) // 8)
    if a.compression == "deflate":
        data = deflate_rows(row, bh)
    elif a.compression == "lzw":
        data = lzw_constant(white, len(row) * bh)
    elif a.compression == "packbits":
        data = packbits_row(row) * bh
    else:
        data = row * bh
    code = {"none": 1, "lzw": 5, "deflate": 8, "packbits": 32773}[a.compression]
    copies = blocks if a.distinct else 1

    head = 8
    data_at = head
    offsets_at = data_at + len(data) * copies
    counts_at = offsets_at + 4 * blocks
    ifd_at = counts_at + 4 * blocks
    ifd_at += ifd_at & 1
    tags = [
        (256, 4, 1, a.width),
        (257, 4, 1, a.height),
        (258, 3, 1, a.bits),
        (259, 3, 1, code),
        (262, 3, 1, 0 if a.bits == 1 else 2 if a.samples == 3 else 1),
        (277, 3, 1, a.samples),
        (284, 3, 1, 1),
    ]
    # One strip or tile holds its offset and count in the entry itself.
    where = (data_at, len(data)) if blocks == 1 else (offsets_at, counts_at)
    offsets = [data_at + (k * len(data) if a.distinct else 0) for k in range(blocks)]
    if a.tile:
        tags += [(322, 4, 1, bw), (323, 4, 1, bh), (324, 4, blocks, where[0]), (325, 4, blocks, where[1])]
    else:
        tags += [(273, 4, blocks, where[0]), (278, 4, 1, bh), (279, 4, blocks, where[1])]
    tags.sort()
    if a.samples == 3:
        # Three bits-per-sample values lie after the directory.
        after = ifd_at + 2 + 12 * len(tags) + 4
        tags = [(t, y, 3, after) if t == 258 else (t, y, c, v) for t, y, c, v in tags]
    with open(a.out, "wb") as f:
        f.write(b"II*\0" + struct.pack("<I", ifd_at))
        f.write(data * copies)
        # Unless distinct, every strip or tile points at the one block of data.
        f.write(b"".join(struct.pack("<I", o) for o in offsets))
        f.write(struct.pack("<I", len(data)) * blocks)
        if f.tell() & 1:
            f.write(b"\0")
        f.write(struct.pack("<H", len(tags)))
        for tag, typ, count, value in tags:
            if count == 1 and typ == 3:
                f.write(struct.pack("<HHIHH", tag, typ, count, value, 0))
            else:
                f.write(struct.pack("<HHII", tag, typ, count, value))
        f.write(struct.pack("<I", 0))
        if a.samples == 3:
            f.write(struct.pack("<HHH", a.bits, a.bits, a.bits))


if __name__ == "__main__":
    main()
