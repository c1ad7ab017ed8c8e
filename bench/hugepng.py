"""hugepng.py OUT WIDTH HEIGHT: an RGB PNG of a short repeating pattern, a
few megabytes that take seconds to decode. A block of rows deflated after a
full flush refers to nothing before it, so its bytes stand for every copy
and the image itself is never made here."""
import struct, sys, zlib
out, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
row = b"\0" + bytes(40 + i % 21 for i in range(3 * w))
k = 64
block, tail = row * k, row * (h % k)
c = zlib.compressobj(6, zlib.DEFLATED, -15)
db = c.compress(block) + c.flush(zlib.Z_FULL_FLUSH)
dt = c.compress(tail) + c.flush(zlib.Z_FINISH)
ad = 1
for _ in range(h // k):
    ad = zlib.adler32(block, ad)
ad = zlib.adler32(tail, ad)
data = b"\x78\x9c" + db * (h // k) + dt + struct.pack(">I", ad)
def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
with open(out, "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) + chunk(b"IDAT", data) + chunk(b"IEND", b""))
