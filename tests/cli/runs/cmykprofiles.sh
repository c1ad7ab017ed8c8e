#!/usr/bin/env bash
# A CMYK page is turned into RGB through its own press profile, and a page
# written as CMYK is separated through the profile it is tagged with: sRGB
# patches separated through three press profiles, as CMYK JPEG and TIFF
# sources, come back within 8 levels of lcms's own conversion (tificc)
# through the source's profile, in PNG, JPEG (CMYK, as its source) and
# CMYK TIFF outputs, each read through the profile it carries; a PDF holds
# the CMYK picture in its profile's colour space. A CMYK source without
# a profile, or with one the colour engine refuses, goes through the
# built-in press profile, and an output stored as CMYK then carries the
# built-in one. Every output passes its strict checker.
source "$(dirname "$0")/clihelpers.bash"

ICC=/usr/share/color/icc
SRGB=$ICC/sRGB.icc
"$FOLIO_BUILD_DIR/tools/ieprobe/ieprobe" icc --builtin cmyk --save builtin.icc >/dev/null
# Eight patches of 16 x 16 pixels in a row: mid-gray, green, red, blue,
# skin, yellow, near black, near white.
python3 - <<'PY'
cols = [(129, 129, 129), (86, 160, 72), (200, 30, 40), (40, 60, 170), (230, 190, 150), (250, 220, 40),
        (30, 30, 30), (240, 240, 240)]
row = b''.join(bytes(c) * 16 for c in cols)
open('patches.ppm', 'wb').write(b'P6\n128 16\n255\n' + row * 16)
PY
mkdir In
declare -A PROFILE
for p in ps_cmyk default_cmyk gray_to_k; do
    convert patches.ppm -profile "$SRGB" -profile "$ICC/ghostscript/$p.icc" -quality 97 -sampling-factor 1x1 "In/j_$p.jpg"
    PROFILE[j_$p]=$ICC/ghostscript/$p.icc
done
for p in ps_cmyk default_cmyk; do
    convert patches.ppm -profile "$SRGB" -profile "$ICC/ghostscript/$p.icc" -compress lzw "In/t_$p.tif"
    PROFILE[t_$p]=$ICC/ghostscript/$p.icc
done
# No profile (JPEG), and a profile whose header claims CMYK over bytes no
# engine reads (TIFF).
convert In/j_ps_cmyk.jpg -strip In/j_none.jpg
convert In/t_ps_cmyk.tif -strip t_none.tif
python3 -c "
import struct
b = bytearray(struct.pack('>I', 600) + b'lcms' + bytes([2, 0x10, 0, 0]) + b'prtrCMYKLab ' + bytes(12) + b'acsp' + bytes(88))
b += b'\xff' * (600 - len(b))
open('broken.icc', 'wb').write(b)"
cp t_none.tif In/t_broken.tif
exiftool -q -q -overwrite_original "-ICC_Profile<=broken.icc" In/t_broken.tif
PROFILE[j_none]=$T/builtin.icc
PROFILE[t_broken]=$T/builtin.icc
# The fixtures are what they claim: CMYK samples, with their profiles.
for f in In/*; do expect "$(identify -format '%[colorspace]' "$f")" CMYK "$f: samples"; done
cmp -s <(exiftool -b -ICC_Profile In/j_default_cmyk.jpg) "$ICC/ghostscript/default_cmyk.icc" ||
    fail "the JPEG source does not carry its profile"
cmp -s <(exiftool -b -ICC_Profile In/t_broken.tif) broken.icc || fail "the TIFF source does not carry the broken profile"
sha256sum In/* >sums

# plaincmyk FILE OUT: the CMYK samples of FILE alone in a plain TIFF, which
# tificc reads as CMYK (ImageMagick's own TIFF names primaries, which make
# tificc take it for a colorimetric file).
plaincmyk() {
    convert "$1" -depth 8 cmyk:- | python3 -c "
import struct, sys
data = sys.stdin.buffer.read()
w, h = map(int, sys.argv[2].split('x'))
assert len(data) == w * h * 4
entries = [(256, 4, w), (257, 4, h), (258, 3, 8), (259, 3, 1), (262, 3, 5), (273, 4, 0), (277, 3, 4),
           (278, 4, h), (279, 4, len(data)), (284, 3, 1)]
at = 8 + 2 + 12 * len(entries) + 4
b = bytearray(b'II*\0' + struct.pack('<IH', 8, len(entries)))
for tag, typ, val in entries:
    val = at if tag == 273 else val
    b += struct.pack('<HHI', tag, typ, 1) + (struct.pack('<I', val) if typ == 4 else struct.pack('<HH', val, 0))
open(sys.argv[1], 'wb').write(b + b'\0\0\0\0' + data)" "$2" "$(identify -format '%wx%h' "$1")"
}
# means FILE: the mean colour of each patch's middle, "r,g,b" a line.
means() {
    convert "$1" -crop 16x16 +repage -shave 4x4 \
        -format '%[fx:round(255*mean.r)],%[fx:round(255*mean.g)],%[fx:round(255*mean.b)]\n' info:
}
# The oracle: each source's samples through its profile, and for a page
# written as CMYK, those colours separated again through the same profile
# and read through it (a separation does not give back the inks it was
# made from).
for f in In/*; do
    b=$(basename "${f%.*}")
    plaincmyk "$f" ref.tif
    tificc -t0 -c2 "-i${PROFILE[$b]}" "-o$SRGB" ref.tif "ref_$b.tif" >/dev/null 2>&1
    means "ref_$b.tif" >"ref_$b.txt"
    tificc -t0 -c2 "-i$SRGB" "-o${PROFILE[$b]}" "ref_$b.tif" sep.tif >/dev/null 2>&1
    tificc -t0 -c2 "-i${PROFILE[$b]}" "-o$SRGB" sep.tif back.tif >/dev/null 2>&1
    means back.tif >"cmyk_$b.txt"
done

while IFS='|' read -r name settings; do
    eval "set -- $settings"
    profile "$name.qzs" "$@"
    run "$name" 'In/*' profile="$name.qzs" output="$T/Out/$name" autostart autoexit
    expect "$rc" 0 "$name: $(cat "$name.err")"
    for f in In/*; do
        b=$(basename "${f%.*}")
        out=$(find "Out/$name" -name "$b.*")
        [ -n "$out" ] || fail "$name: no output of $f"
        want="ref_$b.txt"
        got=$out
        # A PDF as a reader shows it; CMYK samples through the profile they
        # carry, which must be the one they were made with.
        if [ "${out##*.}" = pdf ]; then
            # A CMYK JPEG's picture stays CMYK, in its profile's colour
            # space; a TIFF's page is made RGB (sRGB, a PDF's device RGB).
            pic="icc 4 jpeg"
            [ "${f##*.}" = tif ] && pic="rgb 3 jpeg"
            expect "$(pdfimages -list "$out" | awk 'NR == 3 { print $6 " " $7 " " $9 }')" "$pic" "$name: $b's picture"
            continue
        elif [ "$(identify -format '%[colorspace]' "$out")" = CMYK ]; then
            # Its EXIF block, where it has one, does not call the inks sRGB.
            space=$(exiftool -s3 -EXIF:ColorSpace "$out")
            [ -z "$space" ] || expect "$space" Uncalibrated "$name: $b's EXIF colour space"
            exiftool -b -ICC_Profile "$out" >tag.icc
            cmp -s tag.icc "${PROFILE[$b]}" || fail "$name: $b: the CMYK output does not carry the profile it was made with"
            plaincmyk "$out" tag.tif
            tificc -t0 -c2 -itag.icc "-o$SRGB" tag.tif got.tif >/dev/null 2>&1
            got=got.tif
            want="cmyk_$b.txt"
        fi
        means "$got" >got.txt
        python3 - "$want" got.txt "$name: $b" <<'PY' || exit 1
import sys
ref = [tuple(map(int, l.split(','))) for l in open(sys.argv[1])]
got = [tuple(map(int, l.split(','))) for l in open(sys.argv[2])]
worst = max(abs(a - b) for r, g in zip(ref, got) for a, b in zip(r, g))
if len(ref) != 8 or len(got) != 8 or worst > 8:
    sys.exit("FAIL: %s: %d levels off lcms's conversion through the source's profile\n  want %s\n  got  %s"
             % (sys.argv[3], worst, ref, got))
PY
    done
done <<'MODES'
png|"imageformat.Text=Extract to Multiple Single Page PNG" "colordepth.Value=As Is"
jpeg|"imageformat.Text=$SINGLE_JPEG"
tiffcmyk|"imageformat.Text=Extract to Multiple Single Page TIFF" "tiffcompression.Value=LZW" "colordepth.Value=As Is" "tiffcolorspace.Value=CMYK"
pdf|"imageformat.Text=Extract to Multiple Single Page PDF Files" "pdfimageformat.Value=JPEG"
MODES
strict_check Out
sha256sum -c --quiet sums || fail "a source changed"
no_work_left
echo PASS
