#!/usr/bin/env bash
# TIFF to TIFF conversion of a 50-page mixed document (bilevel fax, gray,
# colour, palette, 16-bit and CMYK pages): our load and save of every page
# (ieprobe convert) beside libtiff's tiffcp, which also decodes and
# re-encodes every page with its own compression, on the same file in one
# run. The ratio is ours / tiffcp time: below 1 means we are faster.
set -euo pipefail
. "$(cd "$(dirname "$0")" && pwd)/timing.sh"
here=$(cd "$(dirname "$0")" && pwd)
probe="$FOLIO_BUILD/tools/ieprobe/ieprobe"
bench_need tiffcp
bench_built "$probe"
bench_scratch
bash "$here/../tests/support/mixed_document.sh" "$work/doc.tif" 10 plain


theirs=$(median_ms tiffcp "$work/doc.tif" "$work/tiffcp.tif")
ours=$(median_ms "$probe" convert "$work/doc.tif" "$work/ours.tif")
printf '%-36s %10s %10s %8s\n' work tiffcp_ms ours_ms ratio
awk -v t="$theirs" -v o="$ours" -v s="$(stat -c %s "$work/doc.tif")" 'BEGIN {
    if (t < 1) t = 1
    printf "%-36s %10d %10d %8.2f\n", "50-page document (" int(s / 1048576) " MB)", t, o, o / t }'
