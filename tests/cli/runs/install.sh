#!/usr/bin/env bash
# cmake --install under a prefix gives a program that runs from there: the
# modules it opens (PDF, drawing, text, codecs) are taken from the
# installed folder, not from the build, the window and the helper that
# frees work files are installed beside it, no installed file holds the
# build's folder, a missing worker fails the PDF naming where it was looked
# for and nothing outside the prefix runs, and the desktop entry starts
# the installed program.
source "$(dirname "$0")/clihelpers.bash"

[ -n "${FOLIO_BUILD_DIR:-}" ] || fail "FOLIO_BUILD_DIR is not set"
cmake --install "$FOLIO_BUILD_DIR" --prefix "$T/x" >install.out 2>&1 || fail "cmake --install: $(cat install.out)"
P="$T/x/bin/folioscale3"
[ -x "$P" ] || fail "no bin/folioscale3: $(find x)"
[ -x "$T/x/bin/folioscale3-window" ] || fail "no bin/folioscale3-window: $(find x)"
[ -x "$T/x/lib/folioscale3/folioscale3-letgo" ] || fail "no helper beside the program: $(find x)"
has "$("$P" --help)" "autostart" "the installed program's --help"

# A PDF into captioned PNGs opens every module; each comes from the prefix.
profile cap.qzs "imageformat.Text=Extract to Multiple Single Page PNG" "textcaption.Value={Filename}" \
    "textalignment.Value=Top Left" "textat.ItemIndex=5" "colordepth.Value=As Is" "dotsperinch.Value=72"
rc=0
LD_DEBUG=files "$P" "$FOLIO_SOURCE_DIR/samples/docs/letter.pdf" profile=cap.qzs output=Out autostart autoexit \
    >run.out 2>run.err || rc=$?
expect "$rc" 0 "the installed program's run: $(grep -v '^ *[0-9]*:' run.err)"
for module in libfoliopdfdoc.so libfoliopdfdraw.so libfoliotext.so libzoderaza64.so; do
    opened=$(grep -o "file=[^ ]*/$module" run.err | sort -u | cut -d= -f2)
    expect "$opened" "$T/x/lib/folioscale3/$module" "where $module was opened from"
done
expect "$(identify -format '%m %wx%h\n' Out/*.png)" "PNG 595x842
PNG 595x842" "the pages written"

# No installed file, the programs and modules included, holds the build's
# folder: nothing installed can lead back to it.
build=$(cd "$FOLIO_BUILD_DIR" && pwd -P)
held=$(grep -rlaF "$build" x || true)
[ -z "$held" ] || fail "installed files hold the build's folder $build: $held"

# The worker is run from the installed folder only: not runnable there, or
# not there at all, the PDF's pages fail naming where it was looked for,
# and no program outside the prefix is run (the build's worker least of
# all).
W="$T/x/lib/folioscale3/foliopdfworker"
for how in unrunnable missing; do
    if [ "$how" = unrunnable ]; then chmod a-x "$W"; else rm -f "$W"; fi
    rc=0
    strace -f -qq -e trace=execve -o "execs.$how" "$P" "$FOLIO_SOURCE_DIR/samples/docs/letter.pdf" profile=cap.qzs \
        output="Out.$how" autostart autoexit >"$how.out" 2>"$how.err" || rc=$?
    expect "$rc" 1 "the run without a runnable worker ($how)"
    has "$(cat "$how.err")" "$W" "the failure ($how) names the worker looked for"
    [ -z "$(ls -A "Out.$how" 2>/dev/null)" ] || fail "pages written without a worker ($how): $(ls "Out.$how")"
    ran=$(grep -o 'execve("[^"]*"' "execs.$how" | cut -d'"' -f2 | sort -u)
    [ -n "$ran" ] || fail "strace saw nothing run ($how)"
    outside=$(grep -v "^$T/x/" <<<"$ran" || true)
    [ -z "$outside" ] || fail "run outside the prefix ($how): $outside"
done

# The desktop entry starts the installed program.
entry="$T/x/share/applications/folioscale3.desktop"
[ -f "$entry" ] || fail "no desktop entry: $(find x)"
expect "$(sed -n 1p "$entry")" "[Desktop Entry]" "the entry's first line"
for key in Type=Application Name=Folioscale "Exec=$P" Terminal=false; do
    expect "$(grep -cxF "$key" "$entry")" 1 "$key in the desktop entry"
done
no_work_left
echo PASS
