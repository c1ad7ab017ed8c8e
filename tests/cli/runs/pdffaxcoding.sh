#!/usr/bin/env bash
# Fax pages into a PDF take the fax coding the profile asks, whatever their
# own (G4, two- and one-dimensional G3, modified Huffman): "TIFF G4" writes
# T.6, "TIFF G3" two-dimensional T.4, "TIFF G1" one-dimensional T.4. The
# other page image formats cannot take a fax page as it stands without loss:
# it keeps its own coding, and the run says so once, naming the documents.
# Every page holds its source's pixels, by libtiff's own conversion.
source "$(dirname "$0")/clihelpers.bash"

mkdir In Ref
fax="$FOLIO_SOURCE_DIR/samples/docs/fax-g4.tif"
tiffcp -c g4 -r 100 "$fax" In/g4.tif
tiffcp -c g3:2d "$fax" In/g3.tif
tiffcp -c g3:1d "$fax" In/g31d.tif
profile mh.qzs "imageformat.Text=Extract One File to One Multipages TIFF (Each Row to It's Own File)" \
    "tiffcompression.Value=CCITT G1" "dotsperinch.Value=100"
run mh "$fax" profile=mh.qzs output="$T/MH" autostart autoexit
expect "$rc" 0 "$(cat mh.err)"
mv MH/fax-g4_new.tif In/mh.tif
expect "$(tiffinfo In/mh.tif | grep -c "CCITT RLE")" 3 "modified Huffman source"
sha256sum In/* >sums
tiff2pdf -o Ref/ref.pdf "$fax"
pdftoppm -r 100 -gray Ref/ref.pdf Ref/p
ref=$(cat Ref/p-*.pgm | sha256sum)

# format | /K of the pages of g4, g3, g31d and mh | lines told
while IFS='|' read -r format ks told; do
    out="Out-${format// /}"
    profile p.qzs "imageformat.Text=Extract One File to One PDF File (Each Row to It's Own File)" \
        "pdfimageformat.Value=$format"
    run "$out" In/g4.tif In/g3.tif In/g31d.tif In/mh.tif profile=p.qzs output="$T/$out" autostart autoexit
    expect "$rc" 0 "$format: $(cat "$out.err")"
    strict_check "$out"
    got=""
    for name in g4 g3 g31d mh; do
        pdf="$out/${name}_new.pdf"
        expect "$(pdfimages -list "$pdf" | awk 'NR > 2 { print $9 }' | sort -u)" ccitt "$format: $name's pictures"
        qpdf --qdf --object-streams=disable "$pdf" qdf.pdf
        got+="$(grep -ao '/K -\?[0-9]*' qdf.pdf | sort -u | cut -c4- | tr '\n' ',')"
        rm -f Pages/*
        mkdir -p Pages
        pdftoppm -r 100 -gray "$pdf" Pages/p
        expect "$(cat Pages/p-*.pgm | sha256sum)" "$ref" "$format: $name's pixels against libtiff's"
    done
    expect "$got" "$ks" "$format: each document's fax coding"
    expect "$(grep -c "does nothing for the fax pages" "$out.err" || true)" "$told" "$format: lines told"
    if [ "$told" = 1 ]; then
        has "$(cat "$out.err")" "pdfimageformat '$format' does nothing for the fax pages of g4.tif, g3.tif, g31d.tif and mh.tif: a fax page goes into a PDF output in its own coding, which loses nothing" "$format"
    fi
done <<'FORMATS'
TIFF G4|-1,-1,-1,-1,|0
TIFF G3|1100,1100,1100,1100,|0
TIFF G1|0,0,0,0,|0
JPEG|-1,1100,0,0,|1
PNG|-1,1100,0,0,|1
FORMATS
# Coded as asked, a G3 fax takes G4's size.
g4size=$(stat -c %s Out-TIFFG4/g3_new.pdf)
[ "$g4size" -lt "$(stat -c %s Out-PNG/g3_new.pdf)" ] || fail "G3 coded as G4 is no smaller than as G3"
sha256sum -c --quiet sums || fail "a source changed"
no_work_left
echo PASS
