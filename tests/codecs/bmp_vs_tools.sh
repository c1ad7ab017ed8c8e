#!/usr/bin/env bash
# BMP files: ImageMagick's kinds decode to exactly the pixels ImageMagick
# reads, ours read back unchanged at every depth, header version and
# compression, and the header fields we write say what the file holds.
. "${FOLIO_SUPPORT:?}/oracle.bash"
need convert compare xxd jq

rgba() { convert "$1" -depth 8 rgba:- | md5sum; }
# Little-endian 32-bit value at a byte offset.
le32() { od -An -t u4 -j "$2" -N 4 "$1" | tr -d ' '; }

convert -seed 7 -size 61x43 plasma:fractal -depth 8 in.ppm
convert in.ppm -monochrome mono.pbm
convert in.ppm -colors 16 c16.ppm
convert in.ppm -colors 200 c200.ppm
convert in.ppm \( +clone -fx 'i/w' \) -alpha off -compose copy_opacity -composite alpha.png

# ImageMagick's files, as ImageMagick reads them.
convert in.ppm bmp3:m24.bmp
convert in.ppm bmp2:m2.bmp
convert mono.pbm -type bilevel bmp3:m1.bmp
convert c16.ppm -type palette bmp3:m4.bmp
convert c200.ppm -type palette -compress none bmp3:m8.bmp
convert c200.ppm -type palette -compress RLE bmp3:mrle8.bmp
convert alpha.png BMP:mv5.bmp
for f in m24 m2 m1 m4 m8 mrle8 mv5; do
    "$IEPROBE" decode "$f.bmp" 0 ours.pam --set NativePixelFormat=false --set BMP_HandleTransparency=true
    check "decode $f" "$(rgba "$f.bmp")" "$(rgba ours.pam)"
done
# Without transparency handling the alpha is not read at all.
check "alpha ignored" false "$("$IEPROBE" info mv5.bmp | jq -r .alpha)"
check "alpha read" true "$("$IEPROBE" info mv5.bmp --set BMP_HandleTransparency=true | jq -r .alpha)"

# Ours read back unchanged: every depth, header and compression.
for version in ioBMP_BM3 ioBMP_BMOS2V1 ioBMP_BMOS2V2; do
    for compression in ioBMP_UNCOMPRESSED ioBMP_RLE; do
        for bits in 1 4 8 24; do
            case $bits in 1) src=mono.pbm ;; 4) src=c16.ppm ;; 8) src=c200.ppm ;; *) src=in.ppm ;; esac
            "$IEPROBE" encode "$src" ours.bmp --bits "$bits" --set BMP_Version=$version --set BMP_Compression=$compression
            "$IEPROBE" decode ours.bmp 0 back.pam --set NativePixelFormat=false
            check "$version $compression $bits bits" 0 "$(compare -metric AE "$src" back.pam null: 2>&1 || true)"
        done
    done
done
convert alpha.png -depth 8 alpha.pam
"$IEPROBE" encode alpha.pam a32.bmp --set BMP_HandleTransparency=true
"$IEPROBE" decode a32.bmp 0 back.pam --set BMP_HandleTransparency=true
check "32 bits with alpha" "$(rgba alpha.pam)" "$(rgba back.pam)"
check "32 bits with alpha, as ImageMagick reads it" "$(rgba alpha.pam)" "$(rgba a32.bmp)"

# Header fields.
"$IEPROBE" encode c200.ppm rle.bmp --bits 8 --set BMP_Compression=ioBMP_RLE
check "RLE8 compression field" 1 "$(le32 rle.bmp 30)"
check "RLE8 data end" "0001" "$(tail -c 2 rle.bmp | xxd -p)"
check "file size field" "$(stat -c %s rle.bmp)" "$(le32 rle.bmp 2)"
"$IEPROBE" encode in.ppm d96.bmp --dpi 96
check "96 dpi in pixels per metre" 3780 "$(le32 d96.bmp 38)"
check "24-bit colours important" 16777216 "$(le32 d96.bmp 50)"
check "image size field" "$(( $(stat -c %s d96.bmp) - $(le32 d96.bmp 10) ))" "$(le32 d96.bmp 34)"
check "96 dpi read back" 96 "$("$IEPROBE" info d96.bmp | jq -r .dpix)"
"$IEPROBE" encode in.ppm v5.bmp --set BMP_Version=ioBMP_V5
check "version 5 written with the 40-byte header" 40 "$(le32 v5.bmp 14)"
"$IEPROBE" encode in.ppm three.bmp --bits 1
check "three colours at 1 bit become black and white" 2 "$(convert three.bmp -format %k info:)"

# A file that is not a bitmap fails with a reason.
printf 'BX%062d' 0 >bad.bmp
if "$IEPROBE" decode bad.bmp 0 bad.pam 2>err.txt; then
    check "not a BMP fails" failed succeeded
fi
finish
