#!/usr/bin/env python3
"""Writes a one-page PDF encrypted by the standard security handler, each
of its parts sealed as asked, made by hand as no tool here makes the odd
kinds: sealedpdf.py OUT.pdf KEY=VALUE..., or sealedpdf.py --table TABLE
DIR for each line "name|KEY=VALUE ...|..." of TABLE, DIR/name.pdf (in one
process, which works out the slow revision 6 hashes once).

  v, r       the handler's version and revision (4 and 4);
  cfm        the crypt filter's method at V 4 and 5: V2 (RC4), AESV2, AESV3;
  bits       the key's length at V 1 to 4 (128; V 1 is 40 always);
  stmf, strf, eff
             the filter of streams, of strings, of attached files: StdCF
             (cfm), AttCF (effcfm) or Identity (StdCF, StdCF, StdCF);
  effcfm     AttCF's method (AESV2);
  crypt      1: the XMP packet names its own /Crypt filter, StdCF, whatever
             /StmF says; content: the page's content does (0);
  metadata   0: /EncryptMetadata false (1);
  user, owner  the passwords ("" and "owner").

The document holds what a conversion may carry: its information (Title,
Author, and Company), an XMP packet, a file attached to the document
(notes.txt) and one attached to the page (page.txt) under an annotation
whose /Contents is a string. The page (200 x 100 points) is a blue square
beside a red one under the words "Locked page". PLAIN names what a reader
with the password finds in each; plain_texts() gives it to a test."""
import functools
import hashlib
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import deeppdf  # noqa: E402  (its writer of PDF files)
import encryptedpdf as enc  # noqa: E402  (the handler's computations)
from openablepdf import rc4  # noqa: E402

# The same passwords under the same salts hash alike in every file.
enc.hash_r6 = functools.lru_cache(maxsize=None)(enc.hash_r6)

PLAIN = {
    "Title": b"Sealed title",
    "Author": b"Sealed author",
    "Company": b"Sealed company",
    "notes.txt": b"the document's attached words\n",
    "page.txt": b"the page's attached words\n",
    "annotation": b"A note on the page",
    "xmp": (b'<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?>\n'
            b'<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">'
            b'<rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/">'
            b'<dc:title><rdf:Alt><rdf:li xml:lang="x-default">Sealed packet</rdf:li></rdf:Alt></dc:title>'
            b'</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end="w"?>'),
}

DEFAULTS = {"v": "4", "r": "4", "cfm": "V2", "bits": "128", "stmf": "StdCF", "strf": "StdCF", "eff": "StdCF",
            "effcfm": "AESV2", "crypt": "0", "metadata": "1", "user": "", "owner": "owner"}


def plain_texts():
    return {k: v.decode() for k, v in PLAIN.items()}


def build(spec):
    v, r = int(spec["v"]), int(spec["r"])
    user, owner = spec["user"].encode(), spec["owner"].encode()
    metadata = spec["metadata"] == "1"
    n = 5 if v == 1 else int(spec["bits"]) // 8
    if v == 5:
        key = hashlib.sha256(b"the file key").digest()
        u, ue, o, oe, perms = enc.aes256_entries(user, owner, key, r)
    else:
        o = enc.owner_entry(owner, user, n, r)
        key = enc.file_key(user, o, n, r, metadata)
        u = enc.user_entry(key, r)
    filters = {"StdCF": spec["cfm"], "AttCF": spec["effcfm"], "Identity": None}

    def method(name):
        return "V2" if v < 4 else filters[name]

    def seal(num, data, how):
        if how is None:
            return data
        if how == "AESV3":
            iv = hashlib.md5(b"iv%d" % num).digest()
            pad = 16 - len(data) % 16
            return iv + enc.aes("cbc", key, data + bytes([pad]) * pad, iv)
        k = enc.object_key(key, num, how == "AESV2")
        return enc.aes_cbc(k, data, num) if how == "AESV2" else rc4(k, data)

    def string(num, data):
        return b"<%s>" % seal(num, data, method(spec["strf"])).hex().encode()

    def stream(num, data, keys=b"", how="stm"):
        data = seal(num, data, method(spec["stmf"]) if how == "stm" else how)
        return b"<< /Length %d%s >>\nstream\n%s\nendstream" % (len(data), keys, data)

    content = b"0 0 1 rg 10 10 80 80 re f 1 0 0 rg 110 10 80 80 re f 0 g BT /F1 14 Tf 20 85 Td (Locked page) Tj ET"
    own = b" /Filter [/Crypt] /DecodeParms [<< /Type /CryptFilterDecodeParms /Name /StdCF >>]"
    objs = {
        1: b"<< /Type /Catalog /Pages 2 0 R /Metadata 10 0 R /Names << /EmbeddedFiles << /Names [%s 6 0 R] >> >> >>"
           % string(1, b"notes.txt"),
        2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R /Annots [11 0 R] "
           b"/Resources << /Font << /F1 9 0 R >> >> >>",
        4: stream(4, content, own, method("StdCF")) if spec["crypt"] == "content" else stream(4, content),
        5: b"<< /Title %s /Author %s /Company %s >>" % (
            string(5, PLAIN["Title"]), string(5, PLAIN["Author"]), string(5, PLAIN["Company"])),
        6: b"<< /Type /Filespec /F %s /UF %s /EF << /F 7 0 R >> >>" % (
            string(6, b"notes.txt"), string(6, b"notes.txt")),
        7: stream(7, PLAIN["notes.txt"], b" /Type /EmbeddedFile", method(spec["eff"])),
        9: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        11: b"<< /Type /Annot /Subtype /FileAttachment /Rect [150 60 170 80] /P 3 0 R /Contents %s /FS 12 0 R >>"
            % string(11, PLAIN["annotation"]),
        12: b"<< /Type /Filespec /F %s /UF %s /EF << /F 13 0 R >> >>" % (
            string(12, b"page.txt"), string(12, b"page.txt")),
        13: stream(13, PLAIN["page.txt"], b" /Type /EmbeddedFile", method(spec["eff"])),
    }
    xmp = b" /Type /Metadata /Subtype /XML"
    if spec["crypt"] == "1":
        objs[10] = stream(10, PLAIN["xmp"], xmp + own, method("StdCF"))
    else:
        objs[10] = stream(10, PLAIN["xmp"], xmp, "stm" if metadata or v < 4 else None)
    entries = b"/Filter /Standard /V %d /R %d /Length %d /O <%s> /U <%s> /P %d" % (
        v, r, 256 if v == 5 else n * 8, o.hex().encode(), u.hex().encode(), enc.PERMS)
    if v == 5:
        entries += b" /OE <%s> /UE <%s> /Perms <%s>" % (oe.hex().encode(), ue.hex().encode(), perms.hex().encode())
    if v >= 4:
        length = 256 if v == 5 else 128
        entries += b" /CF << /StdCF << /CFM /%s /Length %d /AuthEvent /DocOpen >>" % (
            spec["cfm"].encode(), length)
        entries += b" /AttCF << /CFM /%s /Length %d /AuthEvent /EFOpen >> >>" % (spec["effcfm"].encode(), length)
        entries += b" /StmF /%s /StrF /%s /EFF /%s" % (
            spec["stmf"].encode(), spec["strf"].encode(), spec["eff"].encode())
        if not metadata:
            entries += b" /EncryptMetadata false"
    objs[8] = b"<< %s >>" % entries
    return objs


def write(out, args):
    spec = dict(DEFAULTS)
    for arg in args:
        name, _, value = arg.partition("=")
        if name not in spec:
            sys.exit("sealedpdf.py: no setting " + name)
        spec[name] = value
    trailer = b" /ID [<%s> <%s>] /Info 5 0 R /Encrypt 8 0 R" % (enc.FILE_ID.hex().encode(), enc.FILE_ID.hex().encode())
    deeppdf.write(build(spec), out, trailer)


if __name__ == "__main__":
    if sys.argv[1] == "--plain":
        print(json.dumps(plain_texts()))
    elif sys.argv[1] == "--table":
        for line in open(sys.argv[2]):
            fields = line.rstrip("\n").split("|")
            write(os.path.join(sys.argv[3], fields[0] + ".pdf"), fields[1].split())
    else:
        write(sys.argv[1], sys.argv[2:])
