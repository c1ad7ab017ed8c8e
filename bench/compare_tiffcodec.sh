#!/usr/bin/env bash
# The TIFF strip codecs beside libtiff's tiffcp on the same A4 300-dpi RGB
# page: decoding (tiffcp -c none of a coded page against our decoding of the
# same strips) and encoding (tiffcp -c lzw/zip of the plain page against our
# encoding). tiffcp also reads and writes files; its time for a plain copy is
# shown and taken off in the "codec only" ratio. Then the whole commands on
# the Deflate pages: ieprobe decode writing the page as PAM (start-up, page
# memory, inflating, the predictor, the output file) beside tiffcp -c none
# writing it uncompressed, taken in turn, for the page in one strip and in
# strips of 1, 16 and 128 rows. Ratios are ours / tiffcp time:
# below 1 means we are faster.
set -euo pipefail
. "$(cd "$(dirname "$0")" && pwd)/timing.sh"
bench="$FOLIO_BUILD/bench/bench_tiffcodec"
probe="$FOLIO_BUILD/tools/ieprobe/ieprobe"
bench_need tiffcp
bench_built "$bench" "$probe"
bench_scratch
"$bench" --write-pages="$work"

ours=$("$bench" --benchmark_format=csv --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>/dev/null | grep '_median"')
ours_ms() {  # BM name, deflate flag, predictor flag
    echo "$ours" | awk -F, -v n="\"$1/deflate:$2/predictor:$3/real_time_median\"" '$1 == n { printf "%.0f", $3 }'
}

copy=$(median_ms tiffcp -c none "$work/page.tif" "$work/out.tif")
echo "tiffcp plain copy of the page: ${copy} ms"
printf '%-28s %10s %10s %8s %12s\n' work tiffcp_ms ours_ms ratio codec_only
row() {  # label, tiffcp ms, our ms
    awk -v l="$1" -v t="$2" -v o="$3" -v c="$copy" 'BEGIN {
        co = t - c; if (co < 1) co = 1
        printf "%-28s %10d %10d %8.2f %12.2f\n", l, t, o, o / t, o / co }'
}
for p in 0 1; do
    suffix=$([ "$p" = 1 ] && echo 2 || true)
    pred=$([ "$p" = 1 ] && echo ":2" || true)
    row "LZW decode predictor=$p" "$(median_ms tiffcp -c none "$work/page_lzw$suffix.tif" "$work/out.tif")" "$(ours_ms BM_Decode 0 "$p")"
    row "LZW encode predictor=$p" "$(median_ms tiffcp -c "lzw$pred" "$work/page.tif" "$work/out.tif")" "$(ours_ms BM_Encode 0 "$p")"
    row "Deflate decode predictor=$p" "$(median_ms tiffcp -c none "$work/page_zip$suffix.tif" "$work/out.tif")" "$(ours_ms BM_Decode 1 "$p")"
    row "Deflate encode predictor=$p" "$(median_ms tiffcp -c "zip$pred" -r 3508 "$work/page.tif" "$work/out.tif")" "$(ours_ms BM_Encode 1 "$p")"
done

# The same page in strips of 1, 16 and 128 rows as other writers store it
# (scanners a few rows a strip, ImageMagick 128), written by tiffcp, beside
# the whole page in one strip as our writer gives it.
for r in 1 16 128; do
    tiffcp -c zip -r "$r" "$work/page.tif" "$work/page_zip_r$r.tif"
    tiffcp -c zip:2 -r "$r" "$work/page.tif" "$work/page_zip2_r$r.tif"
done
printf '%-28s %10s %10s %8s\n' "whole command" tiffcp_ms ours_ms ratio
for r in 1 16 128 whole; do
    for p in 0 1; do
        suffix=$([ "$p" = 1 ] && echo 2 || true)
        file=$work/page_zip$suffix$([ "$r" = whole ] || echo "_r$r").tif
        ours_cmd=("$probe" decode "$file" 0 "$work/ours.pam")
        tiffcp_cmd=(tiffcp -c none "$file" "$work/out.tif")
        read -r o t < <(median_pair_ms ours_cmd tiffcp_cmd)
        awk -v l="Deflate rows/strip=$r pred=$p" -v t="$t" -v o="$o" 'BEGIN {
            if (t < 1) t = 1
            printf "%-28s %10d %10d %8.2f\n", l, t, o, o / t }'
    done
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) processors"
