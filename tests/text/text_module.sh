#!/usr/bin/env bash
# The font, shaping and drawing libraries load only when text or a shape is
# drawn: ieprobe does not need them (nor the X client libraries they bring)
# to start. Drawing still works from a copy of the program alone, and a
# broken module beside the program is passed over for the build's own.
. "${FOLIO_SUPPORT:?}/oracle.bash"
need readelf
need convert

needed=$(readelf -d "$IEPROBE" | grep NEEDED || true)
for lib in cairo fontconfig freetype harfbuzz fribidi X11 xcb; do
  case $needed in *"$lib"*) bad "ieprobe needs $lib at start-up" ;; esac
done

convert -size 200x60 xc:white -depth 8 "PAM:white.pam"
draw() {  # program out
  "$1" text white.pam "$2" 5 5 "Hg" --height 30 >/dev/null
  "$1" box "$2" "$2" 120 10 50 40 --fill 000000 --shape iesEllipse --antialias >/dev/null
}
draw "$IEPROBE" here.pam
[ "$(ae white.pam here.pam)" -gt 100 ] || bad "nothing drawn"

mkdir alone
cp "$IEPROBE" alone/
draw alone/ieprobe alone.pam
check "drawn by a copy of the program alone" 0 "$(ae here.pam alone.pam)"

echo "not a module" >alone/libfoliotext.so
draw alone/ieprobe broken.pam
check "drawn beside a broken module" 0 "$(ae here.pam broken.pam)"
finish
