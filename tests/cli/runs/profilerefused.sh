#!/usr/bin/env bash
# A file named as the profile that is no profile, or a profile value that
# cannot be read as its kind (a choice no list has, a number that is no
# number, a check state that is neither, a colour that is not #RRGGBB), is
# refused before anything is read or written: exit 2, a stderr line with
# the file and the reason (for a value: the element and its choices), and
# the scratch folder as it was, even with deleteoriginal on a colour source
# that the built-in settings would turn into a bilevel copy.
source "$(dirname "$0")/clihelpers.bash"

mkdir In
convert -size 40x30 -seed 3 plasma: -depth 8 In/colour.tif
convert -size 8x8 xc:gray -depth 8 page.tif
: >empty.qzs
printf ' \r\n\r\n' >blank.qzs
cp page.tif tiff.qzs
cp /etc/passwd passwd.qzs
printf '<?xml version="1.0" ?>\r\n<DOCUMENT><colordepth.Value>As Is</colordepth.Value></DOCUMENT>\r\n' >other.qzs
printf '<DOCUMENT><folioscale3><imageformat.Text>%s</folioscale3></DOCUMENT>' "$SINGLE_JPEG" >my.qzs
profile cut.qzs "colordepth.Value=As Is"
head -c 100 cut.qzs >cut2.qzs
snapshot() { find . -path ./xdg -prune -o -print0 | sort -z | xargs -0 sha256sum 2>/dev/null | sort; find . | sort; }

# profile | the reason after "folioscale3: <profile>: "
while IFS='|' read -r prof reason; do
    before=$(snapshot)
    rc=0
    "$F" 'In/*.tif' profile="$prof" output=Out deleteoriginal autostart autoexit >out.txt 2>err.txt || rc=$?
    expect "$rc" 2 "$prof: exit status ($(cat err.txt))"
    expect "$(cat err.txt)" "folioscale3: $prof: $reason" "$prof: the line told"
    expect "$(cat out.txt)" "" "$prof: stdout"
    rm out.txt err.txt
    expect "$(snapshot)" "$before" "$prof: the scratch folder changed"
done <<'CASES'
empty.qzs|it is empty
blank.qzs|it is empty
tiff.qzs|it is not XML
passwd.qzs|it is not XML
other.qzs|it is not a settings profile: it has no <folioscale3> element
my.qzs|line 1: the element imageformat.Text is not closed
cut2.qzs|line 3: the element folioscale3 is not closed
CASES
no_work_left

# A value of each kind that cannot be read, alone and all together. The
# output modes mistyped as a scheduled job would: they wrote another mode
# and exited 0.
# name | entry=value | the line told after "folioscale3: <name>.qzs: "
DEPTHS="(choices: As Is, 1 Bit, 2 Bits, 4 Bits, 8 Bits, 24 Bits, 48 Bits)"
MODES=$(printf '%s, ' "$MERGE_TIFF" "Extract One File to One Multipages TIFF (Each Row to It's Own File)" \
    "Extract to Multiple Single Page TIFF" "$MERGE_PDF" "Extract One File to One PDF File (Each Row to It's Own File)" \
    "Extract to Multiple Single Page PDF Files" "$SINGLE_JPEG" "Extract to Multiple Single Page PNG" \
    "Extract to Multiple Single Page BMP" "Extract One File to One Text File (Each Row to It's Own File)")
MODES="(choices: ${MODES%, })"
all=()
while IFS='|' read -r name entry told; do
    profile "$name.qzs" "$entry"
    all+=("$entry")
    before=$(snapshot)
    run "$name" 'In/*.tif' profile="$name.qzs" output=Out deleteoriginal autostart autoexit
    expect "$rc" 2 "$name: exit status ($(cat "$name.err"))"
    expect "$(cat "$name.err")" "folioscale3: $name.qzs: $told
folioscale3: nothing was run: mend the profile's values above" "$name: the lines told"
    expect "$(cat "$name.out")" "" "$name: stdout"
    rm "$name.out" "$name.err"
    expect "$(snapshot)" "$before" "$name: the scratch folder changed"
done <<CASES
multipage|imageformat.Text=Extract One File to One Multipage TIFF (Each Row to It's Own File)|imageformat 'Extract One File to One Multipage TIFF (Each Row to It's Own File)' is not a choice $MODES
itsown|imageformat.Text=Extract One File to One PDF File (Each Row to Its Own File)|imageformat 'Extract One File to One PDF File (Each Row to Its Own File)' is not a choice $MODES
depth|colordepth.Value=3 Bits|colordepth '3 Bits' is not a choice $DEPTHS
level|pdfencryptionlevel.Value=256 bits|pdfencryptionlevel '256 bits' is not a choice (choices: 40 Bit, 128 Bit RC4, 128 Bit AES, 256 Bit AES)
index|textat.ItemIndex=6|'6' is not a valid index for textat.ItemIndex (choices: 0 = First Page, 1 = Last Page, 2 = Even Pages, 3 = Odd Pages, 4 = Odd Pages Except First Page, 5 = All Pages)
number|jpegquality.Value=Q|jpegquality 'Q' is not a number (10 to 100)
emptynumber|percentage.Value=|percentage '' is not a number (5 to 500)
numberlist|dotsperinch.Value=high|dotsperinch 'high' is not a number (72 to 2400)
numbertext|textypad.Value=1.5|textypad '1.5' is not a number (any whole number)
state|keepratioaspect.State=maybe|keepratioaspect 'maybe' is not a check state (choices: cbChecked, cbUnChecked)
colour|textcolor.Value=blue|textcolor 'blue' is not a colour (#RRGGBB)
CASES
profile all.qzs "${all[@]}"
before=$(snapshot)
run all 'In/*.tif' profile=all.qzs output=Out deleteoriginal autostart autoexit
expect "$rc" 2 "every fault at once: exit status ($(cat all.err))"
# The two output modes are one element, of which the first counts.
expect "$(grep -c "^folioscale3: all.qzs: " all.err)" "$((${#all[@]} - 1))" "every fault at once: each told: $(cat all.err)"
rm all.out all.err
expect "$(snapshot)" "$before" "every fault at once: the scratch folder changed"
no_work_left

# Values that read as their kind run, each told where it is not used as
# written: a number past its range keeps the nearest limit, however long
# it is; any number in a list that takes typed ones; a check written as
# "yes"; any text in a text element.
profile read.qzs "imageformat.Text=$SINGLE_JPEG" "textypad.Value=99999999999999999999" "percentage.Value=-99999999999" \
    "dotsperinch.Value=180" "extracttoownfolder.state=yes" "pdfauthorname.Value=x<y & 3 Bits"
run read 'In/*.tif' profile=read.qzs output=Read autostart autoexit
expect "$rc" 0 "values that read: $(cat read.err)"
expect "$(cat read.err)" "folioscale3: extracttoownfolder 'yes' is not a check state: checked used
folioscale3: percentage '-99999999999' is below 5: 5 used
folioscale3: textypad '99999999999999999999' is above 2147483647: 2147483647 used
folioscale3: dotsperinch '180' does nothing for raster pages in this mode: they keep their own resolution" \
    "values that read: the lines told"
expect "$(find Read -type f)" "Read/colour/colour.jpg" "values that read: the output"

# The same profile, whole, is taken.
run whole 'In/*.tif' profile=cut.qzs output=Out autostart autoexit
expect "$rc" 0 "a whole profile: $(cat whole.err)"
expect "$(tiffinfo Out/colour_new.tif 2>/dev/null | grep -c 'Bits/Sample: 8')" 1 "the profile's colour depth was used"
