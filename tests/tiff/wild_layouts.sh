#!/usr/bin/env bash
# TIFF pages as other programs write them: every page either decodes to the
# pixels libtiff gives or fails with a reason naming the file, the page and
# what the reader does not take. None may load blank and report success.
# Fixtures come from libtiff's own tools, ImageMagick and odd_layouts.py.
# Sanitizer build: runs this.
. "${FOLIO_SUPPORT:?}/oracle.bash"
need convert compare tiffcp tiffset tiff2rgba python3
odd="python3 $FOLIO_SOURCE_DIR/tests/tiff/odd_layouts.py"

convert -seed 5 -size 31x17 plasma:fractal -depth 8 base-rgb.tif
convert base-rgb.tif -colorspace gray base-gray.tif
convert base-gray.tif -depth 16 base-gray16.tif
convert base-rgb.tif -depth 16 base-rgb16.tif
convert base-rgb.tif -monochrome -depth 1 base-bw.tif
convert base-rgb.tif -alpha set -channel A -fx 'i/w' +channel base-rgba.tif
convert base-gray.tif -alpha set -channel A -fx 'j/h' +channel base-graya.tif

# name | compare by | recipe writing $n.tif
#   rgba:    tiff2rgba's pixels (pages without alpha)
#   im8/im16: ImageMagick's read at that depth, alpha included
#   colour16: ImageMagick's colour at 16 bits; the alpha sample of a
#            16-bit RGB page is dropped, as for its pixel-by-pixel layout
#   contig:  libtiff turns the planes into a pixel-by-pixel page first
#            (ImageMagick reads gray and alpha planes wrongly)
#   fail:TEXT  the load fails, its reason holding TEXT
cases=$(cat <<'EOF'
lzma           |fail:compression 34925 is not supported (LZMA) |tiffcp -c lzma base-rgb.tif $n.tif
zstd           |fail:compression 50000 is not supported (Zstandard)|tiffcp -c zstd base-gray.tif $n.tif
webp           |fail:compression 50001 is not supported (WebP) |tiffcp -c webp base-rgb.tif $n.tif
jbig           |fail:compression 34661 is not supported (JBIG) |tiffcp -c jbig base-bw.tif $n.tif
unknown        |fail:compression 4321 is not supported         |tiffcp -c none base-rgb.tif $n.tif && tiffset -s 259 4321 $n.tif
rgba-planar    |im8   |tiffcp -p separate -c lzw:2 -r 5 base-rgba.tif $n.tif
graya-planar   |contig|tiffcp -p separate -c zip base-graya.tif $n.tif
rgba16-planar  |colour16|convert base-rgb16.tif -alpha set -channel A -fx 'i/w' +channel -interlace plane -compress zip $n.tif
rgb4-planar    |fail:RGB, 3 samples per pixel, 4-bit unsigned integer samples, stored plane by plane|convert base-rgb.tif -depth 4 -interlace plane -compress none $n.tif
palette-alpha  |im8   |$odd palette-alpha $n.tif
gray32-uint    |fail:black is zero, 1 sample per pixel, 32-bit unsigned integer samples|$odd gray32-uint $n.tif
rgb32-uint     |fail:RGB, 3 samples per pixel, 32-bit unsigned integer samples|$odd rgb32-uint $n.tif
gray16-float   |fail:black is zero, 1 sample per pixel, 16-bit floating-point samples|$odd gray16-float $n.tif
gray8-signed   |fail:black is zero, 1 sample per pixel, 8-bit signed integer samples|$odd gray8-signed $n.tif
rgb8-complex   |fail:RGB, 3 samples per pixel, 8-bit complex integer samples|$odd rgb8-complex $n.tif
lzw-early      |rgba  |$odd lzw-compat-rgb $n.tif
lzw-early-f2   |rgba  |$odd lzw-compat-gray-fill2 $n.tif
lzw-early-long |rgba  |$odd lzw-compat-long $n.tif
gray16-f2      |im16  |tiffcp -f lsb2msb -c none base-gray16.tif $n.tif
gray16-f2-zip  |im16  |tiffcp -f lsb2msb -c zip:2 -r 6 base-gray16.tif $n.tif
rgb16-f2-be    |im16  |tiffcp -B -f lsb2msb -c packbits base-rgb16.tif $n.tif
rgb8-f2-zip    |im8   |tiffcp -f lsb2msb -c zip base-rgb.tif $n.tif
rgb16-f2-tiles |im16  |tiffcp -f lsb2msb -t -w 16 -l 16 -c none base-rgb16.tif $n.tif
EOF
)

while IFS='|' read -r n mode recipe; do
    n=$(echo $n); mode=$(echo $mode)
    [ -n "$n" ] || continue
    if ! eval "$recipe" >"$n.log" 2>&1 </dev/null; then bad "$n: fixture not made: $(tail -2 "$n.log")"; continue; fi
    case $mode in
        fail:*)
            if "$P" decode "$n.tif" 0 "$n.ours.pam" 2>"$n.err"; then
                bad "$n: loaded, expected a failure"
            else
                err=$(cat "$n.err")
                case $err in
                    *"page 0 of $n.tif: "*"${mode#fail:}"*) ;;
                    *) bad "$n: reason '$err' does not name '${mode#fail:}'" ;;
                esac
            fi
            continue ;;
    esac
    if ! "$P" decode "$n.tif" 0 "$n.ours.pam" 2>"$n.err"; then bad "$n: decode failed: $(cat "$n.err")"; continue; fi
    ours=$n.ours.pam
    case $mode in
        rgba) tiff2rgba "$n.tif" "$n.rgba.tif" 2>/dev/null && convert "$n.rgba.tif" -alpha off "$n.ref.pam" ;;
        im8|im16) convert "$n.tif" -depth "${mode#im}" "$n.ref.pam" ;;
        colour16)
            convert "$n.tif" -alpha off -depth 16 "$n.ref.pam"
            convert "$n.ours.pam" -alpha off "$n.rgb.pam" && ours=$n.rgb.pam ;;
        contig)
            # tiffcp interleaves planes only of uncompressed pages
            tiffcp -c none "$n.tif" "$n.plain.tif" && tiffcp -p contig "$n.plain.tif" "$n.contig.tif" &&
                convert "$n.contig.tif" -depth 8 "$n.ref.pam" ;;
    esac
    check "$n pixels differing" 0 "$(ae "$ours" "$n.ref.pam")"
done <<<"$cases"
finish
