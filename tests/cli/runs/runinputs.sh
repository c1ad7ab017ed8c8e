#!/usr/bin/env bash
# What a run reads besides its documents (its list files, its profile, its
# watermark picture) is never an output's and never deleted: an output that
# would take such a name goes to "name (2).ext" and the log says why, and a
# document that is also the watermark is kept and told. The watermark is
# read once before the first page, so every page carries it whatever the
# run writes or deletes meanwhile.
source "$(dirname "$0")/clihelpers.bash"

TEXT="Extract One File to One Text File (Each Row to It's Own File)"
ONEPDF="One File to One PDF File"
red() { convert -size 20x16 xc:red "$@"; }
photo() { convert -size 120x90 -seed "$1" plasma: -density 72 -units PixelsPerInch "$2"; }
words() {
    printf '/Helvetica findfont 14 scalefont setfont 72 700 moveto (%s) show showpage\n' "$1" >words.ps
    gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile="$2" words.ps
    rm words.ps
}
# marked FILE...: every page of each file has the red watermark in its top
# left corner (PDF pages rendered at one pixel a point).
marked() {
    local f page
    for f in "$@"; do
        case "$f" in
        *.pdf)
            pdftoppm -r 72 -png "$f" page
            set -- page*.png
            ;;
        *) set -- "$f" ;;
        esac
        for page in "$@"; do
            expect "$(convert "$page" -crop 8x6+4+7 +repage -format '%[fx:mean.r>0.9 && mean.g<0.15 && mean.b<0.15]' info:)" \
                1 "$f: the watermark on $page"
        done
        rm -f page*.png
    done
}
# inputs FILE...: the files the case's run reads; unchanged checks them.
inputs() { sha256sum "$@" >"$T/inputs.sums"; }
unchanged() { (cd "$CASE" && sha256sum -c --quiet "$T/inputs.sums") || fail "$CASE: an input of the run changed"; }
# fresh NAME: a fresh folder for the case, entered.
fresh() {
    CASE="$T/$1"
    mkdir -p "$CASE"
    cd "$CASE"
}

# --- a text output named as the run's list file, into the list's folder,
# with the "_new" suffix, with none, by "[source folder]" and by "output=."
# A run that keeps its sources replaces the files it finds under its outputs'
# names, and one that deletes them keeps them: each case runs both ways.
while IFS='|' read -r name suffix savein list doc; do
    for del in keep deleteoriginal; do
        fresh "$name-$del"
        words "Words of $doc" "$doc"
        printf '%s|1|One\r\n' "$doc" >"$list"
        profile text.qzs "imageformat.Text=$TEXT" "taggedsuffix.text=$suffix"
        inputs "$list" text.qzs
        run run "$list" profile=text.qzs output="${savein/@/$CASE}" ${del/keep/} autostart autoexit
        expect "$rc" 0 "$CASE: $(cat run.err)"
        unchanged
        stem=${list%.txt}
        has "$(cat run.out)" "$stem (2).txt: $list is this run's list file" "$CASE: why the output was renamed"
        has "$(cat "$stem (2).txt")" "Words of $doc" "$CASE: the text output"
        [ $del = keep ] || [ ! -e "$doc" ] || fail "$CASE: the converted document was kept"
        cd "$T"
    done
done <<CASES
suffixnew|_new|.|report_new.txt|report.pdf
nosuffix||.|list.txt|list.pdf
sourcefolder||[source folder]|list.txt|list.pdf
absolute||@|list.txt|list.pdf
CASES

# --- a merged file named as the list file or as the profile, in their
# folder, by a run that keeps its sources (one that deletes them keeps
# every earlier file, as the cases above show)
fresh mergedlist
photo 1 a.jpg
photo 2 b.jpg
printf 'a.jpg\r\n' >list.txt
profile merge.qzs "imageformat.Text=$MERGE_TIFF"
inputs list.txt merge.qzs
run run list.txt b.jpg profile=merge.qzs output=. mergedfilename=list.txt autostart autoexit
expect "$rc" 0 "merged named as the list: $(cat run.err)"
unchanged
has "$(cat run.out)" "list (2).txt: list.txt is this run's list file" "merged named as the list: log"
expect "$(tiffpages 'list (2).txt')" 2 "merged named as the list: its pages"
cd "$T"
fresh mergedprofile
photo 1 a.jpg
profile merged.tif "imageformat.Text=$MERGE_TIFF"
inputs merged.tif
run run a.jpg a.jpg profile=merged.tif output=. autostart autoexit
expect "$rc" 0 "merged named as the profile: $(cat run.err)"
unchanged
has "$(cat run.out)" "merged (2).tif: merged.tif is this run's profile" "merged named as the profile: log"
cd "$T"

# --- the watermark in Save In under the name a document's output takes, in
# every mode that writes a picture's name there
while IFS='|' read -r mode ext; do
    for del in keep deleteoriginal; do
        fresh "mark${ext#.}-$del"
        mkdir src out
        red "out/logo$ext.png" && mv "out/logo$ext.png" "out/logo$ext"
        photo 3 src/logo.png
        photo 4 src/other.png
        profile mark.qzs "imageformat.Text=$mode" "colordepth.Value=As Is" "watermarkfile.Value=$CASE/out/logo$ext" \
            "watermarkalignment.Value=Top Left" "watermarkat.itemindex=All Pages"
        inputs "out/logo$ext" mark.qzs
        run run 'src/*.png' profile=mark.qzs output="$CASE/out" ${del/keep/} autostart autoexit
        expect "$rc" 0 "$CASE: $(cat run.err)"
        unchanged
        has "$(cat run.out)" "logo (2)$ext: logo$ext is this run's watermark picture" "$CASE: why the output was renamed"
        marked "out/logo (2)$ext" "out/other$ext"
        [ $del = keep ] || expect "$(ls src)" "" "$CASE: the converted documents were kept"
        cd "$T"
    done
done <<CASES
$SINGLE_JPEG|.jpg
Extract to Multiple Single Page PNG|.png
Extract to Multiple Single Page BMP|.bmp
Extract to Multiple Single Page TIFF|.tif
Extract to Multiple Single Page PDF Files|.pdf
CASES

# --- a PDF page stamped as a PDF page: the watermark named as its output
fresh pdfpage
mkdir src out
red out/report.png && mv out/report.png out/report.pdf
words "Report" src/report.pdf
profile mark.qzs "imageformat.Text=$ONEPDF" "taggedsuffix.text=" "watermarkfile.Value=$CASE/out/report.pdf" \
    "watermarkalignment.Value=Top Left" "watermarkat.itemindex=All Pages"
inputs out/report.pdf mark.qzs
run run 'src/*.pdf' profile=mark.qzs output="$CASE/out" autostart autoexit
expect "$rc" 0 "PDF page, watermark named as its output: $(cat run.err)"
unchanged
has "$(cat run.out)" "report (2).pdf: report.pdf is this run's watermark picture" "PDF page: log"
marked "out/report (2).pdf"
cd "$T"

# --- the watermark among the documents, converted first: it is kept and
# told (exit 1), and every later page still carries it, into Save In and
# beside the sources
among() { # NAME MODE SAVEIN
    fresh "$1"
    mkdir src
    red src/a_logo.png
    photo 5 src/b.png
    photo 6 src/c.png
    profile mark.qzs "imageformat.Text=$2" "watermarkfile.Value=src/a_logo.png" \
        "watermarkalignment.Value=Top Left" "watermarkat.itemindex=All Pages"
    inputs src/a_logo.png mark.qzs
    run run 'src/*.png' profile=mark.qzs output="$3" deleteoriginal autostart autoexit
    expect "$rc" 1 "$1: the kept watermark fails the run: $(cat run.out)"
    unchanged
    has "$(cat run.err)" "a_logo.png kept: it is this run's watermark picture" "$1: why it was kept"
    expect "$(grep -c Error run.out || true)" 0 "$1: no other failure: $(cat run.out)"
}
among png "Extract to Multiple Single Page PNG" out
expect "$(ls src)" a_logo.png "png: what is left of the sources"
marked out/a_logo.png out/b.png out/c.png
cd "$T"
among sourcepng "Extract to Multiple Single Page PNG" "[source folder]"
expect "$(ls src | tr '\n' '/')" "a_logo (2).png/a_logo.png/b (2).png/c (2).png/" "beside the sources: what is there"
marked "src/a_logo (2).png" "src/b (2).png" "src/c (2).png"
cd "$T"
among mergedpdf "$MERGE_PDF" out
expect "$(ls src)" a_logo.png "merged PDF: what is left of the sources"
expect "$(pdfinfo out/merged.pdf | sed -n 's/^Pages: *//p')" 3 "merged PDF: its pages"
marked out/merged.pdf
cd "$T"
no_work_left
echo PASS
