#!/usr/bin/env bash
# cmake --install under a prefix gives a program that runs from there: the
# modules it opens (PDF, drawing, text, codecs) are taken from the
# installed folder, not from the build, the window and the helper that
# frees work files are installed beside it, the installed README, guides
# and samples work as they do in the source tree, no installed file holds
# the build's folder or the source tree's, a missing worker fails the PDF naming where it was
# looked for and nothing outside the prefix runs, and the desktop entry
# starts the installed program.
source "$(dirname "$0")/clihelpers.bash"

[ -n "${FOLIO_BUILD_DIR:-}" ] || fail "FOLIO_BUILD_DIR is not set"
cmake --install "$FOLIO_BUILD_DIR" --prefix "$T/x" >install.out 2>&1 || fail "cmake --install: $(cat install.out)"
P="$T/x/bin/folioscale3"
[ -x "$P" ] || fail "no bin/folioscale3: $(find x)"
[ -x "$T/x/bin/folioscale3-window" ] || fail "no bin/folioscale3-window: $(find x)"
[ -x "$T/x/lib/folioscale3/folioscale3-letgo" ] || fail "no helper beside the program: $(find x)"
has "$("$P" --help)" "autostart" "the installed program's --help"

# A PDF into captioned PNGs opens every module; each comes from the prefix,
# whichever process opens it (the worker draws the pages, its errors going
# nowhere, so the opens are seen from outside).
profile cap.qzs "imageformat.Text=Extract to Multiple Single Page PNG" "textcaption.Value={Filename}" \
    "textalignment.Value=Top Left" "textat.ItemIndex=5" "colordepth.Value=As Is" "dotsperinch.Value=72"
rc=0
strace -f -qq -e trace=openat -o opens.txt "$P" "$FOLIO_SOURCE_DIR/samples/docs/letter.pdf" profile=cap.qzs \
    output=Out autostart autoexit >run.out 2>run.err || rc=$?
expect "$rc" 0 "the installed program's run: $(cat run.err)"
for module in libfoliopdfdoc.so libfoliopdfdraw.so libfoliotext.so libzoderaza64.so; do
    opened=$(grep -v ENOENT opens.txt | grep -o "\"[^\"]*/$module\"" | sort -u | tr -d '"')
    expect "$opened" "$T/x/lib/folioscale3/$module" "where $module was opened from"
done
expect "$(identify -format '%m %wx%h\n' Out/*.png)" "PNG 595x842
PNG 595x842" "the pages written"

# The installed README stands beside docs/ and samples/ as in the source
# tree: every link of the README and the guides resolves there, --help
# names the installed guides, and the README's examples run as written
# from a copy of the installed folder.
D="$T/x/share/doc/Folioscale"
for doc in "$D/README.md" "$D"/docs/*.md; do
    while read -r link; do
        [ -f "$(dirname "$doc")/$link" ] || fail "${doc#"$D"/} links to $link, which is not installed: $(find "$D")"
    done < <(grep -o '](\([^)#]*\)[)#]' "$doc" | sed 's/^](//; s/.$//' | grep -v -e '^[a-z]*:' -e '^$' | sort -u)
done
expect "$("$P" --help | tail -2)" "The guide: $D/docs/GUIDE.md
Every profile element: $D/docs/PROFILES.md" "the installed program's --help"
cp -r "$D" Examples
mapfile -t commands < <(grep '^    build/release/app/folioscale3 ' "$D/README.md" | sed 's/^    //')
expect "${#commands[@]}" 5 "example commands in the installed README"
for cmd in "${commands[@]}"; do
    rc=0
    (cd Examples && eval "\"\$P\"${cmd#build/release/app/folioscale3}") >example.out 2>example.err || rc=$?
    expect "$rc" 0 "from the install: $cmd: $(cat example.err)"
    expect "$(cat example.err)" "" "from the install: $cmd: stderr"
done
expect "$(cd Examples/out && find . -type f | sort | tr '\n' ' ')" \
    "./g4/badge_new.tif ./g4/colour-lzw_new.tif ./g4/fax-g4_new.tif ./g4/letter_new.tif ./g4/photo_new.tif ./jpeg/badge.jpg ./jpeg/colour-lzw Page 0001.jpg ./jpeg/colour-lzw Page 0002.jpg ./jpeg/fax-g4 Page 0001.jpg ./jpeg/fax-g4 Page 0002.jpg ./jpeg/fax-g4 Page 0003.jpg ./jpeg/letter Page 0001.jpg ./jpeg/letter Page 0002.jpg ./jpeg/photo.jpg ./pdf/scans.pdf ./protected/letter_new.pdf ./text/letter_new.txt " \
    "the examples' outputs from the install"

# No installed file, the programs and modules included, holds the build's
# folder or the source tree's: nothing installed can lead back to them.
build=$(cd "$FOLIO_BUILD_DIR" && pwd -P)
held=$(grep -rlaF "$build" x || true)
[ -z "$held" ] || fail "installed files hold the build's folder $build: $held"
src=$(cd "$FOLIO_SOURCE_DIR" && pwd -P)
held=$(grep -rlaF "$src/" x || true)
[ -z "$held" ] || fail "installed files hold the source tree's folder $src: $held"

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
