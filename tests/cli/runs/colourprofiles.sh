#!/usr/bin/env bash
# A written page carries a colour profile only of the colour space its
# samples are stored in: its source's profile where the space is the
# source's, sRGB where the page became RGB from another space, the built-in
# press profile where it was separated into CMYK from another space, none
# otherwise (1-bit pages among them). Sources: a CMYK JPEG with a press
# profile of 187 KB (six APP2 chunks), a gray JPEG with a gray profile and an
# RGB JPEG with an RGB profile, in every output format that holds a profile.
source "$(dirname "$0")/clihelpers.bash"

ICC=/usr/share/color/icc
mkdir In
convert -size 40x30 -seed 3 plasma: -depth 8 -colorspace CMYK In/cmyk.jpg
convert -size 40x30 gradient: -colorspace Gray -depth 8 In/gray.jpg
convert -size 40x30 -seed 4 plasma: -depth 8 In/rgb.jpg
exiftool -q -overwrite_original "-ICC_Profile<=$ICC/ghostscript/default_cmyk.icc" In/cmyk.jpg
exiftool -q -overwrite_original "-ICC_Profile<=$ICC/Gray.icc" In/gray.jpg
exiftool -q -overwrite_original "-ICC_Profile<=$ICC/compatibleWithAdobeRGB1998.icc" In/rgb.jpg
sha256sum In/* >sums

# One exiftool run over every file given: folder, name, the layout of its
# samples and its profile's space and description, tab-separated ("-" for
# what it lacks).
layouts() {
    exiftool -q -r -T -n -Directory -FileName -FileType -File:ColorComponents -IFD0:PhotometricInterpretation \
        -IFD0:BitsPerSample -PNG:ColorType -PNG:BitDepth -ICC_Profile:ColorSpaceData \
        -ICC_Profile:ProfileDescription "$@"
}
# The profile of each source: its space and description.
declare -A SOURCE
while IFS=$'\t' read -r _ file _ _ _ _ _ _ space desc; do SOURCE[${file%.jpg}]="$space $desc"; done < <(layouts In)
expect "${SOURCE[cmyk]%% *} ${SOURCE[gray]%% *} ${SOURCE[rgb]%% *}" "CMYK GRAY RGB" "the sources' profiles"

# space TYPE COMPONENTS PHOTOMETRIC BITS PNGTYPE PNGDEPTH: the colour space
# of the stored samples as a profile names it (BW for one bit).
space() {
    case "$1 $2 $3 $4 $5 $6" in
        "JPEG 1 "*) echo GRAY ;;
        "JPEG 3 "*) echo RGB ;;
        "JPEG 4 "*) echo CMYK ;;
        "TIFF - 0 1 "* | "TIFF - 1 1 "* | "PNG - - - 0 1") echo BW ;;
        "TIFF - 0 "* | "TIFF - 1 "* | "PNG - - - 0 "*) echo GRAY ;;
        "TIFF - 5 "*) echo CMYK ;;
        "TIFF - 2 "* | "TIFF - 3 "* | "TIFF - 6 "* | "PNG - - - 2 "* | "PNG - - - 3 "* | "PNG - - - 6 "*) echo RGB ;;
        *) fail "unknown layout '$*'" ;;
    esac
}

TIFF=("imageformat.Text=Extract to Multiple Single Page TIFF" "tiffcompression.Value=LZW")
PNG=("imageformat.Text=Extract to Multiple Single Page PNG" "colordepth.Value=As Is")
PDF=("imageformat.Text=Extract to Multiple Single Page PDF Files" "pdfimageformat.Value=JPEG")
# A mode's name, then its settings.
while IFS='|' read -r name settings; do
    eval "set -- $settings"
    profile "$name.qzs" "$@"
    run "$name" 'In/*' profile="$name.qzs" output="$T/Out/$name" autostart autoexit
    expect "$rc" 0 "$name: $(cat "$name.err")"
    for src in cmyk gray rgb; do [ -n "$(find "Out/$name" -name "$src.*")" ] || fail "$name: no output of $src.jpg"; done
done <<'MODES'
tiff|"${TIFF[@]}" "colordepth.Value=As Is"
tiff8|"${TIFF[@]}" "colordepth.Value=8 Bits"
tiffbw|"${TIFF[@]}" "colordepth.Value=1 Bit"
tiffgray|"${TIFF[@]}" "colordepth.Value=As Is" "grayscale.State=1"
tiffcmyk|"${TIFF[@]}" "colordepth.Value=As Is" "tiffcolorspace.Value=CMYK"
jpeg|"imageformat.Text=$SINGLE_JPEG"
jpeggray|"imageformat.Text=$SINGLE_JPEG" "grayscale.State=1"
png|"${PNG[@]}"
pnggray|"${PNG[@]}" "grayscale.State=1"
pdf|"${PDF[@]}" "colordepth.Value=As Is"
pdfgray|"${PDF[@]}" "grayscale.State=1"
MODES
# The pictures of the PDF pages as the PDF holds them, JPEG data whole.
for f in Out/pdf*/*.pdf; do
    pdfimages -all "$f" "${f%.pdf}"
    rm "$f"
done

checked=0
while IFS=$'\t' read -r dir file type comps photo bits pngtype pngdepth pspace pdesc; do
    src=${file%%[.-]*}
    stored=$(space "$type" "$comps" "$photo" "${bits%% *}" "$pngtype" "$pngdepth")
    case "$stored" in
        "${SOURCE[$src]%% *}") want=${SOURCE[$src]} ;;
        RGB) want="RGB sRGB IEC61966-2.1" ;;
        # Separated through the built-in press profile.
        CMYK) want="CMYK Fogra27L CMYK Coated Press" ;;
        *) want="- -" ;;
    esac
    expect "$pspace $pdesc" "$want" "$dir/$file (samples $stored, from $src.jpg)"
    # A colour-managed reader takes the profiled page (palettes aside,
    # which tificc does not read).
    if [ "$want" != "- -" ] && [ "$type" = TIFF ] && [ "$photo" != 3 ]; then
        tificc "$dir/$file" managed.tif >/dev/null 2>tificc.err || fail "$dir/$file: tificc: $(tail -1 tificc.err)"
    fi
    checked=$((checked + 1))
done < <(layouts Out)
# Every mode's three pages were judged, none skipped unread.
expect "$checked" 33 "pages judged"
# The press profile went out whole, all six of its markers.
exiftool -b -ICC_Profile Out/jpeg/cmyk.jpg >cmyk.icc
cmp -s cmyk.icc "$ICC/ghostscript/default_cmyk.icc" || fail "the press profile written differs from the source's"
sha256sum -c --quiet sums || fail "a source changed"
no_work_left
echo PASS
