# Sourced by the side-by-side scripts: median_ms CMD... runs the command five
# times (output discarded) and prints the median wall time in milliseconds.
# Times are taken from bash's own clock: starting a process to read the
# time cost a few milliseconds of each run, for ours and the peer's alike.
median_ms() {
    local times=()
    for _ in 1 2 3 4 5; do
        local t0 t1
        t0=${EPOCHREALTIME/./}
        "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
        t1=${EPOCHREALTIME/./}
        times+=($(( (t1 - t0) / 1000 )))
    done
    printf '%s\n' "${times[@]}" | sort -n | sed -n 3p
}

# pair_runs_ms OURS THEIRS: two commands given as the names of arrays, run
# in turn seven times each (output discarded); prints their median wall
# times in milliseconds and the slowest / fastest of each side's runs,
# "ours theirs ours_spread theirs_spread": a spread far above the other
# side's shows runs falling into a slow mode of their own. Taking turns
# gives both the same machine: a command run right after another tool's
# heavy runs finds the memory and caches that tool left, which run by run
# favoured whichever went second.
pair_runs_ms() {
    local -n first=$1 second=$2
    local a=() b=() t0 t1
    for _ in 1 2 3 4 5 6 7; do
        t0=${EPOCHREALTIME/./}
        "${first[@]}" >/dev/null 2>&1 || { echo "failed: ${first[*]}" >&2; exit 1; }
        t1=${EPOCHREALTIME/./}
        a+=($(( (t1 - t0) / 1000 )))
        t0=${EPOCHREALTIME/./}
        "${second[@]}" >/dev/null 2>&1 || { echo "failed: ${second[*]}" >&2; exit 1; }
        t1=${EPOCHREALTIME/./}
        b+=($(( (t1 - t0) / 1000 )))
    done
    local sa sb spread='NR == 1 { lo = $1 } { hi = $1 } END { printf "%.2f", hi / (lo > 0 ? lo : 1) }'
    sa=$(printf '%s\n' "${a[@]}" | sort -n)
    sb=$(printf '%s\n' "${b[@]}" | sort -n)
    echo "$(sed -n 4p <<<"$sa") $(sed -n 4p <<<"$sb") $(awk "$spread" <<<"$sa") $(awk "$spread" <<<"$sb")"
}

# median_pair_ms OURS THEIRS: the two medians of pair_runs_ms, "ours theirs".
median_pair_ms() {
    local m1 m2 _
    read -r m1 m2 _ < <(pair_runs_ms "$1" "$2")
    echo "$m1 $m2"
}

# best N CMD...: the best wall time of N runs of CMD, in seconds; a failing
# run ends the script (a time of a failure means nothing).
best() {
  local n=$1 b=""
  shift
  for ((k = 0; k < n; k++)); do
    local s e t
    s=$(date +%s.%N); "$@" >/dev/null || { echo "failed: $*" >&2; exit 1; }; e=$(date +%s.%N)
    t=$(echo "$e - $s" | bc -l)
    if [[ -z $b ]] || (( $(echo "$t < $b" | bc -l) )); then b=$t; fi
  done
  printf '%.3f' "$b"
}

# bench_need TOOL...: every reference tool is installed, else the script ends.
bench_need() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
  done
}

# bench_scratch: a scratch folder $work, removed when the script exits.
bench_scratch() {
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
}

# bench_built PROGRAM...: every program of ours is built, else the script
# ends (the bench_* programs need -DFOLIO_BENCH=ON).
# The test run builds no benchmark programs: the first script that needs
# one switches them on in its build folder and builds it.
bench_built() {
  local p build
  for p in "$@"; do
    build=${p%/bench/*}
    if [[ ! -x $p && $build != "$p" && -f $build/CMakeCache.txt ]]; then
      cmake -DFOLIO_BENCH=ON "$build" >/dev/null && cmake --build "$build" --target "${p##*/}" >/dev/null
    fi
    [[ -x $p ]] || { echo "missing $p (not built)" >&2; exit 1; }
  done
}

# bench_folio: the program a side-by-side script runs as a user does, of
# the build FOLIO_BUILD (default build/release beside bench/): its folder
# in $build and the program in $prog, checked built.
bench_folio() {
  build=$(cd "${FOLIO_BUILD:-$(dirname "${BASH_SOURCE[0]}")/../build/release}" && pwd)
  prog="$build/app/folioscale3"
  bench_built "$prog"
}

# bench_user: the scratch folder ($work) made the current one and a user of
# its own for the program: no display, its settings and home under $work,
# and the tests' profile writer (profile FILE ENTRY=VALUE...).
bench_user() {
  cd "$work"
  . "$(dirname "${BASH_SOURCE[0]}")/../tests/support/qzsprofile.bash"
  unset DISPLAY
  export XDG_DATA_HOME="$work/xdg/data" XDG_CONFIG_HOME="$work/xdg/config" HOME="$work/home"
  mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME/folioscale3" "$HOME"
}

# bench_row_s LABEL OURS PEER THEIRS: seconds side by side and ours / theirs
# (below 1 means we are faster).
bench_row_s() {
  awk -v l="$1" -v o="$2" -v p="$3" -v t="$4" 'BEGIN {
    printf "%-40s ours %7.3fs  %-12s %7.3fs  ratio %.2f\n", l, o, p, t, (t > 0 ? o / t : 0) }'
}

# bench_head_ms, then bench_row_ms WORK PEER OURS_MS PEER_MS per row:
# milliseconds, the peer's first, and ours / peer's.
bench_head_ms() {
  printf '%-36s %-16s %10s %10s %8s\n' work peer peer_ms ours_ms ratio
}
bench_row_ms() {
  awk -v w="$1" -v p="$2" -v o="$3" -v t="$4" 'BEGIN {
    if (t < 1) t = 1
    printf "%-36s %-16s %10d %10d %8.2f\n", w, p, t, o, o / t }'
}

# ieprobe proc ($probe) beside ImageMagick and vips on $work/page.ppm, median
# of five runs each: bench_proc_head, then per row bench_proc_row NAME
# PROC_ARGS IM_ARGS VIPS_OP VIPS_ARGS (an empty VIPS_OP prints dashes).
bench_proc_head() {
  printf '%-28s %9s %9s %9s %8s %8s\n' work ours_ms im_ms vips_ms ours/im ours/vips
}
bench_proc_row() {
  local name=$1 ours im vips=""
  ours=$(median_ms "$probe" proc "$work/page.ppm" "$work/ours.pam" $2)
  im=$(median_ms convert "$work/page.ppm" $3 "$work/im.ppm")
  [ -n "$4" ] && vips=$(median_ms vips $4 "$work/page.ppm" "$work/vips.ppm" $5)
  awk -v n="$name" -v o="$ours" -v i="$im" -v v="$vips" 'BEGIN {
    if (i < 1) i = 1
    if (v == "") { printf "%-28s %9d %9d %9s %8.2f %8s\n", n, o, i, "-", o / i, "-"; exit }
    if (v < 1) v = 1
    printf "%-28s %9d %9d %9d %8.2f %8.2f\n", n, o, i, v, o / i, o / v }'
}

# The build folder as an absolute path: the scripts work in a scratch
# folder of their own, where a path relative to the caller's is no longer
# found.
if [ -n "${FOLIO_BUILD:-}" ] && [ -d "$FOLIO_BUILD" ]; then
    FOLIO_BUILD=$(cd "$FOLIO_BUILD" && pwd)
    export FOLIO_BUILD
fi
