#!/usr/bin/env bash
# File-type detection by content and by extension over files the reference
# tools write: TIFF in both byte orders and BigTIFF, JPEG, PNG, BMP, JPEG
# 2000 files and code streams, PDF; each also under a wrong extension and
# without one. Checked once as the program starts without the codec library
# or the imaging component, and once with both present.
# Sanitizer build: runs this.
. "${FOLIO_SUPPORT:?}/oracle.bash"
need convert tiffcp opj_compress

convert -seed 3 -size 37x21 plasma:fractal -depth 8 src.ppm
convert src.ppm -depth 8 plain.tif
tiffcp -c lzw plain.tif le.tif
tiffcp -B -c lzw plain.tif be.tif
tiffcp -8 plain.tif bigle.tif
tiffcp -8 -B plain.tif bigbe.tif
convert src.ppm -quality 80 photo.jpg
convert src.ppm pic.png
convert src.ppm pic.bmp
opj_compress -i src.ppm -o pic.jp2 -n 2 >/dev/null
opj_compress -i src.ppm -o pic.j2k -n 2 >/dev/null
# A one-page PDF by hand: the reference tools here may not write PDF.
printf '%%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 72 72]>>endobj\ntrailer<</Root 1 0 R>>\n%%%%EOF\n' >doc.pdf

cp photo.jpg photo-as.tif
cp pic.png pic-as.tif
cp le.tif le-as.jpg
cp pic.bmp pic-as.png
cp pic.jp2 pic-as.j2k
cp pic.j2k pic-as.jp2
cp doc.pdf doc-as.tif
cp bigbe.tif noext

fail=0
check() {  # file, extra flags, expected content agree fallback byname forsave
    local file=$1 flags=$2
    local want="{\"content\":$3,\"agree\":$4,\"fallback\":$5,\"byname\":$6,\"forsave\":$7}"
    local got
    # shellcheck disable=SC2086
    got=$("$IEPROBE" detect "$file" $flags)
    if [[ "$got" != "$want" ]]; then
        echo "$file $flags: got $got, want $want" >&2
        fail=1
    fi
}

# Without the codec library and the imaging component: PNG is not
# recognised by content, and .jpg/.png name the imaging component's type,
# which is then not registered.
for f in plain.tif le.tif be.tif bigle.tif bigbe.tif; do check "$f" "" 1 1 1 1 1; done
check photo.jpg "" 3 0 3 0 99
check pic.png "" 0 0 0 0 99
check pic.bmp "" 5 5 5 5 5
check pic.jp2 "" 13 13 13 13 13
check pic.j2k "" 14 14 14 14 14
check doc.pdf "" 0 0 18 18 18
check photo-as.tif "" 3 0 3 1 1
check pic-as.tif "" 0 0 1 1 1
check le-as.jpg "" 1 0 1 0 99
check pic-as.png "" 5 0 5 0 99
check pic-as.j2k "" 13 0 13 14 14
check pic-as.jp2 "" 14 0 14 13 13
check doc-as.tif "" 0 0 1 1 1
check noext "" 1 0 1 0 0

# With both present the direct coders own .jpg and .png.
both="--codec-lib --wic"
for f in plain.tif le.tif be.tif bigle.tif bigbe.tif; do check "$f" "$both" 1 1 1 1 1; done
check photo.jpg "$both" 3 3 3 3 3
check pic.png "$both" 8 8 8 8 8
check pic.bmp "$both" 5 5 5 5 5
check photo-as.tif "$both" 3 0 3 1 1
check pic-as.tif "$both" 8 0 8 1 1
check le-as.jpg "$both" 1 0 1 3 3
check pic-as.png "$both" 5 0 5 8 8
check doc.pdf "$both" 0 0 18 18 18

# The imaging component alone: .jpg and .png go to it, and it tells PNG
# content for its own type.
check photo.jpg --wic 3 0 3 99 99
check pic.png --wic 99 99 99 99 99

exit $fail
