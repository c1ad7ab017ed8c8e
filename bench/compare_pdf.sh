#!/usr/bin/env bash
# The PDF layer against the tools built on the same libraries, in one run:
# merging 50 ten-page PDFs (qpdf --empty --pages), AES-256 protection of a
# 500-page PDF (qpdf --encrypt) and 20 pages rendered at 300 dpi to PNG
# (pdftoppm). Ours runs through ieprobe pdf. Prints seconds (best of 3) and
# ours / theirs.
set -euo pipefail
. "$(cd "$(dirname "$0")" && pwd)/timing.sh"
: "${FOLIO_BUILD:?set FOLIO_BUILD to the build folder}"
here=$(cd "$(dirname "$0")/.." && pwd)
probe="$(cd "$FOLIO_BUILD" && pwd)/tools/ieprobe/ieprobe"
bench_built "$probe"
bench_need qpdf pdftoppm python3 bc
bench_scratch
cd "$work"
make() { python3 "$here/tests/pdf/make_pdf.py" "$@"; }

for i in $(seq -w 1 50); do make "part$i.pdf" --pages 10 --tag "P$i"; done
make big.pdf --pages 500 --tag BIG
make render.pdf --pages 20 --tag R


{ for f in part*.pdf; do printf 'AddToFileList\tnow\t%s\n' "$f"; done
  printf 'MergeFileListFast\tnow\tours_merged.pdf\n'; } >merge.script
ours=$(best 3 "$probe" pdf merge.script)
theirs=$(best 3 qpdf --empty --pages part*.pdf -- their_merged.pdf)
bench_row_s "merge 50 x 10 pages" "$ours" "qpdf" "$theirs"

printf 'EncryptFile\tbig.pdf\tours_enc.pdf\to\tu\t3\t-4\n' >enc.script
ours=$(best 3 "$probe" pdf enc.script)
theirs=$(best 3 qpdf --encrypt u o 256 -- big.pdf their_enc.pdf)
bench_row_s "AES-256 protect 500 pages" "$ours" "qpdf" "$theirs"

{ printf 'LoadFromFile\trender.pdf\t\n'
  for p in $(seq 1 20); do printf 'RenderPageToFile\t300\t%d\t5\tours-%02d.png\n' "$p" "$p"; done; } >render.script
ours=$(best 3 "$probe" pdf render.script)
theirs=$(best 3 pdftoppm -r 300 -png render.pdf theirs)
bench_row_s "render 20 pages at 300 dpi" "$ours" "pdftoppm" "$theirs"
