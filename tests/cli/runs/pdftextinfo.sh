#!/usr/bin/env bash
# A PDF's words reach the outputs as the file stores them. In text mode a
# text map (ToUnicode) entry holding U+0000 among other characters (in a
# bfchar entry, first or between others, in a bfrange's list, in a range's
# destination before its counting unit) loses its U+0000 and nothing else:
# the rest of the page's text follows; an entry of U+0000 alone reads as
# the renderer reads it, and a code 0 of the source is not touched. The
# document information stored in PDFDocEncoding, in UTF-8 after a
# byte-order mark and in UTF-16 after one reaches the PDF information and
# the TIFF tags as the same text.
source "$(dirname "$0")/clihelpers.bash"
ONE="$(dirname "$0")/../../support/onepagepdf.py"
TEXT="Extract One File to One Text File (Each Row to It's Own File)"
ONE_PDF="Extract One File to One PDF File (Each Row to It's Own File)"
SINGLE_TIFF="Extract to Multiple Single Page TIFF"

mkdir S
# code | its entry in the map | the line drawn | the line read
entries=(
    "41|<41> <004100000042>|(xAy)|xABy"
    "42|<42> <00000043>|(xBy)|xCy"
    "43|<43> <0000>|(pCq)|p q"
    "00|<00> <005A>|(r\\000s)|rZs"
    "44|<44> <44> [<0044000000440044>]|(D)|DDD"
    "46|<46> <48> <00000066>|(FGH)|fgh"
)
chars="" ranges="" nchars=0 nranges=0 drawn=""
for e in "${entries[@]}"; do
    IFS='|' read -r code entry shown read <<<"$e"
    case "$entry" in
        *" "*" "*) ranges+="$entry"$'\n'; nranges=$((nranges + 1)) ;;
        *) chars+="$entry"$'\n'; nchars=$((nchars + 1)) ;;
    esac
    drawn+="0 -20 Td $shown Tj "
done
map="/CIDInit /ProcSet findresource begin 12 dict begin begincmap
/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS \\) <0000>) /Supplement 0 >> def
/CMapName /Nuls def /CMapType 2 def
1 begincodespacerange <00> <FF> endcodespacerange
$nchars beginbfchar
${chars}endbfchar
$nranges beginbfrange
${ranges}endbfrange
endcmap CMapName currentdict /CMap defineresource pop end end"
python3 "$ONE" S/nuls.pdf "BT /F1 12 Tf 20 190 Td (first) Tj $drawn 0 -20 Td (last line) Tj ET" \
    --font "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 6 0 R >>" --object "stream:$map"
# What the renderer reads of it by itself: the page's text ends at the
# first U+0000 within an entry.
has "$(pdftotext -layout S/nuls.pdf - | od -An -c)" '\0' "pdftotext reads the U+0000"

profile t.qzs "imageformat.Text=$TEXT"
run text 'S/*' deleteoriginal profile=t.qzs output="$T/Out" autostart autoexit
expect "$rc" 0 "text: exit status: $(cat text.err)"
read_text=$(tr -d '\r' <Out/nuls_new.txt)
for e in "${entries[@]}"; do
    IFS='|' read -r code entry shown read <<<"$e"
    grep -qx " *$read *" <<<"$read_text" || fail "code $code ($entry): '$read' not a line of: $read_text"
done
has "$read_text" "last line" "text: the rest of the page"
! od -An -c Out/nuls_new.txt | grep -q '\\0' || fail "text: a U+0000 left: $read_text"
[ ! -e S/nuls.pdf ] || fail "text: the source was kept: $(cat text.out)"

# The information: "AŁB–C" in each encoding; the keywords end in a space
# that the row trims.
info='<< /Title <EFBBBF41C58142E2809343> /Subject (A\225B\205C) /Keywords <FEFF004101410042201300430020> >>'
for mode in "$ONE_PDF" "$SINGLE_TIFF"; do
    rm -rf S Out && mkdir S
    python3 "$ONE" S/described.pdf "BT /F1 18 Tf 20 100 Td (Described) Tj ET" --info "$info"
    profile p.qzs "imageformat.Text=$mode"
    run info 'S/*' deleteoriginal profile=p.qzs output="$T/Out" autostart autoexit
    expect "$rc" 0 "$mode: exit status: $(cat info.err)"
    if [ "$mode" = "$ONE_PDF" ]; then
        for key in Title Subject Keywords; do
            expect "$(pdfinfo Out/described*.pdf | sed -n "s/^$key: *//p")" "AŁB–C" "$mode: $key"
        done
    else
        for tag in DocumentName XPTitle XPSubject XPKeywords; do
            expect "$(exiftool -s3 -"$tag" Out/described*.tif)" "AŁB–C" "$mode: $tag"
        done
    fi
done
no_work_left
echo PASS
