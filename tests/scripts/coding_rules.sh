#!/usr/bin/env bash
# The coding-rules checker: passes on the repository, and on a small fixture
# tree fails exactly for the file that breaks a rule, naming its line and
# the rule.
set -euo pipefail
: "${FOLIO_SOURCE_DIR:?}"
checker="$FOLIO_SOURCE_DIR/scripts/check_rules"
command -v python3 >/dev/null || { echo "missing tool: python3" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0

"$checker" "$FOLIO_SOURCE_DIR" || { echo "FAIL: the repository breaks the coding rules" >&2; fail=1; }

# What the settings rules read: the table's item names, the numbers the run
# reads once, and the output modes' texts.
base="$work/base"
mkdir -p "$base/job"
cat >"$base/job/jobsettingstable.cpp" <<'CPP'
const std::vector<TSettingsItemDef>& Table() {
    static const std::vector<TSettingsItemDef> table = {
        Text("savein", "Save In", kSaveInPanel, "", "savein.Text"),
        Track("jpegquality", "JPEG Quality", kImageGroup, 10, 100, "75", "jpegquality.Value"),
        Choice("imageformat", "Output", kSaveInPanel, true, kModes, "", "imageformat.Text"),
    };
    return table;
}
CPP
cat >"$base/job/settingvalues.cpp" <<'CPP'
TJobValues ReadJobValues(const TJobSettings& settings) {
    TJobValues values;
    values.JPEGQuality = number("jpegquality");
    return values;
}
CPP
cat >"$base/job/jobsettingstable.h" <<'CPP'
inline constexpr std::string_view kModeMergePDF = "Merge All Documents to a Single PDF File";
CPP

# A function of n lines in all, its name on the first.
function_of() {
    echo "int Long() {"
    for ((i = 3; i < $1; i++)); do echo "    f($i);"; done
    echo "    return 0;"
    echo "}"
}

# case | file | its text (\n between lines, or @lines N for a function of N
# lines) | expected exit | the line and rule reported
while IFS='|' read -r name file text want report; do
    tree="$work/$name"
    cp -r "$base" "$tree"
    mkdir -p "$tree/$(dirname "$file")"
    case "$text" in
    @lines*) function_of "${text#@lines }" >"$tree/$file" ;;
    *) printf '%b\n' "$text" >"$tree/$file" ;;
    esac
    set +e
    "$checker" "$tree" >/dev/null 2>"$tree.err"
    got=$?
    set -e
    if [ "$got" != "$want" ]; then
        echo "FAIL: $name: exit $got, want $want: $(cat "$tree.err")" >&2; fail=1
    elif [ "$want" = 1 ] && ! grep -qF "$file:$report" "$tree.err"; then
        echo "FAIL: $name: the report does not say '$file:$report': $(cat "$tree.err")" >&2; fail=1
    fi
done <<'TABLE'
thread-made-in-a-reader|image/proc/a.cpp|void f() {\n    std::thread t([] {});\n    t.join();\n}|1|2: [threads]
thread-kept-in-a-member|image/io/a.h|struct S {\n    std::jthread worker;\n};|1|2: [threads]
thread-by-async|job/a.cpp|void f() {\n    auto r = std::async(g);\n}|1|2: [threads]
thread-by-pthread|platform/a.cpp|void f() {\n    pthread_create(&t, nullptr, g, nullptr);\n}|1|2: [threads]
thread-ids-and-counts|image/proc/a.cpp|void f() {\n    std::thread::id i;\n    auto n = std::thread::hardware_concurrency();\n}|0|
thread-in-the-pool|image/buffer/iethreadpool.cpp|void f() {\n    std::thread t(g);\n}|0|
thread-in-moved-ordered-writes|job/outputs/orderedwrites.cpp|void f() {\n    std::thread t(g);\n}|0|
catch-all-dropped|image/io/a.cpp|void f() {\n    try {\n        g();\n    } catch (...) {\n        // fine\n    }\n}|1|4: [catch]
catch-all-logged|job/a.cpp|void f() {\n    try {\n        g();\n    } catch (...) {\n        log("failed; throw;");\n    }\n}|1|4: [catch]
catch-all-rethrown|image/io/a.cpp|void f() {\n    try {\n        g();\n    } catch (...) {\n        undo();\n        throw;\n    }\n}|0|
catch-all-carried|image/io/a.cpp|void f() {\n    try {\n        g();\n    } catch (...) {\n        e = std::current_exception();\n    }\n}|0|
catch-all-in-a-comment|image/io/a.cpp|// catch (...) {}\nvoid f() {}|0|
outputs-stat-by-handle-name|job/a.cpp|void f() {\n    ::stat(Through(p).c_str(), &st);\n}|1|2: [outputs]
outputs-name-kept-in-a-variable|job/outputs/a.cpp|void f() {\n    const std::string t = fJob.Through(p);\n    if (FileExists(t)) g();\n}|1|3: [outputs]
outputs-open-without-following|job/a.cpp|void f() {\n    ::open(Through(p).c_str(), O_NOFOLLOW);\n}|0|
outputs-lstat-by-handle-name|job/a.cpp|void f() {\n    ::lstat(Through(p).c_str(), &st);\n}|0|
outputs-times-by-name|job/outputs/a.cpp|void f() {\n    ApplyFileTimes(p, t);\n}|1|2: [outputs]
outputs-insert-by-name|job/a.cpp|void f() {\n    ie::InsertToFileTIFF(io, target);\n}|1|2: [outputs]
outputs-insert-by-handle|job/a.cpp|void f() {\n    ie::InsertToFileTIFF(io, file.Path());\n}|0|
outputs-times-outside-the-job|app/a.cpp|void f() {\n    ApplyFileTimes(p, t);\n}|0|
setting-unknown|job/a.cpp|void f(S& s) {\n    s.Text("saveinn");\n}|1|2: [settings]
setting-known-any-case|job/a.cpp|void f(S& s) {\n    s.Checked("SaveIn");\n    Text("savein");\n}|0|
setting-number-as-text|job/a.cpp|void f(S& s) {\n    auto q = s.Text("jpegquality");\n}|1|2: [settings]
setting-parsed-on-the-spot|app/a.cpp|void f(S& s) {\n    int n = std::stoi(s.Text("savein"));\n}|1|2: [settings]
mode-text-compared|app/a.cpp|bool f(const std::string& m) {\n    return m == kModeMergePDF;\n}|1|2: [settings]
mode-text-read|app/window/a.cpp|void f(S& s) {\n    auto m = s.Text("imageformat");\n}|1|2: [settings]
mode-text-parsed-in-its-place|job/outputmode.cpp|int f(std::string_view m) {\n    return m == kModeMergePDF;\n}|0|
function-of-101-lines|image/proc/a.cpp|@lines 101|1|1: [length] Long runs 101 lines
function-of-100-lines|image/proc/a.cpp|@lines 100|0|
function-in-a-class|image/io/a.h|class A {\n    A() : a{1}, b(2) {}\n    int f() const {\n        return 0;\n    }\n    int a, b;\n};|0|
TABLE

# A long function in a class, after a constructor with braced initialisers,
# is named with its class; one that lays out widgets is the window's.
tree="$work/class"
cp -r "$base" "$tree"
mkdir -p "$tree/image/io" "$tree/app/window"
{
    echo "struct B {"
    echo "    B() : a{1}, b(2) {}"
    function_of 120 | sed 's/^/    /'
    echo "    int a, b;"
    echo "};"
} >"$tree/image/io/b.h"
{
    echo "void Build() {"
    echo "    layout->addWidget(w);"
    function_of 120 | sed '1d'
} >"$tree/app/window/w.cpp"
set +e
"$checker" "$tree" >/dev/null 2>"$tree.err"
set -e
if ! grep -qF "image/io/b.h:3: [length] Long runs 120 lines" "$tree.err"; then
    echo "FAIL: a long member function is not reported: $(cat "$tree.err")" >&2; fail=1
fi
if grep -qF "app/window/w.cpp" "$tree.err"; then
    echo "FAIL: a layout function is reported: $(cat "$tree.err")" >&2; fail=1
fi

exit $fail
