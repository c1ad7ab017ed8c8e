#!/usr/bin/env bash
# Settings: paper sizes, the auto-saved INI (no passwords, restoring by
# index, missing values), profiles (five CR LF lines, round trip, markup in
# values, mode 0600 with a password, Windows-1252 files).
source "$FOLIO_SUPPORT/shelltest.bash"
need_tools iconv stat
export XDG_CONFIG_HOME="$work/config"
size() { echo "$(item "$1" maxwidth text)/$(item "$1" maxheight text)"; }

# Paper sizes.
by=(--select resizingmethod "By Paper Size")
expect "$(size "$("$P" settings "${by[@]}" --select papersize Letter --select dotsperinch 300)")" 3300/2550 "Letter 300"
expect "$(size "$("$P" settings "${by[@]}" --select papersize A4 --select dotsperinch 72)")" 598/842 "A4 72"
expect "$(size "$("$P" settings "${by[@]}" --select papersize A4 --select dotsperinch 75)")" 622/878 "A4 75"
expect "$(size "$("$P" settings "${by[@]}" --select papersize A5 --select dotsperinch 300)")" 0/0 "A5"
expect "$(size "$("$P" settings "${by[@]}" --type papersize Ledger --select dotsperinch 100)")" 1100/1700 "Ledger"
out=$("$P" settings --type savein /out/ --check savetoorginalfolder on)
expect "$(item "$out" savein text)|$(item "$out" saveinfolder text)" "[source folder]|/out/" "put aside"
out=$("$P" settings --type savein /out/ --check savetoorginalfolder on --check savetoorginalfolder off)
expect "$(item "$out" savein text)" "/out/" "swapped back"

# The auto-saved INI.
ini="$XDG_CONFIG_HOME/folioscale3/folioscale3.conf"
"$P" settings --type pdfuserpassword secret --type pdfownerpassword owner --check textbold on \
    --type textcaption "Page {PageNo} of {TotalPages}" --save-ini >/dev/null
expect "$(grep -c '=' "$ini")" 70 "keys"
grep -qi -e secret -e owner -e password "$ini" && fail "a password reached the INI"
out=$("$P" settings --ini)
expect "$(item "$out" textat text),$(item "$out" textat index)" "First Page,0" "Caption At by index"
expect "$(item "$out" textbold checked)" true "bold restored"
expect "$(item "$out" textcaption text)" "Page {PageNo} of {TotalPages}" "typed caption"
sed -i '/^textbold.State=/d; /^copyrighttag.Value=/d; /^colordepth.Value=/d' "$ini"
"$P" settings --type copyrighttag kept --select colordepth "8 Bits" >/dev/null
out=$("$P" settings --ini)
expect "$(item "$out" textbold checked)" false "a missing check value unchecks"
expect "$(item "$out" colordepth text)" "1 Bit" "a missing list value changes nothing"

# Profiles.
"$P" settings --save-profile design.qzs >/dev/null
expect "$(tr -cd '\r' <design.qzs | wc -c),$(wc -l <design.qzs)" "5,5" "five CR LF lines"
case "$(sed -n 4p design.qzs)" in
    "<copyrighttag.Value></copyrighttag.Value><jpegquality.Value>75</jpegquality.Value>"*) ;;
    *) fail "line 4 starts: $(sed -n 4p design.qzs | head -c 100)" ;;
esac
expect "$(stat -c %a design.qzs)" "$(printf '%o' $((0666 & ~0$(umask))))" "usual mode"
changed=(--select textsize 72 --select textat "Last Page" --check grayscale on --type jpegquality 40
         --type copyrighttag "A&B <c>" --type savein /out/ --check savetoorginalfolder on
         --select ImageOrientation "Rotate 180°" --select imageformat "Extract to Multiple Single Page PNG")
want=$("$P" settings "${changed[@]}" --save-profile p.qzs | jq -c 'select(.item)')
got=$("$P" settings --type saveinfolder /elsewhere/ --profile p.qzs | jq -c 'select(.item)')
expect "$(diff <(echo "$want") <(echo "$got") | grep -c '^>')" 1 "round trip differs in one item"
expect "$(item "$got" saveinfolder text)" /elsewhere/ "the put-aside folder is not loaded"
expect "$(jq -r 'select(.message) | .message' <<<"$("$P" settings --open-profile p.qzs)")" \
    "Profile Loaded from p.qzs" "dialog message"

"$P" settings --type savein /real/ --type textcaption "<savein.Text>/x/</savein.Text>" --save-profile hijack.qzs >/dev/null
out=$("$P" settings --profile hijack.qzs)
expect "$(item "$out" savein text)|$(item "$out" textcaption text)" "/real/|<savein.Text>/x/</savein.Text>" "markup in a value"
"$P" settings --type pdfownerpassword o --save-profile secret.qzs >/dev/null
expect "$(stat -c %a secret.qzs)" 600 "profile with a password"

sed 's/As Is<\/ImageOrientation.Value>/Rotate Clockwise 90°<\/ImageOrientation.Value>/' design.qzs |
    iconv -f UTF-8 -t WINDOWS-1252 >ansi.qzs
out=$("$P" settings --open-profile ansi.qzs)
expect "$(item "$out" ImageOrientation text),$(item "$out" ImageOrientation index)" "Rotate Clockwise 90°,1" "Windows-1252"
printf '<DOCUMENT><jpegquality.Value>20</jpegquality.Value></DOCUMENT>' >old.xml
out=$("$P" settings --open-profile old.xml)
expect "$(jq -r 'select(.message) | .message' <<<"$out"),$(item "$out" jpegquality text)" \
    "This Template Need to be Updated,75" "older profile refused by the dialog"
out=$("$P" settings --profile old.xml)
expect "$(jq -r 'select(.message) | .message' <<<"$out"),$(item "$out" jpegquality text)" \
    "old.xml: it is not a settings profile: it has no <folioscale3> element,75" "older profile refused by the command line"
echo ok
