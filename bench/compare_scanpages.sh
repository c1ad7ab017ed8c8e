#!/usr/bin/env bash
# Scan-resolution pages: a 20-page A4 PDF of text and a picture on each page
# (ghostscript's pdfwrite, its fonts embedded) into 24-bit PackBits TIFFs at
# 300 dpi, a run of ours as a user starts it against pdftoppm -r 300 -tiff
# -tiffcompression packbits, both on the same two pinned processors, taking
# turns. Two of our output modes: one TIFF per document (20 pages in one
# file) and one TIFF per page. Prints the load, then per round and mode the
# medians in milliseconds, ours / peer, and the spread of our seven runs
# (slowest / fastest), so that runs falling into a slow mode of their own
# show; then the files checked (tiffinfo -D) and their pixels against
# pdftoppm's. Goal: ours / peer at most 1.0, the spread near the peer's.
#   FOLIO_BUILD          the build folder (default build/release)
#   FOLIO_SCAN_ROUNDS    rounds of seven runs each (default 3)
set -euo pipefail
. "$(cd "$(dirname "$0")" && pwd)/timing.sh"
here=$(cd "$(dirname "$0")" && pwd)
bench_folio
bench_need pdftoppm gs tiffinfo tiffsplit compare taskset
bench_scratch
bench_user
mkdir -p one single peer
echo "load: $(uptime | sed 's/.*load average: //')"

. "$here/../tests/support/scanpdf.bash"
scan_pdf scan.pdf 20 Times-Roman

tiff=("dotsperinch.Value=300" "colordepth.Value=24 Bits" "tiffcompression.Value=Packbits")
profile one.qzs "imageformat.Text=Extract One File to One Multipages TIFF (Each Row to It's Own File)" "${tiff[@]}"
profile single.qzs "imageformat.Text=Extract to Multiple Single Page TIFF" "${tiff[@]}"
pin=(taskset -c "${FOLIO_BENCH_CPUS:-0,1}")
one=("${pin[@]}" "$prog" "$work/scan.pdf" profile=one.qzs output="$work/one" autostart autoexit)
single=("${pin[@]}" "$prog" "$work/scan.pdf" profile=single.qzs output="$work/single" autostart autoexit)
peer=("${pin[@]}" pdftoppm -r 300 -tiff -tiffcompression packbits scan.pdf peer/p)

"${one[@]}" >/dev/null 2>&1 || true
"${single[@]}" >/dev/null 2>&1 || true
onefile=$(ls one/*.tif | head -1)
[[ -s $onefile && -s "single/scan Page 0020.tif" ]] || { echo "ours wrote no pages: $(ls one single)" >&2; exit 1; }
printf '%-6s %-8s %8s %8s %7s %8s %8s\n' round mode ours peer ratio spread peer_spr
for ((k = 1; k <= ${FOLIO_SCAN_ROUNDS:-3}; k++)); do
    for mode in one single; do
        read -r a b sa sb < <(pair_runs_ms "$mode" peer)
        printf '%-6s %-8s %8s %8s %7s %8s %8s\n' "$k" "$mode" "$a" "$b" \
            "$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", a / (b > 0 ? b : 1) }')" "$sa" "$sb"
    done
done

# Every file passes the strict check, and its pixels are pdftoppm's.
bad=0
for f in "$onefile" single/*.tif; do
    tiffinfo -D "$f" >/dev/null 2>tiffinfo.err && ! grep -q . tiffinfo.err || { echo "tiffinfo -D: $f" >&2; bad=1; }
done
tiffsplit "$onefile" one/part- >/dev/null
differ=0 said=""
for n in $(seq -w 1 20); do
    single_file="single/scan Page 00$n.tif"
    part=$(ls one/part-* | sed -n "$((10#$n))p")
    for f in "$single_file" "$part"; do
        ae=$(compare -metric AE "$f" "peer/p-$n.tif" null: 2>&1 || true)
        [[ $ae == 0 ]] || { differ=$((differ + 1)); [[ -n $said ]] || said=" (first: $f, $ae pixels)"; }
    done
done
echo "files checked: $( ((bad == 0)) && echo pass || echo FAIL); pages whose pixels differ from pdftoppm's: $differ of 40$said"
