#!/usr/bin/env bash
# Colour profiles read by the engine against exiftool: description,
# copyright, colour space and connection space of every profile that
# icc-profiles-free installs and of the three built-in profiles as saved;
# a saved profile is the exact bytes that were loaded.
. "${FOLIO_SUPPORT:?}/oracle.bash"
need exiftool

profiles=()
while IFS= read -r -d '' f; do profiles+=("$f"); done < <(find /usr/share/color/icc -maxdepth 2 -type f \
  \( -iname '*.icc' -o -iname '*.icm' \) -print0 | sort -z)
[ ${#profiles[@]} -ge 20 ] || { echo "icc-profiles-free not installed"; exit 1; }

: >"$work/ours.jsonl"
for f in "${profiles[@]}"; do
  "$IEPROBE" icc "$f" --save "$work/copy.icc" | jq -c --arg f "$f" '. + {file: $f}' >>"$work/ours.jsonl"
  cmp -s "$f" "$work/copy.icc" || { echo "saved bytes differ: $f"; exit 1; }
done
for b in srgb adobergb cmyk; do
  "$IEPROBE" icc --builtin "$b" --save "$work/$b.icc" | jq -c --arg f "$work/$b.icc" '. + {file: $f}' >>"$work/ours.jsonl"
  profiles+=("$work/$b.icc")
done
exiftool -j -ProfileDescription -ProfileCopyright -ColorSpaceData -ProfileConnectionSpace "${profiles[@]}" \
  >"$work/theirs.json"

python3 - "$work" <<'PY'
import json, sys
work = sys.argv[1]
ours = {}
for line in open(f"{work}/ours.jsonl"):
    o = json.loads(line)
    ours[o["file"]] = o
bad = 0
for t in json.load(open(f"{work}/theirs.json")):
    o = ours[t["SourceFile"]]
    if not o["valid"]:
        print("not valid:", t["SourceFile"]); bad += 1
    want = {"description": str(t.get("ProfileDescription", "")), "copyright": str(t.get("ProfileCopyright", "")),
            "colorspace": t["ColorSpaceData"].strip(), "pcs": t["ProfileConnectionSpace"].strip()}
    for k, v in want.items():
        # exiftool trims trailing blanks of texts
        if o[k].rstrip() != v.rstrip():
            print(f"{t['SourceFile']}: {k} ours {o[k]!r} exiftool {v!r}"); bad += 1
builtins = {o["file"].rsplit("/", 1)[1]: o for o in ours.values() if o["file"].startswith(work)}
expect = {"srgb.icc": ("sRGB IEC61966-2.1", "RGB", "XYZ"),
          "adobergb.icc": ("Compatible with Adobe RGB (1998)", "RGB", "XYZ"),
          "cmyk.icc": ("Fogra27L CMYK Coated Press", "CMYK", "Lab")}
for name, (desc, cs, pcs) in expect.items():
    o = builtins[name]
    if (o["description"], o["colorspace"], o["pcs"]) != (desc, cs, pcs):
        print("built-in", name, o); bad += 1
sys.exit(1 if bad else 0)
PY
