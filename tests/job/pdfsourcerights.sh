#!/usr/bin/env bash
# The password a PDF row was opened with decides whether its owner's
# restrictions travel (ieprobe job, whose rows carry it): the user
# password, or none, leaves them on every PDF output and refuses the text;
# the owner password frees the document, whose outputs are then as the
# profile makes them. The outputs' passwords are the profile's, never the
# source's.
source "$(dirname "$0")/pdfjobhelpers.bash"
text="Extract One File to One Text File (Each Row to It's Own File)"
convert -size 40x30 xc:red -depth 8 red.tif
tiff2pdf -o plain.pdf red.tif
# Printing, copying and changing forbidden; opened with open-me or owner-secret.
qpdf --encrypt open-me owner-secret 256 --print=none --modify=none --extract=n -- plain.pdf user.pdf
qpdf --allow-weak-crypto --encrypt "" owner-secret 128 --print=none --modify=none --extract=n -- plain.pdf owner.pdf
sha256sum user.pdf owner.pdf >sums
encryption() { qpdf --show-encryption "$1" 2>&1; }

# ROW WHAT: the row gives a one-to-one PDF that withholds printing and
# copying, and no text.
withheld() {
    rm -rf out
    "$P" job --set "imageformat=$one" --set savein=out "${open[@]}" "$1" >log.txt || fail "$2: $(cat log.txt)"
    local f
    f=$(ls out/*.pdf)
    has "$(encryption "$f")" "print low resolution: not allowed" "$2: printing"
    has "$(encryption "$f")" "extract for any purpose: not allowed" "$2: copying"
    has "$(encryption "$f")" "modify other: not allowed" "$2: changing"
    qpdf --check "$f" >/dev/null || fail "$2: qpdf --check"
    # Opened with no password: the source's user password is not the
    # output's, nor its owner password.
    ! qpdf --show-encryption --password=owner-secret "$f" 2>/dev/null | grep -q "is owner password" ||
        fail "$2: the source's owner password was handed on"
    rm -rf out
    if "$P" job --set "imageformat=$text" --set savein=out "$1" >log.txt; then fail "$2: text written"; fi
    has "$(cat log.txt)" "its owner does not allow its text to be copied" "$2: text refused"
    [ -z "$(ls -A out 2>/dev/null)" ] || fail "$2: text written: $(ls out)"
}
withheld "user.pdf|||||open-me" "user password"
withheld "owner.pdf" "no password"

# The owner password frees it: unprotected output, its text read.
for row in "user.pdf|||||owner-secret" "owner.pdf|||||owner-secret"; do
    rm -rf out
    "$P" job --set "imageformat=$one" --set savein=out "${open[@]}" "$row" >log.txt || fail "$row: $(cat log.txt)"
    expect "$(encryption out/*.pdf | head -1)" "File is not encrypted" "$row: freed by its owner password"
    rm -rf out
    "$P" job --set "imageformat=$text" --set savein=out "$row" >log.txt || fail "$row text: $(cat log.txt)"
    # Its page holds no words: read, not refused.
    has "$(cat log.txt)" "No Text Found in" "$row: its text read"
done
sha256sum -c --quiet sums || fail "a source changed"
echo PASS
