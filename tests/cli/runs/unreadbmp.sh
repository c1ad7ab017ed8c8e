#!/usr/bin/env bash
# BMPs whose pixels the reader does not decode (an embedded PNG or JPEG,
# run-length coding of another depth) fail with file, page and cause and
# keep their sources under deleteoriginal, in raster and PDF modes alike:
# never a black page. Alpha bit fields convert to the pixels they hold.
source "$(dirname "$0")/clihelpers.bash"
mk() { python3 "$FOLIO_SOURCE_DIR/tests/support/makebmp.py" "$@"; }

convert -size 7x5 xc:orange tiny.png
convert -size 7x5 xc:orange tiny.jpg
# The last: the same pixels with the bit fields of a version 5 header,
# which ImageMagick reads.
mk - <<'FILES'
png.bmp 124 0 5 embed=tiny.png
jpeg.bmp 124 0 4 embed=tiny.jpg
rle4on8.bmp 40 8 2
rle8on1.bmp 40 1 1
alpha.bmp 40 32 6
twin.bmp 124 32 3
FILES

# file | the cause told
cat >cases <<'CASES'
png.bmp|BMP compression 5 (embedded PNG) is not read
jpeg.bmp|BMP compression 4 (embedded JPEG) is not read
rle4on8.bmp|BMP compression 2 (RLE4) is not read at 8 bits a pixel
rle8on1.bmp|BMP compression 1 (RLE8) is not read at 1 bit a pixel
CASES

profile tiff.qzs "imageformat.Text=Extract to Multiple Single Page TIFF" "colordepth.Value=As Is"
profile pdf.qzs "imageformat.Text=$MERGE_PDF" "colordepth.Value=As Is"
for prof in tiff.qzs pdf.qzs; do
    rm -rf In Out && mkdir In Out
    cp png.bmp jpeg.bmp rle4on8.bmp rle8on1.bmp alpha.bmp In/
    (cd In && sha256sum png.bmp jpeg.bmp rle4on8.bmp rle8on1.bmp) >sums
    run bmp 'In/*.bmp' deleteoriginal profile=$prof output="$T/Out" autostart autoexit
    expect "$rc" 1 "$prof: exit status: $(cat bmp.err)"
    while IFS='|' read -r file cause; do
        has "$(cat bmp.err)" "Error Loading $file page 1: $cause" "$prof: stderr"
        has "$(cat bmp.out)" "Error Loading $file page 1: $cause" "$prof: the log"
    done <cases
    (cd In && sha256sum -c --quiet ../sums) || fail "$prof: a source that failed changed or was deleted"
    [ ! -e In/alpha.bmp ] || fail "$prof: the converted alpha bit fields BMP was kept: $(cat bmp.out)"
    case $prof in
    tiff.qzs)
        expect "$(ls Out)" "alpha.tif" "$prof: what was written"
        expect "$(compare -metric AE Out/alpha.tif \( twin.bmp -alpha off \) null: 2>&1)" 0 "$prof: alpha bit fields"
        ;;
    pdf.qzs)
        # Only the page that was read is in the merged file.
        expect "$(pdfinfo Out/*.pdf | awk '/^Pages:/ {print $2}')" 1 "$prof: pages merged"
        ;;
    esac
done
no_work_left
echo PASS
