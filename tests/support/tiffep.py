"""Lays two one-page TIFF files out as a camera file does: the first page of
PREVIEW.tif becomes directory 0, marked reduced-resolution (NewSubfileType
1), and its SubIFDs tag points at the first page of FULL.tif, kept whole
beside it.
    python3 tiffep.py PREVIEW.tif FULL.tif OUT.tif [--sub-offset N]
--sub-offset gives the SubIFDs tag N instead (a directory that cannot be
read). The inputs are classic TIFF of either byte order; the output is
little-endian."""
import struct
import sys

SIZES = {1: 1, 2: 1, 3: 2, 4: 4, 5: 8, 6: 1, 7: 1, 8: 2, 9: 4, 10: 8, 11: 4, 12: 8, 13: 4}
FORMATS = {3: "H", 4: "I", 8: "h", 9: "i", 11: "f", 12: "d", 13: "I"}
# Pointers into the rest of a file that this copy does not carry over.
DROPPED = {254, 330, 34665, 34853, 40965}


def read_page(path):
    """The first directory's entries as {tag: (type, count, values-or-bytes)}
    and its blocks (strips or tiles) in order."""
    data = open(path, "rb").read()
    e = "<" if data[:2] == b"II" else ">"
    (first,) = struct.unpack_from(e + "I", data, 4)
    (n,) = struct.unpack_from(e + "H", data, first)
    entries = {}
    for i in range(n):
        tag, typ, count = struct.unpack_from(e + "HHI", data, first + 2 + 12 * i)
        size = SIZES.get(typ, 1) * count
        at = first + 2 + 12 * i + 8
        if size > 4:
            (at,) = struct.unpack_from(e + "I", data, at)
        raw = data[at:at + size]
        if typ in FORMATS:
            entries[tag] = (typ, count, list(struct.unpack(e + "%d%s" % (count, FORMATS[typ]), raw)))
        else:
            entries[tag] = (typ, count, raw)
    offsets, counts = (324, 325) if 324 in entries else (273, 279)
    blocks = [data[o:o + c] for o, c in zip(entries[offsets][2], entries[counts][2])]
    return entries, blocks, offsets


def pack(typ, count, values):
    if typ in FORMATS:
        return struct.pack("<%d%s" % (count, FORMATS[typ]), *values)
    return bytes(values)


def place(out, page):
    """Appends a page's blocks and out-of-line values; returns its entries
    with offsets filled in, as (tag, type, count, 4 value bytes)."""
    entries, blocks, offsets = page
    at = []
    for b in blocks:
        at.append(len(out))
        out += b + (b"\0" if len(b) % 2 else b"")
    placed = []
    for tag in sorted(entries):
        if tag in DROPPED:
            continue
        typ, count, values = entries[tag]
        if tag == offsets:
            typ, values = 4, at
        raw = pack(typ, count, values)
        if len(raw) > 4:
            value = struct.pack("<I", len(out))
            out += raw + (b"\0" if len(raw) % 2 else b"")
        else:
            value = raw.ljust(4, b"\0")
        placed.append((tag, typ, count, value))
    return placed


def write_ifd(out, entries):
    at = len(out)
    out += struct.pack("<H", len(entries))
    for tag, typ, count, value in sorted(entries):
        out += struct.pack("<HHI", tag, typ, count) + value
    out += struct.pack("<I", 0)
    return at


def main():
    args = sys.argv[1:]
    sub_offset = None
    if "--sub-offset" in args:
        i = args.index("--sub-offset")
        sub_offset = int(args[i + 1])
        del args[i:i + 2]
    preview, full, path = args
    out = bytearray(b"II*\0\0\0\0\0")
    full_entries = place(out, read_page(full)) + [(254, 4, 1, struct.pack("<I", 0))]
    full_ifd = write_ifd(out, full_entries)
    preview_entries = place(out, read_page(preview))
    preview_entries.append((254, 4, 1, struct.pack("<I", 1)))
    preview_entries.append((330, 4, 1, struct.pack("<I", full_ifd if sub_offset is None else sub_offset)))
    struct.pack_into("<I", out, 4, write_ifd(out, preview_entries))
    open(path, "wb").write(bytes(out))


if __name__ == "__main__":
    main()
