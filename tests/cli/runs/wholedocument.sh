#!/usr/bin/env bash
# deleteoriginal takes a PDF only when the output holds all of it: the text
# of every page in text mode, and the document's attachments and bookmarks
# wherever the output is made. A page without text, an attachment or a
# bookmark the output does not carry keeps the source, the log and stderr
# say why, and the run exits 1. Sources checked by sha256, outputs by
# poppler-utils and qpdf.
source "$(dirname "$0")/clihelpers.bash"

# Text pages by Ghostscript, two with bookmarks; a page that is only a
# picture (a scan inside a text PDF); an attached invoice.
ps_pages() { # file "text" ...: one page of Courier text each
    local out=$1
    shift
    {
        printf '%%!PS\n/Courier findfont 12 scalefont setfont\n'
        for t in "$@"; do printf '72 700 moveto (%s) show showpage\n' "$t"; done
    } >"$out.ps"
    gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile="$out" "$out.ps"
}
ps_pages plain.pdf "alpha words" "gamma words"
printf '%%!PS\n/Courier findfont 12 scalefont setfont\n%s\n%s\n' \
    '72 700 moveto (marked one) show [/Title (One) /Page 1 /OUT pdfmark showpage' \
    '72 700 moveto (marked two) show [/Title (Two) /Page 2 /OUT pdfmark showpage' >marks.ps
gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile=marks.pdf marks.ps
convert -size 120x120 xc:white -fill black -draw 'rectangle 10,10 60,60' -depth 8 scan.png
img2pdf scan.png -o scan.pdf
qpdf --empty --pages plain.pdf 1 scan.pdf plain.pdf 2 -- note.pdf
echo '<invoice number="7"/>' >invoice.xml
qpdf plain.pdf --add-attachment invoice.xml -- doc.pdf
# Another document's attachment under the same name.
mkdir other && echo '<invoice number="8"/>' >other/invoice.xml
qpdf plain.pdf --add-attachment other/invoice.xml -- doc2.pdf
expect "$(pdftotext -f 2 -l 2 note.pdf - | tr -d '[:space:]')" "" "the scanned page of note.pdf has no text"

TEXT="Extract One File to One Text File (Each Row to It's Own File)"
ONE_PDF="Extract One File to One PDF File (Each Row to It's Own File)"
SINGLE_PDF="Extract to Multiple Single Page PDF Files"
bookmarks() { qpdf --json --json-key=outlines "$1" | grep -c '"title"' || true; }

# name | mode | extra profile entry | documents | status | kept lines ("-": all deleted) | what the output holds
# Output checks: "text:WORDS" the .txt holds them, "attached" every PDF
# output holds invoice.xml, "attached2" the merged PDF holds both documents'
# invoice.xml, "marks:N" the PDF output has N bookmarks.
cases=(
    "text, a scanned page among text pages|$TEXT||note.pdf|1|note.pdf kept: page 2 has no text|text:alpha gamma"
    "text, every page without text|$TEXT||scan.pdf|1|scan.pdf kept: page 1 has no text|-"
    "text, every page with text|$TEXT||plain.pdf|0|-|text:alpha gamma"
    "text, attachments|$TEXT||doc.pdf|1|doc.pdf kept: its attachments are not in the output|text:alpha gamma"
    "merged TIFF, bookmarks|$MERGE_TIFF||marks.pdf|1|marks.pdf kept: its bookmarks are not in the output|-"
    "single-page PDFs, attachments|$SINGLE_PDF||doc.pdf|1|doc.pdf kept: its attachments are not in the output|-"
    "single-page PDFs, bookmarks|$SINGLE_PDF||marks.pdf|1|marks.pdf kept: its bookmarks are not in the output|-"
    "merged PDF: bookmarks of one of two documents|$MERGE_PDF||doc.pdf marks.pdf|1|marks.pdf kept: its bookmarks are not in the output|attached"
    "merged PDF: two attachments of one name|$MERGE_PDF||doc.pdf doc2.pdf|0|-|attached2"
    "merged PDF of one document carries both|$MERGE_PDF||doc.pdf|0|-|attached"
    "one-to-one PDF carries attachments|$ONE_PDF||doc.pdf|0|-|attached"
    "one-to-one PDF carries bookmarks|$ONE_PDF||marks.pdf|0|-|marks:2"
    "one-to-one PDF resized: bookmarks lead nowhere|$ONE_PDF|resizingmethod.Value=2x|marks.pdf|1|marks.pdf kept: its bookmarks are not in the output|-"
)
for c in "${cases[@]}"; do
    IFS='|' read -r name mode extra docs status kept holds <<<"$c"
    profile p.qzs "imageformat.Text=$mode" "colordepth.Value=As Is" ${extra:+"$extra"}
    rm -rf S Out && mkdir S
    for d in $docs; do cp "$d" S/; done
    (cd S && sha256sum -- *) >before.sum
    run case $(for d in $docs; do echo "S/$d"; done) deleteoriginal profile=p.qzs output="$T/Out" autostart autoexit
    expect "$rc" "$status" "$name: exit status: $(cat case.err)"
    # Every document not named kept is gone.
    for d in $docs; do
        case ";$kept" in *";$d kept: "*) ;; *) [ ! -e "S/$d" ] || fail "$name: $d kept: $(cat case.out)" ;; esac
    done
    if [ "$kept" != - ]; then
        IFS=';' read -r -a lines <<<"$kept"
        for l in "${lines[@]}"; do
            has "$(cat case.out)" "$l" "$name: kept line"
            has "$(cat case.err)" "$l" "$name: kept line on stderr"
            grep " ${l%% kept: *}\$" before.sum | (cd S && sha256sum -c --quiet) || fail "$name: a kept source changed"
        done
        expect "$(grep -c ' kept: ' case.out)" "${#lines[@]}" "$name: kept lines: $(cat case.out)"
    fi
    case "$holds" in
    text:*)
        txt=$(cat Out/*.txt | tr -s '[:space:]' ' ')
        for w in ${holds#text:}; do has "$txt" "$w words" "$name: text file"; done
        ;;
    attached)
        for out in Out/*.pdf; do has "$(qpdf --list-attachments "$out")" "invoice.xml" "$name: $out"; done
        qpdf --show-attachment=invoice.xml Out/*.pdf | cmp -s - invoice.xml || fail "$name: the attachment's bytes"
        ;;
    attached2)
        qpdf --show-attachment=invoice.xml Out/merged.pdf | cmp -s - invoice.xml || fail "$name: the first attachment"
        qpdf --show-attachment='invoice.xml (2)' Out/merged.pdf | cmp -s - other/invoice.xml ||
            fail "$name: the second attachment: $(qpdf --list-attachments Out/merged.pdf)"
        ;;
    marks:*) expect "$(bookmarks Out/*.pdf)" "${holds#marks:}" "$name: bookmarks of the output" ;;
    esac
done
# A page without text is said even when nothing is deleted.
rm -rf Out
profile p.qzs "imageformat.Text=$TEXT"
run notext note.pdf profile=p.qzs output="$T/Out" autostart autoexit
expect "$rc" 0 "text mode without deleteoriginal: $(cat notext.err)"
has "$(cat notext.out)" "No Text Found in note.pdf page 2" "the page without text"
no_work_left
echo PASS
