#!/usr/bin/env bash
# A picture-heavy PDF page into a PNG at 72 dpi, ours (the program as a user
# runs it: drawing, then the page's check) against pdftoppm, both on the
# same pinned processors, three rounds taking turns: one page of ten
# 1200 x 900 JPEG 2000 pictures and one of ten JPEG pictures. Prints the
# medians of wall and CPU seconds and ours / peer's. Goal: at most 1.25.
#   FOLIO_BUILD        the build folder (default build/release)
#   FOLIO_BENCH_CPUS   the processors (default 0,1)
set -euo pipefail
. "$(cd "$(dirname "$0")" && pwd)/timing.sh"
support=$(cd "$(dirname "$0")/../tests/support" && pwd)
bench_folio
bench_need pdftoppm taskset convert opj_compress /usr/bin/python3 /usr/bin/time
bench_scratch
bench_user
cpus=${FOLIO_BENCH_CPUS:-0,1}

for i in 0 1 2 3 4 5 6 7 8 9; do
    convert -seed "$i" -size 1200x900 plasma:fractal "p$i.ppm"
    opj_compress -i "p$i.ppm" -o "p$i.jp2" -r 8 >/dev/null
    convert "p$i.ppm" -quality 90 "p$i.jpg"
done
/usr/bin/python3 - "$support" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
from deeppdf import write


def stream(data, extra=b""):
    return b"<< /Length %d%s >>\nstream\n%s\nendstream" % (len(data), extra, data)


for kind, ext, coding in (("jpx", "jp2", b"/JPXDecode"), ("dct", "jpg", b"/DCTDecode")):
    objs = {1: b"<< /Type /Catalog /Pages 2 0 R >>", 2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>"}
    names, draw = b"", b""
    for i in range(10):
        objs[10 + i] = stream(open("p%d.%s" % (i, ext), "rb").read(),
                              b" /Type /XObject /Subtype /Image /Width 1200 /Height 900 /ColorSpace /DeviceRGB"
                              b" /BitsPerComponent 8 /Filter " + coding)
        names += b"/Im%d %d 0 R " % (i, 10 + i)
        draw += b"q 240 0 0 180 %d %d cm /Im%d Do Q " % (50 + (i % 2) * 260, 50 + (i // 2) * 190, i)
    objs[4] = stream(draw)
    objs[3] = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 1100] /Resources << /XObject << " + names +
               b">> >> /Contents 4 0 R >>")
    write(objs, "%s.pdf" % kind)
PY
profile png.qzs "imageformat.Text=Extract to Multiple Single Page PNG" "dotsperinch.Value=72"

# timed FILE CMD...: wall and CPU seconds of CMD (its children included).
timed() {
    local file=$1
    shift
    /usr/bin/time -f '%e %U %S' -o t.txt "$@" >log.txt 2>err.txt || { echo "failed: $* $(tail -3 err.txt)" >&2; exit 1; }
    awk '{ printf "%s %.2f\n", $1, $2 + $3 }' t.txt >>"$file"
}
median_col() { awk -v c="$2" '{ print $c }' "$1" | sort -n | sed -n 2p; }

echo "one page into PNG at 72 dpi on processors $cpus; medians of 3 rounds (s)"
printf '%-18s %7s %7s   %7s %7s   %6s %6s\n' page "ours" "cpu" pdftoppm cpu wall cpu
for kind in jpx dct; do
    rm -f ours.txt peer.txt
    for round in 1 2 3; do
        rm -rf out && mkdir out
        timed ours.txt taskset -c "$cpus" "$prog" "$work/$kind.pdf" profile=png.qzs output="$work/out" autostart autoexit
        [ -e "out/$kind.png" ] || { echo "ours wrote no page: $(cat err.txt)" >&2; exit 1; }
        timed peer.txt taskset -c "$cpus" pdftoppm -r 72 -png "$kind.pdf" peer
    done
    ow=$(median_col ours.txt 1) oc=$(median_col ours.txt 2) pw=$(median_col peer.txt 1) pc=$(median_col peer.txt 2)
    awk -v k="ten $kind pictures" -v ow="$ow" -v oc="$oc" -v pw="$pw" -v pc="$pc" 'BEGIN {
        printf "%-18s %7.2f %7.2f   %7.2f %7.2f   %6.2f %6.2f\n", k, ow, oc, pw, pc, ow / pw, oc / pc }'
done
echo "  (goal: ours / pdftoppm at most 1.25; ratios: wall, CPU)"
