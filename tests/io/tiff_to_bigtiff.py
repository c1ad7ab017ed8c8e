#!/usr/bin/env python3
"""Rewrites a classic TIFF as BigTIFF in the same byte order, keeping every
directory of the page chain and the EXIF, GPS and Interoperability
directories they point to. The classic file's bytes stay in place, shifted
by the eight bytes the longer header needs; new directories are appended
and the old ones are left unreferenced. Test fixture maker only."""
import struct
import sys

POINTERS = {34665, 34853, 40965}
OFFSET_TAGS = {273, 324, 513}  # values that are file offsets
SIZES = {1: 1, 2: 1, 3: 2, 4: 4, 5: 8, 6: 1, 7: 1, 8: 2, 9: 4, 10: 8, 11: 4, 12: 8, 13: 4, 16: 8, 17: 8, 18: 8}


def main(src, dst):
    data = open(src, "rb").read()
    bo = {b"II": "<", b"MM": ">"}[data[:2]]
    (first,) = struct.unpack(bo + "I", data[4:8])
    shift = 8
    out = bytearray(struct.pack(bo + "2sHHHQ", data[:2], 43, 8, 0, 0)) + data[8:]

    def read_dir(off):
        (n,) = struct.unpack_from(bo + "H", data, off)
        entries = []
        for i in range(n):
            tag, typ, cnt, val = struct.unpack_from(bo + "HHI4s", data, off + 2 + 12 * i)
            size = SIZES.get(typ, 0) * cnt
            raw = val[:size] if size <= 4 else data[struct.unpack(bo + "I", val)[0]:][:size]
            entries.append([tag, typ, cnt, raw])
        (nxt,) = struct.unpack_from(bo + "I", data, off + 2 + 12 * n)
        return entries, nxt

    def write_dir(off):
        entries, nxt = read_dir(off)
        for e in entries:
            tag, typ, cnt, raw = e
            if tag in POINTERS or (tag in OFFSET_TAGS and typ == 4):
                vals = struct.unpack(bo + "%dI" % cnt, raw)
                if tag in POINTERS:
                    vals = [write_dir(v)[0] for v in vals]
                else:
                    vals = [v + shift for v in vals]
                e[3] = struct.pack(bo + "%dI" % cnt, *vals)
        blobs = []
        for tag, typ, cnt, raw in entries:
            if len(raw) > 8:
                if len(out) % 2:
                    out.append(0)
                blobs.append(struct.pack(bo + "Q", len(out)))
                out.extend(raw)
            else:
                blobs.append(raw.ljust(8, b"\0"))
        if len(out) % 2:
            out.append(0)
        pos = len(out)
        out.extend(struct.pack(bo + "Q", len(entries)))
        for (tag, typ, cnt, raw), field in zip(entries, blobs):
            out.extend(struct.pack(bo + "HHQ", tag, typ, cnt) + field)
        link = len(out)
        out.extend(struct.pack(bo + "Q", 0))
        return pos, link, nxt

    def chain(off):
        first_pos, prev_link = None, None
        while off:
            pos, link, off = write_dir(off)
            if prev_link is None:
                first_pos = pos
            else:
                struct.pack_into(bo + "Q", out, prev_link, pos)
            prev_link = link
        return first_pos

    struct.pack_into(bo + "Q", out, 8, chain(first))
    open(dst, "wb").write(out)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
