"""Writes one small TIFF page for every combination of the page reader's
axes: layout (photometric interpretation and samples), bits per sample,
sample format, planar configuration, compression, predictor and byte order.
    python3 layout_sweep.py OUTDIR
prints the names of the files written, one a line. Samples come from a
fixed-seed generator (floating-point samples between 0 and 1), and rows are
differenced as libtiff differences them where the predictor applies to the
samples; where it does not (libtiff refuses such pages) they are left as
they are."""
import os
import random
import struct
import sys
import zlib

W, H = 7, 3
LAYOUTS = {  # name: photometric, samples, extra samples
    "white": (0, 1, None), "gray": (1, 1, None), "graya": (1, 2, [2]), "rgb": (2, 3, None),
    "rgba": (2, 4, [2]), "palette": (3, 1, None), "cmyk": (5, 4, None), "lab": (8, 3, None),
}
BITS = [1, 2, 4, 8, 12, 16, 24, 32, 64]
FORMATS = [1, 2, 3]
# compression, predictor, byte order
CODINGS = [(1, 1, "<"), (32773, 1, ">"), (8, 1, "<"), (8, 2, "<"), (8, 2, ">"), (8, 3, "<"), (8, 3, ">"), (8, 7, "<")]


def sample_bytes(rnd, bps, sf, order, n):
    if sf == 3 and bps in (16, 32, 64):
        code = {16: "e", 32: "f", 64: "d"}[bps]
        return b"".join(struct.pack(order + code, rnd.random()) for _ in range(n))
    if bps % 8 == 0:
        return rnd.randbytes(n * bps // 8).replace(b"\0", b"\1")
    bits = "".join(format(rnd.randrange(1, 1 << bps), "0%db" % bps) for _ in range(n))
    bits += "0" * (-len(bits) % 8)
    return bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))


def horizontal(row, stride, bps, order):
    """Predictor 2 over one row of whole-byte samples."""
    size = bps // 8
    vals = [int.from_bytes(row[i:i + size], "little" if order == "<" else "big") for i in range(0, len(row), size)]
    mask = (1 << bps) - 1
    out = vals[:stride] + [(vals[i] - vals[i - stride]) & mask for i in range(stride, len(vals))]
    return b"".join(v.to_bytes(size, "little" if order == "<" else "big") for v in out)


def floating(row, stride, bps, order):
    """Predictor 3: planes of bytes, most significant first, differenced."""
    size = bps // 8
    n = len(row) // size
    shuffled = bytearray()
    for k in range(size):
        at = k if order == ">" else size - 1 - k
        shuffled += bytes(row[i * size + at] for i in range(n))
    return bytes([shuffled[i] if i < stride else (shuffled[i] - shuffled[i - stride]) & 0xFF
                  for i in range(len(shuffled))])


def packbits(row):
    """Literal runs, each row coded on its own as TIFF asks."""
    out = bytearray()
    for i in range(0, len(row), 128):
        chunk = row[i:i + 128]
        out += bytes([len(chunk) - 1]) + chunk
    return bytes(out)


def page(rnd, layout, bps, sf, planar, compression, predictor, order):
    photometric, spp, extra = LAYOUTS[layout]
    planes = spp if planar == 2 else 1
    per_row = 1 if planar == 2 else spp
    row_len = (W * per_row * bps + 7) // 8
    strips = []
    for _ in range(planes):
        rows = [sample_bytes(rnd, bps, sf, order, W * per_row) for _ in range(H)]
        if predictor == 2 and bps in (8, 16, 32, 64):
            rows = [horizontal(r, per_row, bps, order) for r in rows]
        elif predictor == 3 and sf == 3 and bps in (16, 24, 32, 64):
            rows = [floating(r, per_row, bps, order) for r in rows]
        assert all(len(r) == row_len for r in rows)
        if compression == 32773:
            rows = [packbits(r) for r in rows]
        data = b"".join(rows)
        strips.append(zlib.compress(data) if compression == 8 else data)
    tags = [(256, 3, [W]), (257, 3, [H]), (258, 3, [bps] * spp), (259, 3, [compression]), (262, 3, [photometric]),
            (273, 4, [0] * len(strips)), (277, 3, [spp]), (278, 3, [H]), (279, 4, [len(s) for s in strips]),
            (284, 3, [planar]), (339, 3, [sf] * spp)]
    if predictor != 1:
        tags.append((317, 3, [predictor]))
    if extra:
        tags.append((338, 3, extra))
    # (larger palettes are not read, with or without their colour map)
    if photometric == 3 and bps <= 8:
        tags.append((320, 3, [rnd.randrange(65536) for _ in range(3 << bps)]))
    tags.sort()
    code = {3: "H", 4: "I"}
    out = bytearray(b"II*\0" if order == "<" else b"MM\0*") + b"\0\0\0\0"
    offsets = []
    for s in strips:
        offsets.append(len(out))
        out += s + b"\0" * (len(s) % 2)
    blobs = {}
    for tag, typ, values in tags:
        if tag == 273:
            values[:] = offsets
        raw = struct.pack(order + "%d%s" % (len(values), code[typ]), *values)
        if len(raw) > 4:
            blobs[tag] = len(out)
            out += raw + b"\0" * (len(raw) % 2)
    struct.pack_into(order + "I", out, 4, len(out))
    out += struct.pack(order + "H", len(tags))
    for tag, typ, values in tags:
        raw = struct.pack(order + "%d%s" % (len(values), code[typ]), *values)
        value = struct.pack(order + "I", blobs[tag]) if tag in blobs else raw.ljust(4, b"\0")
        out += struct.pack(order + "HHI", tag, typ, len(values)) + value
    out += b"\0\0\0\0"
    return bytes(out)


def main():
    outdir = sys.argv[1]
    rnd = random.Random(78)
    for layout, (_, spp, _) in LAYOUTS.items():
        for planar in (1, 2) if spp > 1 else (1,):
            for bps in BITS:
                for sf in FORMATS:
                    for compression, predictor, order in CODINGS:
                        name = "%s-pl%d-b%d-f%d-c%d-p%d-%s.tif" % (layout, planar, bps, sf, compression, predictor,
                                                                   "le" if order == "<" else "be")
                        with open(os.path.join(outdir, name), "wb") as f:
                            f.write(page(rnd, layout, bps, sf, planar, compression, predictor, order))
                        print(name)


if __name__ == "__main__":
    main()
