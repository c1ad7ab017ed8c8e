#!/usr/bin/env bash
# Pictures stamped on pages and merged through `ieprobe layers`, against
# ImageMagick's composites and, where the page changes format or the picture
# is translucent, against the expected pixels computed here (fixtures are
# generated with fixed seeds).
. "${FOLIO_SUPPORT:?}/oracle.bash"
need convert compare python3

python3 - "$work" "$IEPROBE" <<'PY'
import json, os, random, subprocess, sys

sys.path.insert(0, os.environ["FOLIO_SUPPORT"])
from oracle import check, finish, output as run, path, probe, work  # noqa: E402
rnd = random.Random(20261213)


def write_pam(name, w, h, depth, maxval, tupl, samples):
    big = maxval > 255
    with open(path(name), "wb") as f:
        f.write(f"P7\nWIDTH {w}\nHEIGHT {h}\nDEPTH {depth}\nMAXVAL {maxval}\nTUPLTYPE {tupl}\nENDHDR\n".encode())
        if big:
            f.write(b"".join(v.to_bytes(2, "big") for v in samples))
        else:
            f.write(bytes(samples))
    return path(name)

def noise(name, w, h, depth=3, tupl="RGB"):
    return write_pam(name, w, h, depth, 255, tupl, list(rnd.randbytes(w * h * depth)))

def read_rgb(p):
    """(w, h, bytes) of any image ImageMagick reads, as 8-bit RGB."""
    out = path("read.rgb")
    w, h = map(int, run("identify", "-format", "%w %h", p).split())
    run("convert", p, "-alpha", "off", "-depth", "8", "rgb:" + out)
    return w, h, open(out, "rb").read()

def layers(out, *args):
    return json.loads(run(probe, "layers", *args[:1], path(out), *args[1:]))

def ae(a, b):
    r = subprocess.run(["compare", "-metric", "AE", a, b, "null:"], capture_output=True, text=True)
    return r.stderr.strip()

def same_as(out, ref, what):
    check(ae(path(out), path(ref)) == "0", f"{what}: AE {ae(path(out), path(ref))}")

page = noise("page.pam", 1000, 800)
pic = noise("pic.pam", 300, 100)
small = noise("small.pam", 200, 100)

# Placement and growth of the page.
j = layers("a.pam", page, "--add", pic, "350", "700")
run("convert", page, pic, "-geometry", "+350+700", "-composite", path("a_ref.pam"))
same_as("a.pam", "a_ref.pam", "inside the page")
check(j == {"width": 1000, "height": 800, "posx": 0, "posy": 0, "layers": 1, "pixelformat": "ie24RGB"}, f"json {j}")

j = layers("b.pam", page, "--add", pic, "800", "750")
run("convert", page, "-background", "white", "-extent", "1100x850", pic, "-geometry", "+800+750", "-composite",
    path("b_ref.pam"))
same_as("b.pam", "b_ref.pam", "overhang right and below")
check((j["width"], j["height"], j["posx"], j["posy"]) == (1100, 850, 0, 0), f"json {j}")

j = layers("c.pam", page, "--add", small, "-50", "-20")
run("convert", page, "-background", "white", "-splice", "50x20", small, "-geometry", "+0+0", "-composite",
    path("c_ref.pam"))
same_as("c.pam", "c_ref.pam", "overhang left and above")
check((j["width"], j["height"], j["posx"], j["posy"]) == (1050, 820, -50, -20), f"json {j}")

layers("d.pam", page, "--background", "336699", "--add", pic, "800", "750")
run("convert", page, "-background", "#336699", "-extent", "1100x850", pic, "-geometry", "+800+750", "-composite",
    path("d_ref.pam"))
same_as("d.pam", "d_ref.pam", "background colour of the strips")

# Two overlapping pictures stack in the order given.
pic2 = noise("pic2.pam", 120, 90)
layers("e.pam", page, "--add", pic, "100", "100", "--add", pic2, "150", "120")
run("convert", page, pic, "-geometry", "+100+100", "-composite", pic2, "-geometry", "+150+120", "-composite",
    path("e_ref.pam"))
same_as("e.pam", "e_ref.pam", "stacking order")

# A hidden picture widens the page by background columns only.
tiny = noise("tiny.pam", 10, 10)
j = layers("f.pam", page, "--add", tiny, "995", "0", "--hidden")
run("convert", page, "-background", "white", "-extent", "1005x800", path("f_ref.pam"))
same_as("f.pam", "f_ref.pam", "hidden picture")
check(j["width"] == 1005, f"hidden width {j}")

# A blank layer covers the page with the background colour.
layers("g.pam", page, "--background", "112233", "--blank")
run("convert", "-size", "1000x800", "xc:#112233", path("g_ref.pam"))
same_as("g.pam", "g_ref.pam", "blank layer")

# Pages of other formats come out 24-bit.
W, H, PX, PY = 61, 37, 7, 5
stamp = noise("stamp.pam", 20, 10)
sw, sh, sb = read_rgb(stamp)
cases = {
    "bw": (1, 1, "BLACKANDWHITE", [rnd.randrange(2) for _ in range(W * H)], lambda v: (v * 255,) * 3),
    "gray8": (1, 255, "GRAYSCALE", list(rnd.randbytes(W * H)), lambda v: (v,) * 3),
    "gray16": (1, 65535, "GRAYSCALE", [rnd.randrange(65536) for _ in range(W * H)], lambda v: (v >> 8,) * 3),
    "rgb48": (3, 65535, "RGB", [rnd.randrange(65536) for _ in range(W * H * 3)], None),
}
for name, (depth, maxval, tupl, samples, to_rgb) in cases.items():
    src = write_pam(name + ".pam", W, H, depth, maxval, tupl, samples)
    j = layers(name + "_out.pam", src, "--add", stamp, str(PX), str(PY))
    check(j["pixelformat"] == "ie24RGB", f"{name}: {j}")
    w, h, got = read_rgb(path(name + "_out.pam"))
    want = bytearray()
    for y in range(H):
        for x in range(W):
            if PX <= x < PX + sw and PY <= y < PY + sh:
                o = ((y - PY) * sw + (x - PX)) * 3
                want += sb[o:o + 3]
            elif to_rgb:
                want += bytes(to_rgb(samples[y * W + x]))
            else:
                want += bytes(v >> 8 for v in samples[(y * W + x) * 3:(y * W + x) * 3 + 3])
    check((w, h) == (W, H) and got == bytes(want), f"{name}: pixels differ")

# Translucent pictures: blended by the alpha channel while the view honours
# it, pasted whole when it does not.
aw, ah = 40, 30
rgba = list(rnd.randbytes(aw * ah * 4))
apic = write_pam("apic.pam", aw, ah, 4, 255, "RGB_ALPHA", rgba)
small_page = noise("spage.pam", 64, 48)
_, _, pb = read_rgb(small_page)
layers("h.pam", small_page, "--add", apic, "9", "11")
_, _, got = read_rgb(path("h.pam"))
want = bytearray(pb)
for y in range(ah):
    for x in range(aw):
        a = rgba[(y * aw + x) * 4 + 3]
        o = ((y + 11) * 64 + x + 9) * 3
        for c in range(3):
            t, d = rgba[(y * aw + x) * 4 + c], pb[o + c]
            want[o + c] = d + ((t - d) * a) // 256
check(got == bytes(want), "alpha blend differs from d + floor((t - d) * a / 256)")

layers("i.pam", small_page, "--alpha", "off", "--add", apic, "9", "11")
run("convert", small_page, "(", apic, "-alpha", "off", ")", "-geometry", "+9+11", "-composite", path("i_ref.pam"))
same_as("i.pam", "i_ref.pam", "alpha off")

# The layer options reach the layer: mirroring, blend operations, a turn.
layers("k.pam", small_page, "--add", stamp, "9", "11", "--flip", "h")
run("convert", small_page, "(", stamp, "-flop", ")", "-geometry", "+9+11", "-composite", path("k_ref.pam"))
same_as("k.pam", "k_ref.pam", "--flip h")
layers("l.pam", small_page, "--add", stamp, "9", "11", "--operation", "ielMAX")
run("convert", small_page, stamp, "-geometry", "+9+11", "-compose", "Lighten", "-composite", path("l_ref.pam"))
same_as("l.pam", "l_ref.pam", "--operation ielMAX")
run("convert", "-size", "300x300", "xc:white", path("white.pam"))
run("convert", "-size", "100x50", "xc:black", path("black.pam"))
layers("m.pam", path("white.pam"), "--add", path("black.pam"), "100", "100", "--rotate", "90")
box = run("convert", path("m.pam"), "-format", "%@", "info:").strip()
check(box == "50x100+125+75", f"turned ink box {box}")

# Errors name the page and the cause.
r = subprocess.run([probe, "layers", page, path("x.pam"), "--add", tiny, "2147483000", "0"],
                   capture_output=True, text=True)
check(r.returncode != 0 and "page 0 of" in r.stderr and "too large" in r.stderr, f"huge extent: {r.stderr}")

finish()
PY
