#!/usr/bin/env bash
# The format check: in a small repository it fails on a changed line that
# leaves .clang-format's style, passes when only lines it did not touch do,
# takes its base from .ci/format_base, and passes with a note when there is
# no history to compare with.
set -euo pipefail
: "${FOLIO_SOURCE_DIR:?}"
for tool in git clang-format-14 git-clang-format-14; do
    command -v "$tool" >/dev/null || { echo "missing tool: $tool" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
repo="$work/repo"
mkdir -p "$repo/scripts" "$repo/.ci" "$repo/job"
cp "$FOLIO_SOURCE_DIR/scripts/check_format" "$repo/scripts/"
cp "$FOLIO_SOURCE_DIR/.clang-format" "$repo/"
git() { command git -C "$repo" -c user.name=test -c user.email=test@example.org "$@"; }
check() {  # check NAME WANT [BASE]: runs the check and compares its exit
    set +e
    bash "$repo/scripts/check_format" ${3:+"$3"} >"$work/out" 2>&1
    local got=$?
    set -e
    if [ "$got" != "$2" ]; then
        echo "FAIL: $1: exit $got, want $2: $(cat "$work/out")" >&2; fail=1
    fi
}

check no-repository 0
grep -q "not checked" "$work/out" || { echo "FAIL: no note without history" >&2; fail=1; }

printf 'int  Old( ) {return 1;}\nint Kept() { return 2; }\n' >"$repo/job/a.cpp"
git init -q && git add -A && git commit -qm base
check one-commit-no-parent 0
base=$(git rev-parse HEAD)

printf 'int  Old( ) {return 1;}\nint Kept() { return 3; }\n' >"$repo/job/a.cpp"
git commit -qam "a line in style"
check untouched-line-out-of-style 0

printf 'int  Old( ) {return 1;}\nint Kept() { return 3; }\nint New( ){return 4;}\n' >"$repo/job/a.cpp"
check uncommitted-line-out-of-style 1
grep -qF "+int New() { return 4; }" "$work/out" || { echo "FAIL: the report does not show the line: $(cat "$work/out")" >&2; fail=1; }
git commit -qam "a line out of style"
check committed-line-out-of-style 1

printf 'int  Old( ) {return 1;}\nint Kept() { return 3; }\nint New() { return 4; }\n' >"$repo/job/a.cpp"
git commit -qam "put right"
check put-right 0
# The base named in .ci/format_base reaches back past the last commit.
echo "$base" >"$repo/.ci/format_base"
printf 'int  Old( ) {return 1;}\nint Kept() { return 3; }\nint New( ){return 4;}\n' >"$repo/job/a.cpp"
git add -A && git commit -qm "out of style again"
printf '// a comment\n' >"$repo/job/b.cpp"
git add -A && git commit -qm "a later commit in style"
check named-base-reaches-back 1
check given-base-wins 0 HEAD~1

exit $fail
