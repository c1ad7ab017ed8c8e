#!/usr/bin/env bash
# Colour scans merged into one PDF by the whole batch (the program,
# autostart autoexit), colour kept "As Is", page images and protection as
# the defaults give them (lossless page images, 40-bit protection), beside
# the lossless route users know: ImageMagick into a Deflate TIFF (a page a
# run, joined by tiffcp), then tiff2pdf -z. With the JPEG page-image
# setting, beside img2pdf followed by qpdf's encryption. Every command runs
# pinned to two processors; each row gives the wall time and peak memory
# (/usr/bin/time -v; for a route of two commands, their times added and the
# larger peak) and ours / theirs. For the first page count, ours is also
# timed with every page image through its file, as before they were coded
# as the pages are made.
# Then a row per page kind (gray, gray + alpha, RGB + alpha, palette,
# 16-bit RGB, RGB with a colour profile, CMYK): scans of that kind as LZW
# TIFF files merged the same way, beside tiffcp -c zip into one TIFF then
# tiff2pdf -z, and beside img2pdf where it takes the files; each row says
# what our PDF's first picture holds (pdfimages -list). Each kind is run
# again with the document open (no protection), as the peers write it.
# Ours, ours open and the peers' route take turns, round after round.
#   FOLIO_BUILD  the build folder (default build/release)
#   FOLIO_PDFCOLOUR_PAGES  the page counts to run (default "4 20"; "" none)
#   FOLIO_PDFCOLOUR_KINDS  the page kinds (default "gray graya rgba palette rgb16 profile cmyk"; "" none)
#   FOLIO_PDFCOLOUR_KIND_PAGES  the scans of each kind (default 6)
#   FOLIO_PDFCOLOUR_KIND_BEFORE  1: each kind also through page image files, as before they were coded as made
#   FOLIO_PDFCOLOUR_ROUNDS  rounds of each kind's rows, ours and the peers' taken in turn; a row gives each
#                           side's median (default 3: one run of each is at the mercy of the machine's load)
#   FOLIO_PDFCOLOUR_CPUS  the processors (default 0,1)
set -euo pipefail
. "$(cd "$(dirname "$0")" && pwd)/timing.sh"
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${FOLIO_BUILD:-$here/../build/release}" && pwd)
prog="$build/app/folioscale3"
bench_need convert tiffcp tiff2pdf img2pdf qpdf pdfinfo taskset /usr/bin/time
bench_built "$prog"
bench_scratch
cd "$work"
unset DISPLAY
export XDG_DATA_HOME="$work/xdg/data" XDG_CONFIG_HOME="$work/xdg/config"
cpus=${FOLIO_PDFCOLOUR_CPUS:-0,1}

profile() {
    printf '%s\r\n' '<?xml version="1.0" ?>' '<!-- Folioscale 3 Settings -->' '<DOCUMENT><folioscale3>' \
        "<imageformat.Text>Merge All Documents to a Single PDF File</imageformat.Text><colordepth.Value>As Is</colordepth.Value>$2" \
        '</folioscale3></DOCUMENT>' >"$1"
}
profile lossless.qzs ""
# The peers' PDF is open: ours too, for the rows of each page kind compared like with like.
profile open.qzs '<pdfallowprinting.State>cbChecked</pdfallowprinting.State><pdfallowcopy.State>cbChecked</pdfallowcopy.State><pdfallowediting.State>cbChecked</pdfallowediting.State>'
profile jpeg.qzs "<pdfimageformat.Value>JPEG</pdfimageformat.Value>"

# measure NAME CMD...: runs CMD pinned; prints "seconds peak_MB".
measure() {
    local name=$1
    shift
    taskset -c "$cpus" /usr/bin/time -v -o "$name.time" "$@" >"$name.out" 2>"$name.err" ||
        { echo "failed: $* (see below)" >&2; tail -n 5 "$name.out" "$name.err" >&2; exit 1; }
    awk '/Elapsed \(wall clock\)/ {n = split($NF, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]}
        /Maximum resident set size/ {m = $NF / 1024}
        END {printf "%.2f %.0f\n", s, m}' "$name.time"
}
# two A B: a route of two measured steps, "seconds peak_MB" of the whole.
two() {
    awk -v a="$1" -v b="$2" 'BEGIN {split(a, x, " "); split(b, y, " "); printf "%.2f %.0f\n", x[1] + y[1], (x[2] > y[2] ? x[2] : y[2])}'
}
# median ROUNDS...: of "seconds peak_MB" figures, the median seconds with the largest peak.
median() {
    printf '%s\n' "$@" | sort -n | awk '{s[NR] = $1; if ($2 > m) m = $2} END {printf "%.2f %.0f\n", s[int((NR + 1) / 2)], m}'
}
pages_of() { pdfinfo "$1" 2>/dev/null | sed -n 's/^Pages: *//p'; }
row() {
    awk -v l="$1" -v o="$2" -v p="$3" -v t="$4" 'BEGIN {split(o, a, " "); split(t, b, " ");
        printf "%-26s ours %7.2fs %6d MB  %-22s %7.2fs %6d MB  ratio %.2f\n", l, a[1], a[2], p, b[1], b[2], (b[1] > 0 ? a[1] / b[1] : 0)}'
}

# Noisy colour scans, 3200 x 4200 at 300 dpi: a gradient under grain, as a
# scanner gives a photograph.
pages=${FOLIO_PDFCOLOUR_PAGES-4 20}
most=0 first=""
for n in $pages; do
    [ "$n" -gt "$most" ] && most=$n
    [ -n "$first" ] || first=$n
done
mkdir -p scans
[ -z "$pages" ] || convert -size 3200x4200 gradient:wheat-navy -attenuate 0.6 +noise Gaussian -seed 7 \
    -density 300 -units PixelsPerInch -quality 90 base.jpg
for i in $(seq 1 "$most"); do
    convert base.jpg -roll "+$((i * 97))+$((i * 53))" -density 300 -units PixelsPerInch -quality 90 \
        "scans/p$(printf %03d "$i").jpg"
done
rm -f base.jpg

echo "load: $(uptime)"
for n in $pages; do
    rm -rf "in$n" && mkdir "in$n"
    for i in $(seq 1 "$n"); do ln "scans/p$(printf %03d "$i").jpg" "in$n/"; done
    list=("in$n"/*.jpg)
    label="$n colour pages"

    rm -rf "out$n" && mkdir "out$n"
    ours=$(measure "ours$n" "$prog" "$work/in$n/*.jpg" profile=lossless.qzs output="$work/out$n" autostart autoexit)
    made=("out$n"/*.pdf)
    [[ $(pages_of "${made[0]}") == "$n" ]] || { echo "our PDF of $label is not $n pages" >&2; exit 1; }
    qpdf --check --password= "${made[0]}" >/dev/null || { echo "our PDF of $label fails qpdf --check" >&2; exit 1; }
    oursize=$(($(stat -c %s "${made[0]}") >> 20))
    # One page an ImageMagick run (its pixel cache would refuse twenty
    # such pages at once), the pages then joined as they are.
    a=$(measure "im$n" bash -c 'for f; do convert "$f" -compress zip "${f%.jpg}.tif"; done; tiffcp "${@/%.jpg/.tif}" "'"im$n.tif"'"' \
        _ "${list[@]}")
    b=$(measure "t2p$n" tiff2pdf -z -o "t2p$n.pdf" "im$n.tif")
    theirs=$(two "$a" "$b")
    row "$label (lossless)" "$ours" "convert + tiff2pdf -z" "$theirs"
    echo "    sizes: ours $oursize MB, tiff2pdf $(($(stat -c %s "t2p$n.pdf") >> 20)) MB"
    if [ "$n" = "$first" ]; then
        # The route before page images were coded as the pages are made:
        # each written to a PNG file, read back, coded at the final write.
        rm -rf "out$n" && mkdir "out$n"
        before=$(measure "before$n" env FOLIO_TEST_PDF_PAGE_IMAGE_FILES=1 "$prog" "$work/in$n/*.jpg" \
            profile=lossless.qzs output="$work/out$n" autostart autoexit)
        made=("out$n"/*.pdf)
        row "$label (lossless)" "$ours" "ours through files" "$before"
        echo "    sizes: through files $(($(stat -c %s "${made[0]}") >> 20)) MB"
    fi
    rm -rf "out$n" "im$n.tif" "t2p$n.pdf" "in$n"/*.tif

    mkdir "out$n"
    ours=$(measure "oursj$n" "$prog" "$work/in$n/*.jpg" profile=jpeg.qzs output="$work/out$n" autostart autoexit)
    made=("out$n"/*.pdf)
    [[ $(pages_of "${made[0]}") == "$n" ]] || { echo "our JPEG PDF of $label is not $n pages" >&2; exit 1; }
    a=$(measure "i2p$n" img2pdf -o "i2p$n.pdf" "${list[@]}")
    b=$(measure "enc$n" qpdf --allow-weak-crypto --encrypt "" "" 40 --print=n --modify=n --extract=n --annotate=n -- "i2p$n.pdf" "enc$n.pdf")
    theirs=$(two "$a" "$b")
    row "$label (JPEG)" "$ours" "img2pdf + qpdf --encrypt" "$theirs"
    rm -rf "out$n" "i2p$n.pdf" "enc$n.pdf" "in$n"
done
# Scans of each kind, 2480 x 3508 at 300 dpi (A4): a gradient under grain,
# each page the base rolled, as LZW TIFF.
kinds=${FOLIO_PDFCOLOUR_KINDS-gray graya rgba palette rgb16 profile cmyk}
kindpages=${FOLIO_PDFCOLOUR_KIND_PAGES:-6}
rounds=${FOLIO_PDFCOLOUR_ROUNDS:-3}
A4=(-size 2480x3508)
base_of() {
    local grain=(-attenuate 0.6 +noise Gaussian -seed 11) alpha=(\( "${A4[@]}" gradient:white-gray20 \) -alpha off
        -compose CopyOpacity -composite)
    case "$1" in
        gray) convert "${A4[@]}" gradient:white-gray30 "${grain[@]}" -colorspace Gray -type Grayscale -depth 8 "$2" ;;
        graya) convert "${A4[@]}" gradient:white-gray30 "${grain[@]}" -colorspace Gray "${alpha[@]}" \
            -type GrayscaleAlpha -depth 8 "$2" ;;
        rgba) convert "${A4[@]}" gradient:wheat-navy "${grain[@]}" "${alpha[@]}" -type TrueColorAlpha -depth 8 "$2" ;;
        palette) convert "${A4[@]}" gradient:wheat-navy "${grain[@]}" -dither None -colors 200 -type Palette "$2" ;;
        rgb16) convert "${A4[@]}" gradient:wheat-navy "${grain[@]}" -depth 16 "$2" ;;
        profile) convert "${A4[@]}" gradient:wheat-navy "${grain[@]}" -depth 8 \
            -profile /usr/share/color/icc/compatibleWithAdobeRGB1998.icc "$2" ;;
        cmyk) convert "${A4[@]}" gradient:wheat-navy "${grain[@]}" -colorspace CMYK -depth 8 "$2" ;;
        *) echo "unknown page kind $1" >&2; exit 1 ;;
    esac
}
for kind in $kinds; do
    rm -rf "k$kind" "ko$kind" && mkdir "k$kind" "ko$kind"
    base_of "$kind" "base-$kind.tif"
    for i in $(seq 1 "$kindpages"); do
        convert "base-$kind.tif" -roll "+$((i * 97))+$((i * 53))" -density 300 -units PixelsPerInch -compress lzw \
            "k$kind/p$(printf %03d "$i").tif"
    done
    rm "base-$kind.tif"
    list=("k$kind"/*.tif)
    oursr=() openr=() peersr=() peers=yes
    for round in $(seq 1 "$rounds"); do
        rm -rf "ko$kind" && mkdir "ko$kind"
        oursr+=("$(measure "ours$kind" "$prog" "$work/k$kind/*.tif" profile=lossless.qzs output="$work/ko$kind" autostart autoexit)")
        made=("ko$kind"/*.pdf)
        if [ "$round" = 1 ]; then
            [[ $(pages_of "${made[0]}") == "$kindpages" ]] || { echo "our PDF of $kind pages is not $kindpages pages" >&2; exit 1; }
            qpdf --check --password= "${made[0]}" >/dev/null || { echo "our PDF of $kind pages fails qpdf --check" >&2; exit 1; }
            held=$(pdfimages -list "${made[0]}" | awk 'NR == 3 { print $6, $7 } NR == 4 && $3 == "smask" { print "+ smask" }' | xargs)
            oursize=$(($(stat -c %s "${made[0]}") >> 20))
        fi
        rm -f "tcp$kind.tif"
        a=$(measure "tcp$kind" tiffcp -c zip "${list[@]}" "tcp$kind.tif")
        rm -rf "ko$kind" && mkdir "ko$kind"
        openr+=("$(measure "oursopen$kind" "$prog" "$work/k$kind/*.tif" profile=open.qzs output="$work/ko$kind" autostart autoexit)")
        if [ "$peers" = yes ] && b=$(measure "t2p$kind" tiff2pdf -z -o "t2p$kind.pdf" "tcp$kind.tif" 2>/dev/null); then
            peersr+=("$(two "$a" "$b")")
        else
            peers=no
        fi
    done
    ours=$(median "${oursr[@]}")
    open=$(median "${openr[@]}")
    if [ "$peers" = yes ]; then
        row "$kindpages $kind pages" "$ours" "tiffcp + tiff2pdf -z" "$(median "${peersr[@]}")"
        row "$kindpages $kind pages, open" "$open" "tiffcp + tiff2pdf -z" "$(median "${peersr[@]}")"
    else
        echo "$kindpages $kind pages: ours $(echo "$ours" | awk '{printf "%.2fs %d MB", $1, $2}'), open $(echo "$open" | awk '{printf "%.2fs", $1}'); tiff2pdf -z refuses them"
    fi
    if theirs=$(measure "i2p$kind" img2pdf -o "i2p$kind.pdf" "${list[@]}" 2>/dev/null); then
        row "$kindpages $kind pages" "$ours" "img2pdf" "$theirs"
    else
        echo "    img2pdf refuses $kind pages"
    fi
    echo "    ours holds: $held; sizes: ours $oursize MB, tiff2pdf $(($(stat -c %s "t2p$kind.pdf" 2>/dev/null || echo 0) >> 20)) MB"
    if [ "${FOLIO_PDFCOLOUR_KIND_BEFORE:-}" = 1 ]; then
        rm -rf "ko$kind" && mkdir "ko$kind"
        before=$(measure "before$kind" env FOLIO_TEST_PDF_PAGE_IMAGE_FILES=1 "$prog" "$work/k$kind/*.tif" \
            profile=lossless.qzs output="$work/ko$kind" autostart autoexit)
        row "$kindpages $kind pages" "$ours" "ours through files" "$before"
    fi
    rm -rf "k$kind" "ko$kind" "tcp$kind.tif" "t2p$kind.pdf" "i2p$kind.pdf"
done
echo "goal: lossless ratio at most 0.50 on two processors, for every page kind"
