#!/usr/bin/env bash
# The include-order checker: passes on the repository, and on fixture trees
# fails exactly for includes that run up the folder order.
set -euo pipefail
: "${FOLIO_SOURCE_DIR:?}"
checker="$FOLIO_SOURCE_DIR/scripts/check_layers"
command -v python3 >/dev/null || { echo "missing tool: python3" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0

"$checker" "$FOLIO_SOURCE_DIR" || { echo "FAIL: the repository has upward includes" >&2; fail=1; }

# case name | file | the line it holds | expected exit (0 clean, 1 upward)
while IFS='|' read -r name file include want; do
    tree="$work/$name"
    mkdir -p "$tree/$(dirname "$file")"
    printf '#include "%s"\n' "$include" >"$tree/$file"
    set +e
    "$checker" "$tree" 2>"$tree.err"
    got=$?
    set -e
    if [ "$got" != "$want" ]; then
        echo "FAIL: $name: exit $got, want $want: $(cat "$tree.err")" >&2; fail=1
    elif [ "$want" = 1 ] && ! grep -qF "$file:1: includes $include" "$tree.err"; then
        echo "FAIL: $name: the report does not name the line: $(cat "$tree.err")" >&2; fail=1
    fi
done <<'TABLE'
buffer-down-to-core|image/buffer/a.cpp|image/formats/tiff/codec/ielzw.h|0
buffer-up-to-proc|image/buffer/a.cpp|image/proc/iequantizer.h|1
io-up-to-tiff|image/io/a.cpp|image/formats/tiff/ietiffread.h|1
io-up-to-bridges|image/io/a.h|image/formats/bridges/iecodecservices.h|1
format-beside-format|image/formats/tiff/a.cpp|image/formats/bridges/iecodecwriters.h|0
format-down-to-io|image/formats/png/a.cpp|image/io/iedirozizio.h|0
format-up-to-layers|image/formats/jpeg/a.cpp|image/layers/ielayer.h|1
core-up-to-buffer|image/formats/tiff/codec/a.cpp|image/buffer/iestream.h|1
core-up-to-its-format|image/formats/tiff/codec/a.cpp|image/formats/tiff/ietiffread.h|1
core-to-exception|image/formats/tiff/codec/a.cpp|image/buffer/ieexception.h|0
engine-start-to-formats|image/engine/a.cpp|image/formats/tiff/ietiffformat.h|0
proc-up-to-engine|image/proc/a.cpp|image/engine/ieengine.h|1
tools-to-anything|tools/ieprobe/a.cpp|image/engine/ieengine.h|0
system-header|image/buffer/a.cpp|vector|0
job-up-to-shell-core|job/a.cpp|app/core/doclist.h|1
shell-core-down-to-job|app/core/a.cpp|job/jobseams.h|0
shell-core-up-to-windows|app/core/a.cpp|app/mainwindow.h|1
TABLE
exit $fail
