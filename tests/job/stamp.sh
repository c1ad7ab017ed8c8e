#!/usr/bin/env bash
# Captions and watermarks stamped by the batch (ieprobe job): the caption's
# ink lies where the font's cell (fontTools) puts it for each place, with and
# without a shadow; vertical and diagonal captions keep the page size; white
# text stays visible; placeholders draw what their literal text draws; the
# watermark composites equal ImageMagick's, including an enlarged page; the
# random places come from a seeded generator.
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
P="$IEPROBE"
py=""
for p in /usr/bin/python3 python3; do
    if "$p" -c 'import fontTools' 2>/dev/null; then py=$p; break; fi
done
[ -n "$py" ] || { echo "python3 with fontTools missing" >&2; exit 1; }
for tool in convert compare identify; do
    command -v $tool >/dev/null || { echo "$tool missing" >&2; exit 1; }
done
fail() { echo "FAIL: $*" >&2; exit 1; }
expect() { [ "$1" = "$2" ] || fail "$3: got '$1', expected '$2'"; }
export LC_ALL=C.UTF-8
png="Extract to Multiple Single Page PNG"
font="DejaVu Sans"
ae() { compare -quiet -metric AE "$@" null: 2>&1 || true; }
# Ink box of an image as "x y w h" (ImageMagick's trim).
ink() { convert "$@" -trim -format "%X %Y %w %h\n" info: | tr -d +; }
# A caption run: page, then --set options.
caption() {
    local page=$1; shift
    rm -rf out
    "$P" job --set "imageformat=$png" --set savein=out --set textat="All Pages" --set textcaption=Hello \
        --set textfont="$font" --set textsize=40 "$@" "$page|1" >log.txt || fail "caption run: $(cat log.txt)"
}

# The text's width and cell height at 40 px from the font file.
file=$("$P" font "$font" | sed -n 's/.*"file":"\([^"]*\)".*/\1/p')
read -r tw th < <("$py" - "$file" Hello 40 <<'PY'
import sys
from fontTools.ttLib import TTFont
f = TTFont(sys.argv[1]); text = sys.argv[2]; n = int(sys.argv[3])
os2 = f['OS/2']; cell = os2.usWinAscent + os2.usWinDescent
cmap = f.getBestCmap(); hmtx = f['hmtx']
print(sum(round(hmtx[cmap[ord(c)]][0] * n / cell) for c in text), n)
PY
)

# --- places on a white 800x200 page
convert -size 800x200 xc:white -depth 8 PNG24:white.png
caption white.png --set textalignment="Bottom Right"
read -r x y w h < <(ink out/white.png)
(( x >= 798 - tw - 1 && x + w <= 798 && y >= 198 - th && y + h <= 198 )) ||
    fail "Bottom Right ink $x $y $w $h outside [$((798 - tw - 1)),798) x [$((198 - th)),198)"
# With a shadow the right margin is 17: the text's left edge (the shadow's
# faint blur left out) moves 15 px left.
read -r x0 _ < <(convert out/white.png -fuzz 50% -trim -format "%X %Y\n" info: | tr -d +)
caption white.png --set textalignment="Bottom Right" --set textdropshadow=true
read -r x1 _ < <(convert out/white.png -fuzz 50% -trim -format "%X %Y\n" info: | tr -d +)
expect "$((x0 - x1))" 15 "shadow shift"
caption white.png --set textalignment="Top Left"
read -r x y w h < <(ink out/white.png)
(( x >= 1 && y >= 1 && x + w <= 1 + tw && y + h <= 1 + th )) || fail "Top Left ink $x $y $w $h outside the cell at 1,1"
for place in "Diagonal" "Vertical Right TopDown" "Vertical Left BottomUp"; do
    caption white.png --set textalignment="$place"
    expect "$(identify -format %wx%h out/white.png)" 800x200 "$place page size"
done
# The last one runs up the left edge, from near the bottom.
read -r x y w h < <(ink out/white.png)
(( x <= 2 + th && w < h && y + h >= 200 - 2 - tw )) || fail "Vertical Left BottomUp ink $x $y $w $h"

# --- "#FFFFFF" on navy: drawn as (255,255,254), never pure white
convert -size 300x100 xc:navy -depth 8 PNG24:navy.png
caption navy.png --set textalignment="Top Left" --set textcolor="#FFFFFF"
hist=$(convert out/navy.png -format %c histogram:info:)
case "$hist" in *"(255,255,255)"*) fail "pure white in the caption: $hist" ;; esac
read -r _ r g b < <(echo "$hist" | grep -v '(0,0,128)' | sort -rn | head -1 | sed 's/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\)).*/x \1 \2 \3/')
(( r >= 253 && g >= 253 && b >= 252 && b <= 254 )) || fail "white text drawn as $r,$g,$b"

# --- placeholders draw what the literal text draws
convert -size 240x60 xc:white -depth 8 PNG24:p.png
convert p.png -duplicate 4 -depth 8 -compress lzw scan.tif
one="Extract One File to One Multipages TIFF (Each Row to It's Own File)"
stamped() { # caption -> out file
    rm -rf out
    "$P" job --set "imageformat=$one" --set savein=out --set textat="All Pages" --set textalignment="Top Left" \
        --set textfont="$font" --set textsize=20 --set colordepth="As Is" --set textcaption="$1" "scan.tif|1-5" >/dev/null ||
        fail "one-to-one caption run"
    mv out/scan_new.tif "$2"
}
stamped "Page 3 of 5" lit.tif
stamped "Page {PageNo} of {TotalPages}" tok.tif
stamped "Page {pageno} of {TOTALPAGES}" low.tif
expect "$(ae 'lit.tif[2]' 'tok.tif[2]')" 0 "{PageNo} of {TotalPages} on page 3"
expect "$(ae 'lit.tif[2]' 'low.tif[2]')" 0 "{pageno} of {TOTALPAGES} on page 3"
[ "$(ae 'lit.tif[1]' 'tok.tif[1]')" != 0 ] || fail "page 2 drew page 3's number"
single="Extract to Multiple Single Page TIFF"
rm -rf out
"$P" job --set "imageformat=$single" --set savein=out --set textat="All Pages" --set textalignment="Top Left" \
    --set textfont="$font" --set textsize=20 --set textcaption="{Filename} {OrgFilename}" "scan.tif|3" >/dev/null
mv "out/scan Page 0003.tif" tokname.tif
rm -rf out
"$P" job --set "imageformat=$single" --set savein=out --set textat="All Pages" --set textalignment="Top Left" \
    --set textfont="$font" --set textsize=20 --set textcaption="scan Page 0003.tif scan.tif" "scan.tif|3" >/dev/null
expect "$(ae tokname.tif "out/scan Page 0003.tif")" 0 "{Filename} {OrgFilename}"

# --- merged TIFF over rows of 2, 3 and 1 pages: "Last Page" is page 6 only
merge="Merge All Documents to a Single Multipages TIFF"
rm -rf out
"$P" job --set "imageformat=$merge" --set savein=out --set textat="Last Page" --set textalignment="Top Left" \
    --set textcaption=Last --set colordepth="As Is" "scan.tif|1-2" "scan.tif|1-3" "scan.tif|1" >/dev/null
m=$(ls out/*.tif)
for i in 0 1 2 3 4; do expect "$(ae "$m[$i]" 'scan.tif[0]')" 0 "merged page $((i + 1)) unstamped"; done
[ "$(ae "$m[5]" 'scan.tif[0]')" != 0 ] || fail "merged page 6 not stamped"

# --- watermarks (RGB PNG) against ImageMagick's composites
# (BMP pages: A4 PNG files take seconds to code for each tool.)
convert -size 155x220 -seed 4 plasma: -depth 8 -scale 1600% -crop 2480x3508+0+0 +repage BMP3:a4.bmp
convert -size 200x100 -seed 5 plasma: -depth 8 PNG24:wm.png
mark() { # page picture place xpad ypad
    rm -rf out
    "$P" job --set "imageformat=Extract to Multiple Single Page BMP" --set savein=out --set watermarkat="All Pages" --set colordepth="As Is" \
        --set watermarkfile="$PWD/$2" --set watermarkalignment="$3" --set watermarkxpadding="$4" \
        --set watermarkypadding="$5" "$1|1" >log.txt || fail "watermark run: $(cat log.txt)"
}
mark a4.bmp wm.png "Bottom Right" 0 0
convert a4.bmp wm.png -geometry +2280+3408 -composite want.ppm
expect "$(ae out/a4.bmp want.ppm)" 0 "Bottom Right watermark"
mark a4.bmp wm.png "Bottom Right" -20 -20
convert a4.bmp wm.png -geometry +2260+3388 -composite want.ppm
expect "$(ae out/a4.bmp want.ppm)" 0 "Bottom Right watermark padded -20,-20"
mark a4.bmp wm.png "Top Left" -50 0
expect "$(identify -format %wx%h out/a4.bmp)" 2530x3508 "left overhang size"
convert a4.bmp -background white -splice 50x0 wm.png -geometry +0+0 -composite want.ppm
expect "$(ae out/a4.bmp want.ppm)" 0 "left overhang composite"
convert -size 201x400 xc:gray50 -depth 8 BMP3:narrow.bmp
convert -size 300x100 -seed 6 plasma: -depth 8 PNG24:wide.png
mark narrow.bmp wide.png "Center Middle" 0 0
expect "$(identify -format %wx%h out/narrow.bmp)" 300x400 "wide picture size"
convert narrow.bmp -background white -splice 49x0 -extent 300x400 wide.png -geometry +0+150 -composite want.ppm
expect "$(ae out/narrow.bmp want.ppm)" 0 "wide picture at x = -49"
# An RGBA picture with no caption ever stamped: its alpha is honoured.
convert -size 200x100 gradient:red-blue \( -size 200x100 gradient:white-black \) -alpha off \
    -compose copy_opacity -composite PNG32:rgba.png
convert -size 400x300 -seed 9 plasma: -depth 8 BMP3:bg.bmp
mark bg.bmp rgba.png "Center Middle" 0 0
convert bg.bmp rgba.png -geometry +100+100 -compose over -composite want.ppm
expect "$(ae -fuzz 1% out/bg.bmp want.ppm)" 0 "RGBA watermark over"
# On a bilevel page the see-through picture keeps its colours: the page is
# written 24-bit where no depth is set, and 1-bit where the depth says so.
convert -size 400x300 xc:white -fill black -draw "rectangle 20,20 380,120" -monochrome -compress group4 bw.tif
rm -rf out
"$P" job --set "imageformat=$png" --set savein=out --set watermarkat="All Pages" --set watermarkfile="$PWD/rgba.png" \
    --set watermarkalignment="Center Middle" "bw.tif|1" >log.txt || fail "bilevel watermark: $(cat log.txt)"
convert bw.tif -colorspace sRGB -type TrueColor PNG24:page.png
convert page.png rgba.png -geometry +100+100 -compose over -composite want.ppm
expect "$(ae -fuzz 1% out/bw.png want.ppm)" 0 "RGBA watermark over a bilevel page"
rm -rf out
"$P" job --set "imageformat=$single" --set savein=out --set watermarkat="All Pages" --set watermarkfile="$PWD/rgba.png" \
    --set watermarkalignment="Center Middle" --set "colordepth=1 Bit" "bw.tif|1" >/dev/null
expect "$(tiffinfo out/*.tif 2>/dev/null | grep -c 'Bits/Sample: 1$')" 1 "bilevel watermark with the depth set"

# --- random places: a seed gives every place and the same files again
convert -size 90x60 xc:white -depth 8 PNG24:s.png
convert s.png -duplicate 99 -depth 8 -compress lzw hundred.tif
places() { # alignment -> sorted distinct places "col,row"
    rm -rf out
    "$P" job --seed 7 --set "imageformat=$png" --set savein=out --set textat="All Pages" --set textalignment="$1" \
        --set textfont="$font" --set textsize=12 --set textcaption=X "hundred.tif|1-100" >/dev/null
    local files=(out/*.png)
    expect "${#files[@]}" 100 "pages written"
    ink "${files[@]}" | while read -r x y w h; do
        echo "$(( (2 * x + w) * 3 / 180 )),$(( (2 * y + h) * 3 / 120 ))"
    done | sort -u | tr '\n' ' '
}
expect "$(places Random)" "0,0 0,1 0,2 1,0 1,1 1,2 2,0 2,1 2,2 " "Random places"
cp -r out first
places Random >/dev/null
diff -r first out >/dev/null || fail "the same seed gave other files"
expect "$(places "Random Corners")" "0,0 0,2 2,0 2,2 " "Random Corners places"
echo ok
