#!/usr/bin/env python3
"""Writes a valid one-page PDF that every reader opens though it is odd:
openablepdf.py KIND OUT.pdf, KIND one of
  attachments-encrypted  only its attached file is encrypted (RC4, /StmF
                         and /StrF /Identity, /EFF /StdCF), empty user
                         password;
  crop-empty             a CropBox with no area;
  crop-outside           a CropBox wholly outside the MediaBox.
The page (200 x 100 points) is a blue square with the words "Odd page"."""
import hashlib
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import deeppdf  # noqa: E402  (its writer of PDF files)

PAD = bytes.fromhex("28bf4e5e4e758a4164004e56fffa01082e2e00b6d0683e802f0ca9fe6453697a")


def rc4(key, data):
    s = list(range(256))
    j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) % 256
        s[i], s[j] = s[j], s[i]
    out, i, j = bytearray(), 0, 0
    for b in data:
        i = (i + 1) % 256
        j = (j + s[i]) % 256
        s[i], s[j] = s[j], s[i]
        out.append(b ^ s[(s[i] + s[j]) % 256])
    return bytes(out)


def build(kind):
    content = b"0 0 1 rg 10 10 80 80 re f 0 g BT /F1 14 Tf 100 45 Td (Odd page) Tj ET"
    page = b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R " \
           b"/Resources << /Font << /F1 5 0 R >> >>%s >>"
    catalog = b"<< /Type /Catalog /Pages 2 0 R%s >>"
    objs = {2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            4: b"<< /Length %d >>\nstream\n%s\nendstream" % (len(content), content),
            5: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}
    trailer, file_id = b"", b"0123456789abcdef"
    if kind == "crop-empty":
        objs[3] = page % b" /CropBox [50 50 50 50]"
    elif kind == "crop-outside":
        objs[3] = page % b" /CropBox [500 500 600 600]"
    else:
        objs[3] = page % b""
    if kind == "attachments-encrypted":
        owner = hashlib.md5(b"owner").digest() * 2
        perms = (-4).to_bytes(4, "little", signed=True)
        h = hashlib.md5(PAD + owner + perms + file_id).digest()
        for _ in range(50):
            h = hashlib.md5(h).digest()
        key = h
        u = rc4(key, hashlib.md5(PAD + file_id).digest())
        for i in range(1, 20):
            u = rc4(bytes(k ^ i for k in key), u)
        u += bytes(16)
        attached = b"attached words\n"
        obj_key = hashlib.md5(key + (7).to_bytes(3, "little") + bytes(2)).digest()
        data = rc4(obj_key, attached)
        objs[6] = b"<< /Type /Filespec /F (a.txt) /UF (a.txt) /EF << /F 7 0 R >> >>"
        objs[7] = b"<< /Type /EmbeddedFile /Length %d >>\nstream\n%s\nendstream" % (len(data), data)
        objs[8] = (b"<< /Filter /Standard /V 4 /R 4 /Length 128 /CF << /StdCF << /CFM /V2 /AuthEvent /EFOpen "
                   b"/Length 16 >> >> /StmF /Identity /StrF /Identity /EFF /StdCF /O <%s> /U <%s> /P -4 >>"
                   % (owner.hex().encode(), u.hex().encode()))
        objs[1] = catalog % b" /Names << /EmbeddedFiles << /Names [(a.txt) 6 0 R] >> >>"
        trailer = b" /Encrypt 8 0 R"
    else:
        objs[1] = catalog % b""
    return objs, trailer, file_id


if __name__ == "__main__":
    objs, trailer, file_id = build(sys.argv[1])
    deeppdf.write(objs, sys.argv[2], b" /ID [<%s> <%s>]%s" % (file_id.hex().encode(), file_id.hex().encode(), trailer))
