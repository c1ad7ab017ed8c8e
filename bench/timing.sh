# Shared by the side-by-side scripts (sourced, not run).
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
