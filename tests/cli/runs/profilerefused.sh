#!/usr/bin/env bash
# A file named as the profile that is no profile is refused before anything
# is read or written: exit 2, one stderr line with the file and the reason,
# and the scratch folder as it was, even with deleteoriginal on a colour
# source that the built-in settings would turn into a bilevel copy.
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

# The same profile, whole, is taken.
run whole 'In/*.tif' profile=cut.qzs output=Out autostart autoexit
expect "$rc" 0 "a whole profile: $(cat whole.err)"
expect "$(tiffinfo Out/colour_new.tif 2>/dev/null | grep -c 'Bits/Sample: 8')" 1 "the profile's colour depth was used"
