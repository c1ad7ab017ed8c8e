#!/usr/bin/env bash
# Every part of an encrypted PDF reaches its outputs as its plain text, or
# is named as left out and keeps its source: made fixtures of every
# handler version (V 1, 2, 4, 5; R 2 to 6; RC4 40 and 128, AES 128 and
# 256), streams, strings and attached files each under their own filter or
# none (/Identity), an XMP packet naming its own /Crypt filter, user
# password empty or not (the owner's always set, but in one), the page's
# content under its own filter (which needs the password). Each through
# one-to-one, single-page and merged PDF, PNG and text, with
# deleteoriginal: the outputs pass their checkers and hold the source's
# information, XMP packet, attached files and annotation text as qpdf
# decrypts them (attached files as they were written: qpdf reads them by
# the stream filter), the pages drawn as pdftoppm draws them unencrypted;
# what no given password opens is named on one line and keeps its source
# unchanged; no ciphertext is written anywhere.
# Test groups: one single merge png text
group=${1:-all}
if [ "$group" = all ]; then
    for g in one single merge png text; do bash "$0" "$g" || exit 1; done
    exit 0
fi
SUPPORT=$(cd "$(dirname "$0")/../../support" && pwd)
source "$(dirname "$0")/clihelpers.bash"

# name|what sealedpdf.py is given|what stays sealed (attachment names, xmp)
# or "refused" (a user password not given guards the pages too)
cat >table <<'EOF'
v1-r2-rc4-40|v=1 r=2|
v1-r3-rc4-40|v=1 r=3|
v2-r3-rc4-128|v=2 r=3|
v4-rc4|cfm=V2|
v4-aes|cfm=AESV2|
v4-no-owner|owner=|
v4-aes-files-rc4|cfm=AESV2 eff=AttCF effcfm=V2|
v4-rc4-files-aes|eff=AttCF effcfm=AESV2|
v4-files-plain|eff=Identity|
v4-strings-only|stmf=Identity eff=Identity|
v4-streams-only|strf=Identity|
v4-files-only-rc4|stmf=Identity strf=Identity|
v4-files-only-aes|cfm=AESV2 stmf=Identity strf=Identity|
v4-own-crypt|stmf=Identity strf=Identity eff=Identity crypt=1|
v4-own-crypt-content|stmf=Identity strf=Identity eff=Identity crypt=content|
v4-nometadata|metadata=0|
v5-r5|v=5 r=5 cfm=AESV3 effcfm=AESV3|
v5-r6|v=5 r=6 cfm=AESV3 effcfm=AESV3|
v5-r6-files-only|v=5 r=6 cfm=AESV3 effcfm=AESV3 stmf=Identity strf=Identity|
v5-r6-own-crypt|v=5 r=6 cfm=AESV3 stmf=Identity strf=Identity eff=Identity crypt=1|
v4-files-only-user|stmf=Identity strf=Identity user=secret|notes.txt page.txt
v4-files-other-user|stmf=Identity strf=Identity eff=AttCF user=secret|notes.txt page.txt
v4-own-crypt-user|stmf=Identity strf=Identity eff=Identity crypt=1 user=secret|xmp
v5-r5-all-user|v=5 r=5 cfm=AESV3 effcfm=AESV3 stmf=Identity strf=Identity crypt=1 user=secret|notes.txt page.txt xmp
v5-r6-own-crypt-user|v=5 r=6 cfm=AESV3 stmf=Identity strf=Identity eff=Identity crypt=1 user=secret|xmp
v4-aes-user|cfm=AESV2 user=secret|refused
v4-own-crypt-content-user|stmf=Identity strf=Identity eff=Identity crypt=content user=secret|refused
v5-r6-user|v=5 r=6 cfm=AESV3 user=secret|refused
EOF
mkdir Src
python3 "$SUPPORT/sealedpdf.py" --table table Src
python3 "$SUPPORT/sealedpdf.py" --plain >plain.json
# The made files say what they stand for: qpdf decrypts their information
# and XMP packet as written, with the password where one is needed. (Once:
# every group makes the same files.)
[ "$group" = one ] && while IFS='|' read -r name spec sealed; do
    password=""
    [[ "$spec" == *user=secret* ]] && password=secret
    python3 "$SUPPORT/pdfparts.py" "Src/$name.pdf" "$password" >"Src-$name.json"
done <table
[ "$group" != one ] || python3 - <<'EOF' || fail "a fixture is not what it stands for"
import json
plain = json.load(open("plain.json"))
for line in open("table"):
    name = line.split("|")[0]
    parts = json.load(open("Src-%s.json" % name))
    for key in ("Title", "Author", "Company", "xmp", "annotation:1"):
        got = parts.get(key if key != "annotation:1" else key)
        assert got == plain[key if key != "annotation:1" else "annotation"], (name, key, got)
EOF
# The page as pdftoppm draws it unencrypted.
qpdf --decrypt Src/v4-rc4.pdf plain.pdf
pdftoppm -r 72 -png -singlefile plain.pdf peer

case "$group" in
one) mode="Extract One File to One PDF File (Each Row to It's Own File)" ;;
single) mode="Extract to Multiple Single Page PDF Files" ;;
merge) mode="$MERGE_PDF" ;;
png) mode="Extract to Multiple Single Page PNG" ;;
text) mode="Extract One File to One Text File (Each Row to It's Own File)" ;;
esac
profile p.qzs "imageformat.Text=$mode" "dotsperinch.Value=72" "colordepth.Value=As Is"
cp -r Src S
(cd S && sha256sum -- *.pdf) >before.sum
run sealed 'S/*.pdf' deleteoriginal profile=p.qzs output="$T/Out" autostart autoexit
expect "$rc" 1 "$group: exit status: $(cat sealed.err)"
(cd S && sha256sum -c --quiet --ignore-missing) <before.sum || fail "$group: a kept source changed"
strict_check Out

# Sources and log lines, row by row.
while IFS='|' read -r name spec sealed; do
    notes=$(grep -F "Note: $name.pdf " sealed.out || true)
    if [ "$sealed" = refused ]; then
        has "$(cat sealed.err)" "Error Loading $name.pdf: it is encrypted and no unlock password was given" "$name"
        [ -e "S/$name.pdf" ] || fail "$group: $name.pdf deleted"
        continue
    fi
    if [ -z "$sealed" ]; then
        ! grep -q "encrypted" <<<"$notes" || fail "$group: $name: $notes"
        # Only a one-to-one PDF holds the document's own attachment for sure:
        # the other sources stay for it.
        case "$group" in
        one) [ ! -e "S/$name.pdf" ] || fail "$group: $name.pdf kept: $(grep -F "$name.pdf" sealed.err)" ;;
        *) has "$(cat sealed.err)" "$name.pdf kept: its attachments are not in the output" "$group: $name" ;;
        esac
        continue
    fi
    told=""
    for part in $sealed; do
        case "$part" in
        xmp) told+="${told:+, }its XMP packet" ;;
        *) told+="${told:+, }its attachment $part" ;;
        esac
    done
    # "a, b, c" as the line joins them: "a, b and c".
    told=$(sed -E 's/, ([^,]*)$/ and \1/' <<<"$told")
    [ "$(wc -w <<<"$sealed")" = 1 ] && verb="is encrypted and no password given opens it" ||
        verb="are encrypted and no password given opens them"
    expect "$notes" "Note: $name.pdf $told $verb: left out" "$group: $name's note"
    [ -e "S/$name.pdf" ] || fail "$group: $name.pdf deleted though $sealed stayed sealed"
    [[ " $sealed " != *" xmp "* ]] || has "$(cat sealed.err)" "$name.pdf kept: its" "$group: $name kept"
done <table

# The outputs: every part the source's plain text, or left out as told.
case "$group" in
one | single)
    [ "$group" = one ] && suffix=_new || suffix=""
    while IFS='|' read -r name spec sealed; do
        [ "$sealed" = refused ] && continue
        python3 "$SUPPORT/pdfparts.py" "Out/$name$suffix.pdf" >"$name.json"
        SEALED="$sealed" NAME="$name" GROUP="$group" python3 - <<'EOF' || fail "$group: $name's parts"
import json, os
plain = json.load(open("plain.json"))
parts = json.load(open(os.environ["NAME"] + ".json"))
sealed = os.environ["SEALED"].split()
for key, want in plain.items():
    got = parts.get("annotation:1" if key == "annotation" else key)
    if key in sealed:
        assert got is None, (key, "left out but written", got)
    elif key == "notes.txt" and os.environ["GROUP"] == "single":
        # A page's file holds its page's attachments; the source stays
        # for the document's, as told.
        assert got is None, (key, got)
    else:
        assert got == want, (key, got)
EOF
    done <table ;;
merge)
    python3 "$SUPPORT/pdfparts.py" Out/merged.pdf >merged.json
    python3 - <<'EOF' || fail "merge: the merged file's parts: $(cat merged.json)"
import json
plain = json.load(open("plain.json"))
parts = json.load(open("merged.json"))
rows = [line.rstrip("\n").split("|") for line in open("table")]
# The first document's information and packet; every document's attached
# files that are not sealed, each its plain text. (The sources stay all the
# same: some documents' attachments are not there, and one document's
# cannot stand in for another's.)
for key in ("Title", "Author", "Company", "xmp"):
    assert parts.get(key) == plain[key], (key, parts.get(key))
files = sorted(v for k, v in parts.items() if k.split("#")[0].endswith(".txt"))
want = sorted(plain[f] for _, _, sealed in rows if sealed != "refused"
              for f in ("notes.txt", "page.txt") if f not in sealed.split())
assert files == want, (len(files), len(want), files)
notes = [v for k, v in parts.items() if k.startswith("annotation:")]
assert notes == [plain["annotation"]] * len(notes) and len(notes) == sum(r[2] != "refused" for r in rows), notes
EOF
    ;;
png)
    while IFS='|' read -r name spec sealed; do
        [ "$sealed" = refused ] && continue
        same "Out/$name.png" 0 peer.png 0
        expect "$(exiftool -s3 -EXIF:ImageDescription -EXIF:Artist "Out/$name.png" | paste -sd'|')" \
            "Sealed title|Sealed author" "$name's picture texts"
        packet=$(exiftool -s3 -XMP-dc:Title "Out/$name.png")
        if [[ " $sealed " == *" xmp "* ]]; then
            expect "$packet" "" "$name's sealed XMP packet"
        else
            expect "$packet" "Sealed packet" "$name's XMP packet"
        fi
    done <table ;;
text)
    while IFS='|' read -r name spec sealed; do
        [ "$sealed" = refused ] && continue
        has "$(cat "Out/${name}_new.txt")" "Locked page" "$name's text"
    done <table ;;
esac
no_work_left
echo PASS
