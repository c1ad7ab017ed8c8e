#!/usr/bin/env bash
# Boxes drawn with the layers' box helper through an image's shape canvas:
# borders lie inside the box and cover whole pixels, a 1-pixel border is the
# box's outline, anti-aliased ellipses have partial pixels but none outside
# the box, opacity blends, and with the shape backend switched off nothing
# is anti-aliased. ImageMagick makes the canvas; the checks read the PAM.
. "${FOLIO_SUPPORT:?}/oracle.bash"
need convert
convert -size 50x40 xc:white -depth 8 "PAM:$work/white.pam"

"$IEPROBE" box "$work/white.pam" "$work/b4.pam" 10 10 20 10 --border FF0000 --border-width 4 >/dev/null
"$IEPROBE" box "$work/white.pam" "$work/b1.pam" 10 10 20 10 --border FF0000 --border-width 1 >/dev/null
"$IEPROBE" box "$work/white.pam" "$work/ell.pam" 10 10 20 10 --fill 0000FF --shape iesEllipse --antialias >/dev/null
"$IEPROBE" box "$work/white.pam" "$work/half.pam" 10 10 20 10 --fill FF0000 --fill-opacity 0.5 >/dev/null
off=$("$IEPROBE" box "$work/white.pam" "$work/off.pam" 10 10 20 10 --fill 0000FF --shape iesEllipse --antialias --no-gdiplus)
[ "$off" = '{"started":false,"requests":1}' ] || { echo "FAIL backend switched off: $off" >&2; exit 1; }

python3 - "$work" <<'PY'
import sys
work = sys.argv[1]

def read_pam(path):
    data = open(path, 'rb').read()
    head, _, body = data.partition(b'ENDHDR\n')
    f = dict(l.split(b' ', 1) for l in head.split(b'\n')[1:] if b' ' in l)
    w, h, d = int(f[b'WIDTH']), int(f[b'HEIGHT']), int(f[b'DEPTH'])
    return {(x, y): tuple(body[(y * w + x) * d:(y * w + x) * d + d]) for y in range(h) for x in range(w)}

fail = []
box = {(x, y) for x in range(10, 30) for y in range(10, 20)}
white, red, blue = (255, 255, 255), (255, 0, 0), (0, 0, 255)

def expect_exact(name, img, painted, colour):
    for p, v in img.items():
        want = colour if p in painted else white
        if v != want:
            fail.append(f'{name}: pixel {p} is {v}, expected {want}')
            return

b4 = read_pam(f'{work}/b4.pam')
expect_exact('4-pixel border', b4, box - {(x, y) for x in range(14, 26) for y in range(14, 16)}, red)
b1 = read_pam(f'{work}/b1.pam')
expect_exact('1-pixel border', b1, {(x, y) for (x, y) in box if x in (10, 29) or y in (10, 19)}, red)

ell = read_pam(f'{work}/ell.pam')
partial = [p for p, v in ell.items() if v not in (white, blue)]
if not partial: fail.append('anti-aliased ellipse: no partial pixels')
outside = [p for p, v in ell.items() if v != white and p not in box]
if outside: fail.append(f'anti-aliased ellipse: ink outside the box at {outside[:3]}')

off = read_pam(f'{work}/off.pam')
if any(v not in (white, blue) for v in off.values()): fail.append('backend off: ellipse anti-aliased')
if not any(v == blue for v in off.values()): fail.append('backend off: ellipse not drawn')

half = read_pam(f'{work}/half.pam')
for p, v in half.items():
    if p in box:
        if v[0] != 255 or abs(v[1] - 127) > 1 or abs(v[2] - 127) > 1:
            fail.append(f'opacity 0.5: pixel {p} is {v}'); break
    elif v != white:
        fail.append(f'opacity 0.5: pixel {p} outside the box is {v}'); break

for f in fail: print('FAIL', f, file=sys.stderr)
sys.exit(1 if fail else 0)
PY
