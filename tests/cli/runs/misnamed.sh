#!/usr/bin/env bash
# A document counts the pages of what it is, not of what its name says: a
# three-page TIFF named ".jpg", ".png", ".bmp", ".jp2" or without extension
# converts all three pages from the command line, a mask, a folder search
# or a list file, and deleteoriginal takes it only then; a PNG named ".tif"
# and a PDF named ".tif" convert as what they are. A file whose bytes are
# of no type the program reads is kept with its reason. Every source is
# checked by sha256 before and after; pages by their pixels.
source "$(dirname "$0")/clihelpers.bash"

for i in 1 2 3; do convert -size 29x19 -seed $i plasma: -depth 8 p$i.tif; done
tiffcp p1.tif p2.tif p3.tif three.tif
convert -size 29x19 -seed 4 plasma: -depth 8 png:png.bin
tiffcp p2.tif p3.tif two.tif
tiff2pdf -o pdf.bin two.tif
head -c 4000 /dev/urandom >noise.bin
profile one.qzs "imageformat.Text=Extract One File to One Multipages TIFF (Each Row to It's Own File)" \
    "colordepth.Value=As Is" "tiffcompression.Value=LZW"

# name|fixture:file in Case/|how it is listed|status|output pages (or "kept: reason")
cases=(
    "TIFF named .jpg, on the command line|three.tif:s.jpg|Case/s.jpg|0|3"
    "TIFF named .png, by a mask|three.tif:s.png|Case/*.png|0|3"
    "TIFF named .bmp, in a folder searched with its sub-folders|three.tif:sub/s.bmp|Case/*.bmp recursive|0|3"
    "TIFF named .jp2, in a list file|three.tif:s.jp2|Case/list.txt=s.jp2|0|3"
    "TIFF without extension, in a list file|three.tif:scan|Case/list.txt=scan|0|3"
    "PNG named .tif|png.bin:r.tif|Case/r.tif|0|1"
    "PDF named .tif|pdf.bin:d.tif|Case/d.tif|0|2"
    "no known type, in a list file|noise.bin:odd|Case/list.txt=odd|1|kept: page 1 failed"
)
for c in "${cases[@]}"; do
    IFS='|' read -r name fixture listed status want <<<"$c"
    rm -rf Case Out && mkdir -p Case/sub
    src=Case/${fixture#*:}
    cp "${fixture%%:*}" "$src"
    sha256sum "$src" >before.sum
    args=()
    case "$listed" in
        *=*) printf '%s\n' "${listed#*=}" >"${listed%%=*}" && args=("${listed%%=*}") ;;
        *) read -r -a args <<<"$listed" ;;
    esac
    run case "${args[@]}" deleteoriginal profile=one.qzs output="$T/Out" autostart autoexit
    expect "$rc" "$status" "$name: exit status: $(cat case.out)"
    case "$want" in
        kept:*)
            sha256sum -c --quiet before.sum || fail "$name: the source changed or went"
            has "$(cat case.out)" "$(basename "$src") $want" "$name: kept line"
            ;;
        *)
            out=(Out/*)
            expect "${#out[@]}" 1 "$name: outputs: $(ls Out)"
            expect "$(tiffpages "${out[0]}")" "$want" "$name: pages of ${out[0]}"
            [ ! -e "$src" ] || fail "$name: the wholly converted source was kept: $(cat case.out)"
            ;;
    esac
    # The pages written are the source's own, in order.
    case "${fixture%%:*}" in
        three.tif) for k in 0 1 2; do same "${out[0]}" $k three.tif $k; done ;;
        png.bin) same "${out[0]}" 0 png.bin 0 ;;
    esac
done

# The window's ways in count the same: Load Folders, a list file, one file.
mkdir -p Win/f
cp three.tif Win/f/s.jpg
cp png.bin Win/r.tif
printf 's.jpg\n' >Win/f/list.txt
"$SHELLPROBE" list --filter all Win/f Win/f/list.txt Win/r.tif >win.json
expect "$(grep -c '"Col_Filename":"s.jpg","Col_NoOfPages":"3","Col_pagerange":"1-3"' win.json)" 2 \
    "the window's rows of s.jpg: $(cat win.json)"
has "$(cat win.json)" '"Col_Filename":"r.tif","Col_NoOfPages":"1","Col_pagerange":"1"' "the window's row of r.tif"
echo PASS
