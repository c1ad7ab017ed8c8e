#!/usr/bin/env bash
# PDF rows merged without rasterising: 20 ten-page PDFs "As Is" into one
# unprotected PDF by the batch next to qpdf --empty --pages ... --. Prints
# seconds (best of 3) and ours / theirs.
set -euo pipefail
. "$(cd "$(dirname "$0")" && pwd)/timing.sh"
: "${FOLIO_BUILD:?set FOLIO_BUILD to the build folder}"
here=$(cd "$(dirname "$0")/.." && pwd)
probe="$(cd "$FOLIO_BUILD" && pwd)/tools/ieprobe/ieprobe"
bench_built "$probe"
bench_need qpdf python3 bc
bench_scratch
cd "$work"

rows=()
for i in $(seq -w 1 20); do
  python3 "$here/tests/pdf/make_pdf.py" "part$i.pdf" --pages 10 --tag "P$i"
  rows+=("part$i.pdf")
done
ours=$(best 3 "$probe" job --set "imageformat=Merge All Documents to a Single PDF File" --set savein=out \
  --set pdfallowprinting=true --set pdfallowcopy=true --set pdfallowediting=true "${rows[@]}")
[[ $(pdfinfo out/merged.pdf 2>/dev/null | sed -n 's/^Pages: *//p') == 200 ]] || { echo "our PDF is not 200 pages" >&2; exit 1; }
theirs=$(best 3 qpdf --empty --pages part*.pdf -- their.pdf)
bench_row_s "merge 20 x 10 PDF pages" "$ours" qpdf "$theirs"
