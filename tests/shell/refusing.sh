#!/usr/bin/env bash
# Adding as the window adds: a picture whose header cannot be read (an
# empty file, or one cut inside its header) leaves no row and its reason is
# logged; every picture ImageMagick reads joins, in each kind and layout
# the readers take, and so does one whose data end early (its load says
# why). Added as the command line adds, every one of them keeps its row for
# the run to report.
source "$FOLIO_SUPPORT/shelltest.bash"
need_tools convert exiftool identify

S=(-size 41x29 -seed 5 plasma:)
convert "${S[@]}" -interlace Plane prog.jpg
convert "${S[@]}" -colorspace CMYK cmyk.jpg
convert "${S[@]}" -colorspace Gray gray.jpg
convert "${S[@]}" exif.jpg
exiftool -q -overwrite_original -ImageDescription="Beach" exif.jpg
convert "${S[@]}" -depth 16 deep.png
convert "${S[@]}" -colors 16 PNG8:palette.png
convert "${S[@]}" -interlace PNG interlaced.png
convert "${S[@]}" -colorspace Gray -alpha set gray-alpha.png
convert "${S[@]}" -monochrome mono.bmp
convert "${S[@]}" -colors 16 -type palette bmp3:palette4.bmp
convert "${S[@]}" -colors 200 -compress RLE bmp3:rle8.bmp
convert "${S[@]}" -alpha set -channel A -evaluate set 60% +channel -define bmp:format=bmp4 argb.bmp
convert "${S[@]}" bmp2:os2.bmp
convert "${S[@]}" rgb.jp2
convert "${S[@]}" stream.j2k
cp prog.jpg jpeg-named.png
convert -size 320x240 -seed 3 plasma: -quality 90 whole.jpg
head -c 9000 whole.jpg >half.jpg
good=(prog.jpg cmyk.jpg gray.jpg exif.jpg deep.png palette.png interlaced.png gray-alpha.png mono.bmp palette4.bmp
      rle8.bmp argb.bmp os2.bmp rgb.jp2 stream.j2k jpeg-named.png half.jpg)
for f in "${good[@]}"; do identify "$f" >/dev/null 2>&1 || fail "ImageMagick does not read $f"; done

# name | made from | bytes kept | the start of the reason logged
refused=()
while IFS='|' read -r name from bytes reason; do
    head -c "$bytes" "$from" >"$name"
    refused+=("$name|$reason")
done <<'CASES'
empty.jpg|prog.jpg|0|no JPEG start of image
cut.jpg|prog.jpg|20|JPEG header: 
empty.png|deep.png|0|PNG header: 
cut.png|deep.png|30|PNG header: 
empty.bmp|os2.bmp|0|the BMP file header is cut
cut.bmp|argb.bmp|20|the BMP header is larger than the file
empty.jp2|rgb.jp2|0|neither a JPEG 2000 file nor a code stream
cut.jp2|rgb.jp2|30|the JPEG 2000 header cannot be read: 
cut.j2k|stream.j2k|20|the JPEG 2000 data ends before the image is complete (20 bytes)
CASES
names=()
for r in "${refused[@]}"; do names+=("${r%%|*}"); done

out=$("$P" list --refuse-damaged "${good[@]}" "${names[@]}")
expect "$(jq -r 'select(.row != null) | .Col_Filename' <<<"$out" | tr '\n' ' ')" "${good[*]} " "rows that joined"
expect "$(jq -r 'select(.row != null) | .Col_NoOfPages' <<<"$out" | sort -u)" 1 "one page each"
expect "$(row "$out" 3 Col_Subject)" "Beach" "EXIF texts of a picture that joined"
logged=$(jq -r 'select(.log) | .log' <<<"$out")
expect "$(wc -l <<<"$logged")" "${#refused[@]}" "one line per refused picture: $logged"
for r in "${refused[@]}"; do
    has "$logged" "Error Loading ${r%%|*}: ${r#*|}" "${r%%|*}"
done

# The same names in a list file, which takes no .j2k name.
listed=()
for f in "${good[@]}"; do [[ $f == *.j2k ]] || listed+=("$f"); done
printf '%s\n' "${good[@]}" "${names[@]}" | grep -v '\.j2k$' >docs.csv
out=$("$P" list --refuse-damaged docs.csv)
expect "$(jq -r 'select(.row != null) | .Col_Filename' <<<"$out" | tr '\n' ' ')" "${listed[*]} " "rows from a list file"
expect "$(jq -r 'select(.log) | .log' <<<"$out" | grep -c '^Error Loading ')" $((${#refused[@]} - 1)) \
    "refused from a list file"

# Without refusing (the command line), each keeps a row for the run to tell.
out=$("$P" list "${good[@]}" "${names[@]}")
expect "$(jq -s 'map(select(.row != null)) | length' <<<"$out")" $((${#good[@]} + ${#names[@]})) "rows kept"
echo ok
