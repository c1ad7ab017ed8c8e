#!/usr/bin/env bash
# List files: the documented line, the same list in UTF-16LE/BE and
# Windows-1252 (made with iconv), the saved form (BOM, CR LF, quoting), and
# save, load and sort keeping every cell.
source "$FOLIO_SUPPORT/shelltest.bash"
need_tools convert tiffcp tiffset iconv xxd qpdf img2pdf
rows() { jq -c 'select(.row != null)' <<<"$1"; }

convert -size 11x6 xc:green p.tif
tiffcp p.tif p.tif p.tif scan1.tif
tiffset -s 270 "Own subject" scan1.tif
tiffset -s 269 "Own title" scan1.tif
mkdir lists
cp scan1.tif lists/
printf 'scan1.tif,1-9,My title,,alpha;beta\r\n' >lists/l.csv
out=$("$P" list lists/l.csv)
expect "$(rows "$out" | wc -l)" 1 "rows"
expect "$(row "$out" 0 Col_filepath)$(row "$out" 0 Col_Filename)" "$work/lists/scan1.tif" "document beside the list"
# The range keeps the pages the document lacks: the job names them when it
# skips them, rather than the list cutting them unseen.
expect "$(row "$out" 0 Col_pagerange)|$(row "$out" 0 Col_Title)|$(row "$out" 0 Col_Subject)|$(row "$out" 0 Col_Keywords)" \
    "1-9|My title|Own subject|alpha,beta" "the documented line"
expect "$(row "$out" 0 Col_ActualPath)|$(row "$out" 0 Col_istiled)" "|" "list rows carry no root and no tiling"

# One list, four encodings.
printf '%s\n' "$work/scan1.tif|2|Grüße Ünïcode|Straße|x;y" "scan1.tif" >utf8.txt
{ printf '\xff\xfe'; iconv -f UTF-8 -t UTF-16LE utf8.txt; } >le.txt
{ printf '\xfe\xff'; iconv -f UTF-8 -t UTF-16BE utf8.txt; } >be.txt
iconv -f UTF-8 -t WINDOWS-1252 utf8.txt >ansi.txt
want=$(rows "$("$P" list utf8.txt)")
expect "$(row "$want" 0 Col_Title)|$(row "$want" 0 Col_Subject)" "Grüße Ünïcode|Straße" "UTF-8 list"
for f in le.txt be.txt ansi.txt; do
    expect "$(rows "$("$P" list $f)")" "$want" "$f reads like the UTF-8 list"
done

# Saving: byte-order mark, CR LF, quotes, keywords.
out=$("$P" list --edit 0 Col_Title "Report, 2020" --edit 0 Col_Keywords "alpha, beta" --save saved.csv scan1.tif)
expect "$(jq -r 'select(.message) | .message' <<<"$out")" "List Saved to saved.csv" "message"
expect "$(xxd -p -l 2 saved.csv)" "fffe" "byte-order mark"
iconv -f UTF-16LE -t UTF-8 saved.csv | tail -c +4 >saved.txt
expect "$(cat saved.txt)" "$(printf '%s\r' "$work/scan1.tif,1-3,\"Report, 2020\",Own subject,alpha; beta")" "saved line"
expect "$(tr -cd '\r' <saved.txt | wc -c),$(tr -cd '\n' <saved.txt | wc -c)" "1,1" "CR LF"

# Save, load and sort keep every cell; a sort keeps hidden cells on rows.
long=$(printf 'T%.0s' $(seq 600))
convert -size 20x20 xc:white w.png
img2pdf w.png w.png -o plain.pdf
qpdf --encrypt pw o 256 -- plain.pdf enc.pdf
tiffcp -t -w 16 -l 16 p.tif p.tif tiled.tif
out=$("$P" list --answer pw --edit 0 Col_Title "$long" --edit 1 Col_Subject 'say "hi" | there' \
      --edit 2 Col_Keywords "k, l" --save all.csv scan1.tif enc.pdf tiled.tif)
back=$("$P" list --answer pw --sort descf all.csv)
expect "$(row "$back" 0 Col_Filename)|$(row "$back" 0 Col_Keywords)" "tiled.tif|k, l" "sorted first"
expect "$(row "$back" 1 Col_Title | wc -c)" 601 "600-character title"
expect "$(row "$back" 2 Col_Subject)" 'say "hi" | there' "quoted subject"
sorted=$("$P" list --answer pw --sort desc scan1.tif enc.pdf tiled.tif)
expect "$(row "$sorted" 0 Col_Filename)|$(row "$sorted" 0 Col_istiled)" "tiled.tif|true" "tiling travels"
expect "$(row "$sorted" 2 Col_Filename)|$(row "$sorted" 2 Col_UnlockPassword)" "enc.pdf|pw" "password travels"
echo ok
