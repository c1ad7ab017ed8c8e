#!/usr/bin/env python3
"""Prints, as JSON, what qpdf reads of a PDF's parts a conversion may
carry: pdfparts.py FILE.pdf [PASSWORD]. Keys: its information's text
entries (by name, no slash), "xmp" (the catalog's metadata stream), each
attached file by its name (the document's and its pages'; "name#2" and on
for the same name again), and
"annotation:N" for the /Contents of each annotation. A part qpdf cannot
decode is given as null."""
import base64
import json
import subprocess
import sys


def text(value):
    if not isinstance(value, str):
        return None
    if value.startswith("u:"):
        return value[2:]
    if value.startswith("b:"):
        return bytes.fromhex(value[2:]).decode("latin-1")
    return None


def main(path, password=""):
    out = subprocess.run(["qpdf", "--json=2", "--decode-level=generalized", "--json-stream-data=inline",
                          "--password=" + password, path], capture_output=True)
    if out.returncode not in (0, 3):
        sys.exit("pdfparts.py: qpdf refuses %s: %s" % (path, out.stderr.decode(errors="replace")))
    doc = json.loads(out.stdout)["qpdf"][1]
    objs = doc

    def get(ref):
        while isinstance(ref, str) and ref.endswith(" R"):
            ref = objs.get("obj:" + ref, {}).get("value", objs.get("obj:" + ref, {}).get("stream"))
        return ref

    def data(ref):
        s = objs.get("obj:" + ref, {}).get("stream") if isinstance(ref, str) else None
        if s is None or "data" not in s:
            return None
        return base64.b64decode(s["data"]).decode("latin-1")

    parts = {}
    trailer = objs["trailer"]["value"]
    info = get(trailer.get("/Info")) or {}
    for key, value in info.items():
        if text(get(value)) is not None:
            parts[key[1:]] = text(get(value))
    root = get(trailer["/Root"])
    if "/Metadata" in root:
        parts["xmp"] = data(root["/Metadata"])
    seen = 0
    for key, obj in objs.items():
        value = obj.get("value")
        if not isinstance(value, dict):
            continue
        candidates = [value] + [v for v in value.values() if isinstance(v, dict)]
        for d in candidates:
            ef = get(d.get("/EF"))
            if isinstance(ef, dict) and "/F" in ef:
                name = text(get(d.get("/UF", d.get("/F"))))
                key, n = name, 1
                while key in parts:
                    n += 1
                    key = "%s#%d" % (name, n)
                parts[key] = data(ef["/F"])
        if value.get("/Type") == "/Annot" and "/Contents" in value:
            seen += 1
            parts["annotation:%d" % seen] = text(get(value["/Contents"]))
    print(json.dumps(parts, sort_keys=True))


if __name__ == "__main__":
    main(*sys.argv[1:])
