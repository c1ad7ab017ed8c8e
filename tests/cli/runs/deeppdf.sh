#!/usr/bin/env bash
# A PDF whose trees nest far deeper than any real document (a page under
# 20,000 page-tree nodes, a field tree, form XObjects within form XObjects,
# an attachment whose file specification leads to 300,000 nested arrays)
# fails alone with its cause; the documents around it are converted and
# deleted, and the run ends with exit 1 instead of a crash. A tree nested
# less deeply than the bound converts, and so does a valid document of 300
# pages each linking to the next in every mode: the walk, like the copy of
# a page, stops at the other pages. Pages that share a chain are each
# measured as their own copy. Sources checked by sha256.
source "$(dirname "$0")/clihelpers.bash"
DEEP="$(dirname "$0")/../../support/deeppdf.py"

convert -size 23x17 xc:red -depth 8 a.tif
convert -size 23x17 xc:blue -depth 8 c.tif
ONE_PDF="Extract One File to One PDF File (Each Row to It's Own File)"
SINGLE_PDF="Extract to Multiple Single Page PDF Files"
SINGLE_PNG="Extract to Multiple Single Page PNG"
TEXT="Extract One File to One Text File (Each Row to It's Own File)"

# name | tree kind | depth | mode | status | line on stderr ("-": converted)
cases=(
    "deep page tree, merged TIFF|pages|20000|$MERGE_TIFF|1|Error Loading b.pdf: its page tree is nested deeper than 1000 levels"
    "deep page tree, one-to-one PDF|pages|20000|$ONE_PDF|1|Error Loading b.pdf: its page tree is nested deeper than 1000 levels"
    "deep form XObjects, merged PDF|xobjects|20000|$MERGE_PDF|1|Error Loading b.pdf: page 1: its objects (resources, annotations) are nested deeper than 1000 levels"
    "deep field tree, rendered|fields|20000|$SINGLE_JPEG|1|Error Loading b.pdf page 1: its form's field tree is nested deeper than 1000 levels"
    "deep attachment, merged PDF|attachment|300000|$MERGE_PDF|1|Error Loading b.pdf: its attachment a.txt: its objects are nested deeper than 1000 levels"
    "deep attachment, one-to-one PDF|attachment|300000|$ONE_PDF|1|Error Loading b.pdf: its attachment a.txt: its objects are nested deeper than 1000 levels"
    "deep attachment, single-page PDF|attachment|300000|$SINGLE_PDF|1|Error Loading b.pdf: its attachment a.txt: its objects are nested deeper than 1000 levels"
    "deep attachment, rendered|attachment|300000|$SINGLE_JPEG|1|Error Loading b.pdf: its attachment a.txt: its objects are nested deeper than 1000 levels"
    "page tree within the bound|pages|900|$MERGE_PDF|0|-"
)
for c in "${cases[@]}"; do
    IFS='|' read -r name kind depth mode status line <<<"$c"
    profile p.qzs "imageformat.Text=$mode" "colordepth.Value=As Is"
    rm -rf S Out && mkdir S
    cp a.tif c.tif S/
    python3 "$DEEP" "$kind" "$depth" S/b.pdf
    (cd S && sha256sum -- *) >before.sum
    run case 'S/*' deleteoriginal profile=p.qzs output="$T/Out" autostart autoexit
    expect "$rc" "$status" "$name: exit status: $(cat case.err)"
    has "$(cat case.out)" "All Done." "$name: the run's end"
    [ ! -e S/a.tif ] && [ ! -e S/c.tif ] || fail "$name: the documents around it were kept: $(cat case.out)"
    if [ "$line" = - ]; then
        [ ! -e S/b.pdf ] || fail "$name: converted, but kept: $(cat case.out)"
        continue
    fi
    has "$(cat case.err)" "$line" "$name: its cause"
    has "$(cat case.err)" "b.pdf kept: " "$name: kept line"
    grep ' b.pdf$' before.sum | (cd S && sha256sum -c --quiet) || fail "$name: b.pdf changed"
    # Nothing half written is left, and a merge holds the other documents.
    expect "$(find Out -name '.folio-*')" "" "$name: part files left"
    if [ "$mode" = "$MERGE_PDF" ]; then
        qpdf --check Out/merged.pdf >/dev/null || fail "$name: qpdf --check of the merged PDF"
        expect "$(pdfinfo Out/merged.pdf | sed -n 's/^Pages: *//p')" 2 "$name: pages of the merged PDF"
    fi
done
# What the last run wrote holds every page of the three documents.
expect "$(pdfinfo Out/merged.pdf | sed -n 's/^Pages: *//p')" 3 "pages of the merged PDF"

python3 "$DEEP" linked 300 linked.pdf
for mode in "$MERGE_PDF" "$ONE_PDF" "$SINGLE_PDF" "$MERGE_TIFF" "$SINGLE_PNG" "$TEXT"; do
    profile p.qzs "imageformat.Text=$mode" "colordepth.Value=As Is"
    rm -rf S Out && mkdir S
    cp linked.pdf S/
    run linked 'S/*' deleteoriginal profile=p.qzs output="$T/Out" autostart autoexit
    expect "$rc" 0 "300 linked pages, $mode: exit status: $(cat linked.err)"
    [ ! -e S/linked.pdf ] || fail "300 linked pages, $mode: kept: $(cat linked.out)"
    case "$mode" in
        "$MERGE_PDF" | "$ONE_PDF") pages=$(pdfinfo Out/*.pdf | sed -n 's/^Pages: *//p') ;;
        "$MERGE_TIFF") pages=$(tiffpages Out/*.tif) ;;
        "$TEXT") pages=$(grep -o '\bP[0-9][0-9]*\b' Out/*.txt | sort -u | wc -l) ;;
        *) pages=$(find Out -type f | wc -l) ;;
    esac
    expect "$pages" 300 "300 linked pages, $mode: pages written"
done
# Each page alone is as deep as every page before it (its chain of 990
# arrays ends in the chain of the page before), as a single page's copy
# follows it: the second page already passes the bound, so the document is
# refused with its cause, where a walk of the whole document at once saw
# every page as shallow and the copies overflowed the stack.
python3 "$DEEP" pagechains 120 chains.pdf
profile p.qzs "imageformat.Text=$SINGLE_PDF"
rm -rf S Out && mkdir S
cp chains.pdf S/
run chains 'S/*' deleteoriginal profile=p.qzs output="$T/Out" autostart autoexit
expect "$rc" 1 "120 chained pages: exit status: $(cat chains.err)"
has "$(cat chains.err)" "Error Loading chains.pdf: page 2: its objects (resources, annotations) are nested deeper" \
    "120 chained pages: its cause"
cmp -s chains.pdf S/chains.pdf || fail "120 chained pages: the source changed or went"
no_work_left
echo PASS
