#!/usr/bin/env bash
# Fast loads through the imaging component: PNGs of every kind load as
# ImageMagick reads them at 8 bits, with their resolution and the decoder's
# description; JPEGs decode as djpeg decodes them, keep their EXIF and turn
# by its orientation; reduced JPEG scales take the JPEG reader; junk fails
# with the component's loading error. Without the codec plugin JPEG and PNG
# are written through the component, with quality and EXIF, and read back.
# The component's format converter dithers and refuses what it cannot take.
. "${FOLIO_SUPPORT:?}/oracle.bash"
need cjpeg djpeg convert compare identify exiftool pngcheck jq cmp

rgba() { convert "$1" -depth 8 rgba:-; }
info() { "$IEPROBE" info "$@" --wic-fast; }

convert -seed 3 -size 41x29 plasma:fractal -depth 8 base.ppm
convert -seed 4 -size 41x29 plasma:fractal -depth 16 base16.ppm
alpha="-alpha set -channel A -fx i/w +channel"

# ---- PNG: every colour type loads as ImageMagick reads it at 8 bits
convert base.ppm -units PixelsPerCentimeter -density 28.34 -define png:color-type=2 rgb.png
convert base.ppm $alpha -units PixelsPerCentimeter -density 59.05 -define png:color-type=6 rgba.png
convert base.ppm $alpha -units PixelsPerCentimeter -density 118.11 -define png:color-type=6 rgba300.png
convert base.ppm -colorspace Gray -define png:color-type=0 -define png:bit-depth=8 gray8.png
convert base16.ppm -colorspace Gray -depth 16 -define png:color-type=0 gray16.png
convert base.ppm -colorspace Gray -threshold 50% -define png:color-type=0 -define png:bit-depth=1 bw.png
convert base.ppm -colors 12 -define png:color-type=3 -define png:bit-depth=4 pal4.png
convert base.ppm -colors 8 pal8.png
convert pal8.png -transparent "$(convert pal8.png -format '%[pixel:p{0,0}]' info:)" PNG8:paltrns.png
convert base16.ppm -depth 16 -define png:color-type=2 rgb16.png
convert base.ppm -colorspace Gray $alpha -define png:color-type=4 grayalpha.png
convert base.ppm -interlace PNG -define png:color-type=2 interlaced.png

check "palette with tRNS" 1 "$(pngcheck -v paltrns.png | grep -c 'chunk tRNS')"
check "interlaced" 1 "$(pngcheck -v interlaced.png | grep -c ', interlaced')"

for f in rgb rgba gray8 gray16 bw pal4 paltrns rgb16 grayalpha interlaced; do
    for page in 0 3; do
        "$IEPROBE" decode "$f.png" "$page" ours.pam --wic-fast --set NativePixelFormat=false
        if ! cmp -s <(rgba ours.pam) <(rgba "$f.png"); then
            echo "FAIL $f.png page $page differs from ImageMagick" >&2
            fails=$((fails + 1))
        fi
    done
done

for pair in rgb.png:72 rgba.png:150 rgba300.png:300; do
    out=$(info "${pair%%:*}" --get WIC_CodecInfo)
    check "${pair%%:*} dpi" "${pair##*:} ${pair##*:}" "$(jq -r '"\(.dpix) \(.dpiy)"' <<<"$out")"
    check "${pair%%:*} decoder" "PNG Decoder" "$(jq -r '.WIC_CodecInfo[0]' <<<"$out")"
done
for pair in rgba.png:false:ie24RGB bw.png:false:ie1g rgba.png:true:ie32RGB gray16.png:true:ie16g \
    paltrns.png:true:ie24RGB; do
    IFS=: read -r f native want <<<"$pair"
    check "$f native=$native" "$want" "$(info "$f" --set NativePixelFormat="$native" | jq -r .pixelformat)"
done
"$IEPROBE" decode rgba.png 0 ours.pam --wic-fast --set NativePixelFormat=false
check "RGBA keeps its alpha" "RGB_ALPHA" "$(sed -n 's/^TUPLTYPE //p' ours.pam)"

# ---- JPEG through the component: as djpeg decodes it
cjpeg -quality 80 base.ppm >ycc.jpg
cjpeg -quality 80 -grayscale base.ppm >gray.jpg
for f in ycc gray; do
    "$IEPROBE" decode "$f.jpg" 0 ours.pam --wic-fast
    djpeg -pnm "$f.jpg" >ref.pnm
    check "$f.jpg against djpeg" 0 "$(ae ref.pnm ours.pam)"
done
check "JPEG decoder" "JPEG Decoder" "$(info ycc.jpg --get WIC_CodecInfo | jq -r '.WIC_CodecInfo[0]')"

convert base.ppm -colorspace CMYK cmyk.jpg
"$IEPROBE" decode cmyk.jpg 0 wic.pam --wic-fast
"$IEPROBE" decode cmyk.jpg 0 codec.pam
check "CMYK as the JPEG reader reads it" "ieCMYK" "$(info cmyk.jpg | jq -r .pixelformat)"
cmp -s wic.pam codec.pam || { echo "FAIL CMYK JPEG differs from the JPEG reader's" >&2; fails=$((fails + 1)); }

convert -seed 5 -size 100x50 plasma:fractal -quality 85 turn.jpg
exiftool -q -overwrite_original -Make=Folio -Orientation#=6 turn.jpg
turned=(--set JPEG_EnableAdjustOrientation=true)
"$IEPROBE" decode turn.jpg 0 ours.pam --wic-fast "${turned[@]}"
convert turn.jpg -auto-orient ref.ppm
check "EXIF orientation 6 applied" 0 "$(ae ref.ppm ours.pam)"
check "turned size" "50x100" "$(identify -format %wx%h ours.pam)"
out=$(info turn.jpg "${turned[@]}" --get EXIF_Orientation --get EXIF_Make)
check "orientation reset" 1 "$(jq -r .EXIF_Orientation <<<"$out")"
check "EXIF make kept" Folio "$(jq -r .EXIF_Make <<<"$out")"

out=$(info turn.jpg --set JPEG_Scale=ioJPEG_HALF --get WIC_CodecInfo)
check "half scale takes the JPEG reader" "50" "$(jq -r .width <<<"$out")"
check "half scale: no component decoder" "" "$(jq -r '.WIC_CodecInfo[0]' <<<"$out" | grep Decoder || true)"

head -c 3000 /dev/urandom >junk.png
if "$IEPROBE" decode junk.png 0 ours.pam --wic-fast 2>err.txt; then
    echo "FAIL junk.png loaded" >&2
    fails=$((fails + 1))
fi
check "junk: loading error" 1 "$(grep -c 'WIC Loading Error' err.txt)"

# ---- without the codec plugin: JPEG and PNG saved and loaded by the component
mkdir alone
cp "$IEPROBE" alone/ieprobe
lone=alone/ieprobe
"$lone" encode base.ppm o.jpg --set JPEG_Quality=60 --set EXIF_HasEXIFData=true --set EXIF_Make=Folio
check "quality" 60 "$(identify -format %Q o.jpg)"
check "EXIF make written" Folio "$(exiftool -s3 -Make o.jpg)"
check "segments" "APP0 APP1" "$(exiftool -v o.jpg | grep -oE 'JPEG APP[0-9]+' | sed 's/JPEG //' | tr '\n' ' ' | sed 's/ $//')"
check "the APP1 is EXIF" 1 "$(exiftool -v3 o.jpg | grep -A2 'JPEG APP1' | grep -c 'Exif')"
"$lone" decode o.jpg 0 back.pam
djpeg -pnm o.jpg >ref.pnm
check "JPEG read back" 0 "$(ae ref.pnm back.pam)"

"$lone" encode base.ppm o.png
pngcheck -q o.png >/dev/null || { echo "FAIL pngcheck o.png" >&2; fails=$((fails + 1)); }
check "PNG written" 0 "$(ae base.ppm o.png)"
"$lone" decode o.png 0 back.pam
check "PNG read back" 0 "$(ae base.ppm back.pam)"
check "PNG read by the component" "PNG Decoder" "$("$lone" info o.png --get WIC_CodecInfo | jq -r '.WIC_CodecInfo[0]')"

# ---- the format converter: error diffusion to black and white keeps the
# mean of a flat gray; formats the component cannot describe are refused
convert -size 61x47 xc:"gray(128)" -depth 8 g50.pgm
"$IEPROBE" wicconvert g50.pgm bw.pam ie1g --palette 2 --dither 8
check "converted to black and white" BLACKANDWHITE "$(sed -n 's/^TUPLTYPE //p' bw.pam)"
check "mean of the dither" 1 "$(convert bw.pam -format '%[fx:abs(mean-0.5)<=0.02]' info:)"
if "$IEPROBE" wicconvert g50.pgm x.pam ie32RGB 2>err.txt; then
    echo "FAIL ie32RGB converted" >&2
    fails=$((fails + 1))
fi
check "unsupported format" 1 "$(grep -c 'Unsupported pixel format' err.txt)"

finish
