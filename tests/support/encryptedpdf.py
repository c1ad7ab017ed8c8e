#!/usr/bin/env python3
"""Writes a one-page PDF encrypted by the standard security handler, made
by hand as no tool here makes the odd kinds: encryptedpdf.py KIND OUT.pdf,
KIND one of
  attachments        only its attached file is encrypted (/StmF and /StrF
                     /Identity, /EFF naming an RC4 crypt filter opened on
                     /EFOpen) under the user password "secret";
  attachments-xref   the same, every offset of its xref table three bytes
                     off, a table readers rebuild;
  nometadata         RC4 128 (V 4, R 4), /EncryptMetadata false, empty
                     user password;
  length5            the same with its crypt filter's /Length 5: a 40-bit
                     key, its length given in bytes;
  aes-length5        AES (V 4, R 4) with a key of 16 bytes and its crypt
                     filter's /Length 16, also in bytes;
  rc4                RC4 128 (V 2, R 3), empty user password;
  aes                AES 128 (V 4, R 4), empty user password;
  password           RC4 128 (V 2, R 3) under the user password "secret";
  length5-password   length5 under the user password "secret";
  rc4-40-r3          RC4 with a 40-bit key at revision 3 (V 1, R 3), as a
                     writer must when it withholds a later permission,
                     empty user password.
An optional third argument is the permission value /P (-4), a fourth the
owner password ("owner").
The page (200 x 100 points) is a blue square beside a red one under
the words "Locked page"; the
document information's title is "Locked title"."""
import hashlib
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import deeppdf  # noqa: E402  (its writer of PDF files)
from openablepdf import PAD, rc4  # noqa: E402

FILE_ID = b"0123456789abcdef"
PERMS = -4
OWNER = b"owner"


def padded(password):
    return (password + PAD)[:32]


def owner_entry(owner, user, n, revision):
    h = hashlib.md5(padded(owner)).digest()
    if revision >= 3:
        for _ in range(50):
            h = hashlib.md5(h).digest()
    key = h[:n]
    o = rc4(key, padded(user))
    if revision >= 3:
        for i in range(1, 20):
            o = rc4(bytes(k ^ i for k in key), o)
    return o


def file_key(user, o, n, revision, metadata):
    h = hashlib.md5(padded(user) + o + PERMS.to_bytes(4, "little", signed=True) + FILE_ID +
                    (b"" if metadata or revision < 4 else b"\xff\xff\xff\xff")).digest()
    if revision >= 3:
        for _ in range(50):
            h = hashlib.md5(h[:n]).digest()
    return h[:n]


def user_entry(key, revision):
    if revision == 2:
        return rc4(key, PAD)
    u = rc4(key, hashlib.md5(PAD + FILE_ID).digest())
    for i in range(1, 20):
        u = rc4(bytes(k ^ i for k in key), u)
    return u + bytes(16)


def object_key(key, num, aes):
    h = hashlib.md5(key + num.to_bytes(3, "little") + bytes(2) + (b"sAlT" if aes else b"")).digest()
    return h[:min(len(key) + 5, 16)]


def aes_cbc(key, data, num):
    iv = hashlib.md5(b"iv%d" % num).digest()
    out = subprocess.run(["openssl", "enc", "-aes-128-cbc", "-K", key.hex(), "-iv", iv.hex()],
                         input=data, capture_output=True, check=True).stdout
    return iv + out


# kind: (V, R, crypt method or None, key bytes, crypt filter /Length, metadata,
# user password, only attachments encrypted)
KINDS = {
    "attachments": (4, 4, "V2", 16, 16, True, b"secret", True),
    "attachments-xref": (4, 4, "V2", 16, 16, True, b"secret", True),
    "nometadata": (4, 4, "V2", 16, 128, False, b"", False),
    "length5": (4, 4, "V2", 5, 5, False, b"", False),
    "aes-length5": (4, 4, "AESV2", 16, 16, True, b"", False),
    "rc4": (2, 3, None, 16, None, True, b"", False),
    "aes": (4, 4, "AESV2", 16, 128, True, b"", False),
    "password": (2, 3, None, 16, None, True, b"secret", False),
    "length5-password": (4, 4, "V2", 5, 5, False, b"secret", False),
    "rc4-40-r3": (1, 3, None, 5, None, True, b"", False),
}


def build(kind):
    v, r, method, n, cf_length, metadata, user, attachments_only = KINDS[kind]
    aes = method == "AESV2"
    o = owner_entry(OWNER, user, n, r)
    key = file_key(user, o, n, r, metadata)
    u = user_entry(key, r)

    def sealed(num, data):
        k = object_key(key, num, aes)
        return aes_cbc(k, data, num) if aes else rc4(k, data)

    def stream(num, data, keys=b"", encrypted=True):
        data = sealed(num, data) if encrypted else data
        return b"<< /Length %d%s >>\nstream\n%s\nendstream" % (len(data), keys, data)

    plain = attachments_only
    content = b"0 0 1 rg 10 10 80 80 re f 1 0 0 rg 110 10 80 80 re f 0 g BT /F1 14 Tf 20 85 Td (Locked page) Tj ET"
    objs = {1: b"<< /Type /Catalog /Pages 2 0 R%s >>" % (
                b" /Names << /EmbeddedFiles << /Names [(a.txt) 6 0 R] >> >>" if attachments_only else b""),
            2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R "
               b"/Resources << /Font << /F1 9 0 R >> >> >>",
            4: stream(4, content, encrypted=not plain)}
    objs[9] = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"
    title = b"Locked title"
    objs[5] = b"<< /Title (%s) >>" % title if plain else b"<< /Title <%s> >>" % sealed(5, title).hex().encode()
    if attachments_only:
        objs[6] = b"<< /Type /Filespec /F (a.txt) /UF (a.txt) /EF << /F 7 0 R >> >>"
        objs[7] = stream(7, b"attached words\n", b" /Type /EmbeddedFile")
    entries = b"/Filter /Standard /V %d /R %d /Length %d /O <%s> /U <%s> /P %d" % (
        v, r, n * 8 if v <= 2 else 128, o.hex().encode(), u.hex().encode(), PERMS)
    if v == 4:
        crypt = b"<< /CFM /%s /Length %d%s >>" % (method.encode(), cf_length,
                                                  b" /AuthEvent /EFOpen" if attachments_only else b"")
        named = b"/Identity" if attachments_only else b"/StdCF"
        entries += b" /CF << /StdCF %s >> /StmF %s /StrF %s" % (crypt, named, named)
        if attachments_only:
            entries += b" /EFF /StdCF"
        if not metadata:
            entries += b" /EncryptMetadata false"
    objs[8] = b"<< %s >>" % entries
    return objs


def break_xref(path, shift):
    data = open(path, "rb").read()
    at = data.rindex(b"xref\n")
    head, table = data[:at], data[at:]
    lines = table.split(b"\n")
    for i, line in enumerate(lines):
        if line.endswith(b" 00000 n "):
            lines[i] = b"%010d 00000 n " % (int(line[:10]) + shift)
    open(path, "wb").write(head + b"\n".join(lines))


if __name__ == "__main__":
    kind, out = sys.argv[1], sys.argv[2]
    if len(sys.argv) > 3:
        PERMS = int(sys.argv[3])
    if len(sys.argv) > 4:
        OWNER = sys.argv[4].encode()
    trailer = b" /ID [<%s> <%s>] /Info 5 0 R /Encrypt 8 0 R" % (FILE_ID.hex().encode(), FILE_ID.hex().encode())
    deeppdf.write(build(kind), out, trailer)
    if kind.endswith("-xref"):
        break_xref(out, 3)
