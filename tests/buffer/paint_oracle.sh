#!/usr/bin/env bash
# Painting images onto platform canvases, platform bitmaps and other images
# through ieprobe paint: nearest-pixel enlargement against ImageMagick's point
# filter, the gamma table, alpha shown over a background without touching the
# source, stretched copies writing the destination alpha, drawing a part of
# an image against crop + composite, and the canvas and platform-bitmap paths
# against render --alpha.
. "${FOLIO_SUPPORT:?}/oracle.bash"
need convert composite python3

python3 - "$work" "$IEPROBE" <<'PY'
import json, os, random, subprocess, sys

sys.path.insert(0, os.environ["FOLIO_SUPPORT"])
from oracle import check, finish, output as run, path, probe, work  # noqa: E402


def write_pam(name, w, h, tupl, px):
    with open(path(name), "wb") as f:
        f.write(f"P7\nWIDTH {w}\nHEIGHT {h}\nDEPTH {len(px[0])}\nMAXVAL 255\nTUPLTYPE {tupl}\nENDHDR\n".encode())
        f.write(bytes(v for p in px for v in p))
    return path(name)

def read_pam(p):
    """Our own PAM output, or any file ImageMagick converts to 8-bit RGB."""
    if not p.endswith(".pam"):
        run("convert", p, "-depth", "8", "-type", "TrueColor", p + ".pam")
        p += ".pam"
    data = open(p, "rb").read()
    head, body = data.split(b"ENDHDR\n", 1)
    fields = dict(l.split(" ", 1) for l in head.decode().splitlines()[1:] if " " in l)
    w, h, d = int(fields["WIDTH"]), int(fields["HEIGHT"]), int(fields["DEPTH"])
    return w, h, [tuple(body[i:i + d]) for i in range(0, w * h * d, d)]

def paint(src, dst, mode, *opts):
    out = path(f"out_{mode}.pam")
    report = json.loads(run(probe, "paint", src, dst, out, mode, *opts))
    return read_pam(out), report

rnd = random.Random(20261213)
SW, SH, DW, DH = 37, 23, 90, 61
src = [tuple(rnd.randrange(256) for _ in range(3)) for _ in range(SW * SH)]
dst = [tuple(rnd.randrange(256) for _ in range(3)) for _ in range(DW * DH)]
SRC = write_pam("src.pam", SW, SH, "RGB", src)
DST = write_pam("dst.pam", DW, DH, "RGB", dst)

# --- Canvas, nearest pixel at 2x: ImageMagick's point resize composited.
ours, rep = paint(SRC, DST, "canvas", "--dst", f"5,4,{2 * SW},{2 * SH}")
run("convert", SRC, "-filter", "point", "-resize", "200%", path("big.png"))
run("composite", "-geometry", "+5+4", path("big.png"), DST, path("ref.png"))
check(ours == read_pam(path("ref.png")), "canvas rfNone 2x differs from point resize + composite")
check(rep["source_unchanged"], "canvas changed the source")
# Reaching past the canvas's edges draws only what is inside.
ours, _ = paint(SRC, DST, "canvas", "--dst", f"-9,-7,{2 * SW},{2 * SH}")
run("composite", "-geometry", "-9-7", path("big.png"), DST, path("ref.png"))
check(ours == read_pam(path("ref.png")), "canvas rfNone 2x past the top-left edge differs")

# --- Gamma: 2 maps 128 to 181 on both paths; 0 and 1 map nothing.
GRAY = write_pam("gray.pam", 9, 7, "RGB", [(128, 0, 255)] * 63)
for gamma, want in (("2", (181, 0, 255)), ("1", (128, 0, 255)), ("0", (128, 0, 255))):
    for filt in ("rfNone", "rfTriangle"):
        (w, h, px), _ = paint(GRAY, "-", "canvas", "--gamma", gamma, "--filter", filt)
        check(set(px) == {want}, f"gamma {gamma} {filt}: {set(px)}")
(w, h, px2), _ = paint(GRAY, DST, "canvas", "--dst", "1,1,18,14", "--gamma", "2", "--filter", "rfTriangle")
check(all(px2[y * DW + x] == (181, 0, 255) for y in range(1, 15) for x in range(1, 19)),
      "gamma 2 after resampling to another size")

# --- A half-transparent source shown over the background, source untouched.
alpha = [rnd.randrange(256) for _ in range(SW * SH)]
SRCA = write_pam("srca.pam", SW, SH, "RGB_ALPHA", [p + (a,) for p, a in zip(src, alpha)])
bg = (0x33, 0x66, 0x99)
(w, h, px), rep = paint(SRCA, DST, "canvas", "--dst", f"3,2,{SW},{SH}", "--background", "336699")
want_ok = True
for y in range(SH):
    for x in range(SW):
        p, a = src[y * SW + x], alpha[y * SW + x]
        exp = tuple(b + ((c - b) * a >> 8) for c, b in zip(p, bg))
        want_ok &= px[(y + 2) * DW + x + 3] == exp
check(want_ok, "alpha over the background is not bg + floor((p - bg) * a / 256)")
check(px[0] == dst[0] and px[DW * DH - 1] == dst[-1], "canvas drew outside its rectangle")
check(rep["source_unchanged"], "drawing a source with alpha changed it")

# --- Stretched copy at 1:1: colours copied, alpha 200 * 0.5 in the run only;
# an 8-bit gray source writes only the alpha.
for fmt in ("ie24RGB", "ie8g"):
    (w, h, px), _ = paint(SRC, DST, "stretch", "--dst", f"60,40,{SW},{SH}", "--transparency", "200",
                          "--opacity", "0.5", "--format", fmt)
    ok = True
    for y in range(DH):
        for x in range(DW):
            inside = 60 <= x < 60 + SW and 40 <= y < 40 + SH  # cut at the edge
            colour = src[(y - 40) * SW + x - 60] if inside and fmt == "ie24RGB" else dst[y * DW + x]
            ok &= px[y * DW + x] == colour + ((100,) if inside else (255,))
    check(ok, f"stretch 1:1 from {fmt}: colours or alpha wrong")

# --- Drawing a part of an image equals crop + composite.
ours, rep = paint(SRC, DST, "draw", "--dst", "6,5", "--src", "3,2,10,8")
run("convert", SRC, "-crop", "10x8+3+2", "+repage", path("crop.png"))
run("composite", "-geometry", "+6+5", path("crop.png"), DST, path("ref.png"))
check(ours == read_pam(path("ref.png")), "draw of a source rectangle differs from crop + composite")
ours, _ = paint(SRC, DST, "draw", "--dst", "70,50")
run("composite", "-geometry", "+70+50", SRC, DST, path("ref.png"))
check(ours == read_pam(path("ref.png")), "draw of the whole source differs from composite")

# --- Canvas with alpha and the platform bitmap equal render --alpha. The
# canvas path draws into a section of the destination rectangle's size, so a
# filtered rectangle reaching past the canvas is resampled whole instead of
# cut first: those cases are compared on the platform bitmap only.
cases = [(("--dst", "10,8,50,30"), True), (("--dst", "-5,-4,37,23"), True), (("--dst", "-5,-4,80,60"), False),
         (("--dst", "12,9,70,45", "--filter", "rfTriangle"), True),
         (("--dst", "-5,-4,80,60", "--filter", "rfTriangle"), False),
         (("--dst", "20,10,30,20", "--src", "4,3,20,15", "--transparency", "150", "--opacity", "0.7"), True),
         (("--dst", "50,30,74,46", "--filter", "rfLanczos3", "--opacity", "0.5"), False)]
for opts, on_canvas in cases:
    run(probe, "render", SRCA, DST, path("render.pam"), *opts, "--alpha")
    ref = read_pam(path("render.pam"))
    for mode in ("canvas-alpha", "tbitmap") if on_canvas else ("tbitmap",):
        ours, rep = paint(SRCA, DST, mode, *opts)
        check(ours == ref, f"{mode} {' '.join(opts)} differs from render --alpha")
        check(rep["source_unchanged"], f"{mode} changed the source")

finish("paint oracle: all checks passed")
PY
