#!/usr/bin/env bash
# The TIFF strip codecs beside libtiff's tiffcp on the same A4 300-dpi RGB
# page: decoding (tiffcp -c none of a coded page against our decoding of the
# same strips) and encoding (tiffcp -c lzw/zip of the plain page against our
# encoding). tiffcp also reads and writes files; its time for a plain copy is
# shown and taken off in the "codec only" ratio. Then the engine alone on
# the Deflate pages: ieprobe decode writing the page as PAM (start-up, page
# memory, inflating, the predictor, the output file) beside tiffcp -c none
# writing it uncompressed, taken in turn, for the page in one strip and in
# strips of 1, 16 and 128 rows. Last the program as a user runs it
# (folioscale3 ... autostart autoexit) turning the page in strips of 16 and
# 128 rows into an uncompressed TIFF beside tiffcp -c none, both held to
# two processors, the load printed beside each row. Ratios are ours /
# tiffcp time: below 1 means we are faster.
set -euo pipefail
. "$(cd "$(dirname "$0")" && pwd)/timing.sh"
bench="$FOLIO_BUILD/bench/bench_tiffcodec"
probe="$FOLIO_BUILD/tools/ieprobe/ieprobe"
prog="$FOLIO_BUILD/app/folioscale3"
bench_need tiffcp tiffinfo taskset
bench_built "$bench" "$probe" "$prog"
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
printf '%-40s %10s %10s %8s\n' "whole command, engine alone (ieprobe)" tiffcp_ms ours_ms ratio
for r in 1 16 128 whole; do
    for p in 0 1; do
        suffix=$([ "$p" = 1 ] && echo 2 || true)
        file=$work/page_zip$suffix$([ "$r" = whole ] || echo "_r$r").tif
        ours_cmd=("$probe" decode "$file" 0 "$work/ours.pam")
        tiffcp_cmd=(tiffcp -c none "$file" "$work/out.tif")
        read -r o t < <(median_pair_ms ours_cmd tiffcp_cmd)
        awk -v l="engine decode rows/strip=$r pred=$p" -v t="$t" -v o="$o" 'BEGIN {
            if (t < 1) t = 1
            printf "%-40s %10d %10d %8.2f\n", l, t, o, o / t }'
    done
done

# The program: one file to one TIFF file, no compression, the page as it is.
unset DISPLAY
export XDG_DATA_HOME="$work/xdg/data" XDG_CONFIG_HOME="$work/xdg/config"
printf '%s\r\n' '<?xml version="1.0" ?>' '<!-- Folioscale 3 Settings -->' '<DOCUMENT><folioscale3>' \
    "<imageformat.Text>One File to One TIFF File</imageformat.Text><colordepth.Value>As Is</colordepth.Value><tiffcompression.Value>None</tiffcompression.Value>" \
    '</folioscale3></DOCUMENT>' >"$work/none.qzs"
# Each side writes into a fresh place, so neither pays for replacing the
# last run's output.
program() {  # input
    rm -rf "$work/prog" && taskset -c 0,1 "$prog" "$1" profile="$work/none.qzs" output="$work/prog" autostart autoexit
}
plain() {  # input
    rm -f "$work/plain.tif" && taskset -c 0,1 tiffcp -c none "$1" "$work/plain.tif"
}
printf '%-40s %10s %10s %8s  %s\n' "whole command, the program (2 cores)" tiffcp_ms ours_ms ratio load
for r in 16 128; do
    for p in 0 1; do
        suffix=$([ "$p" = 1 ] && echo 2 || true)
        file=$work/page_zip${suffix}_r$r.tif
        program "$file" >/dev/null 2>&1
        written=$(find "$work/prog" -name '*.tif')
        tiffinfo "$written" 2>/dev/null | grep -q 'Compression Scheme: None' ||
            { echo "the program did not write $file as an uncompressed TIFF" >&2; exit 1; }
        ours_cmd=(program "$file")
        tiffcp_cmd=(plain "$file")
        read -r o t < <(median_pair_ms ours_cmd tiffcp_cmd)
        awk -v l="folioscale3 rows/strip=$r pred=$p" -v t="$t" -v o="$o" -v load="$(cut -d' ' -f1-3 /proc/loadavg)" 'BEGIN {
            if (t < 1) t = 1
            printf "%-40s %10d %10d %8.2f  %s\n", l, t, o, o / t, load }'
    done
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) processors"
