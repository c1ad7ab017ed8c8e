#!/usr/bin/env bash
# Times the project and the reference tools on the same inputs in one run and
# prints the ratios. Each bench/compare_*.sh does one area; this runs them all.
#   bash bench/compare.sh [BUILD_DIR]   (default build/release)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export FOLIO_BUILD=${1:-$here/../build/release}
shopt -s nullglob
for s in "$here"/compare_*.sh; do
  echo "== $(basename "$s" .sh)"
  bash "$s"
done
