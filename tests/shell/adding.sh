#!/usr/bin/env bash
# Adding one document: TIFF pages and tiles, unreadable files, JPEG 2000,
# EXIF texts of a JPEG, PDFs with and without a password, a damaged PDF,
# and page-range edits; checked against tiffcp, exiftool, qpdf and pdfinfo.
source "$FOLIO_SUPPORT/shelltest.bash"
need_tools convert tiffcp tiffset exiftool qpdf pdfinfo img2pdf python3 timeout

convert -size 13x7 xc:red p.tif
tiffcp p.tif p.tif p.tif three.tif
tiffset -s 269 "  Doc Name  " three.tif
tiffcp -t -w 16 -l 16 p.tif p.tif p.tif p.tif p.tif tiled.tif
python3 -c "import random; random.seed(7); open('noise.tif','wb').write(bytes(random.randrange(256) for _ in range(700)))"
convert -size 9x5 xc:blue pic.jp2
convert -size 9x5 xc:blue pic.jpg
exiftool -q -overwrite_original -XPTitle="  Holiday " -XPKeywords="sea;sun" -ImageDescription="Beach" pic.jpg
mkfifo blocked.tif

out=$(timeout 60 "$P" list three.tif tiled.tif pic.jp2 pic.jpg noise.tif blocked.tif)
expect "$(jq -s 'map(select(.row != null)) | length' <<<"$out")" 6 "rows (noise and the FIFO stay for the job to report)"
expect "$(row "$out" 0 Col_NoOfPages),$(row "$out" 0 Col_pagerange),$(row "$out" 0 Col_istiled)" "3,1-3,false" "three pages"
expect "$(row "$out" 0 Col_Title)" "Doc Name" "TIFF document name, trimmed"
expect "$(row "$out" 0 Col_filepath)" "$work/" "folder"
expect "$(row "$out" 0 Col_ActualPath)" "$work/" "root"
# Tiles are counted as strips are: every directory is a page.
expect "$(row "$out" 1 Col_NoOfPages),$(row "$out" 1 Col_pagerange),$(row "$out" 1 Col_istiled)" "5,1-5,true" "tiled"
expect "$(row "$out" 2 Col_Filename)|$(row "$out" 2 Col_NoOfPages)|$(row "$out" 2 Col_pagerange)" "pic.jp2|1|1" "JPEG 2000, one page"
expect "$(row "$out" 3 Col_Title)|$(row "$out" 3 Col_Subject)|$(row "$out" 3 Col_Keywords)" \
    "$(exiftool -s3 -XPTitle pic.jpg | sed 's/^ *//;s/ *$//')|Beach|sea;sun" "EXIF texts"
for r in 4 5; do
    expect "$(row "$out" $r Col_NoOfPages)|$(row "$out" $r Col_pagerange)|$(row "$out" $r Col_istiled)" "||" \
        "unreadable TIFF row $r: name and folders only"
done

# PDFs: an encrypted one answered wrongly, then rightly; one cancelled; a
# damaged one, which is not asked about.
convert -size 20x20 xc:white w.png
img2pdf w.png w.png w.png w.png -o plain.pdf
qpdf --encrypt u o 256 -- plain.pdf enc.pdf
head -c 400 plain.pdf >cut.pdf
pages=$(pdfinfo -upw u enc.pdf | awk '/^Pages:/ {print $2}')
out=$("$P" list --answer x --answer u enc.pdf)
expect "$(jq -r 'select(.prompt) | .prompt' <<<"$out")" \
    "enc.pdf is encrypted. Please Enter the Unlock Password below
The password for enc.pdf was wrong. Please Enter the Unlock Password below" "two prompts, the second saying why"
expect "$(row "$out" 0 Col_NoOfPages),$(row "$out" 0 Col_pagerange),$(row "$out" 0 Col_UnlockPassword)" \
    "$pages,1-$pages,u" "unlocked"
out=$("$P" list enc.pdf cut.pdf plain.pdf)
expect "$(jq -s 'map(select(.prompt)) | length' <<<"$out")" 1 "prompts (none for the damaged file)"
expect "$(row "$out" 0 Col_Filename)|$(row "$out" 0 Col_NoOfPages)|$(row "$out" 0 Col_pagerange)" "enc.pdf||" "cancelled"
expect "$(row "$out" 1 Col_Filename)|$(row "$out" 1 Col_NoOfPages)|$(row "$out" 1 Col_pagerange)" "cut.pdf||" "damaged"
expect "$(jq -r 'select(.log) | .log' <<<"$out")" "Error Loading cut.pdf: the file is not a readable PDF document" \
    "damaged file logged with its cause"
expect "$(row "$out" 2 Col_NoOfPages),$(row "$out" 2 Col_UnlockPassword)" "4," "plain PDF"

# Page-range edits against ten pages.
tiffcp p.tif p.tif p.tif p.tif p.tif p.tif p.tif p.tif p.tif p.tif ten.tif
cases=(":1-10" "abc:1-10" "0:1-10" "3,7,:3,7" "3,7,,:3,1" "15:10" "0-4:1-4" "2-99:2-10" "9-3:9-3"
       "-5:1-10" "5-:1-10" "1,,3:1,1,3" "1 - 3:1-3")
args=()
for i in "${!cases[@]}"; do args+=(--edit "$i" Col_pagerange "${cases[$i]%%:*}"); done
out=$("$P" list "${args[@]}" $(for _ in "${cases[@]}"; do echo ten.tif; done))
for i in "${!cases[@]}"; do
    expect "$(row "$out" "$i" Col_pagerange)" "${cases[$i]#*:}" "range '${cases[$i]%%:*}'"
done
out=$("$P" list --edit 0 Col_pagerange "" --edit 1 Col_pagerange abc --edit 2 Col_pagerange 4 p.tif p.tif pic.jp2)
expect "$(row "$out" 0 Col_pagerange),$(row "$out" 1 Col_pagerange),$(row "$out" 2 Col_pagerange)" "1,1,1" "one page"
echo ok
