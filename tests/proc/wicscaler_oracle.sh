#!/usr/bin/env bash
# The imaging component's four scaling modes through ieprobe proc against
# ImageMagick: sampling equals -sample, the linear and cubic modes follow
# -filter Triangle|Catrom -resize and area averaging follows -scale, each
# within one level.
. "${FOLIO_SUPPORT:?}/oracle.bash"
# Largest difference of any sample, in 8-bit levels.
peak() { convert "$1" "$2" -compose difference -composite -depth 8 -format '%[fx:round(maxima*255)]' info:; }

convert -seed 7 -size 61x47 plasma: -depth 8 rgb.ppm
convert -seed 8 -size 61x47 plasma: -colorspace gray -depth 8 gray.pgm
convert -seed 9 -size 61x47 plasma: -depth 16 deep.ppm

for src in rgb.ppm gray.pgm deep.ppm; do
    ext=${src##*.}
    # one third and twice, then sizes that do not divide evenly, growing
    # more down and more across
    for size in 20x16 122x94 45x70 122x30; do
        w=${size%x*} h=${size#*x}
        "$P" proc "$src" "o.$ext" resample "$w" "$h" rfWICNearestNeighbor
        convert "$src" -sample "$size!" "r.$ext"
        expect "$(compare -metric AE "o.$ext" "r.$ext" null: 2>&1)" "0" "$src sampled to $size"
        for pair in "rfWICLinear -filter Triangle -resize" "rfWICCubic -filter Catrom -resize"; do
            set -- $pair
            "$P" proc "$src" "o.$ext" resample "$w" "$h" "$1"
            shift
            convert "$src" "$@" "$size!" "r.$ext"
            d=$(peak "o.$ext" "r.$ext")
            [ "$d" -le 1 ] || fail "$src $pair to $size: off by $d"
        done
    done
    for size in 20x16 30x23 7x5; do
        w=${size%x*} h=${size#*x}
        "$P" proc "$src" "o.$ext" resample "$w" "$h" rfWICFant
        convert "$src" -scale "$size!" "r.$ext"
        d=$(peak "o.$ext" "r.$ext")
        [ "$d" -le 1 ] || fail "$src rfWICFant to $size: off by $d"
    done
done

# Formats the scaler keeps or turns into 24-bit, and what it does to alpha.
expect "$("$P" proc deep.ppm o.pam resample 30 20 rfWICCubic --info)" "30x20 ie48RGB" "16-bit colour kept"
expect "$("$P" proc gray.pgm o.pam resample 30 20 rfWICFant --info)" "30x20 ie8g" "gray kept"
convert -size 13x7 xc:white -fill black -draw 'point 3,2' -depth 1 bw.pbm
expect "$("$P" proc bw.pbm o.pbm resample 26 14 rfWICLinear --info)" "26x14 ie1g" "1-bit sampled"
convert bw.pbm -sample '26x14!' r.pbm
expect "$(compare -metric AE o.pbm r.pbm null: 2>&1)" "0" "1-bit against -sample"
