#!/usr/bin/env bash
# Pages that declare far more pixels than their files hold, through the
# whole batch: each is converted without taking more memory than the page
# needs at its own depth, or refused with the page's size, what it needs and
# why. The pixel memory budget is set small, so that the pages past it go
# through temporary files here in seconds, and every run is bounded by an
# address-space limit (and, where the page must stay in memory, by a file
# size limit that no temporary page copy fits under).
# Sanitizer build: runs this.
. "${FOLIO_SUPPORT:?}/oracle.bash"
need tiffcp tiffinfo python3 convert identify
export LC_ALL=C.UTF-8
gen() { python3 "$FOLIO_SUPPORT/bigpage.py" "$@"; }
img() { python3 "$FOLIO_SUPPORT/bombimage.py" "$@"; }
one="Extract One File to One Multipages TIFF (Each Row to It's Own File)"
MB=$((1 << 20))

# A sanitizer build cannot start under an address-space limit (its shadow
# memory is reserved up front): there the limit is left out.
gen tiny.tif 64 64
limit_kb=$((900 * 1024))
(ulimit -v $limit_kb; "$P" job --set "imageformat=$one" --set savein=tiny tiny.tif >/dev/null 2>&1) || limit_kb=unlimited

# Bilevel pages of 8000 x 8000 take 8 MB at one bit a pixel and 192 MB at
# three bytes: with a budget of 32 MB and files of at most 16 MB, any step
# that held the page at more than one bit would fail the run.
gen bi-deflate.tif 8000 8000 --compression deflate
gen bi-lzw.tif 8000 8000 --compression lzw --rows-per-strip 1000
gen bi-tiled.tif 8000 8000 --compression deflate --tile 512
# One LZW strip of 500 MB in 370 KB: decoded through a window of the strip,
# not a buffer of it beside the page (which goes to a temporary file).
gen bi-lzw-strip.tif 40000 100000 --compression lzw
tiffcp -c g4 bi-deflate.tif bi-g4.tif
# Gray pages are held as colour in the batch: 4000 x 4000 take 48 MB, past
# a budget of 16 MB, so they go through temporary files.
gen gray-deflate.tif 4000 4000 --bits 8 --compression deflate --rows-per-strip 64
gen gray-lzw-tiled.tif 4000 4000 --bits 8 --compression lzw --tile 1024
# 2,000,000 x 2,000,000 gray pixels, every strip pointing at the same data:
# past the file's expansion limit, and past any disk once that is lifted.
gen gray-vast.tif 2000000 2000000 --bits 8 --compression deflate --rows-per-strip 16
# The other readers: white colour pages of 48 MB, past the budget, and files
# of a few hundred bytes declaring pages that neither the budget nor the disk
# holds, or whose decoder would take more than the budget for itself (an
# interlaced PNG's whole image, a progressive JPEG's coefficients, the JPEG
# 2000 decoder's 32-bit samples).
convert -size 4000x4000 xc:white -depth 8 white.ppm
convert white.ppm white.png
convert white.ppm white.jpg
rm white.ppm
img white.bmp bmp-rle8 4000 4000
img vast.png png 900000 900000
img laced.png png-interlaced-rgba 4000 4000
img vast.bmp bmp-rle8 2000000 2000000
img progressive.jpg jpeg-progressive 4000 4000
img gray.j2k j2k 4000 4000
img vast.j2k j2k 60000 60000

# case: file, compression written, depth, budget, file size limit (KB),
# extra setting, and "ok" or a part of the refusal.
budget_bi=$((32 * MB)) budget_gray=$((16 * MB))
lifted=MaxDecodedBytes=9000000000000000000
own="bytes in the decoder's own memory, more than the memory budget of $budget_gray bytes"
cases=(
    "bi-deflate.tif|CCITT G4|As Is|$budget_bi|16384||ok"
    "bi-lzw.tif|CCITT G4|As Is|$budget_bi|16384||ok"
    "bi-tiled.tif|CCITT G4|As Is|$budget_bi|16384||ok"
    "bi-g4.tif|CCITT G4|As Is|$budget_bi|16384||ok"
    "bi-lzw-strip.tif|CCITT G4|As Is|$budget_bi|unlimited||ok"
    "bi-deflate.tif|Packbits|1 Bit|$budget_bi|16384||ok"
    "gray-deflate.tif|LZW|8 Bits|$budget_gray|unlimited||ok"
    "gray-lzw-tiled.tif|Packbits|8 Bits|$budget_gray|unlimited||ok"
    "gray-vast.tif|LZW|8 Bits|$budget_gray|unlimited||more than a file of"
    "gray-vast.tif|LZW|8 Bits|$budget_gray|unlimited|$lifted|the page's 2000000 x 2000000 pixels need 12000000000000 bytes, more than the memory budget of $budget_gray bytes and the "
    "white.png|LZW|As Is|$budget_gray|unlimited||ok"
    "white.jpg|LZW|As Is|$budget_gray|unlimited||ok"
    "white.bmp|LZW|As Is|$budget_gray|unlimited||ok"
    "vast.png|LZW|As Is|$budget_gray|unlimited|$lifted|the page's 900000 x 900000 pixels need 2430000000000 bytes, more than the memory budget of $budget_gray bytes and the "
    "laced.png|LZW|As Is|$budget_gray|unlimited||the page's 4000 x 4000 pixels need 64004000 $own"
    "vast.bmp|LZW|As Is|$budget_gray|unlimited|$lifted|the page's 2000000 x 2000000 pixels need 12000000000000 bytes, more than the memory budget of $budget_gray bytes and the "
    "progressive.jpg|LZW|As Is|$budget_gray|unlimited||the page's 4000 x 4000 pixels need 32385152 $own"
    "gray.j2k|LZW|As Is|$budget_gray|unlimited||the page's 4000 x 4000 pixels need 129000000 $own"
    "vast.j2k|LZW|As Is|$budget_gray|unlimited|$lifted|the page's 60000 x 60000 pixels need 812520000 $own"
)
n=0
for c in "${cases[@]}"; do
    IFS='|' read -r file comp depth budget fsize extra want <<<"$c"
    n=$((n + 1))
    label="$file to $comp at $depth"
    globals=(--global "PixelMemoryBudget=$budget")
    [ -z "$extra" ] || globals+=(--global "$extra")
    rc=0
    (
        ulimit -v "$limit_kb"
        ulimit -f "$fsize"
        TMPDIR="$work" exec "$P" job "${globals[@]}" --set "imageformat=$one" --set "savein=out$n" \
            --set "tiffcompression=$comp" --set "colordepth=$depth" "$file"
    ) >log$n.txt 2>&1 || rc=$?
    if [ "$want" = ok ]; then
        [ "$rc" = 0 ] || { bad "$label: exit $rc: $(tail -3 log$n.txt)"; continue; }
        out=$(ls out$n/*.tif)
        info=$(tiffinfo "$out" 2>/dev/null)
        case "$file" in
            *.tif) size=$(tiffinfo "$file" 2>/dev/null | grep -o 'Image Width: [0-9]* Image Length: [0-9]*') ;;
            *) size=$(identify -ping -format 'Image Width: %w Image Length: %h' "$file") ;;
        esac
        has "$info" "$size" "$label: size"
        # Every pixel stays white: uncompressed in strips of 1024 rows,
        # which follow the header one after another, the rows hold nothing
        # but the white value (0 for a fax page, which is WhiteIsZero).
        tiffcp -c none -r 1024 "$out" plain$n.tif
        case "$info" in
            *min-is-white*) white='\000' ;;
            *) white='\377' ;;
        esac
        bytes=$(tiffinfo -s plain$n.tif 2>/dev/null | awk '/^ *[0-9]+: \[/ {
            gsub(/[\[\],]/, " "); if ($2 != 8 + sum) apart = 1; sum += $3 } END { print apart ? "apart" : sum }')
        [ -n "$bytes" ] && [ "$bytes" != apart ] && [ "$bytes" -gt 0 ] ||
            { bad "$label: no strips right after the header in $(tiffinfo -s plain$n.tif | head)"; continue; }
        left=$(tail -c +9 plain$n.tif | head -c "$bytes" | tr -d "$white" | wc -c)
        [ "$left" = 0 ] || bad "$label: $left bytes of the page are not white"
        rm -f plain$n.tif
    else
        [ "$rc" = 1 ] || { bad "$label: exit $rc, expected a refusal: $(tail -3 log$n.txt)"; continue; }
        has "$(cat log$n.txt)" "$want" "$label: refusal"
        [ -z "$(ls out$n 2>/dev/null)" ] || bad "$label: a refused page left $(ls out$n)"
    fi
    # The temporary pages are gone with the run.
    [ -z "$(ls "$work" | grep '^IMG-' || true)" ] || bad "$label: temporary pages left behind"
done

# The same files through each reader on its own, the codec plugin's and the
# imaging component's (--wic-fast): refused before anything is decoded.
decodes=(
    "vast.png||$lifted|the page's 900000 x 900000 pixels need 2430000000000 bytes, more than the memory budget of $budget_gray bytes and the "
    "laced.png||$lifted|the page's 4000 x 4000 pixels need 64000000 $own"
    "laced.png|--wic-fast||the page's 4000 x 4000 pixels need 64004000 $own"
    "progressive.jpg|||the page's 4000 x 4000 pixels need 32385152 $own"
    "progressive.jpg|--wic-fast||the page's 4000 x 4000 pixels need 32385152 $own"
    "vast.bmp||$lifted|the page's 2000000 x 2000000 pixels need 4000000000000 bytes, more than the memory budget of $budget_gray bytes and the "
    "vast.j2k||$lifted|the page's 60000 x 60000 pixels need 812520000 $own"
)
for c in "${decodes[@]}"; do
    IFS='|' read -r file flag extra want <<<"$c"
    label="$file decoded $flag"
    globals=(--global "PixelMemoryBudget=$budget_gray")
    [ -z "$extra" ] || globals+=(--global "$extra")
    rm -f decoded.pam
    rc=0
    (
        ulimit -v "$limit_kb"
        TMPDIR="$work" exec "$P" decode "$file" 0 decoded.pam "${globals[@]}" $flag
    ) >decode.txt 2>&1 || rc=$?
    [ "$rc" = 1 ] || { bad "$label: exit $rc, expected a refusal: $(tail -3 decode.txt)"; continue; }
    has "$(cat decode.txt)" "page 0 of $file: " "$label: file and page"
    has "$(cat decode.txt)" "$want" "$label: refusal"
    [ ! -e decoded.pam ] || bad "$label: a refused page was written"
done
finish
