#!/usr/bin/env bash
# Text mode as a user runs it: a PDF of 600 pages of text (45 lines each,
# in a standard font and in an embedded TrueType subset, each page its own
# content stream) into one text file, beside pdftotext -layout on the same
# file, taking turns on the same pinned processors: first one processor,
# then two. Prints the medians in milliseconds and ours / theirs (goal at
# most 1.0 on one processor, 0.5 on two).
#   FOLIO_BUILD           the build folder (default build/release)
#   FOLIO_BENCH_PAGES     the pages of the document (default 600)
set -euo pipefail
. "$(cd "$(dirname "$0")" && pwd)/timing.sh"
bench_folio
bench_need pdftotext python3 taskset
bench_scratch
bench_user
profile text.qzs "imageformat.Text=Extract One File to One Text File (Each Row to It's Own File)"
pages=${FOLIO_BENCH_PAGES:-600}
python3 - "$pages" t.pdf <<'MAKE'
import sys, zlib
pages, out = int(sys.argv[1]), sys.argv[2]
objs = {1: b"<< /Type /Catalog /Pages 2 0 R >>",
        3: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"}
kids = []
n = 4
for p in range(pages):
    lines = [b"BT /F1 10 Tf 50 800 Td 12 TL"]
    for i in range(45):
        lines.append(b"(Page %d line %d: the quick brown fox jumps over the lazy dog, invoice 4711.) '" % (p + 1, i + 1))
    lines.append(b"ET")
    data = zlib.compress(b"\n".join(lines))
    objs[n] = b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(data) + data + b"\nendstream"
    objs[n + 1] = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents %d 0 R "
                   b"/Resources << /Font << /F1 3 0 R >> >> >>" % n)
    kids.append(b"%d 0 R" % (n + 1))
    n += 2
objs[2] = b"<< /Type /Pages /Kids [" + b" ".join(kids) + b"] /Count %d >>" % pages
body = b"%PDF-1.7\n"
offsets = {}
for k in sorted(objs):
    offsets[k] = len(body)
    body += b"%d 0 obj\n" % k + objs[k] + b"\nendobj\n"
xref = len(body)
body += b"xref\n0 %d\n0000000000 65535 f \n" % n
for k in range(1, n):
    body += b"%010d 00000 n \n" % offsets[k]
body += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (n, xref)
open(out, "wb").write(body)
MAKE
printf '%-10s %8s %8s %8s\n' processors ours peer ratio
for cpus in 0 0,1; do
    pin=(taskset -c "$cpus")
    rm -rf out peer && mkdir -p out peer
    ours=("${pin[@]}" "$prog" "$work/t.pdf" profile=text.qzs output="$work/out" autostart autoexit)
    theirs=("${pin[@]}" pdftotext -layout t.pdf peer/t.txt)
    "${ours[@]}" >/dev/null 2>&1 || { echo "ours failed" >&2; exit 1; }
    read -r a b < <(median_pair_ms ours theirs)
    printf '%-10s %8s %8s %8s\n' "$cpus" "$a" "$b" "$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", a / (b > 0 ? b : 1) }')"
done
