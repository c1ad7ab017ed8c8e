#!/usr/bin/env bash
# JPEG files decode exactly as djpeg decodes them (every sampling, gray,
# progressive, restarts, RGB-coded, odd sizes, reduced scales; CMYK as
# ImageMagick reads it), report their resolution and colour space, and the
# files we write decode exactly like cjpeg's at the same settings.
. "${FOLIO_SUPPORT:?}/oracle.bash"
need cjpeg djpeg convert compare identify jq exiftool

# Our decode of a JPEG against djpeg's (optionally at 1/N).
same_as_djpeg() {  # label file [N]
    local n=${3:-1}
    "$IEPROBE" decode "$2" 0 ours.pam --jpeg-scale "$n"
    djpeg -scale "1/$n" -pnm "$2" >ref.pnm
    check "$1" 0 "$(ae ref.pnm ours.pam)"
}

convert -seed 7 -size 61x43 plasma:fractal -depth 8 in.ppm
convert -seed 8 -size 1x1 plasma:fractal -depth 8 dot.ppm
convert -seed 9 -size 203x117 plasma:fractal -blur 0x1 -depth 8 wide.ppm

cjpeg -quality 80 in.ppm >c420.jpg
cjpeg -quality 80 -sample 2x1 in.ppm >c422.jpg
cjpeg -quality 80 -sample 1x1 in.ppm >c444.jpg
cjpeg -quality 80 -progressive in.ppm >cprog.jpg
cjpeg -quality 80 -grayscale in.ppm >cgray.jpg
cjpeg -quality 80 -restart 1 in.ppm >crst.jpg
cjpeg -quality 80 -rgb in.ppm >crgb.jpg
cjpeg -quality 90 dot.ppm >cdot.jpg
cjpeg -quality 75 wide.ppm >cwide.jpg
convert in.ppm -quality 85 -sampling-factor 2x2 m420.jpg
convert in.ppm -quality 85 -sampling-factor 1x1 -interlace JPEG m444.jpg
for f in c420 c422 c444 cprog cgray crst crgb cdot cwide m420 m444; do
    same_as_djpeg "decode $f" "$f.jpg"
done
for n in 2 4 8; do
    same_as_djpeg "decode wide at 1/$n" cwide.jpg "$n"
    same_as_djpeg "decode progressive at 1/$n" cprog.jpg "$n"
done

# CMYK: as ImageMagick reads it, ink amounts.
convert in.ppm -colorspace CMYK -quality 90 cmyk.jpg
"$IEPROBE" decode cmyk.jpg 0 cmyk.pam
convert cmyk.jpg -depth 8 refcmyk.pam
check "decode CMYK" 0 "$(ae refcmyk.pam cmyk.pam)"
check "YCCK colour space" "ioJPEG_YCbCrK ieCMYK" "$("$IEPROBE" info cmyk.jpg | jq -r '"\(.jpegcolorspace) \(.pixelformat)"')"
# Our CMYK files keep the inverted form under APP14, as ImageMagick expects.
"$IEPROBE" encode in.ppm ourcmyk.jpg --jpeg-colorspace ioJPEG_CMYK --quality 90
"$IEPROBE" decode ourcmyk.jpg 0 ourcmyk.pam
convert ourcmyk.jpg -depth 8 refourcmyk.pam
check "our CMYK read alike" 0 "$(ae refourcmyk.pam ourcmyk.pam)"
check "CMYK colour space" "ioJPEG_CMYK" "$("$IEPROBE" info ourcmyk.jpg | jq -r .jpegcolorspace)"

# Resolution and colour space reported.
convert in.ppm -units PixelsPerInch -density 72 d72.jpg
convert in.ppm -units PixelsPerCentimeter -density 28 d28.jpg
check "72 dpi" "72 72" "$("$IEPROBE" info d72.jpg | jq -r '"\(.dpix) \(.dpiy)"')"
check "28 dots/cm" "71 71" "$("$IEPROBE" info d28.jpg | jq -r '"\(.dpix) \(.dpiy)"')"
# A JFIF density that says nothing (1:1) gives way to the EXIF resolution;
# a real density wins over it.
cjpeg -quality 80 in.ppm >e150.jpg
exiftool -q -overwrite_original -EXIF:XResolution=150 -EXIF:YResolution=150 -EXIF:ResolutionUnit=inches e150.jpg
check "JFIF 1:1 plus EXIF 150 dpi" "150 150" "$("$IEPROBE" info e150.jpg | jq -r '"\(.dpix) \(.dpiy)"')"
cjpeg -quality 80 in.ppm >ecm.jpg
exiftool -q -overwrite_original -EXIF:XResolution=118.11 -EXIF:YResolution=118.11 -EXIF:ResolutionUnit=cm ecm.jpg
check "EXIF dots per cm" "299 299" "$("$IEPROBE" info ecm.jpg | jq -r '"\(.dpix) \(.dpiy)"')"
cp d72.jpg d72e.jpg
exiftool -q -overwrite_original -EXIF:XResolution=150 -EXIF:YResolution=150 -EXIF:ResolutionUnit=inches d72e.jpg
check "JFIF 72 dpi before EXIF" "72 72" "$("$IEPROBE" info d72e.jpg | jq -r '"\(.dpix) \(.dpiy)"')"
check "gray info" "ioJPEG_GRAYLEV 1 false" \
    "$("$IEPROBE" info cgray.jpg | jq -r '"\(.jpegcolorspace) \(.samplesperpixel) \(.progressive)"')"
check "progressive info" "ioJPEG_YCbCr true" "$("$IEPROBE" info cprog.jpg | jq -r '"\(.jpegcolorspace) \(.progressive)"')"
check "RGB info" "ioJPEG_RGB" "$("$IEPROBE" info crgb.jpg | jq -r .jpegcolorspace)"

# Writing: the same coefficients as cjpeg at the same settings.
same_coding() {  # label cjpeg-options -- ieprobe-options
    local label=$1
    shift
    local copts=()
    while [ "$1" != "--" ]; do copts+=("$1"); shift; done
    shift
    cjpeg -quality 80 "${copts[@]}" in.ppm >ref.jpg
    "$IEPROBE" encode in.ppm ours.jpg --quality 80 "$@"
    djpeg -pnm ref.jpg >ref.pnm
    djpeg -pnm ours.jpg >ours.pnm
    check "$label" 0 "$(ae ref.pnm ours.pnm)"
}
same_coding "encode default" --
same_coding "encode 4:4:4" -sample 1x1 -- --subsampling NONE
same_coding "encode 4:2:2" -sample 2x1 -- --subsampling MEDIUM
same_coding "encode gray" -grayscale -- --jpeg-colorspace ioJPEG_GRAYLEV
same_coding "encode RGB" -rgb -- --jpeg-colorspace ioJPEG_RGB
same_coding "encode progressive" -progressive -- --progressive
"$IEPROBE" encode in.ppm q.jpg --quality 80
# .jpg and .jpeg outputs read the PAM rows from the file as the writer asks
# for them; .jpe goes through a whole image: the same bytes. A file shorter
# than its header says fails before anything is written.
"$IEPROBE" encode in.ppm whole.jpe --quality 80 --progressive
"$IEPROBE" encode in.ppm rows.JPEG --quality 80 --progressive
check "rows as read give the bytes of a whole image" "" "$(cmp whole.jpe rows.JPEG 2>&1)"
# A page tall enough for the rows to be read ahead in several blocks.
convert -seed 3 -size 300x1500 plasma:fractal -depth 8 tall.ppm
"$IEPROBE" encode tall.ppm tall.jpe --quality 80
"$IEPROBE" encode tall.ppm tall.jpg --quality 80
check "rows read ahead give the bytes of a whole image" "" "$(cmp tall.jpe tall.jpg 2>&1)"
same_as_djpeg "decode written while its rows are turned" tall.jpg
check "unwritable PAM says why" "ieprobe decode: pam: cannot write nodir/x.pam: No such file or directory" \
    "$("$IEPROBE" decode tall.jpg 0 nodir/x.pam 2>&1)"
head -c 3000 in.ppm >cut.ppm
check "cut PAM refused" 1 "$("$IEPROBE" encode cut.ppm cut.jpg >/dev/null 2>&1; echo $?)"
check "nothing written for a cut PAM" "" "$(ls cut.jpg 2>/dev/null)"
check "quality estimate" 80 "$(identify -format %Q q.jpg)"
check "progressive written" "JPEG" "$(identify -format %[interlace] ours.jpg)"
convert -size 5x3 xc:red -depth 8 red.ppm
"$IEPROBE" encode red.ppm red.jpg --jpeg-colorspace ioJPEG_GRAYLEV --quality 100
check "red as gray" "76" "$(djpeg -pnm red.jpg | convert - -format '%[fx:int(255*p{2,1}.r+0.5)]' info:)"
"$IEPROBE" encode in.ppm dpi.jpg --dpi 150
check "resolution written" "150x150 PixelsPerInch" "$(identify -format '%xx%y %U' dpi.jpg)"

finish
