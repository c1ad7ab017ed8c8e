#!/usr/bin/env bash
# Writes a 50-page TIFF of mixed pages, as scanned documents come: bilevel
# G4 and G3 pages, gray LZW pages, colour Deflate and PackBits pages,
# palette pages, 16-bit colour and CMYK pages, each with its own size and
# resolution. Made by the reference tools with fixed seeds.
#   mixed_document.sh OUT.tif [SCALE] [plain]
# SCALE multiplies the page sizes; "plain" writes no horizontal predictor,
# so that a converter that stores those pages without one (as ours does for
# all but 8-bit RGB LZW pages) and tiffcp, which keeps each page's
# predictor, are timed on the same coding work.
set -euo pipefail
out=$1
scale=${2:-1}
pred=()
[ "${3:-}" = plain ] && pred=(-define tiff:predictor=1)
for tool in convert tiffcp; do
    command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 1; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for i in $(seq 0 49); do
    w=$(( (60 + (i * 37) % 90) * scale ))
    h=$(( (80 + (i * 53) % 70) * scale ))
    src="$tmp/src.miff"
    convert -seed "$((i + 1))" -size "${w}x${h}" plasma:fractal "$src"
    page=$(printf '%s/p%02d.tif' "$tmp" "$i")
    case $((i % 7)) in
        0) convert "$src" -colorspace gray -threshold 50% -type bilevel -density 200 -units PixelsPerInch -compress Group4 "$page" ;;
        1) convert "$src" -colorspace gray -threshold 45% -type bilevel -density 300 -units PixelsPerInch -compress Fax "$page" ;;
        2) convert "$src" -colorspace gray -depth 8 -density 150 -units PixelsPerInch "${pred[@]}" -compress LZW "$page" ;;
        3) convert "$src" -depth 8 -density 300 -units PixelsPerInch "${pred[@]}" -compress Zip "$page" ;;
        4) convert "$src" +dither -colors 40 -type Palette -density 96 -units PixelsPerInch -compress RLE "$page" ;;
        5) convert "$src" -depth 16 -density 72 -units PixelsPerInch "${pred[@]}" -compress LZW "$page" ;;
        6) convert "$src" -colorspace cmyk -depth 8 -density 240 -units PixelsPerInch -compress None "$page" ;;
    esac
done
tiffcp "$tmp"/p*.tif "$out"
