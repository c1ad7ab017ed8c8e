#!/usr/bin/env bash
# Colour reduction, sharpening, blur, soft shadow and colour keying through
# ieprobe proc, and the image's own canvas, crop, turn and resample entry
# points (--bitmap), checked with ImageMagick.
. "${FOLIO_SUPPORT:?}/oracle.bash"
# Gray value of one pixel (red channel), 0..255.
px() { convert "$1" -crop "1x1+$2+$3" -format '%[fx:int(255*u.r+0.5)]' info:; }
alpha() { convert "$1" -alpha extract -crop "1x1+$2+$3" -format '%[fx:int(255*u+0.5)]' info:; }

# ---- colour depth
convert -size 8x8 xc:'rgb(128,128,128)' -depth 8 g128.ppm
"$P" proc g128.ppm out.pam convertto 2 ieOrdered --info > info.txt
expect "$(cat info.txt)" "8x8 ie1g" "ordered dither format"
# Level 32: white exactly where the matrix entry is below 32.
expect "$(px out.pam 0 0)$(px out.pam 1 0)$(px out.pam 0 1)" "25500" "ordered dither (0,0) (1,0) (0,1)"
expect "$(convert out.pam -format '%[fx:mean]' info:)" "0.5" "half the pixels white"
convert -size 8x8 xc:'rgb(251,251,251)' -depth 8 near.ppm
"$P" proc near.ppm out.pam convertto 2 ieOrdered
expect "$(convert out.pam -format '%[fx:mean]' info:)" "1" "near white"
convert -size 8x8 xc:'rgb(250,255,255)' -depth 8 edge.ppm
"$P" proc edge.ppm out.pam convertto 2 ieOrdered
expect "$(convert out.pam -format '%[fx:mean]' info:)" "0.984375" "level 63"

convert -size 61x47 -seed 5 plasma: -depth 8 plasma.ppm
"$P" proc plasma.ppm out.pam convertto 2000 ieOrdered
expect "$(ae out.pam plasma.ppm)" "0" "2000 colours change nothing"
"$P" proc plasma.ppm out.pam convertto 16 ieOrdered --info > info.txt
expect "$(cat info.txt)" "61x47 ie24RGB" "16 colours stay 24-bit"
[ "$(identify -format %k out.pam)" -le 16 ] || fail "16 colours: $(identify -format %k out.pam)"
expect "$("$P" proc plasma.ppm out.pam convertto 16 ieDithering --info)" "61x47 ie8p palette 16" "error diffusion format"
[ "$(identify -format %k out.pam)" -le 16 ] || fail "error diffusion colours"

convert -size 1x8 xc:'rgb(128,128,128)' -depth 8 column.ppm
"$P" proc column.ppm out.pam convertto 3 ieDithering
expect "$(convert out.pam -depth 8 gray:- | od -An -tu1 | xargs)" "170 85 170 85 170 85 170 85" "1-wide error diffusion"

convert -size 10x6 xc:black \( -size 5x6 xc:white \) -geometry +5+0 -composite -depth 8 halves.ppm
convert halves.ppm -monochrome halves.pbm
for op in "convertto 1 ieThreshold" "bwthreshold -2" "bwthreshold -1"; do
    "$P" proc halves.ppm out.pam $op
    expect "$(ae out.pam halves.pbm)" "0" "$op keeps black and white"
done

# ---- sharpening
convert -size 21x21 xc:'rgb(100,100,100)' -fill white -draw 'point 10,10' -depth 8 dot.ppm
"$P" proc dot.ppm out.pam sharpen 10 4
expect "$(px out.pam 12 12) $(px out.pam 11 11) $(px out.pam 8 8) $(px out.pam 10 10)" "91 91 91 255" "sharpen 10 4"
expect "$(px out.pam 10 12) $(px out.pam 13 13) $(px out.pam 0 0)" "100 100 100" "sharpen 10 4 unseen"
"$P" proc dot.ppm out.pam sharpen 20 8
expect "$(px out.pam 14 14)" "96" "sharpen 20 8"
convert -size 5x1 xc:'rgb(100,100,100)' -depth 8 row.ppm
"$P" proc row.ppm out.pam sharpen 10 4
expect "$(convert out.pam -format '%[fx:minima.r*255] %[fx:maxima.r*255]' info:)" "200 200" "one-row image"
convert -size 33x17 xc:'rgb(10,200,90)' -depth 8 flat.ppm
"$P" proc flat.ppm out.pam sharpen 20 8
expect "$(ae out.pam flat.ppm)" "0" "uniform page"
# The fast form and the scalar reference agree on a real page.
convert -size 301x203 -seed 9 plasma:fractal -depth 8 page.ppm
for args in "sharpen 20 8" "sharpen 10 4" "blur 2" "blur 0.7"; do
    "$P" proc page.ppm fast.pam $args --threads 4
    "$P" proc page.ppm ref.pam $args --reference
    expect "$(ae fast.pam ref.pam)" "0" "$args fast against reference"
done

# ---- blur, shadow, keying
convert -size 21x21 xc:black -fill white -draw 'point 10,10' -colorspace gray -depth 8 impulse.pgm
"$P" proc impulse.pgm out.pam blur 1
expect "$(convert out.pam -crop 9x1+6+10 -depth 8 gray:- | od -An -tu1 | xargs)" "0 0 6 25 41 25 6 0 0" "blur row 10"
expect "$(px out.pam 11 11)" "15" "blur (11,11)"

convert -size 100x80 -seed 2 plasma: -depth 8 card.ppm
"$P" proc card.ppm out.pam shadow 2 3 -4 1 0,0,0 100 128 --info > info.txt
expect "$(cat info.txt)" "118x98 ie24RGB alpha" "shadow canvas"
expect "$(convert out.pam -crop 100x80+9+9 +repage -alpha off ppm:- | compare -metric AE - card.ppm null: 2>&1 || true)" "0" "image centred"
# A transparent page with an opaque square: half intensity halves the
# shadow-only alpha.
convert -size 40x30 xc:none -fill red -draw 'rectangle 10,8 22,18' -depth 8 square.pam
"$P" proc square.pam full.pam shadow 2 4 4 0 0,0,255 100 128
"$P" proc square.pam half.pam shadow 2 4 4 0 0,0,255 50 128
convert full.pam -alpha extract -depth 8 gray:full.a
convert half.pam -alpha extract -depth 8 gray:half.a
convert -size 40x30 xc:none -fill white -draw 'rectangle 10,8 22,18' -alpha extract -depth 8 gray:square.a
python3 - <<'PY'
full, half, sq = (open(n, 'rb').read() for n in ('full.a', 'half.a', 'square.a'))
shadow = [i for i in range(len(sq)) if sq[i] == 0 and full[i] != 0]
assert len(shadow) > 100, len(shadow)
bad = [i for i in shadow if half[i] != full[i] // 2]
assert not bad, bad[:5]
PY

convert -size 9x5 -seed 4 plasma: -fill white -draw 'point 1,1' -draw 'point 7,3' -depth 8 key.ppm
"$P" proc key.ppm out.pam transparent 255,255,255 255,255,255 0
convert key.ppm -fill black +opaque white -fill white -opaque white -negate -colorspace gray -depth 8 gray:want.a
convert out.pam -alpha extract -depth 8 gray:got.a
cmp -s want.a got.a || fail "transparent white"

# ---- the image's own entry points
convert -size 17x9 -seed 6 plasma: -depth 8 small.ppm
"$P" proc small.ppm out.pam canvas 21 11 255,0,0 255 iehCenter ievCenter --bitmap
convert small.ppm -background red -gravity center -extent 21x11 ref.ppm
expect "$(ae out.pam ref.ppm)" "0" "canvas centred"
convert -size 4x4 -seed 7 plasma: -depth 8 four.ppm
"$P" proc four.ppm out.pam crop -2 -2 5 5 255,0,0 --bitmap
convert four.ppm -background red -gravity center -extent 8x8 ref.ppm
expect "$(ae out.pam ref.ppm)" "0" "crop outside the image"
"$P" proc small.ppm out.pam rotate 90 ierBicubic --bitmap
convert small.ppm -rotate -90 ref.ppm
expect "$(ae out.pam ref.ppm)" "0" "rotate 90"
convert -size 4x6 -seed 8 plasma: -depth 8 tiny.ppm
"$P" proc tiny.ppm out.pam resample 8 12 rfTriangle shrinkonly --bitmap
expect "$(ae out.pam tiny.ppm)" "0" "shrink only"
"$P" proc tiny.ppm out.pam resample 2 3 rfTriangle shrinkonly --bitmap --info > info.txt
expect "$(cat info.txt)" "2x3 ie24RGB" "shrink only shrinks"
"$P" proc key.ppm out.pam transparent 255,255,255 255,255,255 0 --bitmap
convert out.pam -alpha extract -depth 8 gray:got.a
cmp -s want.a got.a || fail "transparent white through the image"
echo ok
