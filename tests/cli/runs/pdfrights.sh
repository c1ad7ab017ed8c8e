#!/usr/bin/env bash
# What a PDF source's owner withholds, its PDF outputs withhold too: each
# permission the source denies, at each strength, is denied by the merged,
# one-to-one and single-page outputs, encrypted at least as strongly, with
# the profile's own restrictions added; the text mode refuses the text of
# a source that forbids copying and keeps it. Sources that withhold
# nothing leave the outputs as the profile makes them. A source at revision
# 3 with a 40-bit key, withholding one of the four permissions only
# revision 3 states, makes revision 3 outputs at every profile level.
# Test groups: one single merge text r3
group=${1:-all}
if [ "$group" = all ]; then
    for g in one single merge text r3; do bash "$0" "$g" || exit 1; done
    exit 0
fi
source "$(dirname "$0")/clihelpers.bash"
ENC="$(dirname "$0")/../../support/encryptedpdf.py"

# A two-page PDF with text, written by hand and put in order by qpdf.
python3 - <<'EOF'
objs = ["<< /Type /Catalog /Pages 2 0 R >>", "", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
kids = []
for words in ["TOTAL DUE 1,234.56", "second page words"]:
    content = f"BT /F1 24 Tf 72 700 Td ({words}) Tj ET"
    objs.append(f"<< /Length {len(content)} >>\nstream\n{content}\nendstream")
    objs.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                f"/Resources << /Font << /F1 3 0 R >> >> /Contents {len(objs)} 0 R >>")
    kids.append(len(objs))
objs[1] = f"<< /Type /Pages /Kids [{' '.join(f'{k} 0 R' for k in kids)}] /Count {len(kids)} >>"
out = "%PDF-1.7\n"
for i, o in enumerate(objs):
    out += f"{i + 1} 0 obj\n{o}\nendobj\n"
out += f"trailer\n<< /Size {len(objs) + 1} /Root 1 0 R >>\n%%EOF\n"
open("raw.pdf", "w").write(out)
EOF
qpdf raw.pdf plain.pdf 2>/dev/null || [ $? = 3 ]

# NAME STRENGTH PERMISSION...: a source with an owner password and no user
# password, in Src. Each name says what its source withholds.
mkdir Src
source_pdf() {
    local name=$1 bits=$2
    shift 2
    qpdf --allow-weak-crypto --encrypt "" owner-secret "$bits" "$@" -- plain.pdf "Src/$name.pdf"
}
source_pdf rc40-print 40 --print=n
source_pdf rc40-modify 40 --modify=n
source_pdf rc40-copy 40 --extract=n
source_pdf rc40-notes 40 --annotate=n
source_pdf rc128-access 128 --accessibility=n
source_pdf rc128-assemble 128 --assemble=n
source_pdf aes128-forms 128 --use-aes=y --form=n
source_pdf aes128-highprint 128 --use-aes=y --print=low
source_pdf aes256-other 256 --modify-other=n
source_pdf aes256-all 256 --print=none --modify=none --extract=n
# Encrypted but withholding nothing, and not encrypted at all.
source_pdf aes256-free 256
cp plain.pdf Src/plain.pdf
# fresh: In holds a copy of Src, its sums in sums.
fresh() {
    rm -rf In
    cp -r Src In
    sha256sum In/* >sums
}

# The permissions qpdf reads in a file, one line each; its revision.
# (qpdf's answer for each file is asked once.)
mkdir Enc
encryption() {
    local key="Enc/${1//\//_}"
    [ -f "$key" ] || qpdf --show-encryption "$1" >"$key" 2>&1 || true
    cat "$key"
}
rights() { encryption "$1" | grep -E ': (not )?allowed$' | grep -v "modify anything" || true; }
revision() { encryption "$1" | awk '/^R = / {print $3}'; }
# The stricter of two permission lists, line by line.
stricter() { paste -d'\n' <(echo "$1") <(echo "$2") | awk 'NR % 2 { a = $0; next } { print (a ~ /not allowed$/ ? a : $0) }'; }
withholds() { [ "$1" != aes256-free ] && [ "$1" != plain ]; }

# expect_rights OUT SOURCE [RIGHTS REVISION]: OUT withholds what SOURCE
# does, and what RIGHTS do, encrypted at SOURCE's revision or above (and
# REVISION's); an output of a source that withholds nothing, of a profile
# that withholds nothing, is not encrypted. OUT passes qpdf's check.
expect_rights() {
    local out=$1 src=$2 want r
    [ -f "$out" ] || fail "$out not written: $(ls -R Out* 2>&1)"
    qpdf --check "$out" >check.out 2>&1 || fail "$out: qpdf --check: $(cat check.out)"
    if ! withholds "$(basename "$src" .pdf)" && [ -z "${3:-}" ]; then
        expect "$(encryption "$out" | head -1)" "File is not encrypted" "$out from $src"
        return
    fi
    want=$(rights "$src")
    [ -n "${3:-}" ] && want=$(stricter "$want" "$3")
    r=$(revision "$out")
    # Revision 6 grants extraction for accessibility always, as PDF 2.0
    # readers do whatever the bit says.
    [ "$r" -ge 6 ] && want=$(sed 's/^extract for accessibility: not allowed$/extract for accessibility: allowed/' <<<"$want")
    expect "$(rights "$out")" "$want" "$out: the permissions of $src${3:+ and the profile}"
    [ "$r" -ge "$(revision "$src")" ] && [ "$r" -ge "${4:-2}" ] || fail "$out: R = $r, weaker than $src"
    # The source's owner password opens no output.
    ! qpdf --show-encryption --password=owner-secret "$out" 2>/dev/null | grep -q "is owner password" ||
        fail "$out: the source's owner password was handed on"
}

# The profile grants everything and sets no password: the sources decide.
open=("pdfallowprinting.State=cbChecked" "pdfallowcopy.State=cbChecked" "pdfallowediting.State=cbChecked")
# Only printing granted, by an owner password of the profile's, at 256 bits.
mine=("pdfallowprinting.State=cbChecked" "pdfallowcopy.State=cbUnChecked" "pdfallowediting.State=cbUnChecked"
    "pdfownerpassword.Value=profile-owner" "pdfencryptionlevel.Value=256 Bit AES")
# What that profile withholds, as qpdf reads a file of it.
qpdf --encrypt "" profile-owner 256 --extract=n --modify=none -- plain.pdf mine.pdf
mine_rights=$(rights mine.pdf)
sources=$(cd Src && ls)

case "$group" in
one)
    # Every source deleted: its rights are in its output.
    fresh
    profile one.qzs "imageformat.Text=Extract One File to One PDF File (Each Row to It's Own File)" "${open[@]}"
    run one 'In/*.pdf' deleteoriginal profile=one.qzs output="$T/Out" autostart autoexit
    expect "$rc" 0 "one-to-one run: $(cat one.err)"
    expect "$(ls In)" "" "sources left"
    for s in $sources; do expect_rights "Out/${s%.pdf}_new.pdf" "Src/$s"; done
    # The profile's restrictions join the source's; its owner password is
    # the output's.
    fresh
    profile mine.qzs "imageformat.Text=Extract One File to One PDF File (Each Row to It's Own File)" "${mine[@]}"
    run mine 'In/*.pdf' profile=mine.qzs output="$T/OutMine" autostart autoexit
    expect "$rc" 0 "one-to-one run, restricted profile: $(cat mine.err)"
    for s in $sources; do
        [ "$s" = plain.pdf ] && continue
        expect_rights "OutMine/${s%.pdf}_new.pdf" "Src/$s" "$mine_rights" 6
        has "$(qpdf --show-encryption --password=profile-owner "OutMine/${s%.pdf}_new.pdf")" \
            "Supplied password is owner password" "OutMine/$s: the profile's owner password"
    done
    ;;
single)
    fresh
    profile single.qzs "imageformat.Text=Extract to Multiple Single Page PDF Files" "${open[@]}"
    run single 'In/*.pdf' profile=single.qzs output="$T/Out" autostart autoexit
    expect "$rc" 0 "single-page run: $(cat single.err)"
    for s in $sources; do
        for n in 1 2; do expect_rights "Out/${s%.pdf} Page 000$n.pdf" "Src/$s"; done
    done
    # The initial settings withhold everything at 40 bits: a stronger
    # source keeps its strength.
    fresh
    profile initial.qzs "imageformat.Text=Extract to Multiple Single Page PDF Files"
    run initial 'In/aes256-all.pdf' 'In/rc40-copy.pdf' profile=initial.qzs output="$T/OutInitial" autostart autoexit
    expect "$rc" 0 "single-page run, initial settings: $(cat initial.err)"
    qpdf --allow-weak-crypto --encrypt "" x 40 --print=n --modify=n --extract=n --annotate=n -- plain.pdf none.pdf
    expect_rights "OutInitial/aes256-all Page 0001.pdf" Src/aes256-all.pdf "$(rights none.pdf)" 6
    expect_rights "OutInitial/rc40-copy Page 0002.pdf" Src/rc40-copy.pdf "$(rights none.pdf)" 2
    sha256sum -c --quiet sums || fail "a source changed"
    ;;
merge)
    # The merge withholds what any of its sources withholds, at the
    # strongest source's strength.
    fresh
    profile merge.qzs "imageformat.Text=$MERGE_PDF" "${open[@]}"
    run merge 'In/*.pdf' deleteoriginal profile=merge.qzs output="$T/Out" autostart autoexit
    expect "$rc" 0 "merged run: $(cat merge.err)"
    expect "$(ls In)" "" "sources left"
    want=$(rights Src/aes256-all.pdf)
    for s in $sources; do withholds "${s%.pdf}" && want=$(stricter "$want" "$(rights "Src/$s")"); done
    expect_rights Out/merged.pdf Src/aes256-all.pdf "$want" 6
    expect "$(pdfinfo Out/merged.pdf | awk '/^Pages:/ {print $2}')" $((2 * $(ls Src | wc -l))) "merged pages"
    # Sources that withhold nothing make an unprotected merge of an
    # unprotected profile, as before.
    fresh
    run free 'In/aes256-free.pdf' 'In/plain.pdf' profile=merge.qzs output="$T/OutFree" autostart autoexit
    expect "$rc" 0 "merged run of free sources: $(cat free.err)"
    expect_rights OutFree/merged.pdf Src/plain.pdf
    ;;
text)
    # The text of a source that forbids copying is not written; the source
    # stays, named with the reason, and the run exits 1.
    fresh
    profile text.qzs "imageformat.Text=Extract One File to One Text File (Each Row to It's Own File)"
    run text 'In/*.pdf' deleteoriginal profile=text.qzs output="$T/Out" autostart autoexit
    expect "$rc" 1 "text run: $(cat text.err)"
    for s in $sources; do
        case "$s" in
        rc40-copy.pdf | aes256-all.pdf)
            [ ! -e "Out/${s%.pdf}_new.txt" ] || fail "Out/${s%.pdf}_new.txt written from a source that forbids copying"
            has "$(cat text.err)" "$s not converted: its owner does not allow its text to be copied" "$s refused"
            [[ "$(cat text.err)" != *"Error Loading $s"* ]] || fail "$s refused as a failed load"
            has "$(cat text.err)" "$s kept: its owner does not allow its text to be copied" "$s kept"
            ;;
        *)
            grep -q "TOTAL DUE 1,234.56" "Out/${s%.pdf}_new.txt" || fail "Out/${s%.pdf}_new.txt: not its text"
            [ ! -e "In/$s" ] || fail "In/$s was not deleted"
            ;;
        esac
    done
    grep -E "In/(rc40-copy|aes256-all).pdf" sums | sha256sum -c --quiet || fail "a kept source changed"
    expect "$(ls In | sort | tr '\n' ' ')" "aes256-all.pdf rc40-copy.pdf " "sources left"
    ;;
r3)
    # NAME P: V 1 / R 3 sources, each withholding one later permission.
    mkdir Src3
    while read -r name p; do python3 "$ENC" rc4-40-r3 "Src3/$name.pdf" "$p" owner-secret; done <<'EOF'
r3-forms -260
r3-access -516
r3-assemble -1028
r3-highprint -2052
EOF
    # MODE LEVEL: each mode at the weakest level and the one above it.
    while read -r mode level; do
        case "$mode" in
        one) text="Extract One File to One PDF File (Each Row to It's Own File)" ;;
        single) text="Extract to Multiple Single Page PDF Files" ;;
        merge) text="$MERGE_PDF" ;;
        esac
        out="Out-$mode-${level// /}"
        profile r3.qzs "imageformat.Text=$text" "pdfencryptionlevel.Value=$level" "${open[@]}"
        run r3 Src3/*.pdf profile=r3.qzs output="$T/$out" autostart autoexit
        expect "$rc" 0 "$mode at $level: $(cat r3.err)"
        want=$(rights Src3/r3-forms.pdf)
        for src in Src3/*.pdf; do want=$(stricter "$want" "$(rights "$src")"); done
        for src in Src3/*.pdf; do
            s=$(basename "$src" .pdf)
            case "$mode" in
            one) expect_rights "$out/${s}_new.pdf" "$src" "" 3 ;;
            single) expect_rights "$out/$s.pdf" "$src" "" 3 ;;
            merge) expect_rights "$out/merged.pdf" "$src" "$want" 3 ;;
            esac
        done
    done <<'EOF'
one 40 Bit
one 128 Bit RC4
single 40 Bit
single 128 Bit RC4
merge 40 Bit
merge 128 Bit RC4
EOF
    ;;
esac
no_work_left
echo PASS
