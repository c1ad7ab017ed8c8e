#!/usr/bin/env bash
# Makes the sample documents in samples/docs/ with the Debian tools
# (ImageMagick, libtiff tools, Ghostscript): a 3-page G4 fax TIFF, a 2-page LZW colour
# TIFF, a 2-page PDF of text, a JPEG and a PNG, together well under 100 KB. The
# files are kept in git so that the demo needs no tool to make them; run
# this again only to change them.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out="$here/docs"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LC_ALL=C.UTF-8
font=DejaVu-Sans
mkdir -p "$out"
rm -f "$out"/*

# Pages carry their resolution: the PDF modes size each page by it, and a
# page without one counts as 72 dpi, so it would come out too large.
# A letter-sized page of text at 100 dpi, black on white.
textpage() { # out title lines...
    local file=$1 title=$2
    shift 2
    convert -size 850x1100 xc:white -font "$font" -fill black \
        -pointsize 36 -annotate +80+120 "$title" \
        -pointsize 20 -annotate +80+200 "$(printf '%s\n' "$@")" \
        -stroke black -strokewidth 3 -draw "line 80,150 770,150" \
        -monochrome -depth 1 -units PixelsPerInch -density 100 "$file"
}
for i in 1 2 3; do
    textpage "$work/fax$i.tif" "Fax page $i of 3" \
        "Folioscale sample: a bilevel page stored with" \
        "CCITT Group 4 compression, as scanners and fax" \
        "servers write them." "" "Line $i: the quick brown fox jumps over the lazy dog."
done
tiffcp -c g4 "$work"/fax1.tif "$work"/fax2.tif "$work"/fax3.tif "$out/fax-g4.tif"

# Two colour pages: bands and a caption, LZW with the predictor.
for i in 1 2; do
    convert -size 400x300 gradient:"#1e5aa8-#f0c040" -font "$font" -fill white -pointsize 28 \
        -annotate +30+60 "Colour page $i" -fill "#c02020" -draw "rectangle 30,200 370,260" \
        -depth 8 -units PixelsPerInch -density 72 "$work/colour$i.tif"
done
tiffcp -c lzw:2 "$work"/colour1.tif "$work"/colour2.tif "$out/colour-lzw.tif"

# A two-page A4 PDF whose words are text in an embedded font, so the text
# mode has something to read (fixed dates: the file stays the same).
cat >"$work/letter.ps" <<'PS'
%!PS
<< /PageSize [595 842] >> setpagedevice
/page { % title
  /title exch def
  0.19 setgray
  /Helvetica findfont 30 scalefont setfont 60 742 moveto title show
  /Helvetica findfont 16 scalefont setfont
  60 682 moveto (A sample page, rendered and captioned by the batch.) show
  60 656 moveto (Its words are text, so the text mode can read them.) show
  showpage
} def
(PDF page 1 of 2) page
(PDF page 2 of 2) page
PS
SOURCE_DATE_EPOCH=0 ps2pdf -dPDFSETTINGS=/prepress -dEmbedAllFonts=true "$work/letter.ps" "$out/letter.pdf"

convert -size 320x240 plasma:"#4080c0-#f0f0a0" -seed 7 -quality 80 -units PixelsPerInch -density 72 "$out/photo.jpg"
convert -size 240x160 xc:"#f8f8f8" -fill "#2a7f3f" -draw "circle 120,80 120,20" \
    -font "$font" -fill white -pointsize 24 -annotate +78+90 "PNG" -depth 8 -units PixelsPerInch -density 72 "$out/badge.png"

du -cb "$out"/* | tail -1
