#!/usr/bin/env bash
# The page reading and drawing libraries load only when a page is rendered,
# read as text or stamped with text: ieprobe-full, which runs the batch,
# starts without them (nor the X client and certificate libraries they
# bring). A stamped page still renders from a copy of the programs alone,
# and a broken module beside them is passed over for the build's own.
source "$(dirname "$0")/pdf_common.bash"
need readelf compare

needed=$(readelf -d "$(dirname "$IEPROBE")/ieprobe-full" | grep NEEDED || true)
for lib in poppler cairo fontconfig freetype X11 xcb nss3; do
  case $needed in *"lib$lib"*) bad "ieprobe-full needs lib$lib at start-up" ;; esac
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
stamp "$IEPROBE" here.png

mkdir alone
cp "$IEPROBE" "$(dirname "$IEPROBE")/ieprobe-full" alone/
stamp alone/ieprobe alone.png
check "rendered by a copy of the programs alone" 0 "$(ae here.png alone.png)"

echo "not a module" >alone/libfoliopdfdraw.so
stamp alone/ieprobe broken.png
check "rendered beside a broken module" 0 "$(ae here.png broken.png)"
finish
