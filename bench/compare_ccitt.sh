#!/usr/bin/env bash
# Fax coding against libtiff's tiffcp on one 100-page A4 300-dpi document:
# T.6 to uncompressed (decode) and uncompressed to T.6 (encode), whole files
# in and out on both sides. Prints milliseconds (paired median of 7) and
# our/their ratio.
set -euo pipefail
. "$(cd "$(dirname "$0")" && pwd)/timing.sh"
bench="$FOLIO_BUILD/bench/bench_ccitt"
bench_built "$bench"
bench_need tiffcp
bench_scratch

"$bench" --make-pages "$work/raw.tif"
tiffcp -c g4 "$work/raw.tif" "$work/g4.tif"

# Ours and tiffcp in turn, median of seven each: whichever ran second after
# the other's hundred pages found the memory and caches it left.
bench_head_ms
ours_cmd=("$bench" --decode-tiff "$work/g4.tif" "$work/ours_plain.tif")
tiffcp_cmd=(tiffcp -c none "$work/g4.tif" "$work/their_plain.tif")
read -r o t < <(median_pair_ms ours_cmd tiffcp_cmd)
bench_row_ms "decode G4, 100 pages" tiffcp "$o" "$t"

ours_cmd=("$bench" --encode-tiff "$work/raw.tif" "$work/ours_g4.tif")
tiffcp_cmd=(tiffcp -c g4 "$work/raw.tif" "$work/their_g4.tif")
read -r o t < <(median_pair_ms ours_cmd tiffcp_cmd)
bench_row_ms "encode G4, 100 pages" tiffcp "$o" "$t"
printf '%-28s ours %s bytes  tiffcp %s bytes\n' "G4 file size" "$(stat -c %s "$work/ours_g4.tif")" "$(stat -c %s "$work/their_g4.tif")"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) processors"
