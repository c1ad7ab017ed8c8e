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
  rc4-length-bytes   the same, its /Length 16: in bytes, not bits;
  aes                AES 128 (V 4, R 4), empty user password;
  password           RC4 128 (V 2, R 3) under the user password "secret";
  length5-password   length5 under the user password "secret";
  length5-objstm     length5, its objects but the content in an object
                     stream, its table a cross-reference stream;
  attachments-aes128 attachments, its crypt filter AES 128;
  attachments-aes256-r5, attachments-aes256-r6
                     attachments, AES 256 (V 5) at revision 5 and 6;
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


def aes(mode, key, data, iv=b""):
    """data through AES in mode (cbc or ecb, key length from key), no
    padding: whole blocks in, whole blocks out."""
    args = ["openssl", "enc", "-aes-%d-%s" % (len(key) * 8, mode), "-K", key.hex(), "-nopad"]
    if iv:
        args += ["-iv", iv.hex()]
    return subprocess.run(args, input=data, capture_output=True, check=True).stdout


def hash_r6(password, salt, udata=b"", revision=6):
    """The password hash of revision 5 (one SHA-256) or 6 (the rounds of
    SHA-2 over AES the format gives)."""
    k = hashlib.sha256(password + salt + udata).digest()
    if revision == 5:
        return k
    i = 0
    while True:
        e = aes("cbc", k[:16], (password + k + udata) * 64, k[16:32])
        k = (hashlib.sha256, hashlib.sha384, hashlib.sha512)[sum(e[:16]) % 3](e).digest()
        i += 1
        if i >= 64 and e[-1] <= i - 32:
            return k[:32]


def aes256_entries(user, owner, key, revision):
    """/U, /UE, /O, /OE and /Perms of the file key key (V 5)."""
    vs, ks, ovs, oks = b"uservald", b"userkeys", b"ownrvald", b"ownrkeys"
    u = hash_r6(user, vs, revision=revision) + vs + ks
    ue = aes("cbc", hash_r6(user, ks, revision=revision), key, bytes(16))
    o = hash_r6(owner, ovs, u, revision) + ovs + oks
    oe = aes("cbc", hash_r6(owner, oks, u, revision), key, bytes(16))
    perms = aes("ecb", key, PERMS.to_bytes(4, "little", signed=True) + b"\xff\xff\xff\xffTadbperm")
    return u, ue, o, oe, perms


# kind: (V, R, crypt method or None, key bytes, crypt filter /Length, metadata,
# user password, only attachments encrypted)
KINDS = {
    "attachments": (4, 4, "V2", 16, 16, True, b"secret", True),
    "attachments-xref": (4, 4, "V2", 16, 16, True, b"secret", True),
    "nometadata": (4, 4, "V2", 16, 128, False, b"", False),
    "length5": (4, 4, "V2", 5, 5, False, b"", False),
    "aes-length5": (4, 4, "AESV2", 16, 16, True, b"", False),
    "rc4": (2, 3, None, 16, None, True, b"", False),
    "rc4-length-bytes": (2, 3, None, 16, 16, True, b"", False),
    "aes": (4, 4, "AESV2", 16, 128, True, b"", False),
    "password": (2, 3, None, 16, None, True, b"secret", False),
    "length5-password": (4, 4, "V2", 5, 5, False, b"secret", False),
    "length5-objstm": (4, 4, "V2", 5, 5, False, b"", False),
    "attachments-aes128": (4, 4, "AESV2", 16, 16, True, b"secret", True),
    "attachments-aes256-r5": (5, 5, "AESV3", 32, 32, True, b"secret", True),
    "attachments-aes256-r6": (5, 6, "AESV3", 32, 32, True, b"secret", True),
    "rc4-40-r3": (1, 3, None, 5, None, True, b"", False),
}


def build(kind):
    v, r, method, n, cf_length, metadata, user, attachments_only = KINDS[kind]
    aesv2 = method == "AESV2"
    if v == 5:
        key = hashlib.sha256(b"the file key").digest()
        u, ue, o, oe, perms = aes256_entries(user, OWNER, key, r)
    else:
        o = owner_entry(OWNER, user, n, r)
        key = file_key(user, o, n, r, metadata)
        u = user_entry(key, r)

    def sealed(num, data):
        if v == 5:
            # AES 256 under the file key itself, padded as PKCS #5 asks.
            iv = hashlib.md5(b"iv%d" % num).digest()
            pad = 16 - len(data) % 16
            return iv + aes("cbc", key, data + bytes([pad]) * pad, iv)
        k = object_key(key, num, aesv2)
        return aes_cbc(k, data, num) if aesv2 else rc4(k, data)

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
        v, r, cf_length if v == 2 and cf_length else n * 8 if v <= 2 or v == 5 else 128, o.hex().encode(),
        u.hex().encode(), PERMS)
    if v == 5:
        entries += b" /OE <%s> /UE <%s> /Perms <%s>" % (oe.hex().encode(), ue.hex().encode(), perms.hex().encode())
    if v >= 4:
        crypt = b"<< /CFM /%s /Length %d%s >>" % (method.encode(), cf_length,
                                                  b" /AuthEvent /EFOpen" if attachments_only else b"")
        named = b"/Identity" if attachments_only else b"/StdCF"
        entries += b" /CF << /StdCF %s >> /StmF %s /StrF %s" % (crypt, named, named)
        if attachments_only:
            entries += b" /EFF /StdCF"
        if not metadata:
            entries += b" /EncryptMetadata false"
    objs[8] = b"<< %s >>" % entries
    if kind.endswith("-objstm"):
        # Strings within an object stream are sealed with the stream alone.
        objs[5] = b"<< /Title (%s) >>" % title
        return objs, sealed
    return objs


def write_objstm(objs, sealed, out, trailer):
    """The objects, all but streams and the encryption dictionary in one
    object stream (10), sealed as a stream, indexed by a cross-reference
    stream (11)."""
    packed = [k for k in sorted(objs) if k != 8 and b"stream\n" not in objs[k]]
    head, body = b"", b""
    for k in packed:
        head += b"%d %d " % (k, len(body))
        body += objs[k] + b"\n"
    data = sealed(10, head + body)
    objs = {k: v for k, v in objs.items() if k not in packed}
    objs[10] = b"<< /Type /ObjStm /N %d /First %d /Length %d >>\nstream\n%s\nendstream" % (
        len(packed), len(head), len(data), data)
    pdf = bytearray(b"%PDF-1.5\n")
    offs = {}
    for k in sorted(objs):
        offs[k] = len(pdf)
        pdf += b"%d 0 obj\n%s\nendobj\n" % (k, objs[k])
    offs[11] = len(pdf)
    rows = b""
    for k in range(12):
        if k in packed:
            rows += bytes([2]) + (10).to_bytes(4, "big") + packed.index(k).to_bytes(2, "big")
        elif k in offs:
            rows += bytes([1]) + offs[k].to_bytes(4, "big") + bytes(2)
        else:
            rows += bytes([0]) + bytes(4) + b"\xff\xff"
    pdf += b"11 0 obj\n<< /Type /XRef /Size 12 /W [1 4 2] /Root 1 0 R%s /Length %d >>\nstream\n%s\nendstream\nendobj\n" % (
        trailer, len(rows), rows)
    pdf += b"startxref\n%d\n%%%%EOF\n" % offs[11]
    with open(out, "wb") as f:
        f.write(pdf)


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
    if kind.endswith("-objstm"):
        write_objstm(*build(kind), out, trailer)
    else:
        deeppdf.write(build(kind), out, trailer)
    if kind.endswith("-xref"):
        break_xref(out, 3)
