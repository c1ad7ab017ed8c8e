#!/usr/bin/env bash
# The font, shaping and drawing libraries load only when text or a shape is
# drawn: ieprobe does not need them (nor the X client libraries they bring)
# to start. The module is taken from the program's own folder only: a copy
# of the program with the module beside it draws the same; alone, or beside
# a file that is no module, it draws nothing and says which file it tried
# (never the build's own).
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

module=$(readlink -f "$(dirname "$IEPROBE")/libfoliotext.so")
mkdir beside alone
cp "$IEPROBE" beside/
cp "$module" beside/
draw beside/ieprobe beside.pam
check "drawn by a copy of the program beside its module" 0 "$(ae here.pam beside.pam)"

cp "$IEPROBE" alone/
for how in missing broken; do
  [ "$how" = missing ] || echo "not a module" >alone/libfoliotext.so
  if alone/ieprobe text white.pam "$how.pam" 5 5 "Hg" --height 30 >/dev/null 2>"$how.err"; then
    bad "drawn with the module $how"
  fi
  grep -qF "$PWD/alone/libfoliotext.so" "$how.err" || bad "the module $how: not named: $(cat "$how.err")"
  grep -qF "$module" "$how.err" && bad "the module $how: the build's own was tried"
done
finish
