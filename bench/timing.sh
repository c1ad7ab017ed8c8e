# Sourced by the side-by-side scripts: median_ms CMD... runs the command five
# times (output discarded) and prints the median wall time in milliseconds.
median_ms() {
    local times=()
    for _ in 1 2 3 4 5; do
        local t0 t1
        t0=$(date +%s%N)
        "$@" >/dev/null 2>&1
        t1=$(date +%s%N)
        times+=($(( (t1 - t0) / 1000000 )))
    done
    printf '%s\n' "${times[@]}" | sort -n | sed -n 3p
}

# best N CMD...: the best wall time of N runs of CMD, in seconds.
best() {
  local n=$1 b=""
  shift
  for ((k = 0; k < n; k++)); do
    local s e t
    s=$(date +%s.%N); "$@" >/dev/null; e=$(date +%s.%N)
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
