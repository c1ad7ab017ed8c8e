#!/usr/bin/env bash
# The default depth, 1 Bit, keeps what a reader of each page must still
# see: black text on a light tint (gray, yellow) stays black and the tint
# goes white; a dark scan keeps its light text; a photo keeps its shadows
# black and its lights white; a page half black, half white keeps every
# pixel; a uniform page stays light or dark; on a nearly all white page the
# words stay black and light specks go white. In the TIFF modes (fax G4,
# uncompressed, and the mixed mode's pages); every output passes its strict
# checker.
source "$(dirname "$0")/clihelpers.bash"

mkdir In
# Strokes of "text": bars in two lines, inside and beside the tint.
strokes="rectangle 40,50 46,70 rectangle 52,50 58,70 rectangle 64,50 100,56 rectangle 110,50 116,70
  rectangle 40,90 46,110 rectangle 60,90 140,96 rectangle 150,90 156,110 rectangle 200,50 206,70"
convert -size 240x160 xc:white -fill '#E0E0E0' -draw "rectangle 30,40 170,120" -fill black -draw "$strokes" \
    -type TrueColor In/tint.png
convert -size 240x160 xc:white -fill '#FFFF00' -draw "rectangle 30,40 170,120" -fill black -draw "$strokes" \
    -type TrueColor In/yellow.png
convert -size 240x160 xc:'#282828' -seed 5 -attenuate 0.15 +noise Uniform -fill '#E8E8E8' -draw "$strokes" \
    -type TrueColor In/darkscan.png
convert -size 240x160 -seed 9 plasma:black-white -blur 0x3 -type TrueColor In/photo.png
convert -size 120x160 xc:black -size 120x160 xc:white +append -type TrueColor In/half.png
convert -size 240x160 xc:'#C8C8C8' -type TrueColor In/uniformlight.png
convert -size 240x160 xc:'#303030' -type TrueColor In/uniformdark.png
convert -size 240x160 xc:white -fill '#EBEBEB' -draw "point 10,10 point 90,30 circle 200,140 203,140 rectangle 5,150 60,152" \
    -fill black -draw "rectangle 100,60 104,72 rectangle 108,60 130,63" -type TrueColor In/nearlywhite.png
sha256sum In/* >sums

# judge FOLDER WHAT: each page in FOLDER (PGM) against its source's in src:
# a source pixel of gray below 64 is black in the output and one above 192
# white (the edges of strokes, between, may go either way).
judge() {
    python3 - src "$1" "$2" <<'PY'
import os, sys
def pgm(path):
    data = open(path, 'rb').read()
    parts = data.split(maxsplit=4)
    w, h = int(parts[1]), int(parts[2])
    return w, h, data[len(data) - w * h:]
src, out, what = sys.argv[1:]
names = sorted(os.listdir(src))
if sorted(os.listdir(out)) != names:
    sys.exit("FAIL: %s: pages %s, sources %s" % (what, sorted(os.listdir(out)), names))
for name in names:
    sw, sh, s = pgm(os.path.join(src, name))
    ow, oh, o = pgm(os.path.join(out, name))
    if (sw, sh) != (ow, oh):
        sys.exit("FAIL: %s: %s: size %dx%d, source %dx%d" % (what, name, ow, oh, sw, sh))
    dark = sum(1 for a, b in zip(s, o) if a < 64 and b != 0)
    light = sum(1 for a, b in zip(s, o) if a > 192 and b != 255)
    judged = sum(1 for a in s if a < 64 or a > 192)
    if dark or light or judged < len(s) // 2:
        sys.exit("FAIL: %s: %s: %d dark pixels not black, %d light pixels not white (%d judged of %d)"
                 % (what, name, dark, light, judged, len(s)))
PY
}
# The sources' grays, read once (one ImageMagick start for many files).
mkdir src
mogrify -path src -format pgm -colorspace Gray -depth 8 In/*

while IFS='|' read -r name settings; do
    eval "set -- $settings"
    profile "$name.qzs" "$@"
    run "$name" 'In/*' profile="$name.qzs" output="$T/Out/$name" autostart autoexit
    expect "$rc" 0 "$name: $(cat "$name.err")"
    expect "$(identify -format '%z' "Out/$name"/* | tr -d 1)" "" "$name: pages of more than one bit"
    mkdir "pgm_$name"
    mogrify -path "pgm_$name" -format pgm -colorspace Gray -depth 8 "Out/$name"/*
    judge "pgm_$name" "$name"
done <<'MODES'
g4|"imageformat.Text=Extract to Multiple Single Page TIFF" "tiffcompression.Value=CCITT G4"
none|"imageformat.Text=Extract to Multiple Single Page TIFF" "tiffcompression.Value=None"
mixed|"imageformat.Text=Extract to Multiple Single Page TIFF" "tiffcompression.Value=Mixed Mode" "tiffcompressioncolor.Value=CCITT G4" "tiffcolorcolordepth.Value=1 Bit" "tiffcompressionbw.Value=CCITT G4" "tiffbwcolordepth.Value=1 Bit"
MODES
strict_check Out
sha256sum -c --quiet sums || fail "a source changed"
no_work_left
echo PASS
