"""Small TIFF helpers for the metadata oracle tests: write a little-endian
page with extra tags, and read the raw bytes and type of a tag of page 0."""
import struct


def write_page(path, width, height, rgb_bytes, extra):
    """extra: list of (tag, type, count, payload bytes)."""
    entries = [(256, 3, 1, struct.pack("<H", width)), (257, 3, 1, struct.pack("<H", height)),
               (258, 3, 3, struct.pack("<3H", 8, 8, 8)), (259, 3, 1, struct.pack("<H", 1)),
               (262, 3, 1, struct.pack("<H", 2)), (273, 4, 1, b""), (277, 3, 1, struct.pack("<H", 3)),
               (278, 3, 1, struct.pack("<H", height)), (279, 4, 1, struct.pack("<I", len(rgb_bytes)))]
    entries += extra
    entries.sort(key=lambda e: e[0])
    data = bytearray(b"II*\0\0\0\0\0")
    offsets = {}
    for tag, typ, count, payload in entries:
        if len(payload) > 4:
            if len(data) % 2:
                data += b"\0"
            offsets[tag] = len(data)
            data += payload
    if len(data) % 2:
        data += b"\0"
    strip = len(data)
    data += rgb_bytes
    if len(data) % 2:
        data += b"\0"
    ifd = len(data)
    struct.pack_into("<I", data, 4, ifd)
    data += struct.pack("<H", len(entries))
    for tag, typ, count, payload in entries:
        if tag == 273:
            value = struct.pack("<I", strip)
        elif len(payload) > 4:
            value = struct.pack("<I", offsets[tag])
        else:
            value = payload.ljust(4, b"\0")
        data += struct.pack("<HHI", tag, typ, count) + value
    data += struct.pack("<I", 0)
    open(path, "wb").write(bytes(data))


SIZES = {1: 1, 2: 1, 3: 2, 4: 4, 5: 8, 6: 1, 7: 1, 8: 2, 9: 4, 10: 8, 11: 4, 12: 8, 13: 4}


def read_tag(path, wanted, ifd_offset=None):
    """(type, count, raw bytes) of a tag of page 0 (or of the directory at
    ifd_offset) of a little-endian classic TIFF; None when absent."""
    d = open(path, "rb").read()
    assert d[:2] == b"II"
    at = struct.unpack_from("<I", d, 4)[0] if ifd_offset is None else ifd_offset
    n = struct.unpack_from("<H", d, at)[0]
    for i in range(n):
        tag, typ, count = struct.unpack_from("<HHI", d, at + 2 + 12 * i)
        if tag != wanted:
            continue
        size = SIZES.get(typ, 1) * count
        if size <= 4:
            return typ, count, d[at + 2 + 12 * i + 8:at + 2 + 12 * i + 8 + size]
        off = struct.unpack_from("<I", d, at + 2 + 12 * i + 8)[0]
        return typ, count, d[off:off + size]
    return None
