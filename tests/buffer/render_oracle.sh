#!/usr/bin/env bash
# Drawing one image onto another, blend operations, alpha merge, rotated and
# clipped views, masks, image analysis and RAW records, through ieprobe,
# against ImageMagick and against the documented formulas restated here
# independently (fixtures are generated with fixed seeds).
. "${FOLIO_SUPPORT:?}/oracle.bash"
need convert composite python3

python3 - "$work" "$IEPROBE" <<'PY'
import math, os, random, struct, subprocess, sys

sys.path.insert(0, os.environ["FOLIO_SUPPORT"])
from oracle import check, finish, run, path, probe, work  # noqa: E402


def write_pam(name, w, h, tupl, px):
    depth = len(px[0])
    with open(path(name), "wb") as f:
        f.write(f"P7\nWIDTH {w}\nHEIGHT {h}\nDEPTH {depth}\nMAXVAL 255\nTUPLTYPE {tupl}\nENDHDR\n".encode())
        f.write(bytes(v for p in px for v in p))
    return path(name)

def read_image(name):
    """Any file ImageMagick reads, as (w, h, [(r, g, b[, a])...]) with 8-bit samples."""
    p = path(name) if not os.path.isabs(name) else name
    out = path("read.pam")
    run("convert", p, "-depth", "8", "-type", "TrueColorAlpha" if has_alpha(p) else "TrueColor", out)
    data = open(out, "rb").read()
    head, body = data.split(b"ENDHDR\n", 1)
    fields = dict(line.split(" ", 1) for line in head.decode().splitlines()[1:] if " " in line)
    w, h, d = int(fields["WIDTH"]), int(fields["HEIGHT"]), int(fields["DEPTH"])
    return w, h, [tuple(body[i:i + d]) for i in range(0, w * h * d, d)]

def has_alpha(p):
    return b"_ALPHA" in open(p, "rb").read(200) or p.endswith(".png")

def maxdiff(a, b, channels=3):
    if a[0] != b[0] or a[1] != b[1]:
        return 999
    return max(abs(x[c] - y[c]) for x, y in zip(a[2], b[2]) for c in range(channels))

rnd = random.Random(20261212)
N = 256
src = [(rnd.randrange(256), rnd.randrange(256), rnd.randrange(256)) for _ in range(N * N)]
dst = [(rnd.randrange(256), rnd.randrange(256), rnd.randrange(256)) for _ in range(N * N)]
# Exact corner values somewhere in every image.
for i, v in enumerate([0, 255, 127, 128, 1, 254]):
    src[i] = (v, v, v)
    dst[i * 7] = (255 - v, v, 0)
SRC = write_pam("src.pam", N, N, "RGB", src)
DST = write_pam("dst.pam", N, N, "RGB", dst)

# --- Blend operations against ImageMagick's compose methods
exact = {"Src": "ielNormal", "Lighten": "ielMAX", "Darken": "ielMIN", "Difference": "ielSub", "Plus": "ielAdd",
         "CopyRed": "ielRed", "CopyGreen": "ielGreen", "CopyBlue": "ielBlue"}
near = {"Multiply": "ielMul", "Screen": "ielScreen", "Exclusion": "ielExclusion", "Overlay": "ielOverlay",
        "HardLight": "ielHardLight", "LinearBurn": "ielSubtractive", "ColorDodge": "ielColorEdge"}
for compose, op in list(exact.items()) + list(near.items()):
    run(probe, "render", SRC, DST, path("ours.pam"), "--op", op)
    run("composite", "-compose", compose, SRC, DST, "-depth", "8", path("ref.pam"))
    d = maxdiff(read_image("ours.pam"), read_image("ref.pam"))
    check(d == 0 if compose in exact else d <= 3, f"{op} vs -compose {compose}: largest difference {d}")

# --- Every operation against the table restated here
T = [round(64 - 64 * math.cos(i * math.pi / 255)) for i in range(256)]  # Python rounds halves to even too

def clamp(v): return max(0, min(255, v))

def per_channel(op, s, d):
    if op == 0: return s
    if op == 1: return min(255, d + s)
    if op == 2: return abs(d - s)
    if op == 3: return d // max(s, 1)
    if op == 4: return (d * s) >> 8
    if op == 5: return d | s
    if op == 6: return d & s
    if op == 7: return d ^ s
    if op == 8: return max(d, s)
    if op == 9: return min(d, s)
    if op == 10: return (d + s) >> 1
    if op == 11: return math.trunc(255 - (255 - d) * (255 - s) / 255.0)
    if op == 12: return 255 - abs(255 - (s + d))
    if op == 13: return s + d - ((s * d) >> 7)
    if op == 14: return (s * d) >> 7 if d < 128 else 255 - (((255 - s) * (255 - d)) >> 7)
    if op == 15: return (s * d) >> 7 if s < 128 else 255 - (((255 - s) * (255 - d)) >> 7)
    if op == 16:
        sn, dn = s / 255, d / 255
        v = 2 * dn * sn + dn * dn * (1 - 2 * sn) if sn < 0.5 else math.sqrt(dn) * (2 * sn - 1) + 2 * dn * (1 - sn)
        return math.trunc(v * 255)
    if op == 17:
        m, c = (d * s) >> 8, ((255 - d) * (255 - s)) >> 8
        return m + ((d * (255 - c - m)) >> 8)
    if op == 18: return 255 if s == 255 else min(255, (d * 256) // (255 - s))
    if op == 19: return 0 if s == 0 else max(0, 255 - ((255 - d) * 256) // s)
    if op == 20: return 255 if d == 255 else min(255, (s * 256) // (255 - d))
    if op == 21: return 0 if d == 0 else max(0, 255 - ((255 - s) * 256) // d)
    if op == 22:
        if d + s < 256: return 255 if s == 255 else min(255, (d * 128) // (255 - s))
        return max(0, 255 - ((255 - s) * 128) // d)
    if op == 23:
        if d + s < 256: return 255 if d == 255 else min(255, (s * 128) // (255 - d))
        return max(0, 255 - ((255 - d) * 128) // s)
    if op == 24: return 255 if s == 255 else min(255, (d * d) // (255 - s))
    if op == 25: return 255 if d == 255 else min(255, (s * s) // (255 - d))
    if op == 26: return 0 if s == 0 else max(0, 255 - (255 - d) ** 2 // s)
    if op == 27: return 0 if d == 0 else max(0, 255 - (255 - s) ** 2 // d)
    if op == 28: return max(0, d + s - 256)
    if op == 29: return min(255, T[s] + T[d])
    if op == 30: return clamp(d + 2 * s - 256)

def rgb2hsl(r, g, b):
    r, g, b = r / 255, g / 255, b / 255
    mx, mn = max(r, g, b), min(r, g, b)
    l = (mx + mn) / 2
    if mx == mn: return 0.0, 0.0, l
    dd = mx - mn
    s = dd / (mx + mn) if l < 0.5 else dd / (2 - mx - mn)
    h = (g - b) / dd if r == mx else ((b - r) / dd + 2 if g == mx else (r - g) / dd + 4)
    h /= 6
    return (h + 1 if h < 0 else h), s, l

def hsl2rgb(h, s, l):
    h = h + 1 if h < 0 else (h - 1 if h > 1 else h)
    s, l = min(max(s, 0), 1), min(max(l, 0), 1)
    if s == 0: return (clamp(round(l * 255)),) * 3
    m2 = l * (1 + s) if l <= 0.5 else l + s - l * s
    m1 = 2 * l - m2
    def f(h):
        h = h + 1 if h < 0 else (h - 1 if h > 1 else h)
        if 6 * h < 1: return m1 + (m2 - m1) * 6 * h
        if 2 * h < 1: return m2
        if 3 * h < 2: return m1 + (m2 - m1) * (2 / 3 - h) * 6
        return m1
    return tuple(clamp(round(f(x) * 255)) for x in (h + 1 / 3, h, h - 1 / 3))

def tc(v): return clamp(math.trunc(v))

def whole_pixel(op, s, d, row):
    sr, sg, sb = s
    dr, dg, db = d
    if op == 31: return (sr, dg, db)
    if op == 32: return (dr, sg, db)
    if op == 33: return (dr, dg, sb)
    if 34 <= op <= 37:
        sh, ss, sl = rgb2hsl(*s)
        dh, ds, dl = rgb2hsl(*d)
        return hsl2rgb(*[(sh, ds, dl), (dh, ss, dl), (sh, ss, dl), (dh, ds, sl)][op - 34])
    if op == 38:
        gray = lambda p: ((21 * p[0] + 71 * p[1] + 8 * p[2]) // 100) & 255
        return (gray(d), gray(s), gray(s))
    if op == 39: return s
    if op == 40:
        r = 0.4561 * dr + 0.500484 * dg + 0.176381 * db - 0.0434706 * sr - 0.0879388 * sg - 0.00155529 * sb
        g = -0.0400822 * dr - 0.0378246 * dg - 0.0157589 * db + 0.378476 * sr + 0.73364 * sg - 0.0184503 * sb
        b = -0.0152161 * dr - 0.0205971 * dg - 0.00546856 * db - 0.0721527 * sr - 0.112961 * sg + 1.2264 * sb
        return tuple(clamp(round(v)) for v in (r, g, b))
    if op == 41: return s if row % 2 == 0 else d
    if op == 42: return s if row % 2 == 1 else d
    if op == 43:
        y = tc(0.299 * sr + 0.587 * sg + 0.114 * sb)
        cb = tc(-0.16874 * dr - 0.33126 * dg + 0.5 * db + 128)
        cr = tc(0.5 * dr - 0.41869 * dg - 0.08131 * db + 128)
        return (tc(y + 1.402 * (cr - 128)), tc(y - 0.34414 * (cb - 128) - 0.71414 * (cr - 128)), tc(y + 1.772 * (cb - 128)))

NAMES = ["ielNormal", "ielAdd", "ielSub", "ielDiv", "ielMul", "ielOR", "ielAND", "ielXOR", "ielMAX", "ielMIN",
         "ielAverage", "ielScreen", "ielNegation", "ielExclusion", "ielOverlay", "ielHardLight", "ielSoftLight",
         "ielXFader", "ielColorEdge", "ielColorBurn", "ielInverseColorDodge", "ielInverseColorBurn", "ielSoftDodge",
         "ielSoftBurn", "ielReflect", "ielGlow", "ielFreeze", "ielEat", "ielSubtractive", "ielInterpolation",
         "ielStamp", "ielRed", "ielGreen", "ielBlue", "ielHue", "ielSaturation", "ielColor", "ielLuminosity",
         "ielStereoBW", "ielStereoColor", "ielStereoColorDubois", "ielStereoEven", "ielStereoOdd", "ielLuminosity2"]
FLOATING = {"ielSoftLight", "ielScreen", "ielHue", "ielSaturation", "ielColor", "ielLuminosity",
            "ielStereoColorDubois", "ielLuminosity2"}
M = 96  # every operation over a smaller pair of the same pixels
TS, TD = write_pam("tsrc.pam", M, M, "RGB", src[:M * M]), write_pam("tdst.pam", M, M, "RGB", dst[:M * M])
for op, name in enumerate(NAMES):
    run(probe, "render", TS, TD, path("ours.pam"), "--op", name)
    w, h, got = read_image("ours.pam")
    worst = 0
    for i in range(M * M):
        s, d = src[i], dst[i]
        want = tuple(clamp(per_channel(op, s[c], d[c])) for c in range(3)) if op < 31 else whole_pixel(op, s, d, i // M)
        worst = max(worst, max(abs(want[c] - got[i][c]) for c in range(3)))
    check(worst <= (1 if name in FLOATING else 0), f"{name} against its table: largest difference {worst}")

# --- Placement, clipping and nearest enlargement
run(probe, "render", SRC, DST, path("ours.pam"), "--dst", "-10,-10,256,256")
run("convert", DST, "(", SRC, "-crop", "246x246+10+10", "+repage", ")", "-compose", "Copy", "-composite", "-depth", "8", path("ref.pam"))
check(maxdiff(read_image("ours.pam"), read_image("ref.pam")) == 0, "1:1 at (-10,-10) equals the cropped composite")
run(probe, "render", SRC, DST, path("ours.pam"), "--src", "100,150,300,300", "--dst", "5,7,300,300")
run("convert", DST, "(", SRC, "-crop", "156x106+100+150", "+repage", ")", "-geometry", "+5+7", "-compose", "Copy",
    "-composite", "-depth", "8", path("ref.pam"))
check(maxdiff(read_image("ours.pam"), read_image("ref.pam")) == 0, "a source rectangle cut by the source")
small = write_pam("small.pam", 37, 23, "RGB", src[:37 * 23])
run(probe, "render", small, DST, path("ours.pam"), "--dst", "0,0,74,46", "--src", "0,0,37,23")
run("convert", DST, "(", small, "-filter", "point", "-resize", "200%", ")", "-compose", "Copy", "-composite", "-depth", "8",
    path("ref.pam"))
check(maxdiff(read_image("ours.pam"), read_image("ref.pam")) == 0, "2x with rfNone equals -filter point -resize 200%")

# --- Transparency, opacity and alpha
def flat(name, v, w=8, h=4):
    return write_pam(name, w, h, "RGB", [(v, v, v)] * (w * h))
white, black = flat("white.pam", 255), flat("black.pam", 0)
for s, d, t, o, want in [(white, black, 128, 1.0, 127), (black, white, 128, 1.0, 127), (white, black, 255, 0.5, 126)]:
    run(probe, "render", s, d, path("ours.pam"), "--transparency", t, "--opacity", o)
    got = read_image("ours.pam")[2][0][0]
    check(got == want, f"T {t} O {o}: {got}, not {want}")
grad = [(rnd.randrange(256), rnd.randrange(256), rnd.randrange(256), x) for y in range(64) for x in range(256)]
GA = write_pam("grad.pam", 256, 64, "RGB_ALPHA", grad)
for t, o in [(255, 1.0), (200, 0.7), (90, 0.35)]:
    run(probe, "render", GA, DST, path("ours.pam"), "--alpha", "--transparency", t, "--opacity", o)
    got = read_image("ours.pam")[2]
    worst = 0
    for i, p in enumerate(grad):
        wgt = math.trunc(min(t, p[3]) * o)
        want = [dst[i][c] + (((p[c] - dst[i][c]) * wgt) >> 8) for c in range(3)]
        worst = max(worst, max(abs(want[c] - got[i][c]) for c in range(3)))
    check(worst == 0, f"gradient alpha at T {t} O {o}: largest difference {worst} from the weight rule")
    if t == 255:
        run("convert", DST, "-crop", "256x64+0+0", "+repage", "(", GA, "-channel", "A", "-evaluate", "multiply", o,
            "+channel", ")", "-compose", "Over", "-composite", "-depth", "8", path("ref.pam"))
        w_, h_, ours = read_image("ours.pam")
        d = maxdiff((256, 64, ours[:256 * 64]), read_image("ref.pam"))
        check(d <= 2, f"gradient alpha at O {o} vs -compose over: {d}")

# --- Views
for w, h in [(200, 100), (200, 101)]:
    pix = [(rnd.randrange(256), rnd.randrange(256), rnd.randrange(256)) for _ in range(w * h)]
    V = write_pam(f"v{w}x{h}.pam", w, h, "RGB", pix)
    for ours, theirs in [(0, 0), (90, -90), (180, 180), (270, 90)]:
        run(probe, "render", V, "-", path("ours.pam"), "--rotate", ours)
        run("convert", V, "-rotate", theirs, "-depth", "8", path("ref.pam"))
        check(maxdiff(read_image("ours.pam"), read_image("ref.pam")) == 0, f"{w}x{h} view at {ours} degrees")
    run(probe, "render", V, "-", path("ours.pam"), "--clip", "13,17,120,80")
    run("convert", V, "-crop", "108x64+13+17", "+repage", "-depth", "8", path("ref.pam"))
    check(maxdiff(read_image("ours.pam"), read_image("ref.pam")) == 0, f"clipped view of {w}x{h} equals -crop")
sq = [(rnd.randrange(256), rnd.randrange(256), rnd.randrange(256)) for _ in range(100 * 100)]
SQ = write_pam("sq.pam", 100, 100, "RGB", sq)
run(probe, "render", SQ, "-", path("ours.pam"), "--rotate", 45, "--background", "FF0000")
w, h, got = read_image("ours.pam")
check((w, h) == (141, 141), f"45 degree view is {w}x{h}")
c, s = math.cos(math.pi / 4), math.sin(math.pi / 4)
worst = 0
for y in range(h):
    for x in range(w):
        sx = round(49.5 + (x - 70) * c - (y - 70) * s)
        sy = round(49.5 + (x - 70) * s + (y - 70) * c)
        want = sq[sy * 100 + sx] if 0 <= sx < 100 and 0 <= sy < 100 else (255, 0, 0)
        worst = max(worst, max(abs(want[k] - got[y * w + x][k]) for k in range(3)))
check(worst == 0 and got[0] == (255, 0, 0) and got[-1] == (255, 0, 0), f"45 degree view against the one-rounding table: {worst}")

# --- Alpha merge
A = [(rnd.randrange(256), rnd.randrange(256), rnd.randrange(256), rnd.randrange(256)) for _ in range(64 * 64)]
B = [(rnd.randrange(256), rnd.randrange(256), rnd.randrange(256), rnd.randrange(256)) for _ in range(64 * 64)]
MA, MB = write_pam("ma.pam", 64, 64, "RGB_ALPHA", A), write_pam("mb.pam", 64, 64, "RGB_ALPHA", B)
run(probe, "merge", MA, MB, path("ours.pam"))
got = read_image("ours.pam")[2]
worst = 0
for i in range(64 * 64):
    L = A[i][3] / 255
    M = (1 - L) * B[i][3] / 255
    At = L + M
    want = [clamp(round((L * A[i][c] + M * B[i][c]) / At)) if At else A[i][c] for c in range(3)] + [clamp(round(At * 255))]
    worst = max(worst, max(abs(want[k] - got[i][k]) for k in range(4)))
check(worst <= 1, f"merge against the formula: {worst}")
run("composite", "-compose", "Over", MA, MB, "-depth", "8", path("ref.pam"))
ref = read_image("ref.pam")[2]
worst = max(abs(ref[i][k] - got[i][k]) for i in range(64 * 64) for k in range(4) if got[i][3] > 0 or k == 3)
check(worst <= 1, f"merge against -compose over: {worst}")
opaque = write_pam("opaque.pam", 8, 4, "RGB", [(10, 20, 30)] * 32)
clear = write_pam("clear.pam", 8, 4, "RGB_ALPHA", [(200, 200, 200, 0)] * 32)
for o, alpha in [(1.0, 255), (0.0, 0)]:
    run(probe, "merge", opaque, clear, path("ours.pam"), "--opacity", o)
    p = read_image("ours.pam")[2][5]
    check(p == (10, 20, 30, alpha), f"opaque over transparent at O {o}: {p}")

# --- Masks
r = run(probe, "mask", path("mask.pam"), 100, 100, 8, "ellipse:50,50,20,10,255")
check('"x1":40,"y1":45,"x2":60,"y2":55' in r.stdout, f"ellipse box: {r.stdout.strip()}")
run(probe, "mask", path("bits.pam"), N, N, 1, "ellipse:100,120,150,90,1", "rect:10,10,60,30,1", "--copy", SRC, DST,
    path("ours.pam"))
run("convert", path("bits.pam"), "-depth", "8", path("bits.png"))
run("composite", SRC, DST, path("bits.png"), "-depth", "8", path("ref.pam"))
check(maxdiff(read_image("ours.pam"), read_image("ref.pam")) == 0, "1-bit mask copy equals composite SRC DST MASK")

# --- Analysis
cases = {
    "gray": write_pam("g.pam", 9, 5, "RGB", [(v, v, v) for v in range(45)]),
    "colour": SRC,
    "blank": flat("blank.pam", 77),
    "black": flat("blackish.pam", 0),
    "alpha": write_pam("a.pam", 20, 10, "RGB_ALPHA",
                       [(x, y, 9, 255 if 3 <= x <= 12 and 2 <= y <= 6 else 0) for y in range(10) for x in range(20)]),
}
for name, p in cases.items():
    got = eval(run(probe, "analyze", p).stdout.replace("true", "True").replace("false", "False"))
    kind = run("convert", p, "-format", "%[type]", "info:").stdout
    check(got["grayscale"] == (kind.startswith("Grayscale") or kind.startswith("Bilevel")), f"{name}: grayscale {got['grayscale']} vs {kind}")
    if name == "alpha":
        trim = run("convert", p, "-alpha", "extract", "-format", "%@", "info:").stdout  # WxH+X+Y
        tw, rest = trim.split("x")
        th, tx, ty = (int(v) for v in rest.split("+"))
        want = [tx, ty, tx + int(tw) - 1, ty + th - 1]
        check(got["nontransparent"] == want, f"alpha trim box {got['nontransparent']} vs {want}")
    check(got["blank"] == (name in ("blank", "black")), f"{name}: blank {got['blank']}")
    check(got["allblack"] == (name == "black"), f"{name}: allblack {got['allblack']}")

# --- RAW records
tiny = write_pam("tiny.pam", 3, 2, "RGB", [(1, 2, 3), (4, 5, 6), (7, 8, 9), (10, 11, 12), (13, 14, 15), (16, 17, 18)])
run(probe, "raw", "save", tiny, path("tiny.raw"))
rec = open(path("tiny.raw"), "rb").read()
n = struct.unpack_from("<i", rec, 16)[0]
p = 20 + 3 * n
check(len(rec) == 3 * n + 100, f"3x2 record is {len(rec)} bytes with {n} palette entries")
check(rec[:12] == b"TIEBITMAPRAW" and struct.unpack_from("<i", rec, 12)[0] == 0, "signature and version")
wd, ht, fmt, full, used = struct.unpack_from("<iiBBi", rec, p)
check((wd, ht, fmt) == (3, 2, 5), f"size and format {wd}x{ht} {fmt}")
black_v, white_v = struct.unpack_from("<dd", rec, p + 14)
offs = struct.unpack_from("<4iBii", rec, p + 30)
check(offs[6] == 32, f"bit alignment {offs[6]}")
rows = rec[p + 55:p + 55 + 24]
check(rows[:9] == bytes([3, 2, 1, 6, 5, 4, 9, 8, 7]) and rows[12:21] == bytes([12, 11, 10, 15, 14, 13, 18, 17, 16]),
      "rows stored as b, g, r with 12-byte rows")
check(rec[-1] == 0, "no alpha flag")
run(probe, "raw", "load", path("tiny.raw"), path("back.pam"))
check(maxdiff(read_image("back.pam"), read_image(tiny)) == 0, "RAW reloads exactly")
open(path("cut.raw"), "wb").write(rec[:-3])
big = bytearray(rec)
struct.pack_into("<i", big, p + 4, 1 << 28)
open(path("big.raw"), "wb").write(bytes(big))
for bad in ("cut.raw", "big.raw"):
    r = run(probe, "raw", "load", path(bad), path("never.pam"), ok=False)
    check(r.returncode == 1 and r.stderr.strip() != "" and not os.path.exists(path("never.pam")), f"{bad} is refused")

finish("all checks passed")
PY
