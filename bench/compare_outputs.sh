#!/usr/bin/env bash
# Needs arguments: OLD NEW (two builds).
# Before and after: runs one table of batch scenarios (the functions under
# "scenarios" below: every output mode, every kind of source, captions,
# watermarks, resizing, turning, colour reduction, ranges, deleteoriginal,
# protected PDFs, stopped runs, damaged and missing documents, refused
# parameters) through two builds of the program and says whether anything
# a user can see changed. A check to run by hand around a refactoring, not a
# test; about a minute on a busy machine.
#
#   bash bench/compare_outputs.sh OLD NEW [WORK]
#   e.g. bash bench/compare_outputs.sh /work/baseline build/release
#
# OLD and NEW are build folders (build/release) or copies laid out like
# one: OLD/app/folioscale3 and OLD/tools/ieprobe/ieprobe (stopped runs and
# seeded random captions need its job command), each with the libraries it
# loads beside it (libzoderaza64.so, lib/libfolio*.so: a program looks
# beside itself first, then in the build folder it was built in). WORK
# (default: a new temporary folder, kept) receives fixtures/, old/, new/;
# each scenario runs in WORK/<side>/<name>/tree, with its own HOME, XDG
# folders and TMPDIR in WORK/<side>/<name>/env, its commands' stdout,
# stderr and status in WORK/<side>/<name>/logs. Fixtures are made once from
# this tree's samples/ and tests/pdf/make_pdf.py with ImageMagick, tiffcp and
# tiff2pdf, and copied into every run.
#
# Per scenario it compares:
#   - the exit status of every command;
#   - stdout and stderr of every command, after replacing the scenario's
#     folder by <S>, and dates, times of day and the random six letters of
#     work and part file names by placeholders;
#   - the names of every file and folder left in tree and env (sources
#     deleted or kept, outputs, part files, work folders), and sha256 of
#     every source before the run;
#   - every file byte for byte, except PDF files, whose /ID, /CreationDate,
#     /ModDate and XMP dates are blanked first. An encrypted PDF (its key,
#     so every string and stream, follows the random /ID; restrictions
#     without an owner password get a random one) is compared decrypted
#     through qpdf --qdf --static-id, with its encryption parameters.
# One line per scenario ("same" or "differs: what"); exit 1 on any
# difference, 2 when a side could not be run. FOLIO_COMPARE_ONLY=a,b runs
# only those scenarios. Needs ImageMagick, libtiff tools, qpdf, python3.
set -euo pipefail
[ $# -ge 2 ] || { sed -n '2,40p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/.." && pwd)
side_root() { # build folder -> absolute path, checked
    local d
    d=$(cd "$1" && pwd) || exit 2
    [ -x "$d/app/folioscale3" ] || { echo "no $d/app/folioscale3" >&2; exit 2; }
    [ -x "$d/tools/ieprobe/ieprobe" ] || { echo "no $d/tools/ieprobe/ieprobe" >&2; exit 2; }
    echo "$d"
}
OLD=$(side_root "$1")
NEW=$(side_root "$2")
WORK=${3:-$(mktemp -d /tmp/compare-outputs-XXXXXX)}
mkdir -p "$WORK"
WORK=$(cd "$WORK" && pwd)
# The system's python: a version manager's shim takes seconds to start.
PY=${PYTHON:-/usr/bin/python3}
[ -x "$PY" ] || PY=python3
for tool in convert tiffcp tiff2pdf qpdf "$PY" sha256sum; do
    command -v $tool >/dev/null || { echo "needs $tool" >&2; exit 2; }
done
export LC_ALL=C.UTF-8 TZ=UTC
unset DISPLAY WAYLAND_DISPLAY

# Passwords of the protected PDF scenarios; the owner password opens them.
USERPW=user-secret
OWNERPW=owner-secret

# ---------------------------------------------------------------- fixtures
# Made once and copied into every run, so both sides read the same bytes.
make_fixtures() {
    local fx=$WORK/fixtures
    rm -rf "$fx" && mkdir -p "$fx" && cd "$fx"
    convert -size 37x23 -seed 1 plasma: -depth 8 -units PixelsPerInch -density 72 p1.tif
    convert -size 37x23 -seed 2 plasma: -depth 8 -units PixelsPerInch -density 72 p2.tif
    convert -size 37x23 -seed 3 plasma: -colorspace gray -depth 8 -units PixelsPerInch -density 72 p3.tif
    convert -size 64x48 -seed 4 plasma: -depth 8 -units PixelsPerInch -density 96 q.tif
    tiffcp -c lzw p1.tif p2.tif p3.tif lzw3.tif 2>/dev/null
    tiffcp -c jpeg:75 -r 16 q.tif p1.tif jpeg2.tif 2>/dev/null
    tiffcp -c lzw -t -w 16 -l 16 q.tif p2.tif tiled.tif 2>/dev/null
    cp "$src/samples/docs/fax-g4.tif" g4.tif
    cp "$src/samples/docs/colour-lzw.tif" colour.tif
    cp "$src/samples/docs/letter.pdf" letter.pdf
    cp "$src/samples/docs/photo.jpg" photo.jpg
    cp "$src/samples/docs/badge.png" badge.png
    cp "$src/samples/demo.qzs" demo.qzs
    tiff2pdf -o scan.pdf lzw3.tif
    "$PY" "$src/tests/pdf/make_pdf.py" text3.pdf --pages 3 --tag T
    "$PY" "$src/tests/pdf/make_pdf.py" form.pdf --pages 2 --tag F --field
    convert -size 40x30 -seed 7 plasma: -depth 8 bmp3:img.bmp
    convert -size 40x30 -seed 8 plasma: -depth 8 img.jp2
    convert -size 45x35 -seed 9 plasma: -depth 8 img.png
    head -c $(($(stat -c %s scan.pdf) / 2)) scan.pdf >cut.pdf
    head -c 1500 lzw3.tif >cut.tif
    cp lzw3.tif s1.tif
    cp jpeg2.tif s2.tif
    # Pages large enough that page writes overlap the next page's work.
    convert -size 900x700 -seed 10 plasma: -depth 8 -units PixelsPerInch -density 150 b1.tif
    convert b1.tif -rotate 180 b2.tif
    tiffcp -c lzw b1.tif b2.tif b1.tif b2.tif big4.tif 2>/dev/null
    rm p1.tif p2.tif p3.tif q.tif b1.tif b2.tif
}

# ------------------------------------------------------- scenario helpers
# (run inside the scenario's tree; $F the program, $P ieprobe)
use() { mkdir -p in && for f in "$@"; do cp "$WORK/fixtures/$f" in/; done; }
. "$src/tests/support/qzsprofile.bash"
ncmd=0
# cli ARGS... / probe ARGS...: one command, its stdout, stderr and status
# kept as logs/N.out, N.err, N.rc. Before the first command, the sources as
# they are before the run.
logged() {
    [ -e "$LOGS/sources.before" ] ||
        (cd "$S/tree" && find . -type f -print0 | sort -z | xargs -0r sha256sum) >"$LOGS/sources.before"
    ncmd=$((ncmd + 1))
    local rc=0
    # A program that hangs must not hold the comparison: status 124.
    timeout -k 5 180 "$@" >"$LOGS/$ncmd.out" 2>"$LOGS/$ncmd.err" </dev/null || rc=$?
    echo "$rc" >"$LOGS/$ncmd.rc"
}
cli() { logged "$F" "$@"; }
probe() { logged "$P" job "$@"; }
OUT() { echo "$PWD/out"; }
AS_IS="colordepth.Value=As Is"
MERGE_TIFF="Merge All Documents to a Single Multipages TIFF"
ONE_TIFF="Extract One File to One Multipages TIFF (Each Row to It's Own File)"
SINGLE_TIFF="Extract to Multiple Single Page TIFF"
MERGE_PDF="Merge All Documents to a Single PDF File"
ONE_PDF="Extract One File to One PDF File (Each Row to It's Own File)"
SINGLE_PDF="Extract to Multiple Single Page PDF Files"
SINGLE_JPEG="Extract to Multiple Single Page JPEG"
SINGLE_PNG="Extract to Multiple Single Page PNG"
SINGLE_BMP="Extract to Multiple Single Page BMP"
TEXT="Extract One File to One Text File (Each Row to It's Own File)"

# ---------------------------------------------------------------- scenarios
# One function per scenario; SCENARIOS lists them in order.
SCENARIOS=()
scenario() { SCENARIOS+=("$1"); }

scenario tiff_merge_every_source
tiff_merge_every_source() { # merged TIFF over every kind of source
    use lzw3.tif g4.tif jpeg2.tif tiled.tif photo.jpg img.png img.bmp img.jp2 letter.pdf
    profile p.qzs "imageformat.Text=$MERGE_TIFF" "$AS_IS" "tiffcompression.Value=LZW"
    cli 'in/*' profile=p.qzs output="$(OUT)" autostart autoexit
}
scenario tiff_per_doc_g4_1bit
tiff_per_doc_g4_1bit() { # TIFF per document, colour reduced to 1 bit, G4
    use lzw3.tif colour.tif photo.jpg
    profile p.qzs "imageformat.Text=$ONE_TIFF" "colordepth.Value=1 Bit" "tiffcompression.Value=CCITT G4"
    cli 'in/*' profile=p.qzs output="$(OUT)" autostart autoexit
}
scenario tiff_single_jpeg_rotated
tiff_single_jpeg_rotated() { # single-page TIFF, JPEG-compressed, turned 90°
    use jpeg2.tif tiled.tif
    profile p.qzs "imageformat.Text=$SINGLE_TIFF" "$AS_IS" "tiffcompression.Value=JPEG" \
        "ImageOrientation.Value=Rotate Clockwise 90°"
    cli 'in/*' profile=p.qzs output="$(OUT)" autostart autoexit
}
scenario tiff_rerun_same_folder
tiff_rerun_same_folder() { # two runs into one folder: "new_" prefix, JPEGs replaced
    use lzw3.tif g4.tif
    profile t.qzs "imageformat.Text=$MERGE_TIFF" "$AS_IS" "tiffcompression.Value=Deflate"
    profile j.qzs "imageformat.Text=$SINGLE_JPEG" "$AS_IS"
    for _ in 1 2; do
        cli 'in/*' profile=t.qzs output="$(OUT)" autostart autoexit
        cli 'in/*.tif' profile=j.qzs output="$(OUT)" autostart autoexit
    done
}
scenario pdf_merge_demo_captions
pdf_merge_demo_captions() { # the demo: merged PDF, caption with placeholders on every page
    use g4.tif colour.tif letter.pdf text3.pdf photo.jpg badge.png demo.qzs
    mv in/demo.qzs .
    cli 'in/*' profile=demo.qzs output="$(OUT)" autostart autoexit
}
scenario pdf_per_doc_watermark
pdf_per_doc_watermark() { # PDF per document, watermark on odd pages except the first
    use lzw3.tif g4.tif letter.pdf scan.pdf
    cp "$WORK/fixtures/badge.png" wm.png
    profile p.qzs "imageformat.Text=$ONE_PDF" "$AS_IS" "watermarkfile.Value=wm.png" \
        "watermarkalignment.Value=Center Middle" "watermarkat.itemindex=Odd Pages Except First Page" "watermarktransparency.value=40"
    cli 'in/*' profile=p.qzs output="$(OUT)" autostart autoexit
}
scenario pdf_single_resized
pdf_single_resized() { # single-page PDF, resized by percentage with Lanczos
    use lzw3.tif img.jp2
    profile p.qzs "imageformat.Text=$SINGLE_PDF" "$AS_IS" "resizingmethod.Value=By Percentage" \
        "percentage.Value=50" "samplingmethod.Value=Lanczos3"
    cli 'in/*' profile=p.qzs output="$(OUT)" autostart autoexit
}
scenario pdf_merge_protected_aes128
pdf_merge_protected_aes128() { # merged PDF protected: passwords, AES-128, printing allowed
    use lzw3.tif letter.pdf
    profile p.qzs "imageformat.Text=$MERGE_PDF" "$AS_IS" "pdfencryptionlevel.Value=128 Bit AES" \
        "pdfuserpassword.Value=$USERPW" "pdfownerpassword.Value=$OWNERPW" "pdfallowprinting.State=cbChecked" \
        "pdfauthorname.Value=Scenario Author"
    cli 'in/*' profile=p.qzs output="$(OUT)" mergedfilename=locked.pdf autostart autoexit
}
scenario pdf_per_doc_protected_rc4
pdf_per_doc_protected_rc4() { # PDF per document protected with RC4 40 bit, owner password only
    use g4.tif scan.pdf
    profile p.qzs "imageformat.Text=$ONE_PDF" "$AS_IS" "pdfencryptionlevel.Value=40 Bit" \
        "pdfownerpassword.Value=$OWNERPW" "pdfallowcopy.State=cbChecked"
    cli 'in/*' profile=p.qzs output="$(OUT)" autostart autoexit
}
scenario pdf_merge_papersize_g4
pdf_merge_papersize_g4() { # merged PDF resized to A4 landscape, page images as G4
    use g4.tif letter.pdf img.bmp
    profile p.qzs "imageformat.Text=$MERGE_PDF" "$AS_IS" "resizingmethod.Value=By Paper Size" \
        "papersize.Value=A4" "pdforientation.Value=Landscape" "pdfimageformat.Value=TIFF G4"
    cli 'in/*' profile=p.qzs output="$(OUT)" autostart autoexit
}
scenario pdf_source_rotated
pdf_source_rotated() { # PDF sources kept as PDF, turned 180°, a range of one page
    use text3.pdf scan.pdf
    printf '%s\r\n' "in/text3.pdf,2" "in/scan.pdf,3-1" >list.csv
    profile p.qzs "imageformat.Text=$ONE_PDF" "$AS_IS" "ImageOrientation.Value=Rotate 180°"
    cli list.csv profile=p.qzs output="$(OUT)" autostart autoexit
}
scenario pdf_flatten_form_open
pdf_flatten_form_open() { # PDF per document: a form flattened, nothing restricted, author
    use form.pdf text3.pdf
    profile p.qzs "imageformat.Text=$ONE_PDF" "$AS_IS" "pdfflattenform.State=cbChecked" \
        "pdfallowcopy.State=cbChecked" "pdfallowprinting.State=cbChecked" "pdfallowediting.State=cbChecked" \
        "pdfauthorname.Value=Ann Author" "PDFCompression.Value=Maximum"
    cli 'in/*' profile=p.qzs output="$(OUT)" autostart autoexit
}
scenario tiff_mixed_mode_legacy_name
tiff_mixed_mode_legacy_name() { # a stored older mode name, mixed-mode compression, sharpened
    use colour.tif g4.tif photo.jpg
    profile p.qzs "imageformat.Text=One File to One TIFF File" "$AS_IS" "tiffcompression.Value=Mixed Mode" \
        "tiffcompressioncolor.Value=JPEG" "tiffcompressionbw.Value=CCITT G4" "tiffbwcolordepth.Value=1 Bit" \
        "sharpen.Value=Sharpen"
    cli 'in/*' profile=p.qzs output="$(OUT)" autostart autoexit
}
scenario jpeg_sharpen_gray
jpeg_sharpen_gray() { # single JPEG, sharpened more, gray, quality 60, progressive
    use colour.tif img.png
    profile p.qzs "imageformat.Text=$SINGLE_JPEG" "$AS_IS" "sharpen.Value=Sharpen More" \
        "grayscale.State=cbChecked" "jpegquality.Value=60" "progressivejpeg.State=cbChecked"
    cli 'in/*' profile=p.qzs output="$(OUT)" autostart autoexit
}
scenario jpeg_caption_even_pages
jpeg_caption_even_pages() { # single JPEG, caption with shadow on even pages, name format
    use lzw3.tif g4.tif
    profile p.qzs "imageformat.Text=$SINGLE_JPEG" "$AS_IS" \
        "textcaption.Value={FilenameNoExt} {PageNo}/{TotalPages}" "textalignment.Value=Top Left" \
        "textat.ItemIndex=2" "textsize.ItemIndex=5" "textcolor.Value=#FF2000" "textdropshadow.State=cbChecked" \
        "texttransparency.value=20" "singlepagetiffnameformat.Value={Filename}-p{PageNo}" "zeropadding.Value=2"
    cli 'in/*' profile=p.qzs output="$(OUT)" autostart autoexit
}
scenario png_write_ahead_many_pages
png_write_ahead_many_pages() { # single PNG over 17 pages (written ahead), PDF pages rendered between
    use lzw3.tif g4.tif colour.tif tiled.tif jpeg2.tif letter.pdf text3.pdf
    profile p.qzs "imageformat.Text=$SINGLE_PNG" "$AS_IS"
    cli 'in/*' profile=p.qzs output="$(OUT)" autostart autoexit
}
scenario writes_overlapping_large_pages
writes_overlapping_large_pages() { # larger pages to PNG, JPEG and a JPEG-imaged merged PDF, one run each
    use big4.tif colour.tif
    profile png.qzs "imageformat.Text=$SINGLE_PNG" "$AS_IS"
    profile jpg.qzs "imageformat.Text=$SINGLE_JPEG" "$AS_IS" "jpegquality.Value=90"
    profile pdf.qzs "imageformat.Text=$MERGE_PDF" "$AS_IS" "pdfimageformat.Value=JPEG" "pdfjpegquality.Value=70"
    for p in png jpg pdf; do cli 'in/*' profile=$p.qzs output="$PWD/out-$p" autostart autoexit; done
}
scenario recursive_keep_structure
recursive_keep_structure() { # sub-folders searched, their structure kept, own sub-folder per document
    use lzw3.tif
    mkdir -p in/sub/deeper
    cp "$WORK/fixtures/img.png" in/sub/
    cp "$WORK/fixtures/g4.tif" in/sub/deeper/
    profile p.qzs "imageformat.Text=$SINGLE_TIFF" "$AS_IS" "keep_structure.Checked=cbChecked" \
        "extracttoownfolder.state=cbChecked" "tiffcompression.Value=LZW"
    cli 'in/*' recursive profile=p.qzs output="$(OUT)" autostart autoexit
}
scenario png_4bit_flipped
png_4bit_flipped() { # single PNG, colour reduced to 4 bits, flipped
    use colour.tif photo.jpg
    profile p.qzs "imageformat.Text=$SINGLE_PNG" "colordepth.Value=4 Bits" "ImageOrientation.Value=Flip Left"
    cli 'in/*' profile=p.qzs output="$(OUT)" autostart autoexit
}
scenario bmp_downsized
bmp_downsized() { # single BMP from JPEG 2000, JPEG, PNG and BMP, downsized by pixels
    use img.jp2 photo.jpg img.png img.bmp
    profile p.qzs "imageformat.Text=$SINGLE_BMP" "$AS_IS" "resizingmethod.Value=Downsize by Pixels" \
        "maxwidth.Value=30" "maxheight.Value=30" "keepratioaspect.State=cbChecked" "samplingmethod.Value=Bicubic"
    cli 'in/*' profile=p.qzs output="$(OUT)" autostart autoexit
}
scenario jp2_single
jp2_single() { # single JPEG 2000 pages (a mode the stored setting may name)
    use lzw3.tif img.png
    profile p.qzs "imageformat.Text=Extract to Multiple Single Page JPEG 2000" "$AS_IS"
    cli 'in/*' profile=p.qzs output="$(OUT)" autostart autoexit
}
scenario text_per_doc
text_per_doc() { # text per document: a PDF with text, two without
    use text3.pdf letter.pdf scan.pdf
    profile p.qzs "imageformat.Text=$TEXT"
    cli 'in/*' profile=p.qzs output="$(OUT)" autostart autoexit
}
scenario ranges_and_past_end
ranges_and_past_end() { # a list with ranges, reversed, one page, pages past the end
    use lzw3.tif g4.tif letter.pdf colour.tif
    printf '%s\r\n' "in/lzw3.tif,3-1" "in/g4.tif,2" "in/letter.pdf,2" "in/colour.tif,2-9" >list.csv
    profile p.qzs "imageformat.Text=$MERGE_TIFF" "$AS_IS" "tiffcompression.Value=Packbits"
    cli list.csv profile=p.qzs output="$(OUT)" autostart autoexit
}
scenario caption_odd_watermark_even
caption_odd_watermark_even() { # merged TIFF: caption on odd pages, watermark on even pages
    use lzw3.tif g4.tif
    cp "$WORK/fixtures/badge.png" wm.png
    profile p.qzs "imageformat.Text=$MERGE_TIFF" "$AS_IS" "tiffcompression.Value=LZW" \
        "textcaption.Value={OrgFilename} {OrgPageNo}/{OrgTotalPages}" "textalignment.Value=Bottom Middle" \
        "textat.ItemIndex=3" "textypad.Value=-4" "watermarkfile.Value=wm.png" \
        "watermarkalignment.Value=Top Right" "watermarkat.itemindex=Even Pages" "watermarkxpadding.value=-3"
    cli 'in/*' profile=p.qzs output="$(OUT)" autostart autoexit
}
scenario deleteoriginal_all_written
deleteoriginal_all_written() { # deleteoriginal: every page written, every source goes
    use lzw3.tif img.png photo.jpg
    profile p.qzs "imageformat.Text=$SINGLE_TIFF" "$AS_IS" "tiffcompression.Value=LZW"
    cli 'in/*' deleteoriginal profile=p.qzs output="$(OUT)" autostart autoexit
}
scenario deleteoriginal_partial
deleteoriginal_partial() { # deleteoriginal over a partial selection: those sources stay
    use lzw3.tif g4.tif colour.tif
    printf '%s\r\n' "in/lzw3.tif,1-2" "in/g4.tif" "in/colour.tif,2" "in/colour.tif,1" >list.csv
    profile p.qzs "imageformat.Text=$MERGE_PDF" "$AS_IS"
    cli list.csv deleteoriginal profile=p.qzs output="$(OUT)" autostart autoexit
}
scenario deleteoriginal_beside_earlier
deleteoriginal_beside_earlier() { # deleteoriginal over an earlier output of the same name: " (2)"
    use img.png photo.jpg
    mkdir -p out && cp "$WORK/fixtures/photo.jpg" out/img.jpg
    profile p.qzs "imageformat.Text=$SINGLE_JPEG" "$AS_IS"
    cli 'in/*' deleteoriginal profile=p.qzs output="$(OUT)" autostart autoexit
}
scenario deleteoriginal_failing_row
deleteoriginal_failing_row() { # deleteoriginal with a damaged PDF beside a good TIFF
    use lzw3.tif cut.pdf
    profile p.qzs "imageformat.Text=$MERGE_TIFF" "$AS_IS" "tiffcompression.Value=LZW"
    cli 'in/*' deleteoriginal profile=p.qzs output="$(OUT)" autostart autoexit
}
scenario failing_rows
failing_rows() { # damaged TIFF and PDF, a list line naming no file, good rows converted
    use cut.tif cut.pdf lzw3.tif img.png
    printf '%s\r\n' "in/cut.tif" "in/missing.tif" "in/lzw3.tif,2" "in/cut.pdf" "in/img.png" >list.csv
    profile p.qzs "imageformat.Text=$SINGLE_JPEG" "$AS_IS"
    cli list.csv profile=p.qzs output="$(OUT)" autostart autoexit
}
scenario refused_parameters
refused_parameters() { # nothing run: a merged name with a folder, no document; help
    use lzw3.tif
    cli --help
    cli --version
    profile p.qzs "imageformat.Text=$MERGE_TIFF" "$AS_IS"
    cli 'in/*' profile=p.qzs output="$(OUT)" mergedfilename=sub/x.tif autostart autoexit
    cli 'in/*.png' profile=p.qzs output="$(OUT)" autostart autoexit
    cli 'in/*' --bogus profile=p.qzs output="$(OUT)" autostart autoexit
}
scenario stopped_single_tiff
stopped_single_tiff() { # stopped inside the second page of the first row
    use lzw3.tif g4.tif
    probe --stop-after 6 --set "imageformat=$SINGLE_TIFF" --set savein=out --set "colordepth=As Is" \
        "in/lzw3.tif|1-3" "in/g4.tif"
}
scenario stopped_merge_pdf_deleteoriginal
stopped_merge_pdf_deleteoriginal() { # a stopped merged PDF with deleteoriginal keeps its sources
    use s1.tif s2.tif
    probe --deleteoriginal --stop-after 3 --set "imageformat=$MERGE_PDF" --set savein=out \
        --set "colordepth=As Is" "in/s1.tif" "in/s2.tif"
}
scenario stopped_png_write_ahead
stopped_png_write_ahead() { # a stopped single-PNG run while pages are written ahead
    use colour.tif g4.tif lzw3.tif
    probe --stop-after 9 --set "imageformat=$SINGLE_PNG" --set savein=out --set "colordepth=As Is" \
        "in/colour.tif" "in/g4.tif|3-1" "in/lzw3.tif"
}
scenario missing_and_damaged_rows
missing_and_damaged_rows() { # rows whose document is gone, damaged, or past its end
    use cut.tif lzw3.tif text3.pdf
    probe --set "imageformat=$ONE_TIFF" --set savein=out --set "colordepth=As Is" --set tiffcompression=LZW \
        "in/gone.tif" "in/cut.tif" "in/lzw3.tif|2" "in/text3.pdf|2-5"
}
scenario random_corners_seeded
random_corners_seeded() { # caption at random corners, seeded, on single TIFF pages
    use lzw3.tif g4.tif
    probe --seed 7 --set "imageformat=$SINGLE_TIFF" --set savein=out --set "colordepth=As Is" \
        --set "textcaption=P{PageNo}" --set "textalignment=Random Corners" --set "textat=All Pages" \
        --set tiffcompression=LZW "in/lzw3.tif|1-3" "in/g4.tif|1-2"
}

# ---------------------------------------------------------------- running
# run_side SIDE ROOT: every scenario with ROOT's programs into WORK/SIDE.
run_side() {
    local side=$1 root=$2 name S t0
    F=$root/app/folioscale3
    P=$root/tools/ieprobe/ieprobe
    rm -rf "${WORK:?}/$side"
    for name in "${SCENARIOS[@]}"; do
        selected "$name" || continue
        S=$WORK/$side/$name
        mkdir -p "$S/tree" "$S/logs" "$S/env/home" "$S/env/config" "$S/env/data" "$S/env/tmp"
        LOGS=$S/logs
        ncmd=0
        t0=$(date +%s.%N)
        (
            cd "$S/tree"
            export HOME=$S/env/home XDG_CONFIG_HOME=$S/env/config XDG_DATA_HOME=$S/env/data TMPDIR=$S/env/tmp
            "$name"
        )
        awk -v a="$t0" -v b="$(date +%s.%N)" 'BEGIN {printf "%.1f\n", b - a}' >"$LOGS/seconds"
    done
}
selected() {
    [ -z "${FOLIO_COMPARE_ONLY:-}" ] && return 0
    case ",$FOLIO_COMPARE_ONLY," in *",$1,"*) return 0 ;; esac
    return 1
}

# compare.py WORK OWNERPW NAME...: for each scenario, the state the two
# sides left (exit statuses, normalised logs, names and normalised digests
# of every file) side by side; one line each; exit 1 on a difference.
write_compare() {
    cat >"$WORK/compare.py" <<'EOF'
import hashlib, os, re, subprocess, sys, tempfile

work, ownerpw, names = sys.argv[1], sys.argv[2], sys.argv[3:]

def mask_names(text, s):
    text = text.replace(s, "<S>")
    # The random letters of work folders and part files.
    return re.sub(r"(folio-job-|\.folio-|folioscale3-write-)[A-Za-z0-9]{6}(?![A-Za-z0-9])", r"\1XXXXXX", text)

def mask_log(text, s):
    text = mask_names(text, s)
    text = re.sub(r"\b\d{4}-\d{2}-\d{2}\b", "<DATE>", text)
    text = re.sub(r"\b\d{1,2}/\d{1,2}/\d{4}\b", "<DATE>", text)
    text = re.sub(r"\b\d{1,2}:\d{2}:\d{2}(\.\d+)?\b", "<TIME>", text)
    return text

def mask_pdf(data):
    data = re.sub(rb"(/ID\s*\[\s*)<[0-9A-Fa-f]*>\s*<[0-9A-Fa-f]*>", rb"\1<ID><ID>", data)
    data = re.sub(rb"(/(?:CreationDate|ModDate)\s*)\(D:[^)]*\)", rb"\1(D:DATE)", data)
    data = re.sub(rb"(<xmp:(?:CreateDate|ModifyDate|MetadataDate)>)[^<]*(</xmp:)", rb"\1DATE\2", data)
    data = re.sub(rb"(xmp:(?:CreateDate|ModifyDate|MetadataDate)=\")[^\"]*\"", rb'\1DATE"', data)
    return data

def pdf_digest(path, data):
    if b"/Encrypt" not in data:
        return "pdf:" + hashlib.sha256(mask_pdf(data)).hexdigest()
    # The key and so every encrypted string and stream depend on the random
    # /ID: the decrypted document and the encryption parameters are compared.
    # Restrictions without an owner password get a random one: such a file
    # opens with its empty user password.
    for pw in (ownerpw, ""):
        with tempfile.TemporaryDirectory() as tmp:
            plain = os.path.join(tmp, "plain.pdf")
            r = subprocess.run(["qpdf", "--password=" + pw, "--decrypt", "--qdf", "--static-id",
                                "--object-streams=disable", path, plain], capture_output=True)
            if r.returncode not in (0, 3):
                continue
            with open(plain, "rb") as f:
                body = mask_pdf(f.read())
        enc = subprocess.run(["qpdf", "--password=" + pw, "--show-encryption", path],
                             capture_output=True).stdout
        return "pdf-encrypted:" + hashlib.sha256(body + b"\0" + enc).hexdigest()
    return "pdf-encrypted-unreadable:" + hashlib.sha256(data).hexdigest()

def digest(path):
    with open(path, "rb") as f:
        data = f.read()
    if data.startswith(b"%PDF"):
        return pdf_digest(path, data)
    return hashlib.sha256(data).hexdigest()

def manifest(root, s):
    """{masked relative path: (type, digest)} of everything under root."""
    m = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for n in dirnames + filenames:
            p = os.path.join(dirpath, n)
            rel = mask_names(os.path.relpath(p, root), s)
            if os.path.islink(p):
                entry = ("link", mask_names(os.readlink(p), s))
            elif os.path.isdir(p):
                entry = ("dir", "")
            elif os.path.isfile(p):
                entry = ("file", digest(p))
            else:
                entry = ("other", "")
            if rel in m:  # two random names masked alike
                rel += " (again)"
            m[rel] = entry
    return m

def read(path, default=None):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return default

def first_diff(a, b):
    la, lb = a.splitlines(), b.splitlines()
    for i in range(max(len(la), len(lb))):
        x = la[i] if i < len(la) else "<none>"
        y = lb[i] if i < len(lb) else "<none>"
        if x != y:
            return "line %d: %r -> %r" % (i + 1, x[:120], y[:120])
    return "?"

def compare(name):
    a, b = os.path.join(work, "old", name), os.path.join(work, "new", name)
    what = []
    logs_a = sorted(os.listdir(os.path.join(a, "logs")))
    logs_b = sorted(os.listdir(os.path.join(b, "logs")))
    cmds = sorted({f[:-3] for f in logs_a + logs_b if f.endswith(".rc")}, key=int)
    for c in cmds:
        ra = read(os.path.join(a, "logs", c + ".rc"))
        rb = read(os.path.join(b, "logs", c + ".rc"))
        if ra is None or rb is None:
            what.append("command %s ran on one side only" % c)
            continue
        if ra != rb:
            what.append("exit status of command %s: %s -> %s" % (c, ra.decode().strip(), rb.decode().strip()))
        for stream in ("out", "err"):
            ta = mask_log(read(os.path.join(a, "logs", c + "." + stream), b"").decode("utf-8", "replace"), a)
            tb = mask_log(read(os.path.join(b, "logs", c + "." + stream), b"").decode("utf-8", "replace"), b)
            if ta != tb:
                what.append("std%s of command %s, %s" % (stream, c, first_diff(ta, tb)))
    if read(os.path.join(a, "logs", "sources.before")) != read(os.path.join(b, "logs", "sources.before")):
        what.append("sources before the run")
    for part in ("tree", "env"):
        ma, mb = manifest(os.path.join(a, part), a), manifest(os.path.join(b, part), b)
        gone = sorted(set(ma) - set(mb))
        new = sorted(set(mb) - set(ma))
        changed = sorted(k for k in set(ma) & set(mb) if ma[k] != mb[k])
        if gone:
            what.append("%s: only before: %s" % (part, ", ".join(gone)))
        if new:
            what.append("%s: only after: %s" % (part, ", ".join(new)))
        if changed:
            what.append("%s: content of %s" % (part, ", ".join(changed)))
    return what

bad = 0
for name in names:
    what = compare(name)
    secs = "/".join(read(os.path.join(work, side, name, "logs", "seconds"), b"?").decode().strip()
                    for side in ("old", "new"))
    if what:
        bad += 1
        print("%-36s differs: %s" % (name, "; ".join(what)))
    else:
        print("%-36s same   (%s s)" % (name, secs))
print("%d scenarios, %d differ" % (len(names), bad))
sys.exit(1 if bad else 0)
EOF
}

start=$(date +%s)
write_compare
make_fixtures
cd "$WORK"
echo "OLD $OLD" && echo "NEW $NEW" && echo "work $WORK"
run_side old "$OLD" >"$WORK/old.log" 2>&1 &
pid_old=$!
run_side new "$NEW" >"$WORK/new.log" 2>&1 &
pid_new=$!
rc_old=0 rc_new=0
wait $pid_old || rc_old=$?
wait $pid_new || rc_new=$?
[ $rc_old = 0 ] && [ $rc_new = 0 ] || { echo "a side failed to run: see $WORK/old.log, $WORK/new.log" >&2; exit 2; }

names=()
for name in "${SCENARIOS[@]}"; do selected "$name" && names+=("$name"); done
rc=0
"$PY" "$WORK/compare.py" "$WORK" "$OWNERPW" "${names[@]}" || rc=$?
echo "$(($(date +%s) - start)) s in all (work folder $WORK)"
exit $rc
