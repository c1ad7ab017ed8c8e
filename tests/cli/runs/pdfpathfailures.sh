#!/usr/bin/env bash
# The PDF path fails as the raster path does: a caption that cannot be drawn
# on a PDF page (no font on the machine, as on a server) is that page's
# failure with its cause, exit status 1, and the source stays. Runs with a
# font configuration that holds no font; sources checked by sha256.
source "$(dirname "$0")/clihelpers.bash"

printf '%%!PS\n/Courier findfont 12 scalefont setfont\n%s\n%s\n' \
    '72 700 moveto (first page) show showpage' '72 700 moveto (second page) show showpage' >two.ps
gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile=two.pdf two.ps
convert -size 60x40 -seed 5 plasma: -depth 8 two1.tif
tiffcp two1.tif two1.tif two.tif
mkdir -p fc
printf '<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "fonts.dtd">\n<fontconfig><cachedir>%s</cachedir></fontconfig>\n' \
    "$T/fc" >nofonts.conf
[ -z "$(FONTCONFIG_FILE=$T/nofonts.conf fc-list)" ] || fail "the empty font configuration lists fonts"

ONE_PDF="Extract One File to One PDF File (Each Row to It's Own File)"
SINGLE_PDF="Extract to Multiple Single Page PDF Files"
CAPTION=("textcaption.Value=Page {PageNo}" "textat.ItemIndex=5" "textalignment.Value=Top Left")
NOFONT='no font installed for family "New Times Roman"'

# name | mode | document | caption (yes/no) | status | log line ("-": none) | outputs left
cases=(
    "merged PDF|$MERGE_PDF|two.pdf|yes|1|Error Saving $T/Out/two_new.pdf (two.pdf page 1): the caption's font cannot be used: $NOFONT|0"
    "one-to-one PDF|$ONE_PDF|two.pdf|yes|1|Error Saving $T/Out/two_new.pdf (two.pdf page 1): the caption's font cannot be used: $NOFONT|0"
    "single-page PDFs|$SINGLE_PDF|two.pdf|yes|1|Error Saving $T/Out/two Page 0002.pdf (two.pdf page 2): the caption's font cannot be used|0"
    "raster page into PDF, as before|$ONE_PDF|two.tif|yes|1|Error two.tif page 1: $NOFONT|0"
    "no caption asked: nothing needs a font|$SINGLE_PDF|two.pdf|no|0|-|2"
)
for c in "${cases[@]}"; do
    IFS='|' read -r name mode doc caption status line left <<<"$c"
    if [ "$caption" = yes ]; then
        profile p.qzs "imageformat.Text=$mode" "${CAPTION[@]}"
    else
        profile p.qzs "imageformat.Text=$mode"
    fi
    rm -rf S Out && mkdir S && cp "$doc" S/
    sha256sum "S/$doc" >before.sum
    rc=0
    FONTCONFIG_FILE="$T/nofonts.conf" "$F" "S/$doc" deleteoriginal profile=p.qzs output="$T/Out" autostart autoexit \
        >case.out 2>case.err || rc=$?
    expect "$rc" "$status" "$name: exit status: $(cat case.err)"
    expect "$(find Out -name '*.pdf' | wc -l)" "$left" "$name: outputs: $(ls Out)"
    if [ "$line" = - ]; then
        [ ! -e "S/$doc" ] || fail "$name: source kept: $(cat case.out)"
        [ ! -s case.err ] || fail "$name: stderr: $(cat case.err)"
        for p in Out/*.pdf; do has "$(pdftotext "$p" -)" "page" "$name: $p"; done
    else
        has "$(cat case.err)" "$line" "$name: failure on stderr"
        has "$(cat case.out)" "$doc kept: " "$name: kept line"
        sha256sum -c --quiet before.sum || fail "$name: the source changed or went"
    fi
done
no_work_left
echo PASS
