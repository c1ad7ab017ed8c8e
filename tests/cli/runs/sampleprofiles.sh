#!/usr/bin/env bash
# The README's examples: each command line of the README is run as written
# (the program and the output folder aside) from the source folder on
# samples/docs/ with its profile from samples/profiles/, and what it
# writes is judged by the tools: page counts, sizes, G4 strips, text and
# encryption. A README example that no longer runs, or a profile that no
# longer does what the README says, fails here.
source "$(dirname "$0")/clihelpers.bash"

src="$FOLIO_SOURCE_DIR"
mapfile -t commands < <(grep '^    build/release/app/folioscale3 ' "$src/README.md" | sed 's/^    //')
expect "${#commands[@]}" 5 "example commands in the README"
(cd "$src/samples/docs" && find . -type f -exec sha256sum {} +) >"$T/sums"

for cmd in "${commands[@]}"; do
    profile=$(grep -o 'profile=[^ ]*' <<<"$cmd" | cut -d= -f2)
    [ -f "$src/$profile" ] || fail "README names $profile, which is not there"
    out=$(grep -o 'output=out/[a-z0-9]*' <<<"$cmd" | cut -d/ -f2) || fail "no output=out/... in: $cmd"
    cmd=${cmd/#build\/release\/app\/folioscale3/\"\$F\"}
    cmd=${cmd/output=out\//output=\$T/Out/}
    has "$cmd" 'output=$T/Out/' "the output folder of: $cmd"
    rc=0
    (cd "$src" && eval "$cmd") >"$out.out" 2>"$out.err" || rc=$?
    expect "$rc" 0 "$profile: exit status: $(cat "$out.err")"
    expect "$(cat "$out.err")" "" "$profile: stderr"
done
(cd "$src/samples/docs" && sha256sum -c --quiet "$T/sums") || fail "a sample document changed"
no_work_left

pages() { pdfinfo "$@" | awk '/^Pages:/ {print $2}'; }

# Scans to one merged PDF: the five TIFF pages.
expect "$(ls Out/pdf)" "scans.pdf" "merged PDF"
expect "$(pages Out/pdf/scans.pdf)" 5 "merged PDF pages"
qpdf --check Out/pdf/scans.pdf >check.out 2>&1 || fail "qpdf --check: $(cat check.out)"

# Single JPEGs no larger than 1600 pixels either way; the A4 PDF pages,
# rendered at 300 dpi (2480 x 3508), come down to 1600 high.
expect "$(ls Out/jpeg | wc -l)" 9 "JPEG files: $(ls Out/jpeg)"
for f in Out/jpeg/*; do
    expect "$(identify -format '%m' "$f")" JPEG "$f"
    read -r w h < <(identify -format '%w %h\n' "$f")
    [ "$w" -le 1600 ] && [ "$h" -le 1600 ] || fail "$f is $w x $h"
done
expect "$(identify -format '%w x %h' 'Out/jpeg/letter Page 0001.jpg')" "1131 x 1600" "a PDF page resized"
expect "$(identify -format '%w x %h' 'Out/jpeg/fax-g4 Page 0003.jpg')" "850 x 1100" "a smaller page as it is"

# The G4 archive: one TIFF per document, every page bilevel in G4.
for doc in fax-g4:3 colour-lzw:2 letter:2 photo:1 badge:1; do
    f="Out/g4/${doc%:*}_new.tif"
    [ -f "$f" ] || fail "$f not written: $(ls Out/g4)"
    expect "$(tiffpages "$f")" "${doc#*:}" "$f pages"
    expect "$(tiffinfo "$f" 2>/dev/null | grep -c 'Compression Scheme: CCITT Group 4')" "${doc#*:}" "$f G4 pages"
    expect "$(tiffinfo "$f" 2>/dev/null | grep -c 'Bits/Sample: 1')" "${doc#*:}" "$f bilevel pages"
done
expect "$(ls Out/g4 | wc -l)" 5 "TIFF files"

# The PDF's text.
expect "$(ls Out/text)" "letter_new.txt" "text file"
for line in "PDF page 1 of 2" "PDF page 2 of 2" "Its words are text, so the text mode can read them."; do
    grep -qF "$line" Out/text/letter_new.txt || fail "'$line' not in the text: $(cat Out/text/letter_new.txt)"
done

# The protected PDF: AES-256, opened with its user password, printable,
# neither copyable nor editable, its text kept.
f=Out/protected/letter_new.pdf
enc=$(qpdf --show-encryption --password=open-me "$f")
has "$enc" "R = 6" "encryption revision"
has "$enc" "print high resolution: allowed" "printing"
has "$enc" "extract for any purpose: not allowed" "copying"
has "$enc" "modify other: not allowed" "editing"
! qpdf --check "$f" >/dev/null 2>&1 || fail "the protected PDF opens without a password"
has "$(pdftotext -upw open-me "$f" -)" "PDF page 2 of 2" "the protected PDF's text"
expect "$(pages -upw open-me "$f")" 2 "protected PDF pages"
# --help ends with a line that points to the guide and the profile
# reference.
help=$("$F" --help | tail -1)
has "$help" "docs/GUIDE.md" "--help's last line"
has "$help" "docs/PROFILES.md" "--help's last line"
echo PASS
