#!/usr/bin/env bash
# Fax coding against libtiff's tiffcp on one 100-page A4 300-dpi document:
# T.6 to uncompressed (decode) and uncompressed to T.6 (encode), whole files
# in and out on both sides. Prints seconds (best of 3) and our/their ratio.
set -euo pipefail
. "$(cd "$(dirname "$0")" && pwd)/timing.sh"
bench="$FOLIO_BUILD/bench/bench_ccitt"
bench_built "$bench"
bench_need tiffcp
bench_scratch

"$bench" --make-pages "$work/raw.tif"
tiffcp -c g4 "$work/raw.tif" "$work/g4.tif"


ours=$(best 3 "$bench" --decode-tiff "$work/g4.tif" "$work/ours_plain.tif")
theirs=$(best 3 tiffcp -c none "$work/g4.tif" "$work/their_plain.tif")
bench_row_s "decode G4, 100 pages" "$ours" tiffcp "$theirs"

ours=$(best 3 "$bench" --encode-tiff "$work/raw.tif" "$work/ours_g4.tif")
theirs=$(best 3 tiffcp -c g4 "$work/raw.tif" "$work/their_g4.tif")
bench_row_s "encode G4, 100 pages" "$ours" tiffcp "$theirs"
printf '%-28s ours %s bytes  tiffcp %s bytes\n' "G4 file size" "$(stat -c %s "$work/ours_g4.tif")" "$(stat -c %s "$work/their_g4.tif")"
