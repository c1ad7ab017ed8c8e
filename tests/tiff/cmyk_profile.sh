#!/usr/bin/env bash
# CMYK pages through the built-in press profile against lcms2's own TIFF
# colour applier with the same profiles: a CMYK page loaded as RGB is within
# 2 per channel of the applier's 16-bit result read at 8 bits, and an RGB
# page written as CMYK is within a mean of 2 of the applier's CMYK.
. "${FOLIO_SUPPORT:?}/oracle.bash"
need tificc convert
"$IEPROBE" icc --builtin cmyk --save "$work/cmyk.icc" >/dev/null
"$IEPROBE" icc --builtin srgb --save "$work/srgb.icc" >/dev/null

python3 - "$work" <<'PY'
import random, sys
work = sys.argv[1]
r = random.Random(20261212)
w, h = 37, 23
def pam(name, depth, tupl):
    hdr = "P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL 255\nTUPLTYPE %s\nENDHDR\n" % (w, h, depth, tupl)
    open(f"{work}/{name}", "wb").write(hdr.encode() + bytes(r.randrange(256) for _ in range(w * h * depth)))
pam("cmyk.pam", 4, "CMYK")
pam("rgb.pam", 3, "RGB")
PY

"$IEPROBE" encode "$work/cmyk.pam" "$work/cmyk.tif"
"$IEPROBE" decode "$work/cmyk.tif" 0 "$work/ours_rgb.pam" --rgb
tificc -t0 -c2 -w16 -i "$work/cmyk.icc" -o "$work/srgb.icc" "$work/cmyk.tif" "$work/ref_rgb.tif" 2>/dev/null
convert "$work/ref_rgb.tif" -endian LSB -depth 16 "rgb:$work/ref_rgb.raw"

"$IEPROBE" encode "$work/rgb.pam" "$work/rgb_as_cmyk.tif" --photometric ioTIFF_CMYK
"$IEPROBE" decode "$work/rgb_as_cmyk.tif" 0 "$work/ours_cmyk.pam"
"$IEPROBE" encode "$work/rgb.pam" "$work/rgb.tif"
tificc -t0 -c2 -i "$work/srgb.icc" -o "$work/cmyk.icc" "$work/rgb.tif" "$work/ref_cmyk.tif" 2>/dev/null
convert "$work/ref_cmyk.tif" -depth 8 "cmyk:$work/ref_cmyk.raw"

python3 - "$work" <<'PY'
import struct, sys
work = sys.argv[1]
def pam(p):
    d = open(p, "rb").read()
    return d[d.index(b"ENDHDR\n") + 7:]
ours = pam(f"{work}/ours_rgb.pam")
raw = open(f"{work}/ref_rgb.raw", "rb").read()
ref = [struct.unpack_from("<H", raw, i)[0] >> 8 for i in range(0, len(raw), 2)]
assert len(ref) == len(ours), (len(ref), len(ours))
worst = max(abs(a - b) for a, b in zip(ours, ref))
ours_c = pam(f"{work}/ours_cmyk.pam")
ref_c = open(f"{work}/ref_cmyk.raw", "rb").read()
assert len(ref_c) == len(ours_c), (len(ref_c), len(ours_c))
mean = sum(abs(a - b) for a, b in zip(ours_c, ref_c)) / len(ref_c)
print(f"CMYK to RGB worst {worst}; RGB to CMYK mean {mean:.3f}")
sys.exit(0 if worst <= 2 and mean <= 2 else 1)
PY
