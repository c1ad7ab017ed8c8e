#!/usr/bin/env bash
# Start-up: one small PDF (the sample letter's first page) into a PNG at 72
# dpi, a run of ours as a user starts it against pdftoppm on the same page,
# both on the same two pinned processors, taking turns. Prints each round's
# medians in milliseconds and ours minus the peer's. Goal: at most 30 ms
# over the peer.
#   FOLIO_BUILD           the build folder (default build/release)
#   FOLIO_STARTUP_ROUNDS  rounds of seven runs each (default 3)
set -euo pipefail
. "$(cd "$(dirname "$0")" && pwd)/timing.sh"
here=$(cd "$(dirname "$0")" && pwd)
bench_folio
bench_need pdftoppm qpdf taskset
bench_scratch
bench_user
mkdir -p out peer
qpdf --empty --pages "$here/../samples/docs/letter.pdf" 1 -- one.pdf
profile png.qzs "imageformat.Text=Extract to Multiple Single Page PNG" "dotsperinch.Value=72"

ours=(taskset -c 0,1 "$prog" "$work/one.pdf" profile=png.qzs output="$work/out" autostart autoexit)
peer=(taskset -c 0,1 pdftoppm -r 72 -png one.pdf peer/one)
"${ours[@]}" >/dev/null
[[ -s out/one.png ]] || { echo "ours wrote no page" >&2; exit 1; }
printf '%-6s %8s %8s %8s\n' round ours peer over
for ((k = 1; k <= ${FOLIO_STARTUP_ROUNDS:-3}; k++)); do
    read -r a b < <(median_pair_ms ours peer)
    printf '%-6s %8s %8s %8s\n' "$k" "$a" "$b" "$((a - b))"
done
