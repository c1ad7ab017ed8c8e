#!/usr/bin/env bash
# The PDF libraries are modules loaded on first use: the programs start
# without qpdf, poppler and cairo (nor the certificate, text and X client
# libraries they bring). A PDF run, the batch included, loads them from
# the program's own folder only: a copy of the program with the modules
# beside it runs the same; alone, beside broken modules or naming a module
# that is not there, it fails naming the file it tried, never the build's.
# A copy replaced by another file while it runs (an upgrade) starts no
# worker from then on, and says why.
source "$(dirname "$0")/pdf_common.bash"
need readelf compare perl pdfinfo convert

IFS=: read -ra programs <<<"${FOLIO_PROGRAMS:-}"
for prog in "$IEPROBE" "${programs[@]}"; do
  [ -n "$prog" ] || continue
  # What loads at start, whatever brings it in; the window program's own
  # toolkit brings fonts and the X client, so only the PDF libraries count.
  loaded=$(ldd "$prog")
  libs="qpdf poppler cairo"
  case $prog in *-window) ;; *) libs="$libs gnutls fontconfig freetype X11 xcb nss3" ;; esac
  for lib in $libs; do
    case $loaded in *"lib$lib"*) bad "$(basename "$prog") loads lib$lib at start-up" ;; esac
  done
done

makepdf doc.pdf --pages 2 --tag M
stamp() {  # program out.png
  script s
  call LoadFromFile doc.pdf ""
  call AddTrueTypeFont "DejaVu Sans" 1
  call SetTextSize 30
  call DrawText 72 72 "Hg"
  call RenderPageToFile 50 1 5 "$2"
  "$1" pdf s >s.out || { cat s.out >&2; bad "$1: the stamped page was not rendered"; }
}
merge() {  # program folder: the batch merges doc.pdf into folder/doc_new.pdf
  "$1" job --set "imageformat=Merge All Documents to a Single PDF File" --set savein="$2" doc.pdf >"$2.log" 2>&1
}
stamp "$IEPROBE" here.png
merge "$IEPROBE" here || { cat here.log >&2; bad "the batch did not merge the PDF"; }
check "pages the batch merged" 2 "$(pdfinfo here/doc_new.pdf 2>/dev/null | sed -n 's/^Pages: *//p')"

built=$(dirname "$(readlink -f "$(dirname "$IEPROBE")/libfoliopdfdoc.so")")
mkdir beside
cp "$IEPROBE" "$built"/{foliopdfworker,folioscale3-letgo,libfoliopdfdoc.so,libfoliopdfdraw.so,libfoliopdfstamp.so,libfoliotext.so} beside/
stamp beside/ieprobe beside.png
check "rendered by a copy of the program beside its modules" 0 "$(ae here.png beside.png)"

mkdir alone
cp "$IEPROBE" alone/
for how in missing broken; do
  if [ "$how" = broken ]; then
    echo "not a module" >alone/libfoliopdfdraw.so
    echo "not a module" >alone/libfoliopdfdoc.so
  fi
  if merge alone/ieprobe "alone-$how"; then bad "the batch succeeded with the modules $how"; fi
  has "$(cat "alone-$how.log")" "$PWD/alone/libfoliopdfdoc.so" "the module tried ($how)"
  case $(cat "alone-$how.log") in *"$built"*) bad "the build's module was tried ($how)" ;; esac
done

# A copy that names a document module that does not exist (the name
# patched to one of the same length).
mkdir gone
perl -0777 -pe 's/libfoliopdfdoc\.so/libfoliopdfdoX.so/g' "$IEPROBE" >gone/ieprobe
chmod +x gone/ieprobe
if merge gone/ieprobe gone; then bad "the batch succeeded without the document module"; fi
has "$(cat gone.log)" "Error Loading doc.pdf: the PDF document module could not be loaded" "batch"
has "$(cat gone.log)" "$PWD/gone/libfoliopdfdoX.so: cannot open shared object file" "the place beside it"
case $(cat gone.log) in *"$built"*) bad "the build's place was tried" ;; esac
[ ! -e gone/doc_new.pdf ] || bad "a PDF was written without the document module"

# The same copy run under a tool (valgrind's null tool), whose own file is
# what the system's link to the running program opens: not a replaced
# program, so its PDF pages are drawn.
if command -v valgrind >/dev/null; then
  valgrind -q --tool=none beside/ieprobe job --set "imageformat=Extract to Multiple Single Page TIFF" \
    --set savein=tooled doc.pdf >tooled.log 2>&1 || bad "the run under a tool failed: $(cat tooled.log)"
  check "pages drawn under a tool" 2 "$(ls tooled | wc -l)"
fi

# The copy beside its modules, replaced by another build (one byte more)
# once its first row's page is done: the run ends before the PDF row, which
# needs a worker, with one line; replaced by a byte-identical copy, it is
# the same program and the PDF row is drawn.
convert -size 20x10 xc:red one.tif
rc=0
beside/ieprobe job --autostart --set "imageformat=Extract to Multiple Single Page TIFF" --set savein=replaced \
  --run-at 1 "cp beside/ieprobe new && printf x >>new && mv new beside/ieprobe" one.tif doc.pdf >replaced.log 2>&1 || rc=$?
check "the run of a replaced program" 1 "$rc"
has "$(cat replaced.log)" "Error this program ($PWD/beside/ieprobe) was replaced by another version while it ran, which its workers and modules would be: start it again" "the replaced program's PDF row"
check "lines naming the replacement" 1 "$(grep -c 'replaced by another version' replaced.log)"
[ -e replaced/one.tif ] || bad "the page before the replacement was not written: $(cat replaced.log)"
cp beside/ieprobe kept
beside/ieprobe job --autostart --set "imageformat=Extract to Multiple Single Page TIFF" --set savein=copied \
  --run-at 1 "cp kept new && mv new beside/ieprobe" one.tif doc.pdf >copied.log 2>&1 ||
  bad "the run under a byte-identical copy failed: $(cat copied.log)"
check "pages drawn under a byte-identical copy" 3 "$(ls copied | wc -l)"
finish
