#!/usr/bin/env bash
# CIE L*a*b*, YCbCr and CMYK conversions of the engine against textbook
# formulas computed independently here (sRGB primaries, D65 white, JFIF
# YCbCr, ink-fraction CMYK, so CMYK runs without the press profile). The
# engine truncates or rounds its results, so each channel may differ from
# the truncated or rounded exact value by at most one step.
. "${FOLIO_SUPPORT:?}/oracle.bash"

python3 - "$work" <<'PY'
import random, sys
work = sys.argv[1]
rnd = random.Random(20240611)
corners = [(0, 0, 0), (255, 255, 255), (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0), (0, 255, 255),
           (255, 0, 255), (128, 128, 128), (1, 1, 1), (10, 3, 2), (254, 255, 253)]
rgb = corners + [tuple(rnd.randrange(256) for _ in range(3)) for _ in range(3000)]
with open(f"{work}/rgb.txt", "w") as f:
    f.writelines(f"{r} {g} {b}\n" for r, g, b in rgb)
lab = [(rnd.randrange(256), rnd.randrange(-128, 128), rnd.randrange(-128, 128)) for _ in range(3000)]
with open(f"{work}/lab.txt", "w") as f:
    f.writelines(f"{l} {a} {b}\n" for l, a, b in lab)
ycc = [tuple(rnd.randrange(256) for _ in range(3)) for _ in range(3000)]
with open(f"{work}/ycc.txt", "w") as f:
    f.writelines(f"{y} {cb} {cr}\n" for y, cb, cr in ycc)
cmyk = [tuple(rnd.randrange(256) for _ in range(4)) for _ in range(3000)] + [(255, 255, 255, 255), (0, 0, 0, 0)]
with open(f"{work}/cmyk.txt", "w") as f:
    f.writelines(" ".join(map(str, v)) + "\n" for v in cmyk)
PY

"$IEPROBE" colour rgb2lab <"$work/rgb.txt" >"$work/rgb2lab.out"
"$IEPROBE" colour lab2rgb <"$work/lab.txt" >"$work/lab2rgb.out"
"$IEPROBE" colour rgb2ycbcr <"$work/rgb.txt" >"$work/rgb2ycbcr.out"
"$IEPROBE" colour ycbcr2rgb <"$work/ycc.txt" >"$work/ycbcr2rgb.out"
"$IEPROBE" colour rgb2cmyk --no-cmyk-profile <"$work/rgb.txt" >"$work/rgb2cmyk.out"
"$IEPROBE" colour cmyk2rgb --no-cmyk-profile <"$work/cmyk.txt" >"$work/cmyk2rgb.out"

python3 - "$work" <<'PY'
import math, sys
work = sys.argv[1]

def rows(name):
    with open(f"{work}/{name}") as f:
        return [tuple(int(t) for t in line.split()) for line in f if line.strip()]

WHITE = (0.95047, 1.0, 1.08883)
EPS, KAPPA = 216 / 24389, 24389 / 27

def to_linear(c):
    c /= 255
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4

def from_linear(c):
    return 12.92 * c if c <= 0.0031308 else 1.055 * c ** (1 / 2.4) - 0.055

def lab_of(r, g, b):
    R, G, B = map(to_linear, (r, g, b))
    X = 0.4124564 * R + 0.3575761 * G + 0.1804375 * B
    Y = 0.2126729 * R + 0.7151522 * G + 0.0721750 * B
    Z = 0.0193339 * R + 0.1191920 * G + 0.9503041 * B
    f = [t ** (1 / 3) if t > EPS else (KAPPA * t + 16) / 116 for t in (X / WHITE[0], Y / WHITE[1], Z / WHITE[2])]
    L = 116 * f[1] - 16 if Y > EPS else KAPPA * Y
    return L * 2.55, 500 * (f[0] - f[1]), 200 * (f[1] - f[2])

def rgb_of_lab(l, a, b):
    fy = (l / 2.55 + 16) / 116
    fx, fz = fy + a / 500, fy - b / 200
    inv = lambda f: f ** 3 if f ** 3 > EPS else (116 * f - 16) / KAPPA
    X, Y, Z = inv(fx) * WHITE[0], inv(fy) * WHITE[1], inv(fz) * WHITE[2]
    R = 3.2404542 * X - 1.5371385 * Y - 0.4985314 * Z
    G = -0.9692660 * X + 1.8760108 * Y + 0.0415560 * Z
    B = 0.0556434 * X - 0.2040259 * Y + 1.0572252 * Z
    out = []
    for v in (R, G, B):
        v = from_linear(v) if v > 0 else 12.92 * v
        out.append(min(255.0, max(0.0, v * 255)))
    return out

def ycc_of(r, g, b):
    return (0.299 * r + 0.587 * g + 0.114 * b, -0.168736 * r - 0.331264 * g + 0.5 * b + 128,
            0.5 * r - 0.418688 * g - 0.081312 * b + 128)

def rgb_of_ycc(y, cb, cr):
    return (y + 1.402 * (cr - 128), y - 0.344136 * (cb - 128) - 0.714136 * (cr - 128), y + 1.772 * (cb - 128))

def cmyk_of(r, g, b):
    # ink fractions, then stored inverted (255 = no ink)
    k = 1 - max(r, g, b) / 255
    if k >= 1:
        return (255, 255, 255, 0)
    inks = [(1 - v / 255 - k) / (1 - k) for v in (r, g, b)]
    return tuple(255 * (1 - i) for i in inks) + (255 * (1 - k),)

def rgb_of_cmyk(c, m, y, k):
    kk = 1 - k / 255
    return tuple(255 * (1 - (1 - v / 255)) * (1 - kk) for v in (c, m, y))

clamp = lambda v: min(255.0, max(0.0, v))
bad = []

def check(name, inputs, outputs, expect, tol=1.0):
    if len(inputs) != len(outputs):
        bad.append(f"{name}: {len(outputs)} results for {len(inputs)} inputs")
        return
    for i, o in zip(inputs, outputs):
        e = expect(*i)
        if any(abs(a - b) > tol for a, b in zip(o, e)):
            bad.append(f"{name} {i}: got {o}, expected about {tuple(round(v, 3) for v in e)}")

rgb, lab, ycc, cmyk = rows("rgb.txt"), rows("lab.txt"), rows("ycc.txt"), rows("cmyk.txt")
# The engine truncates every result except the rounded RGB of lab2rgb.
truncated = lambda f: (lambda *v: tuple(math.trunc(x) for x in f(*v)))
clamped = lambda f: (lambda *v: tuple(clamp(x) for x in f(*v)))
check("rgb2lab", rgb, rows("rgb2lab.out"), truncated(lab_of))
check("lab2rgb", lab, rows("lab2rgb.out"), lambda *v: tuple(round(x) for x in rgb_of_lab(*v)))
check("rgb2ycbcr", rgb, rows("rgb2ycbcr.out"), truncated(clamped(ycc_of)))
check("ycbcr2rgb", ycc, rows("ycbcr2rgb.out"), truncated(clamped(rgb_of_ycc)))
check("rgb2cmyk", rgb, rows("rgb2cmyk.out"), truncated(cmyk_of))
check("cmyk2rgb", cmyk, rows("cmyk2rgb.out"), truncated(rgb_of_cmyk))
if bad:
    print("\n".join(bad[:20]))
    print(f"{len(bad)} mismatches")
    sys.exit(1)
PY
