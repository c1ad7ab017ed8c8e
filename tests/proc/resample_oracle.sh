#!/usr/bin/env bash
# Page resizing through the processor (ieprobe proc) against ImageMagick:
# target sizes, flat colours through every table filter, the filters on a
# smooth page beside ImageMagick's, identical bytes whatever the threads and
# storage, and the events and undo entries of one resize.
. "${FOLIO_SUPPORT:?}/oracle.bash"

# --- sizes
convert -size 800x600 xc:'rgb(10,20,30)' -depth 8 p800.ppm
convert -size 2480x3508 xc:'rgb(10,20,30)' -depth 8 a4.ppm
expect "$("$P" proc a4.ppm o.pam resample 1240 -1 rfNone --info)" "1240x1754 ie24RGB" "1240 -1"
expect "$(identify -format %wx%h o.pam)" "1240x1754" "identify 1240 -1"
expect "$("$P" proc a4.ppm o.pam resample -1 1754 rfNone --info)" "1240x1754 ie24RGB" "-1 1754"
while read -r w h want; do
    "$P" proc p800.ppm o.pam resample "$w" "$h" rfTriangle
    expect "$(identify -format %wx%h o.pam)" "$want" "resample $w $h"
done <<'EOF'
0 500 800x500
-300 0 300x600
-1 500 666x500
-1 0 1x600
EOF
"$P" proc p800.ppm o.pam resample 1000 1000 rfTriangle aspect
expect "$(identify -format %wx%h o.pam)" "1000x750" "aspect box"
convert -size 5x3 xc:white -depth 8 p5.ppm
"$P" proc p5.ppm o.pam scale 0.5 rfTriangle
expect "$(identify -format %wx%h o.pam)" "2x2" "scale 0.5 of 5x3"

# --- nothing happens: no events, the same image
convert -size 37x23 plasma: -depth 8 plasma.ppm
for args in "-1 -1" "37 23"; do
    set -- $args
    expect "$("$P" proc plasma.ppm o.pam resample "$1" "$2" rfLanczos3 --owner --events)" "" "events of $args"
    expect "$(compare -metric AE plasma.ppm o.pam null: 2>&1)" "0" "image of $args"
done

# --- flat colour through every table filter
convert -size 300x300 xc:'rgb(37,150,220)' -depth 8 flat.ppm
for f in rfTriangle rfHermite rfBell rfBSpline rfLanczos3 rfMitchell rfNearest rfLinear; do
    for s in 150 450; do
        "$P" proc flat.ppm o.pam resample $s $s $f
        expect "$(compare -metric AE o.pam -size ${s}x${s} xc:'rgb(37,150,220)' null: 2>&1)" "0" "$f to $s"
    done
done

# --- ends kept, fast linear columns
convert -size 100x1 gradient:red-blue -depth 8 line.ppm
"$P" proc line.ppm o.pam resample 200 1 rfTriangle
expect "$(convert o.pam -crop 1x1+0+0 -depth 8 txt:- | tail -1 | cut -d' ' -f2)" \
       "$(convert line.ppm -crop 1x1+0+0 -depth 8 txt:- | tail -1 | cut -d' ' -f2)" "left end"
expect "$(convert o.pam -crop 1x1+199+0 -depth 8 txt:- | tail -1 | cut -d' ' -f2)" \
       "$(convert line.ppm -crop 1x1+99+0 -depth 8 txt:- | tail -1 | cut -d' ' -f2)" "right end"
printf 'P5\n2 1\n255\n\000\377' >two.pgm
"$P" proc two.pgm o.pam resample 4 1 rfFastLinear
expect "$(convert o.pam -depth 8 gray:- | od -An -tu1 | xargs)" "0 128 255 255" "fast linear columns"

# --- formats
expect "$("$P" proc plasma.ppm o.pam resample 20 20 rfNone --as ie8p --info | cut -d' ' -f2)" "ie8p" "palette, rfNone"
expect "$("$P" proc plasma.ppm o.pam resample 20 20 rfLanczos3 --as ie8p --info)" "20x20 ie24RGB" "palette, Lanczos"
convert plasma.ppm -alpha opaque -depth 8 opaque.pam
"$P" proc opaque.pam o.pam resample 50 50 rfLanczos3
expect "$(convert o.pam -alpha extract -format '%[fx:minima]' info:)" "1" "opaque stays opaque"

# --- the table filters beside ImageMagick's on a smooth page
# (a quarter-size page keeps the run short; the full page measures alike)
convert -size 620x877 -seed 3 plasma:fractal -blur 0x2 -depth 8 page.ppm
check_close() {
    local ours=$1 theirs=$2 what=$3 mae pae
    mae=$( (compare -metric MAE "$ours" "$theirs" null: 2>&1 || true) | sed 's/.*(\(.*\)).*/\1/')
    pae=$( (compare -metric PAE "$ours" "$theirs" null: 2>&1 || true) | sed 's/.*(\(.*\)).*/\1/')
    python3 -c "import sys; m, p = float('$mae') * 255, float('$pae') * 255; print('$what', 'mean', round(m, 3), 'max', round(p, 2)); sys.exit(0 if m <= 1.5 and p <= 10.5 else 1)" ||
        fail "$what differs from ImageMagick"
}
for pair in rfTriangle:Triangle rfMitchell:Mitchell rfLanczos3:Lanczos; do
    ours=${pair%%:*} theirs=${pair##*:}
    for size in 310x438 1240x1754; do
        "$P" proc page.ppm o.pam resample ${size%x*} ${size#*x} $ours
        convert page.ppm -filter $theirs -resize ${size}! ref.ppm
        check_close o.pam ref.ppm "$ours $size"
    done
done

# --- the same bytes whatever the threads, storage and kernels
for spec in "rfLanczos3 0.37" "rfFastLinear 2.3" "rfBicubic 2" "rfBilinear 0.7"; do
    set -- $spec
    "$P" proc page.ppm ref.pam scale $2 $1 --threads 1
    for opt in "--threads 4" "--storage file" "--reference"; do
        "$P" proc page.ppm o.pam scale $2 $1 $opt
        cmp -s ref.pam o.pam || fail "$1 $2 with $opt differs from one thread"
    done
done

# --- events and undo of one resize
convert -size 20x20 plasma: -depth 8 p20.ppm
"$P" proc p20.ppm o.pam resample 10 10 rfTriangle --owner --events >events.txt
expect "$(head -1 events.txt)" "saveundo image" "first event"
expect "$(tail -4 events.txt | xargs)" "progress 100 finish progress 100 finish" "last events"
expect "$("$P" proc p20.ppm o.pam resample 10 10 rfTriangle --owner --undo-report | xargs)" \
       "undo count 1 undo 0 op 82 20x20" "undo report"
convert -size 300x300 plasma: -depth 8 p300.ppm
expect "$("$P" proc p300.ppm o.pam resample 150 150 rfTriangle --events | grep progress | tail -3 | head -1)" \
       "progress 99" "last resampler progress"

# --- bilevel pages
convert -size 10x100 xc:white -fill black -draw "line 0,90 9,90" -monochrome row90.pbm
"$P" proc row90.pbm o.pam resample 10 10 rfProjectBW
expect "$(convert o.pam -format '%[fx:mean]' info:)" "0.9" "projection keeps the line"
printf 'P1\n2 1\n0 1\n' >wb.pbm
"$P" proc wb.pbm o.pam resample 4 1 rfFastLinear
expect "$(convert o.pam -depth 8 -colorspace gray gray:- | od -An -tu1 | xargs)" "255 127 0 0" "1-bit fast linear"
expect "$("$P" proc row90.pbm o.pam resample 7 7 rfLanczos3 --info)" "7x7 ie24RGB" "1-bit with Lanczos"
expect "$("$P" proc row90.pbm o.pam resample 7 7 rfProjectBW --info)" "7x7 ie1g" "1-bit projection"

# --- bilinear and bicubic
printf 'P2\n2 2\n255\n0 100\n200 255\n' >q.pgm
"$P" proc q.pgm o.pam resample 4 4 rfBilinear
expect "$(convert o.pam -depth 8 gray:- | od -An -tu1 | xargs)" "139 178 178 178 228 255 255 255 228 255 255 255 228 255 255 255" "bilinear doubling"
printf 'P2\n3 1\n255\n0 90 180\n' >t.pgm
"$P" proc t.pgm o.pam resample 2 1 rfBicubic
expect "$(convert o.pam -depth 8 gray:- | od -An -tu1 | xargs)" "30 150" "bicubic reduction"
convert -size 64x64 -seed 5 xc: +noise Random -colorspace gray -depth 8 rnd.pgm
"$P" proc rnd.pgm o.pam resample 32 32 rfBicubic
convert rnd.pgm -scale 50% ref.pgm
pae=$( (compare -metric PAE o.pam ref.pgm null: 2>&1 || true) | sed 's/.*(\(.*\)).*/\1/')
python3 -c "import sys; sys.exit(0 if float('$pae') * 255 <= 1.01 else 1)" || fail "bicubic halving differs from -scale"

# --- errors: exit 1, no output
if "$P" proc p20.ppm err.pam resample -1 2000000000 rfTriangle 2>/dev/null; then fail "an impossible size should fail"; fi
[ ! -e err.pam ] || fail "an output was written on failure"
echo ok
