#!/usr/bin/env bash
# Text drawn through an image's canvas: width, cell height and ascent equal
# the figures computed from the font files with fontTools (Windows ascent
# and descent, advances rounded glyph by glyph); the ink of "HHH" ends on
# the row above the baseline inside the cell; edges are gray on 24-bit and
# 8-bit gray images and two-valued on 1-bit ones; a solid brush fills
# exactly the cell; drawing on a top-down image changes no pixel; underline
# and strike-out are solid rows across the text's width where the font's
# post and OS/2 tables put them.
. "${FOLIO_SUPPORT:?}/oracle.bash"
py=""
for p in /usr/bin/python3 python3; do
  if "$p" -c 'import fontTools' 2>/dev/null; then py=$p; break; fi
done
[ -n "$py" ] || { echo "python3 with fontTools missing" >&2; exit 1; }
need convert
need jq

convert -size 640x220 xc:white -depth 8 "PAM:$work/white.pam"
text="Folioscale HHH 0123 Tx"
fail=0

# Width, height, ascent against fontTools.
for font in "DejaVu Sans" "Liberation Sans"; do
  file=$("$IEPROBE" font "$font" | jq -r .file)
  for h in "--height 16" "--height 40" "--height 150" "--height -18" "--size 12"; do
    got=$("$IEPROBE" text "$work/white.pam" "$work/o.pam" 3 4 "$text" --font "$font" $h)
    want=$("$py" - "$file" "$text" $h <<'PY'
import sys
from fontTools.ttLib import TTFont
path, text, opt, val = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
f = TTFont(path)
U = f['head'].unitsPerEm
os2 = f['OS/2']
A, D = os2.usWinAscent, os2.usWinDescent
if opt == '--size':
    n = val * 96
    val = -((abs(n) * 2 + 72) // 144) * (1 if n >= 0 else -1)
if val > 0:
    ascent = round(val * A / (A + D)); height = val; ppem = val * U / (A + D)
else:
    E = -val; ascent = round(E * A / U); height = ascent + round(E * D / U); ppem = E
cmap = f.getBestCmap(); hmtx = f['hmtx']
width = sum(round(hmtx[cmap[ord(c)]][0] * ppem / U) for c in text)
print(f'{{"width":{width},"height":{height},"ascent":{ascent}}}')
PY
)
    if [ "$got" != "$want" ]; then echo "FAIL $font $h: got $got, fontTools $want" >&2; fail=1; fi
  done
done

# Ink of HHH at (30, 20): bottom on the row above the baseline, all of it in
# the cell. ImageMagick's trim box (%@) finds the ink.
for h in 16 40 -18; do
  m=$("$IEPROBE" text "$work/white.pam" "$work/h.pam" 30 20 HHH --height $h)
  asc=$(jq .ascent <<<"$m"); w=$(jq .width <<<"$m"); ch=$(jq .height <<<"$m")
  read -r bw bh bx by < <(convert "$work/h.pam" -format '%@\n' info: | tr 'x+' '  ')
  if [ $((by + bh - 1)) -ne $((20 + asc - 1)) ] || [ "$by" -lt 20 ] || [ "$bx" -lt 30 ] ||
     [ $((bx + bw)) -gt $((30 + w)) ] || [ $((by + bh)) -gt $((20 + ch)) ]; then
    echo "FAIL HHH height $h: ink ${bw}x${bh}+${bx}+${by}, ascent $asc width $w cell $ch" >&2; fail=1
  fi
done

# Shades: gray edges on 24-bit and 8-bit gray, two values on 1-bit and with
# anti-aliasing off.
count_values() { convert "$1" -format '%k' info:; }
"$IEPROBE" text "$work/white.pam" "$work/rgb.pam" 10 10 "Shades of gray" --height 30 >/dev/null
"$IEPROBE" text "$work/white.pam" "$work/g8.pam" 10 10 "Shades of gray" --height 30 --format ie8g >/dev/null
"$IEPROBE" text "$work/white.pam" "$work/g1.pam" 10 10 "Shades of gray" --height 30 --format ie1g >/dev/null
"$IEPROBE" text "$work/white.pam" "$work/mono.pam" 10 10 "Shades of gray" --height 30 --mono >/dev/null
for f in rgb g8; do
  [ "$(count_values "$work/$f.pam")" -gt 10 ] || { echo "FAIL $f: no gray edges" >&2; fail=1; }
done
for f in g1 mono; do
  [ "$(count_values "$work/$f.pam")" -eq 2 ] || { echo "FAIL $f: not two values" >&2; fail=1; }
done

# A solid brush fills exactly the cell; the top-down image gets the same pixels.
m=$("$IEPROBE" text "$work/white.pam" "$work/b.pam" 25 30 "Brush HHH" --height -24 --brush 00FF00)
"$IEPROBE" text "$work/white.pam" "$work/bt.pam" 25 30 "Brush HHH" --height -24 --brush 00FF00 --origin topleft >/dev/null
cmp -s "$work/b.pam" "$work/bt.pam" || { echo "FAIL --origin topleft changed pixels" >&2; fail=1; }
w=$(jq .width <<<"$m"); ch=$(jq .height <<<"$m")
# Green where no ink is: the cell less the glyphs. Outside the cell: white.
geom=$(convert "$work/b.pam" -fill white -opaque '#00FF00' -format '%@' info:)
cell=$(convert "$work/b.pam" -format '%@' info:)
[ "$cell" = "${w}x${ch}+25+30" ] || { echo "FAIL brush: painted area $cell, cell ${w}x${ch}+25+30" >&2; fail=1; }
white_in_cell=$(convert "$work/b.pam" -crop "${w}x${ch}+25+30" +repage -fill black +opaque white -format '%[fx:mean*w*h]' info:)
[ "$white_in_cell" = 0 ] || { echo "FAIL brush: $white_in_cell white pixels left in the cell" >&2; fail=1; }
[ -n "$geom" ] || fail=1

# Underline and strike-out: the rows that are solid black across the text's
# width are exactly the stroke's rows from the font tables (the stroke's top
# scaled and rounded, its thickness at least one row).
for font in "DejaVu Sans" "Liberation Sans"; do
  file=$("$IEPROBE" font "$font" | jq -r .file)
  for h in -18 -40 37; do
    for line in underline strikeout; do
      m=$("$IEPROBE" text "$work/white.pam" "$work/l.pam" 30 20 "HHH xx" --font "$font" --height $h --$line)
      got=$("$py" - "$work/l.pam" 30 "$(jq .width <<<"$m")" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
head, body = data.split(b"ENDHDR\n", 1)
f = dict(l.split(" ", 1) for l in head.decode().splitlines()[1:] if " " in l)
W, H, D = int(f["WIDTH"]), int(f["HEIGHT"]), int(f["DEPTH"])
x0, w = int(sys.argv[2]), int(sys.argv[3])
rows = [y for y in range(H) if all(body[(y * W + x) * D] == 0 for x in range(x0, x0 + w))]
print(",".join(map(str, rows)))
PY
)
      want=$("$py" - "$file" $h $line <<'PY'
import sys
from fontTools.ttLib import TTFont
f = TTFont(sys.argv[1]); val = int(sys.argv[2]); line = sys.argv[3]
U = f['head'].unitsPerEm; os2 = f['OS/2']; A, D = os2.usWinAscent, os2.usWinDescent
if val > 0:
    ascent = round(val * A / (A + D)); ppem = val * U / (A + D)
else:
    ascent = round(-val * A / U); ppem = -val
if line == "underline":
    top, size = f['post'].underlinePosition, f['post'].underlineThickness
else:
    top, size = os2.yStrikeoutPosition, os2.yStrikeoutSize
first = 20 + ascent - round(top * ppem / U)
print(",".join(str(first + i) for i in range(max(1, round(size * ppem / U)))))
PY
)
      [ "$got" = "$want" ] || { echo "FAIL $font $h $line: solid rows $got, font tables $want" >&2; fail=1; }
    done
  done
done

exit $fail
