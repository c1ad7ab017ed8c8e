#!/usr/bin/env bash
# The codec plugin: only its factory is exported; the program finds it
# beside itself and nowhere else, checks its version note, skips a copy
# without the factory, logs a version mismatch, and caps its load log.
. "${FOLIO_SUPPORT:?}/oracle.bash"
need nm jq python3 cc convert
plugin="$(dirname "$IEPROBE")/libzoderaza64.so"

check "exports" "iev_IECodecLib_create" "$(nm -D --defined-only "$plugin" | awk '{print $3}' | sort -u | tr '\n' ' ' | sed 's/ $//')"

out=$("$IEPROBE" codeclib)
check "available beside ieprobe" true "$(jq -r .available <<<"$out")"
check "file version" "5.3.0.0" "$(jq -r .fileversion <<<"$out")"
check "log tail" "IECodecLib Version: 5.3.0.0|IECodecLib Create: ok|" \
    "$(jq -j .log <<<"$out" | tr -d '\r' | tail -n 2 | tr '\n' '|')"

# ieprobe alone: no candidate anywhere (the working folder never counts).
mkdir alone
cp "$IEPROBE" alone/ieprobe
cp "$plugin" ./libzoderaza64.so
out=$(env -u LD_LIBRARY_PATH alone/ieprobe codeclib)
check "alone unavailable" false "$(jq -r .available <<<"$out")"
check "alone log" "IECodecLib Initialization...|libzoderaza64-mp.so: 0|libzoderaza64.so: 0|libvivaz64.so: 0|" \
    "$(jq -j .log <<<"$out" | tr -d '\r' | tr '\n' '|')"
# Each call searches again until the log passes 2,000 characters.
out=$(env -u LD_LIBRARY_PATH alone/ieprobe codeclib --calls 200)
len=$(jq -r '.log | length' <<<"$out")
[ "$len" -gt 2000 ] && [ "$len" -lt 2100 ] || { echo "FAIL log cap: length $len" >&2; fails=$((fails + 1)); }
# A relative LD_LIBRARY_PATH entry means the working folder: not searched.
out=$(LD_LIBRARY_PATH=. alone/ieprobe codeclib)
check "relative library path" false "$(jq -r .available <<<"$out")"
# An absolute one is.
out=$(LD_LIBRARY_PATH="$work" alone/ieprobe codeclib)
check "absolute library path" true "$(jq -r .available <<<"$out")"

# Without the plugin JPEG-compressed TIFF pages cannot be written.
convert -size 9x7 xc:red -depth 8 red.ppm
set +e
msg=$(env -u LD_LIBRARY_PATH alone/ieprobe encode red.ppm red.tif --compression ioTIFF_JPEG 2>&1)
rc=$?
set -e
[ $rc -ne 0 ] || { echo "FAIL encode without plugin succeeded" >&2; fails=$((fails + 1)); }
grep -q "A required library file (zoderaza64.dll or vivaz64.dll) was not found, or is outdated (Version expected: 5.3.0.0)" <<<"$msg" ||
    { echo "FAIL missing-library message: $msg" >&2; fails=$((fails + 1)); }

# A copy whose note says 5.2.0.0: loaded, never available, mismatch logged.
mkdir old
cp "$IEPROBE" old/ieprobe
python3 - "$plugin" old/libzoderaza64.so <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
note = b"Folioscale\0\0" + (5 << 16 | 3).to_bytes(4, "little") + (0).to_bytes(4, "little")
at = data.find(note)
assert at >= 0 and data.find(note, at + 1) < 0
data[at + 12:at + 16] = (5 << 16 | 2).to_bytes(4, "little")
open(sys.argv[2], "wb").write(data)
PY
out=$(env -u LD_LIBRARY_PATH old/ieprobe codeclib --calls 2)
check "old unavailable" false "$(jq -r .available <<<"$out")"
check "old file version" "5.2.0.0" "$(jq -r .fileversion <<<"$out")"
check "mismatch lines" 2 "$(jq -j .log <<<"$out" | grep -c '^Version MISMATCH')"
check "mismatch detail" "Version MISMATCH|IECodecLib Expected Version: 5.3.0.0|IECodecLib File Version: 5.2.0.0|IECodecLib DLL Version: 5.3.0.0|" \
    "$(jq -j .log <<<"$out" | tr -d '\r' | tail -n 4 | tr '\n' '|')"

# A first candidate without the factory is closed and the next one loads.
mkdir mp
cp "$IEPROBE" "$plugin" mp/
echo 'int folio_not_a_codec_library = 1;' | cc -shared -fPIC -x c - -o mp/libzoderaza64-mp.so
out=$(env -u LD_LIBRARY_PATH mp/ieprobe codeclib)
check "fallback available" true "$(jq -r .available <<<"$out")"
check "fallback log" "IECodecLib Create: FAILED|$work/mp/libzoderaza64.so" \
    "$(jq -j .log <<<"$out" | tr -d '\r' | sed -n '4p;5p' | sed 's/: [0-9]*$//' | tr '\n' '|' | sed 's/|$//')"

# An explicit load tries that file only; the next need searches again.
out=$("$IEPROBE" codeclib --load "$work/mp/libzoderaza64-mp.so" --reload)
check "explicit load" "IECodecLib Initialization...|$work/mp/libzoderaza64-mp.so|IECodecLib Version|IECodecLib Create: FAILED|IECodecLib Initialization..." \
    "$(jq -j .log <<<"$out" | tr -d '\r' | head -n 5 | sed 's/: [0-9]*$//' | tr '\n' '|' | sed 's/|$//')"
check "then available" true "$(jq -r .available <<<"$out")"

finish
