#!/usr/bin/env bash
# Turning and mirroring through the processor (ieprobe proc) against
# ImageMagick: exact quarter turns and flips in several layouts, canvas sizes
# and corners at 45 and 30 degrees, and a smooth page turned by 20 degrees
# beside ImageMagick's bilinear distortion.
. "${FOLIO_SUPPORT:?}/oracle.bash"

convert -size 37x23 plasma: -depth 8 rgb.ppm
convert -size 37x23 plasma: -colorspace gray -depth 8 gray.pgm
convert -size 13x9 pattern:checkerboard -monochrome w13.pbm
convert -size 16x9 pattern:gray50 -monochrome w16.pbm
convert -size 21x11 plasma: -depth 16 deep.ppm
convert -size 19x14 plasma: \( +clone -fx 'i/w' \) -alpha off -compose copy-opacity -composite -depth 8 alpha.pam
for f in rgb.ppm gray.pgm w13.pbm w16.pbm deep.ppm alpha.pam; do
    for pair in -90:90 90:270 180:180; do
        "$P" proc $f out.pam rotate ${pair%%:*} ierBicubic
        convert $f -rotate ${pair##*:} ref.pam
        expect "$(ae out.pam ref.pam)" "0" "$f rotate ${pair%%:*}"
    done
    for pair in fdHorizontal:-flop fdVertical:-flip; do
        "$P" proc $f out.pam flip ${pair%%:*}
        convert $f ${pair##*:} ref.pam
        expect "$(ae out.pam ref.pam)" "0" "$f ${pair%%:*}"
        "$P" proc out.pam twice.pam flip ${pair%%:*}
        expect "$(ae twice.pam $f)" "0" "$f ${pair%%:*} twice"
    done
done

# Angle 0 changes nothing and says nothing; an empty flip still finishes.
expect "$("$P" proc rgb.ppm out.pam rotate 0 ierBicubic --owner --events)" "" "rotate 0 events"
expect "$(ae out.pam rgb.ppm)" "0" "rotate 0 image"
expect "$("$P" proc rgb.ppm out.pam flip fdNone --owner --events | xargs)" "progress 100 finish" "flip fdNone events"

# Canvas sizes and corners.
convert -size 100x50 xc:blue -depth 8 wide.ppm
for pair in ierBilinear:106x106 ierNone:106x106 ierFast:108x105; do
    "$P" proc wide.ppm out.pam rotate 45 ${pair%%:*} --bg 255,0,0
    expect "$(identify -format %wx%h out.pam)" "${pair##*:}" "45 degrees ${pair%%:*}"
    expect "$(convert out.pam -crop 1x1+0+0 -depth 8 txt:- | tail -1 | cut -d' ' -f2)" "(255,0,0)" "corner ${pair%%:*}"
done
convert -size 40x30 xc:white -monochrome page.pbm
for pair in 255,0,255:0 1,1,1:1; do
    "$P" proc page.pbm out.pam rotate 30 ierFast --bg ${pair%%:*}
    expect "$(convert out.pam -crop 1x1+0+0 -format '%[fx:u]' info:)" "${pair##*:}" "1-bit corner with ${pair%%:*}"
done

# A smooth page by 20 degrees beside ImageMagick's bilinear distortion.
convert -size 2480x3508 -seed 3 plasma:fractal -blur 0x2 -depth 8 smooth.ppm
"$P" proc smooth.ppm out.pam rotate 20 ierBilinear --bg 255,0,0
expect "$(identify -format %wx%h out.pam)" "3530x4144" "20 degrees size"
convert smooth.ppm -virtual-pixel background -background red -interpolate bilinear -filter point \
    -define distort:viewport=3530x4144-525-318 -distort SRT -20 -depth 8 ref.ppm
pae=$( (compare -metric PAE out.pam ref.ppm null: 2>&1 || true) | sed 's/.*(\(.*\)).*/\1/')
python3 -c "import sys; p = float('$pae') * 255; print('20 degrees: max', round(p, 2)); sys.exit(0 if p <= 1.01 else 1)" ||
    fail "20 degrees differs from ImageMagick"
echo ok
