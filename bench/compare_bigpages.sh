#!/usr/bin/env bash
# Pages declared far larger than their files, converted to G4 by the whole
# batch (the program, autostart autoexit) beside tiffcp, one run each: wall
# time, peak memory (/usr/bin/time -v) and how the run ended.
#   - a 40000 x 40000 bilevel page, one Deflate strip (about 200 KB);
#   - a 100000 x 100000 bilevel page, one Deflate strip (about 1.2 MB).
# Every run is held under an address-space limit of 3 GB, so that a page
# held at more than one bit a pixel fails instead of taking the machine.
#   FOLIO_BUILD  the build folder (default build/release)
#   FOLIO_BIGPAGE_SIDES  the sides to run (default "40000 100000")
set -euo pipefail
. "$(cd "$(dirname "$0")" && pwd)/timing.sh"
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${FOLIO_BUILD:-$here/../build/release}" && pwd)
prog="$build/app/folioscale3"
bench_need tiffcp python3 /usr/bin/time
bench_built "$prog"
bench_scratch
cd "$work"
unset DISPLAY
export XDG_DATA_HOME="$work/xdg/data" XDG_CONFIG_HOME="$work/xdg/config"
limit_kb=$((3 * 1024 * 1024))

printf '%s\r\n' '<?xml version="1.0" ?>' '<!-- Folioscale 3 Settings -->' '<DOCUMENT><folioscale3>' \
    "<imageformat.Text>Extract One File to One Multipages TIFF (Each Row to It's Own File)</imageformat.Text><colordepth.Value>As Is</colordepth.Value><tiffcompression.Value>CCITT G4</tiffcompression.Value>" \
    '</folioscale3></DOCUMENT>' >g4.qzs

# measure NAME CMD...: runs CMD under the limit; prints "seconds peak_MB exit".
measure() {
    local name=$1 rc=0
    shift
    (ulimit -v $limit_kb; exec /usr/bin/time -v -o "$name.time" "$@") >"$name.out" 2>"$name.err" || rc=$?
    awk -v rc="$rc" '/Elapsed \(wall clock\)/ {n = split($NF, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]}
        /Maximum resident set size/ {m = $NF / 1024}
        END {printf "%.1f %.0f %d\n", s, m, rc}' "$name.time"
}

printf '%-34s %-8s %9s %9s %5s  %s\n' page tool seconds peak_MB exit result
for side in ${FOLIO_BIGPAGE_SIDES:-40000 100000}; do
    python3 "$here/../tests/support/bigpage.py" "in$side.tif" "$side" "$side" --compression deflate
    kb=$(($(stat -c %s "in$side.tif") / 1024))
    label="${side}x${side} 1-bit Deflate (${kb} KB)"
    read -r s m rc < <(measure "tiffcp$side" tiffcp -c g4 "in$side.tif" "tiffcp$side.tif")
    printf '%-34s %-8s %9s %9s %5s  %s\n' "$label" tiffcp "$s" "$m" "$rc" "$( [ "$rc" = 0 ] && echo written || tail -1 "tiffcp$side.err")"
    mkdir -p "in$side" && mv "in$side.tif" "in$side/"
    read -r s m rc < <(measure "ours$side" "$prog" "$work/in$side/*.tif" profile=g4.qzs output="$work/out$side" autostart autoexit)
    if [ "$rc" = 0 ] && [ -n "$(ls "out$side" 2>/dev/null)" ]; then
        result="written: $(tiffinfo "out$side"/*.tif 2>/dev/null | grep -o 'Image Width: [0-9]* Image Length: [0-9]*'), $(stat -c %s "out$side"/*.tif) bytes"
    else
        result="refused: $(grep -h -m1 -i 'error' "ours$side.out" "ours$side.err" 2>/dev/null | head -1)"
    fi
    printf '%-34s %-8s %9s %9s %5s  %s\n' "$label" ours "$s" "$m" "$rc" "$result"
    mv "in$side/in$side.tif" . && rm -rf "in$side" "out$side" "tiffcp$side.tif"
done
echo "goals: 40000x40000 peak <= 400 MB; 100000x100000 written or refused with its reason, peak <= 2048 MB, under 60 s"
echo "load: $(uptime)"
