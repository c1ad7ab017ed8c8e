#!/usr/bin/env python3
"""damage_strip.py FILE OUT STRIP HOW: writes OUT, the TIFF FILE with strip
STRIP (of its first page) changed. HOW is "at:N:HEX" (its bytes from N on
overwritten by HEX; a negative N counts from the strip's end, so "at:-1:00"
is its last byte), "xor:N:HEX" (the same bytes flipped by HEX), "count:+N"
(its byte count lengthened: the bytes after it become part of it) or
"count:-N" (shortened)."""
import struct, sys
src, out, strip, how = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
d = bytearray(open(src, 'rb').read())
E = '<' if d[:2] == b'II' else '>'
ifd = struct.unpack(E + 'I', d[4:8])[0]
fields = {}
for i in range(struct.unpack(E + 'H', d[ifd:ifd + 2])[0]):
    e = ifd + 2 + 12 * i
    tag, typ, count = struct.unpack(E + 'HHI', d[e:e + 8])
    size = 2 if typ == 3 else 4
    at = e + 8 if count * size <= 4 else struct.unpack(E + 'I', d[e + 8:e + 12])[0]
    fields[tag] = (at + strip * size, 'H' if typ == 3 else 'I')
def get(tag):
    at, f = fields[tag]
    return struct.unpack(E + f, d[at:at + struct.calcsize(f)])[0]
def put(tag, v):
    at, f = fields[tag]
    d[at:at + struct.calcsize(f)] = struct.pack(E + f, v)
kind, _, rest = how.partition(':')
if kind in ('at', 'xor'):
    n, data = rest.split(':')
    start = get(273) + int(n) + (get(279) if int(n) < 0 else 0)
    new = bytes.fromhex(data)
    if kind == 'xor':
        new = bytes(a ^ b for a, b in zip(d[start:start + len(new)], new))
    d[start:start + len(new)] = new
else:
    put(279, get(279) + int(rest))
open(out, 'wb').write(d)
