"""Writes small TIFF pages in layouts that the common tools do not make:
    python3 odd_layouts.py KIND OUT.tif
Pixel values come from a fixed-seed generator, so a fixture is the same on
every run. Little-endian, one or more uncompressed or LZW strips."""
import random
import struct
import sys

W, H = 29, 19


def lzw_compat(data):
    """The early LZW variant: codes packed least significant bit first, and
    the code width raised one code later than in the common form (when the
    next free code passes 2^width). Clear first, end of information last, Clear when full."""
    out, acc, nbits = bytearray(), 0, 0
    width, table, nxt = 9, {}, 258

    def put(code):
        nonlocal acc, nbits
        acc |= code << nbits
        nbits += width
        while nbits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            nbits -= 8

    put(256)
    prefix = None
    for b in data:
        if prefix is None:
            prefix = b
            continue
        key = (prefix, b)
        if key in table:
            prefix = table[key]
            continue
        put(prefix)
        table[key] = nxt
        nxt += 1
        if nxt == (1 << width) + 1 and width < 12:
            width += 1
        if nxt >= 4093:
            put(256)
            table, nxt, width = {}, 258, 9
        prefix = b
    if prefix is not None:
        put(prefix)
    put(257)
    if nbits:
        out.append(acc & 0xFF)
    return bytes(out)


def write(path, bps, spp, photometric, samples, extra_tags=(), compression=1, rows_per_strip=None,
          sample_format=None, colormap=None, extra_samples=None, fill_order=1, height=H):
    """samples: the page's bytes, pixel by pixel, row by row."""
    rows_per_strip = rows_per_strip or height
    row = (W * spp * bps + 7) // 8
    strips = [samples[r * row:min(height, r + rows_per_strip) * row] for r in range(0, height, rows_per_strip)]
    if compression == 5:
        strips = [lzw_compat(s) for s in strips]
    if fill_order == 2:
        strips = [bytes(int("{:08b}".format(b)[::-1], 2) for b in s) for s in strips]
    tags = [(256, 3, [W]), (257, 3, [height]), (258, 3, [bps] * spp), (259, 3, [compression]), (262, 3, [photometric]),
            (273, 4, [0] * len(strips)), (277, 3, [spp]), (278, 3, [rows_per_strip]),
            (279, 4, [len(s) for s in strips])]
    if fill_order != 1:
        tags.append((266, 3, [fill_order]))
    if sample_format is not None:
        tags.append((339, 3, [sample_format] * spp))
    if colormap is not None:
        tags.append((320, 3, colormap))
    if extra_samples is not None:
        tags.append((338, 3, extra_samples))
    tags += list(extra_tags)
    tags.sort()
    fmt = {3: "H", 4: "I"}
    data = bytearray(b"II*\0\0\0\0\0")
    offsets = []
    for s in strips:
        offsets.append(len(data))
        data += s + (b"\0" if len(s) % 2 else b"")
    blobs = {}
    for tag, typ, values in tags:
        if tag == 273:
            values[:] = offsets
        raw = struct.pack("<%d%s" % (len(values), fmt[typ]), *values)
        if len(raw) > 4:
            blobs[tag] = len(data)
            data += raw + (b"\0" if len(raw) % 2 else b"")
    struct.pack_into("<I", data, 4, len(data))
    data += struct.pack("<H", len(tags))
    for tag, typ, values in tags:
        raw = struct.pack("<%d%s" % (len(values), fmt[typ]), *values)
        value = struct.pack("<I", blobs[tag]) if tag in blobs else raw.ljust(4, b"\0")
        data += struct.pack("<HHI", tag, typ, len(values)) + value
    data += struct.pack("<I", 0)
    open(path, "wb").write(bytes(data))


def smooth(rnd, n, spp):
    """Gradients with noise: compressible enough for long LZW strings."""
    out = bytearray()
    for y in range(H):
        for x in range(W):
            for k in range(spp):
                out.append((x * 7 + y * 3 + k * 50 + rnd.randrange(4)) & 0xFF)
    return bytes(out[:n])


def main():
    kind, path = sys.argv[1], sys.argv[2]
    rnd = random.Random(7)
    n = W * H
    colormap = [(i * 97 % 256) * 257 for i in range(256)] + [(i * 31 % 256) * 257 for i in range(256)] + \
        [(255 - i) * 257 for i in range(256)]
    if kind == "palette-alpha":
        px = bytes(v for _ in range(n) for v in (rnd.randrange(256), rnd.randrange(256)))
        write(path, 8, 2, 3, px, colormap=colormap, extra_samples=[2])
    elif kind == "gray32-uint":
        px = b"".join(struct.pack("<I", rnd.randrange(1 << 32)) for _ in range(n))
        write(path, 32, 1, 1, px)
    elif kind == "rgb32-uint":
        px = b"".join(struct.pack("<I", rnd.randrange(1 << 32)) for _ in range(3 * n))
        write(path, 32, 3, 2, px)
    elif kind == "gray16-float":
        px = b"".join(struct.pack("<e", rnd.random()) for _ in range(n))
        write(path, 16, 1, 1, px, sample_format=3)
    elif kind == "gray8-signed":
        write(path, 8, 1, 1, bytes(rnd.randrange(256) for _ in range(n)), sample_format=2)
    elif kind == "rgb8-complex":
        write(path, 8, 3, 2, bytes(rnd.randrange(256) for _ in range(3 * n)), sample_format=5)
    elif kind == "lzw-compat-rgb":
        write(path, 8, 3, 2, smooth(rnd, 3 * n, 3), compression=5, rows_per_strip=7)
    elif kind == "lzw-compat-gray-fill2":
        write(path, 8, 1, 1, smooth(rnd, n, 1), compression=5, rows_per_strip=11, fill_order=2)
    elif kind == "lzw-compat-long":
        # one strip long enough for the widths to reach 12 and a Clear
        write(path, 8, 3, 2, bytes(rnd.randrange(256) for _ in range(3 * W * 240)), compression=5, rows_per_strip=240,
              height=240)
    else:
        sys.exit("unknown kind " + kind)


if __name__ == "__main__":
    main()
