#!/usr/bin/env bash
# Times the project and the reference tools on the same inputs in one run and
# prints the ratios. Each bench/compare_*.sh does one area; this runs them all
# to the end, a failing one reported and the rest still run. A script whose
# header says "# Needs arguments" (compare_outputs.sh, which compares two
# builds) is left out and named.
#   bash bench/compare.sh [BUILD_DIR]   (default build/release)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# Absolute: each script works in a scratch folder of its own.
FOLIO_BUILD=$(cd "${1:-$here/../build/release}" && pwd) || { echo "no build folder ${1:-$here/../build/release}" >&2; exit 2; }
export FOLIO_BUILD
shopt -s nullglob
ran=0 failed=() leftout=()
for s in "$here"/compare_*.sh; do
  name=$(basename "$s" .sh)
  if grep -q '^# Needs arguments' "$s"; then
    leftout+=("$name")
    continue
  fi
  echo "== $name"
  ran=$((ran + 1))
  bash "$s" || failed+=("$name")
done
echo "== compare.sh: $ran scripts ran, ${#failed[@]} failed${failed:+ (${failed[*]})}; left out ${#leftout[@]} that need arguments${leftout:+ (${leftout[*]})}"
[ ${#failed[@]} -eq 0 ]
