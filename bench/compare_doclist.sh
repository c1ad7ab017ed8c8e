#!/usr/bin/env bash
# Filling the document list against reading the same files' page headers
# with ImageMagick, in one run: 2,000 five-page TIFFs in one folder, added
# by Load Folders through shellprobe list (page count, tiling, title and
# subject per file) and read by identify -ping (every page's header). Prints
# seconds of one run each and ours / theirs.
set -euo pipefail
. "$(cd "$(dirname "$0")" && pwd)/timing.sh"
: "${FOLIO_BUILD:?set FOLIO_BUILD to the build folder}"
probe="$(cd "$FOLIO_BUILD" && pwd)/tools/shellprobe/shellprobe"
bench_built "$probe"
bench_need convert tiffcp identify bc
bench_scratch
cd "$work"

convert -size 851x1103 -seed 3 plasma: -depth 8 page.tif
tiffcp -c lzw page.tif page.tif page.tif page.tif page.tif doc.tif
mkdir docs
for i in $(seq -w 1 2000); do cp doc.tif "docs/scan$i.tif"; done

rows=$("$probe" list --filter tif docs | grep -c '"Col_NoOfPages":"5"')
[[ $rows == 2000 ]] || { echo "shellprobe listed $rows five-page rows, not 2000" >&2; exit 1; }
pages=$(identify -ping docs/*.tif | wc -l)
[[ $pages == 10000 ]] || { echo "identify listed $pages pages, not 10000" >&2; exit 1; }
ours=$(best 1 "$probe" list --filter tif docs)
theirs=$(best 1 identify -ping docs/*.tif)
bench_row_s "document list, 2,000 TIFFs" "$ours" identify "$theirs"
