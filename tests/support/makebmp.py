#!/usr/bin/env python3
"""makebmp.py OUT HEADER BITS COMPRESSION [topdown] [embed=FILE] [as3]
(or makebmp.py - with those arguments a line on standard input): writes a
small BMP (7 x 5 pixels, every pixel distinct from its neighbours and none
black) with an information header of HEADER bytes, BITS a pixel and the
COMPRESSION value written as asked, whether or not the pair makes sense.
The pixels are coded the way the compression says where it is one of
none, RLE8, RLE4, bit fields or alpha bit fields and the depth allows it;
otherwise the rows are stored as they would be uncompressed (compressions
4 and 5 carry the bytes of FILE when embed= names one). Run-length data
end their middle row after one pixel, which leaves the rest at index 0.

Bit fields: 16 bits are 5-6-5 (bit fields) or 4-4-4-4 with alpha (alpha
bit fields), 32 bits are 8-8-8 with the alpha on top; the headers that
hold masks (52, 56, 108, 124 bytes) carry them, a 40-byte header is
followed by three of them (four for alpha bit fields). as3 writes alpha bit
fields' masks and pixels as compression 3 (a twin that other readers take
where the header has room for the alpha mask).
palette=RRGGBB,... gives the palette's entries (and the header's count of
colours used); indexes then run over those entries only. profile=FILE
embeds FILE as the colour profile of a 124-byte header, after the
pixels."""
import struct
import sys

W, H = 7, 5


def palette_for(bits):
    n = 1 << bits
    if bits == 1:
        return [(0, 0, 0), (255, 255, 255)]
    # Distinct colours, none of them black.
    return [((37 * i + 11) % 256, (91 * i + 53) % 256, (13 * i + 200) % 256) for i in range(n)]


def index_at(x, y, bits, entries=None):
    if entries:
        return (3 * x + 5 * y + 1) % entries
    n = 1 << bits
    v = (3 * x + 5 * y + 1) % n
    return v if bits == 1 else (v or 1)


def masks_for(bits, compression):
    if bits == 16:
        return [0x0F00, 0x00F0, 0x000F, 0xF000] if compression == 6 else [0xF800, 0x07E0, 0x001F, 0]
    return [0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000]


def word_at(x, y, bits, compression):
    """The 16- or 32-bit word of pixel (x, y)."""
    if bits == 16 and compression == 6:
        a = (x + 2 * y) % 16
        r, g, b = (x * 2 + 1) % 16, (y * 3 + 2) % 16, (x + y + 3) % 16
        return a << 12 | r << 8 | g << 4 | b
    if bits == 16:
        r, g, b = (x * 4 + 3) % 32, (y * 12 + 5) % 64, (x * 3 + y * 7 + 1) % 32
        return (r << 11 | g << 5 | b) if compression in (3, 6) else (r << 10 | (g >> 1) << 5 | b)
    a = (40 * x + 30 * y + 7) % 256
    return a << 24 | ((50 * x + 9) % 256) << 16 | ((40 * y + 21) % 256) << 8 | (60 + 10 * x + 20 * y) % 256


def row_bytes(y, bits, compression, entries=None):
    if bits in (1, 4, 8, 2):
        idx = [index_at(x, y, min(bits, 8), entries) for x in range(W)]
        out, acc, n = bytearray(), 0, 0
        for v in idx:
            acc = acc << bits | v
            n += bits
            if n == 8:
                out.append(acc)
                acc, n = 0, 0
        if n:
            out.append(acc << (8 - n))
    elif bits == 24:
        out = bytearray()
        for x in range(W):
            out += bytes([(20 * x + 30 * y + 5) % 256 or 1, (70 * x + 3) % 256 or 2, (90 * y + 11) % 256 or 3])
    elif bits in (16, 32):
        out = bytearray()
        for x in range(W):
            out += struct.pack('<H' if bits == 16 else '<I', word_at(x, y, bits, compression))
    else:  # a depth no reader knows: some bytes
        out = bytearray((x * 7 + y) % 256 or 1 for x in range((W * max(bits, 1) + 7) // 8))
    while len(out) % 4:
        out.append(0)
    return bytes(out)


def rle_rows(bits, order):
    """RLE8 or RLE4 data: runs and literals, each row ended."""
    out = bytearray()
    for y in order:
        idx = [index_at(x, y, bits) for x in range(W)]
        if y == 2:  # a row ended early: the rest is index 0
            out += bytes([1, idx[0] << 4 if bits == 4 else idx[0], 0, 0])
            continue
        # a run of the first two pixels, then the rest as a literal
        if bits == 8:
            out += bytes([1, idx[0], 1, idx[1], 0, W - 2]) + bytes(idx[2:])
            if (W - 2) % 2:
                out.append(0)
        else:
            out += bytes([2, idx[0] << 4 | idx[1], 0, W - 2])
            lit = idx[2:] + [0]
            packed = bytes(lit[i] << 4 | lit[i + 1] for i in range(0, W - 2, 2))
            out += packed
            if len(packed) % 2:
                out.append(0)
        out += b'\0\0'
    out += b'\0\1'
    return bytes(out)


def make(header, bits, compression, topdown=False, embed=None, as3=False, palette=None, profile=None):
    order = list(range(H)) if topdown else list(range(H - 1, -1, -1))
    masks = masks_for(bits, compression)
    fields = compression in (3, 6) and bits in (16, 32)
    if compression in (4, 5) and embed is not None:
        pixels = embed
    elif compression == 1 and bits == 8 or compression == 2 and bits == 4:
        pixels = rle_rows(bits, order)
    else:
        pixels = b''.join(row_bytes(y, bits, compression, len(palette) if palette else None) for y in order)
    if as3:
        compression = 3

    pal = b''
    colours = palette or (palette_for(bits) if 1 <= bits <= 8 else [])
    if header == 12 and 1 <= bits <= 8:
        pal = b''.join(bytes([b, g, r]) for r, g, b in colours)
    elif header != 12 and 1 <= bits <= 8:
        pal = b''.join(bytes([b, g, r, 0]) for r, g, b in colours)

    if header == 12:
        info = struct.pack('<IHHHH', 12, W, H, 1, bits)
    else:
        full = struct.pack('<IiiHHIIiiII', header, W, -H if topdown else H, 1, bits, compression, len(pixels),
                           3780, 3780, len(palette) if palette else 0, 0)
        if header in (52, 56, 108, 124) and fields:
            full += struct.pack('<4I', *masks)
        full = full.ljust(max(header, 64), b'\0')
        if header >= 108:  # colour space 'sRGB'
            full = full[:56] + b'BGRs' + full[60:]
        info = full[:header] if header >= 16 else full[:max(header, 4)]
        if profile is not None and header == 124:  # 'MBED', the profile after the pixels
            at = len(info) + len(pal) + len(pixels)
            info = info[:56] + b'DEBM' + info[60:112] + struct.pack('<II', at, len(profile)) + info[120:]
        if header < 16:
            info = struct.pack('<I', header) + info[4:header]
    after = b''
    if fields and header not in (52, 56, 108, 124):
        after = struct.pack('<4I' if compression == 6 else '<3I', *masks[:4 if compression == 6 else 3])
    offset = 14 + len(info) + len(after) + len(pal)
    tail = profile if profile is not None and header == 124 else b''
    size = offset + len(pixels) + len(tail)
    return b'BM' + struct.pack('<IHHI', size, 0, 0, offset) + info + after + pal + pixels + tail


def write(args):
    out, header, bits, compression = args[0], int(args[1]), int(args[2]), int(args[3])
    rest = args[4:]
    embed = palette = profile = None
    for r in rest:
        if r.startswith('embed='):
            embed = open(r[6:], 'rb').read()
        if r.startswith('palette='):
            palette = [tuple(bytes.fromhex(c)) for c in r[8:].split(',')]
        if r.startswith('profile='):
            profile = open(r[8:], 'rb').read()
    with open(out, 'wb') as f:
        f.write(make(header, bits, compression, 'topdown' in rest, embed, 'as3' in rest, palette, profile))


if __name__ == '__main__':
    # "-": one file a line of standard input, in one process.
    if sys.argv[1:] == ['-']:
        for line in sys.stdin:
            if line.split():
                write(line.split())
    else:
        write(sys.argv[1:])
