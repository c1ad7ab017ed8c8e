#!/usr/bin/env bash
# A page stored in a PDF as a JPEG holds the components its pixels have:
# grey pages (8-bit grey, bilevel, RGB whose every pixel is grey, a grey
# JPEG) one, colour pages three, whatever the source's JPEG held; each
# picture holds its source's pixels, within JPEG's loss.
source "$(dirname "$0")/clihelpers.bash"

mkdir In
convert -size 160x100 gradient:black-white -colorspace Gray -depth 8 In/grey.tif
convert -size 160x100 xc:white -fill black -draw "rectangle 10,10 80,80" -monochrome In/bilevel.tif
convert -size 160x100 gradient:gray20-gray90 -type TrueColor -define png:color-type=2 In/greyrgb.png
convert -size 160x100 gradient:black-white -colorspace Gray In/greyjpeg.jpg
convert -size 160x100 -seed 3 plasma: In/colour.jpg
convert -size 160x100 gradient:red-blue -colorspace Gray -type TrueColor In/colourgrey.jpg
convert In/colour.jpg -fill red -draw "rectangle 0,0 20,20" In/redcorner.tif
[ "$(identify -format '%[channels]' In/greyrgb.png)" = srgb ] || fail "greyrgb.png is not stored as RGB"
sha256sum In/* >sums

profile p.qzs "imageformat.Text=Extract to Multiple Single Page PDF Files" "pdfimageformat.Value=JPEG" \
    "colordepth.Value=As Is"
run pages 'In/*' profile=p.qzs output="$T/Out" autostart autoexit
expect "$rc" 0 "$(cat pages.err)"
strict_check Out
# name | what pdfimages lists: colour space and components
while IFS='|' read -r name kind; do
    out="Out/${name%.*}.pdf"
    expect "$(pdfimages -list "$out" | awk 'NR == 3 { print $6 " " $7 " " $9 }')" "$kind jpeg" "$name's picture"
    rm -f pic-*
    pdfimages -png "$out" pic
    err=$(compare -metric RMSE "In/$name" pic-000.png null: 2>&1 | sed -E 's/.*\((.*)\)/\1/' || true)
    awk -v e="$err" 'BEGIN { exit !(e < 0.05) }' || fail "$name: its picture $err away from its source"
done <<'PAGES'
grey.tif|gray 1
bilevel.tif|gray 1
greyrgb.png|gray 1
greyjpeg.jpg|gray 1
colourgrey.jpg|gray 1
colour.jpg|rgb 3
redcorner.tif|rgb 3
PAGES
sha256sum -c --quiet sums || fail "a source changed"
no_work_left
echo PASS
