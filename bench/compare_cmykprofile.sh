#!/usr/bin/env bash
# An A4 page at 300 dpi in CMYK turned into RGB through the built-in press
# and sRGB profiles: our load of the page as RGB (ieprobe decode --rgb)
# beside lcms2's TIFF applier with the same profiles and the same
# precalculation (tificc -t0 -c2 -w16). One run each; the ratio is ours
# divided by theirs (below 1 means we are faster).
set -euo pipefail
. "$(cd "$(dirname "$0")" && pwd)/timing.sh"
probe="$FOLIO_BUILD/tools/ieprobe/ieprobe"
bench_need tificc
bench_built "$probe"
bench_scratch
"$probe" icc --builtin cmyk --save "$work/cmyk.icc" >/dev/null
"$probe" icc --builtin srgb --save "$work/srgb.icc" >/dev/null
python3 - "$work/page.pam" <<'PY'
import random, sys
w, h = 2480, 3508
r = random.Random(7)
row = bytes(r.randrange(256) for _ in range(w * 4))
with open(sys.argv[1], "wb") as f:
    f.write(b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n" % (w, h))
    for y in range(h):
        k = (y * 4 * 13) % len(row)
        f.write(row[k:] + row[:k])
PY
"$probe" encode "$work/page.pam" "$work/page.tif"

ms() {
    local t0 t1
    t0=$(date +%s%N)
    "$@" >/dev/null 2>&1
    t1=$(date +%s%N)
    echo $(( (t1 - t0) / 1000000 ))
}
theirs=$(ms tificc -t0 -c2 -w16 -i "$work/cmyk.icc" -o "$work/srgb.icc" "$work/page.tif" "$work/tificc.tif")
ours=$(ms "$probe" decode "$work/page.tif" 0 "$work/ours.pam" --rgb)
printf '%-36s %10s %10s %8s\n' work tificc_ms ours_ms ratio
awk -v t="$theirs" -v o="$ours" 'BEGIN { if (t < 1) t = 1; printf "%-36s %10d %10d %8.2f\n", "A4 300 dpi CMYK page to RGB", t, o, o / t }'
