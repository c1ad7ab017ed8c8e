#!/usr/bin/env bash
# The slips a newcomer makes, each with its outcome and exit status: a
# misspelt element refuses the run before anything is written, naming the
# nearest element, and so does one given twice with different values,
# naming its line and never a value (the same value twice passes); white space around a value of any kind but free text is
# dropped without a word (and kept in free text); autoexit without
# autostart says why nothing ran; a list line with a space before its pages
# suggests the comma. Names in messages stay on one line, however long,
# valid UTF-8 and in their own direction.
source "$(dirname "$0")/clihelpers.bash"

mkdir In
convert -size 60x40 -seed 3 plasma: -depth 8 In/colour.tif
convert -size 60x40 xc:gray -depth 8 In/gray.tif
cp "$FOLIO_SOURCE_DIR/samples/docs/letter.pdf" In/
find In -type f -exec sha256sum {} + >sums
snapshot() { find . \( -path ./xdg -o -path ./home \) -prune -o -type f -print0 | sort -z | xargs -0 sha256sum | sort; }
ONE_TIFF="Extract One File to One Multipages TIFF (Each Row to It's Own File)"
# Each case's profile holds the output mode and its entries; ";" between.
# name | entries | exit | stderr lines (";" between), none when empty
while IFS='|' read -r name entries want told; do
    IFS=';' read -r -a kv <<<"$entries"
    profile "$name.qzs" "imageformat.Text=$ONE_TIFF" "${kv[@]}"
    before=$(snapshot)
    run "$name" 'In/*.tif' profile="$name.qzs" output="Out/$name" autostart autoexit
    expect "$rc" "$want" "$name: exit status ($(cat "$name.err"))"
    lines=""
    if [ -n "$told" ]; then
        IFS=';' read -r -a each <<<"$told"
        lines=$(printf 'folioscale3: %s\n' "${each[@]}")
    fi
    expect "$(cat "$name.err")" "$lines" "$name: stderr"
    if [ "$want" = 2 ]; then
        expect "$(cat "$name.out")" "" "$name: stdout"
        expect "$(snapshot | grep -v "$name\.\(out\|err\)")" "$(grep -v "$name\.\(out\|err\)" <<<"$before")" \
            "$name: something was written"
    else
        grep -qx 'All Done.' "$name.out" || fail "$name: the run did not end: $(cat "$name.out")"
    fi
done <<CASES
misspelt|tiffcompression.Value=Mixed Mode;tiffcompresionbw.Value=CCITT G4|2|misspelt.qzs: tiffcompresionbw.Value is not a profile element (tiffcompressionbw.Value?);nothing was run: mend the profile's elements above
wrongpart|textsize.Value=3|2|wrongpart.qzs: textsize.Value is not a profile element (textsize.ItemIndex?);nothing was run: mend the profile's elements above
twoslips|tiffcompresionbw.Value=CCITT G4;jpegquality.Value=Q|2|twoslips.qzs: tiffcompresionbw.Value is not a profile element (tiffcompressionbw.Value?);twoslips.qzs: jpegquality 'Q' is not a number (10 to 100);nothing was run: mend the profile's elements and values above
number|jpegquality.Value= 90 ;textypad.Value= -4 |0|
check|progressivejpeg.State= cbChecked ;grayscale.State=	cbUnChecked	|0|
list|ImageOrientation.Value= As Is ;colordepth.Value=  8 Bits  ;tiffcompression.Value= LZW |0|
index|textat.ItemIndex= 5 ;textsize.ItemIndex= 3 |0|
colour|textcolor.Value= #AABBCC |0|
numberlist|dotsperinch.Value= 150 |0|
freetext|taggedsuffix.text= x ;pdfauthorname.Value= A B |0|
password|pdfencryptionlevel.Value=256 Bit AES;pdfownerpassword.Value=own;pdfuserpasword.Value=secret|2|password.qzs: pdfuserpasword.Value is not a profile element (pdfuserpassword.Value?);nothing was run: mend the profile's elements above
twice|pdfuserpassword.Value=;pdfownerpassword.Value=own;pdfuserpassword.Value=secret;jpegquality.Value=95;jpegquality.Value=10|2|twice.qzs: jpegquality.Value is given more than once with different values (line 4);twice.qzs: pdfuserpassword.Value is given more than once with different values (line 4);nothing was run: mend the profile's elements above
twicesame|jpegquality.Value=95;jpegquality.Value= 95 ;tiffcompression.Value=LZW;tiffcompression.Value=lzw|0|
CASES
# The trimmed values were used: LZW pages at 8 bits and 150 dpi.
expect "$(tiffinfo Out/list/colour_new.tif 2>/dev/null | grep -c 'Compression Scheme: LZW')" 1 "list: LZW"
expect "$(tiffinfo Out/list/colour_new.tif 2>/dev/null | grep -c 'Bits/Sample: 8')" 1 "list: 8 bits"
expect "$(tiffinfo Out/numberlist/gray_new.tif 2>/dev/null | grep -c 'Resolution: 150, 150')" 1 "numberlist: 150 dpi"

# The flags: autoexit alone ends at once with a reason; autostart without
# a display runs without a window and ends.
run autoexit In/gray.tif output=Out/flags autoexit
expect "$rc" 2 "autoexit alone"
expect "$(cat autoexit.err)" "folioscale3: autoexit without autostart runs nothing: add autostart to run the batch and end, or leave out autoexit to open the window" "autoexit alone: stderr"
[ ! -e Out/flags ] || fail "autoexit alone wrote $(find Out/flags)"
run autostart In/gray.tif output=Out/flags autostart
expect "$rc" 0 "autostart alone: $(cat autostart.err)"
has "$(cat autostart.err)" "autostart without autoexit and no display" "autostart alone: stderr"
expect "$(ls Out/flags)" "gray_new.tif" "autostart alone: the output"
run help --help autoexit
expect "$rc" 0 "--help with autoexit"

# A list line with a space where the comma goes.
printf 'letter.pdf 1-2\ngray.tif\n' >In/list.txt
run listspace In/list.txt output=Out/list autostart autoexit
expect "$rc" 1 "a list line with a space: $(cat listspace.err)"
expect "$(cat listspace.err)" "folioscale3: In/list.txt: letter.pdf 1-2: not a document name, passed over (letter.pdf,1-2?)" \
    "a list line with a space: stderr"

# A name with a newline stays on one line in every message; a name of
# thousands of characters is cut.
nl=$'two\nlines'
convert -size 20x20 xc:white "In/$nl.tif"
run newline "In/$nl.tif" output=Out/nl autostart autoexit
expect "$rc" 0 "a name with a newline: $(cat newline.err)"
grep -qxF 'Merging and Saving Out/nl/two\nlines_new.tif' newline.out || fail "a name with a newline: the Saving line: $(cat newline.out)"
# Bytes that are no UTF-8 and bidirectional controls are escaped as the
# newline is, in the Saving line and in stderr's: NAME<TAB>SHOWN.
while IFS=$'\t' read -r name shown; do
    name=$(printf '%b' "$name")
    rm -rf Out/odd
    convert -size 20x20 xc:white "In/$name.tif"
    run odd "In/$name.tif" output=Out/odd autostart autoexit
    expect "$rc" 0 "the name $shown: $(cat odd.err)"
    grep -qxF "Merging and Saving Out/odd/${shown}_new.tif" odd.out || fail "the name $shown: the Saving line: $(cat odd.out)"
    run missing "In/$name.missing.tif" output=Out/odd autostart autoexit
    expect "$rc" 2 "the missing $shown: $(cat missing.err)"
    has "$(cat missing.err)" "In/$shown.missing.tif: file does not exist" "the name $shown: stderr"
    [ -z "$(grep -axv '.*' odd.out odd.err missing.err)" ] || fail "the name $shown: a line that is no UTF-8"
    ! grep -aq $'\u202e\|\u2067' odd.out odd.err missing.err || fail "the name $shown: a bidirectional control in a line"
    rm "In/$name.tif"
done <<'NAMES'
caf\xe9	caf\xE9
cut\xe2\x80	cut\xE2\x80
invoice\xe2\x80\xaegpj.exe	invoice\u202Egpj.exe
isolate\xe2\x81\xa7x\xe2\x81\xa9	isolate\u2067x\u2069
NAMES
long=$(printf 'x%.0s' $(seq 5000))
printf '%s.tif\n' "$long" >In/long.txt
run longname In/long.txt output=Out/long autostart autoexit
expect "$rc" 2 "a long name in a list: $(head -c 600 longname.err)"
expect "$(head -1 longname.err | wc -c)" 401 "a long name in a list: the line's length"
has "$(head -1 longname.err)" "xxx...(5004 bytes)...xxx" "a long name in a list: the cut"
has "$(head -1 longname.err)" "xxx.tif: the path is longer than the system allows, passed over" \
    "a long name in a list: the line told"
sha256sum -c --quiet sums || fail "a source changed"
no_work_left
echo PASS
