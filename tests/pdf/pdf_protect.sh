#!/usr/bin/env bash
# Protection at every strength, read back by qpdf and poppler: the revision
# and method, the permission lines following the flags, the user password
# opening the file and a wrong one refused, and the document information.
source "$(dirname "$0")/pdf_common.bash"
need qpdf pdfinfo python3

makepdf src.pdf --pages 2 --tag P
# strength, revision, method (empty for RC4), flags print copy change
cases=(
    "0 2 - 1 0 1"
    "1 3 - 0 1 0"
    "2 4 AESv2 1 1 0"
    "3 6 AESv3 0 0 1"
)
for c in "${cases[@]}"; do
    read -r strength rev method p cpy e <<<"$c"
    script s$strength
    call LoadFromFile src.pdf ""
    call EncodePermissions "$p" "$cpy" "$e" "$e" "$e" "$cpy" "$e" "$p"
    call SetInformation 1 "Ann Author"
    call SetInformation 2 "Title $strength"
    call SetInformation 3 "Subject é"
    call SetInformation 4 "kw1 kw2"
    call SetInformation 5 "Folioscale 3"
    call Encrypt o u "$strength" '$2'
    call SaveToFile "enc$strength.pdf"
    # the same through EncryptFile
    call EncryptFile src.pdf "file$strength.pdf" o u "$strength" '$2'
    runpdf s$strength || continue
    for f in "enc$strength.pdf" "file$strength.pdf"; do
        qpdf --check --password=u "$f" >/dev/null || bad "$f: qpdf --check"
        show=$(qpdf --show-encryption --password=o "$f")
        grep -qx "R = $rev" <<<"$show" || bad "$f: not R = $rev"
        if [[ $method != - ]]; then grep -q "stream encryption method: $method" <<<"$show" || bad "$f: not $method"; fi
        yn() { [[ $1 == 1 ]] && echo allowed || echo "not allowed"; }
        grep -qx "extract for any purpose: $(yn "$cpy")" <<<"$show" || bad "$f: copy flag"
        grep -qx "modify other: $(yn "$e")" <<<"$show" || bad "$f: change flag"
        if [[ $rev == 2 ]]; then
            grep -qx "print high resolution: $(yn "$p")" <<<"$show" || bad "$f: print flag"
        else
            grep -qx "print high resolution: $(yn "$p")" <<<"$show" || bad "$f: print flag"
            grep -qx "modify annotations: $(yn "$e")" <<<"$show" || bad "$f: annotate flag"
            grep -qx "modify document assembly: $(yn "$e")" <<<"$show" || bad "$f: assemble flag"
        fi
        pdfinfo -upw u "$f" | grep >/dev/null "^Pages: *2$" || bad "$f: user password does not open it"
        if pdfinfo -upw wrong "$f" >/dev/null 2>&1; then bad "$f: a wrong password opens it"; fi
    done
    info=$(pdfinfo -upw u "enc$strength.pdf")
    grep -q "^Title: *Title $strength$" <<<"$info" || bad "enc$strength: title"
    grep -q "^Subject: *Subject é$" <<<"$info" || bad "enc$strength: subject"
    grep -q "^Keywords: *kw1 kw2$" <<<"$info" || bad "enc$strength: keywords"
    grep -q "^Author: *Ann Author$" <<<"$info" || bad "enc$strength: author"
    grep -q "^Producer: *Folioscale 3$" <<<"$info" || bad "enc$strength: producer"
done

# Strength 0 asked with a later permission withheld beside its granted
# counterpart, which revision 2 cannot state: written at revision 3, the
# permission withheld. Flags as EncodePermissions takes them; the line.
r3cases=(
    "1 1 1 1 0 1 1 1|modify forms"
    "1 1 1 1 1 0 1 1|extract for accessibility"
    "1 1 1 1 1 1 0 1|modify document assembly"
    "1 1 1 1 1 1 1 0|print high resolution"
)
for i in "${!r3cases[@]}"; do
    IFS='|' read -r flags line <<<"${r3cases[$i]}"
    script r3$i
    call LoadFromFile src.pdf ""
    # shellcheck disable=SC2086
    call EncodePermissions $flags
    call Encrypt o u 0 '$2'
    call SaveToFile "r3-$i.pdf"
    runpdf r3$i || continue
    show=$(qpdf --show-encryption --password=u "r3-$i.pdf")
    grep -qx "R = 3" <<<"$show" || bad "r3-$i.pdf ($line withheld): $(grep '^R = ' <<<"$show")"
    grep -qx "$line: not allowed" <<<"$show" || bad "r3-$i.pdf: $line allowed"
    qpdf --check --password=u "r3-$i.pdf" >/dev/null || bad "r3-$i.pdf: qpdf --check"
done

# Without an owner password the permissions still hold: opening with an
# empty password gives the user's rights only.
script noowner
call NewDocument
call Encrypt "" "" 3 -3904
call SaveToFile noowner.pdf
runpdf noowner
show=$(qpdf --show-encryption noowner.pdf)
grep -q "Supplied password is owner password" <<<"$show" && bad "an empty owner password opens with the owner's rights"
grep -qx "modify other: not allowed" <<<"$show" || bad "noowner: permissions lost"

# the permission value itself: all allowed, nothing allowed
script perm
call EncodePermissions 1 1 1 1 1 1 1 1
call EncodePermissions 0 0 0 0 0 0 0 0
runpdf perm
[[ $(result perm 1) == -4 ]] || bad "all permissions: $(result perm 1)"
[[ $(result perm 2) == -3904 ]] || bad "no permissions: $(result perm 2)"

# a wrong strength fails with a reason
script weak
call NewDocument
call Encrypt o u 7 -4
if "$IEPROBE" pdf weak >weak.out 2>/dev/null; then bad "strength 7 accepted"; fi
grep -q '"error"' weak.out || bad "strength 7: no error line"

# A protected document of 6,000 pages, thousands of streams: the library's
# output reaches the file in whole 1 MB blocks, only the last one shorter,
# not a write at each stream's end.
need strace
makepdf many.pdf --pages 6000
script blocks
call LoadFromFile many.pdf ""
call Encrypt o u 2 -4
call SaveToFile blocks.pdf
strace -f -qq -y -e trace=write -o writes.txt "$IEPROBE" pdf blocks >blocks.out || bad "script blocks failed"
qpdf --check --password=u blocks.pdf >/dev/null || bad "blocks.pdf: qpdf --check"
sizes=$(grep -F '.part>' writes.txt | sed -n 's/.*= \([0-9]*\)$/\1/p')
[[ $(wc -l <<<"$sizes") -ge 2 ]] || bad "blocks.pdf written in fewer writes than expected: $sizes"
[[ $(sed '$d' <<<"$sizes" | sort -u) == 1048576 ]] || bad "writes other than whole blocks: $(sort -n <<<"$sizes" | uniq -c | head)"
[[ $(paste -sd+ <<<"$sizes" | bc) == $(stat -c %s blocks.pdf) ]] || bad "the writes do not make the file"
finish
