#!/usr/bin/env bash
# PDF rows (ieprobe job): a page tree that lists one page many times is
# refused once for the row in every mode; single-page PDFs copied out of one
# loaded document keep each page's own fields and nothing of the others'; a
# stop during the work on a row's pages ends it there; a failure of the work
# on a row's whole document ends the row once.
source "$(dirname "$0")/pdfjobhelpers.bash"
mkpdf() { python3 "$FOLIO_SOURCE_DIR/tests/pdf/make_pdf.py" "$@"; }
marker() { pdftotext -f "$2" -l "$2" "$1" - | grep -o '[A-Z]-PAGE-[0-9]*' | head -1; }
fields() { qpdf --json "$1" | jq '.acroform.fields | length'; }
annots() {
    qpdf --json=2 --json-key=qpdf "$1" |
        jq '[.qpdf[1][] | .value? // empty | objects | select(."/Subtype" == "/Link" or ."/Subtype" == "/Widget")] | length'
}

# --- one page object listed 2000 times: one line for the row, in each mode
mkpdf kids.pdf --pages 1 --tag K --repeated-kids 2000
for mode in "$merge" "$one" "$single" "Extract to Multiple Single Page TIFF" "Extract to Multiple Single Page PNG"; do
    if "$P" job --set "imageformat=$mode" --set savein=out "${open[@]}" kids.pdf >log.txt; then
        fail "$mode: a repeated page tree converted"
    fi
    expect "$(grep -c 'more than once' log.txt)" 1 "$mode: refusals"
    has "$(cat log.txt)" "Error Loading kids.pdf: the page tree lists object 4 0 R more than once" "$mode: reason"
    [ "$(wc -l <log.txt)" -le 3 ] || fail "$mode: $(wc -l <log.txt) log lines"
    [ -z "$(ls out 2>/dev/null)" ] || fail "$mode: wrote $(ls out)"
    rm -rf out
done

# --- single-page PDFs of one loaded document: page 1 carries a form field,
# listed again at the end; each file holds its own page, and only a copy of
# page 1 holds a field
mkpdf f3.pdf --pages 3 --tag F --field --link
"$P" job --set "imageformat=$single" --set savein=out "${open[@]}" "f3.pdf|2,1,3,1" >log.txt ||
    fail "split: $(cat log.txt)"
expect "$(ls out | tr '\n' '|')" "f3 Page 0001 (2).pdf|f3 Page 0001.pdf|f3 Page 0002.pdf|f3 Page 0003.pdf|" "files"
for c in "f3 Page 0001.pdf:F-PAGE-1:1" "f3 Page 0002.pdf:F-PAGE-2:0" "f3 Page 0003.pdf:F-PAGE-3:0" \
    "f3 Page 0001 (2).pdf:F-PAGE-1:1"; do
    IFS=: read -r f page nfields <<<"$c"
    qpdf --check "out/$f" >/dev/null || fail "$f does not check"
    expect "$(pdfinfo "out/$f" | sed -n 's/^Pages: *//p')" 1 "$f pages"
    expect "$(marker "out/$f" 1)" "$page" "$f page"
    expect "$(fields "out/$f")" "$nfields" "$f fields"
    expect "$(annots "out/$f")" $((nfields * 2)) "$f link and widget"
done
rm -rf out

# --- a stop while a 40-page row's pages are turned ends the work at once:
# the row's first entry ends with the stop (no page error), nothing is merged
mkpdf d40.pdf --pages 40 --tag D
if "$P" job --stop-after 6 --set "imageformat=$merge" --set savein=out "${open[@]}" \
    --set "ImageOrientation=Rotate 180°" "d40.pdf" >log.txt; then
    fail "stopped run exit 0"
fi
expect "$(grep -c 'Stopping Process Now' log.txt)" 1 "one stop line: $(cat log.txt)"
! grep -q "Error" log.txt || fail "a stop logged as an error: $(cat log.txt)"
! grep -q "Merging and Saving" log.txt || fail "a stopped run merged"
[ -z "$(ls out 2>/dev/null)" ] || fail "a stopped run wrote $(ls out)"
rm -rf out
# The same row unstopped: every page turned, in order.
"$P" job --set "imageformat=$merge" --set savein=out "${open[@]}" --set "ImageOrientation=Rotate 180°" \
    "d40.pdf" >log.txt || fail "turned merge: $(cat log.txt)"
merged=$(ls out/*.pdf)
expect "$(pdfinfo -f 1 -l 40 "$merged" | grep -c 'rot: *180')" 40 "every page turned"
expect "$(marker "$merged" 40)" "D-PAGE-40" "last page"
rm -rf out

# --- a failure of the work on a row's whole document (a page past the time
# limit) ends the row once, naming the page; its later entries count as
# handled, so the progress reaches its end; the source is opened for the
# page count and once for the work, besides a look at its first bytes where
# it is listed and where its row begins. A page of its own fails alone.
mkpdf t20.pdf --pages 20 --tag T
caption=(--set textcaption=Hello --set "textalignment=Top Left" --set "textat=All Pages" --set "textfont=DejaVu Sans")
for c in "$merge|t20.pdf: page 4 took longer|1" "$one|t20.pdf: page 4 took longer|1" \
    "$single|t20.pdf page 5: page 5 took longer|17"; do
    IFS='|' read -r mode line count <<<"$c"
    strace -f -qq -e trace=openat -o opens.txt "$P" job --progress --pdf-time-limit 0.000001 \
        --set "imageformat=$mode" --set savein=out "${open[@]}" "${caption[@]}" "t20.pdf|4-20" >log.txt 2>progress.txt &&
        fail "$mode: a row past its time limit reported written"
    has "$(cat log.txt)" "Error Loading $line" "$mode: the failure and its page"
    expect "$(grep -c '^Error' log.txt)" "$count" "$mode: failure lines"
    expect "$(tail -1 progress.txt)" "progress 17 of 17" "$mode: progress at its end"
    [ "$(grep -c 't20\.pdf' opens.txt)" -le 5 ] || fail "$mode: the source opened $(grep -c 't20\.pdf' opens.txt) times"
    [ -z "$(ls out 2>/dev/null)" ] || fail "$mode: wrote $(ls out)"
    rm -rf out
done

# --- a merge of more rows than it holds open at once (joined in groups
# first): every page once, in row order, protected in the one write, and no
# work file left beside the output
mkpdf r.pdf --pages 260 --tag R
mkdir rows && qpdf --split-pages r.pdf rows/r.pdf
"$P" job --set "imageformat=$merge" --set savein=out --set pdfuserpassword=u rows/*.pdf >log.txt ||
    fail "merge of 260 rows: $(cat log.txt)"
expect "$(ls out)" "merged.pdf" "files beside the merged file"
expect "$(pdfinfo -upw u out/merged.pdf | sed -n 's/^Pages: *//p')" 260 "merged pages"
for p in 1 128 129 256 257 260; do
    expect "$(pdftotext -upw u -f $p -l $p out/merged.pdf - | grep -o 'R-PAGE-[0-9]*')" "R-PAGE-$p" "merged page $p"
done
qpdf --password=u --check out/merged.pdf >/dev/null || fail "merged file does not check"
