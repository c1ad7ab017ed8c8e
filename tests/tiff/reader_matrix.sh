#!/usr/bin/env bash
# Every TIFF layout the page reader supports must decode to the pixels
# libtiff gives (through ImageMagick; for L*a*b* the raw samples through the documented formula), and `ieprobe info` must
# agree with tiffinfo on size, bits, samples, compression, photometric
# interpretation and resolution. Fixtures are made here from one seeded
# plasma image of an odd size.
. "${FOLIO_SUPPORT:?}/oracle.bash"
need convert compare tiffcp tiffinfo tiffset python3

convert -seed 11 -size 37x23 plasma:fractal -depth 8 -density 150x75 -units PixelsPerInch base-rgb.tif
convert base-rgb.tif -colorspace gray base-gray.tif
convert base-rgb.tif -depth 16 base-rgb16.tif
convert base-gray.tif -depth 16 base-gray16.tif
convert base-rgb.tif -colorspace CMYK base-cmyk.tif
convert base-rgb.tif -colors 13 -depth 8 PNG8:base-pal.png
convert base-rgb.tif -colors 40 -depth 8 PNG8:base-pal8.png
convert base-rgb.tif -monochrome -depth 1 -compress none base-mb.tif   # min-is-black
cp base-mb.tif base-mw.tif && tiffset -s 262 0 base-mw.tif                 # same bits, min-is-white

# name | page | compare by | recipe writing $n.tif
#   ae8 / ae16: ImageMagick's decode at that depth, no differing pixel
#   hi8: each 8-bit sample equals the high byte of libtiff's 16-bit sample
#   lab: the file's raw L*a*b* samples converted by an independent script
#   with the engine's documented formula (D65 white), no differing pixel
cases=$(cat <<'EOF'
rgb-none      |0|ae8 |tiffcp -c none base-rgb.tif $n.tif
rgb-packbits  |0|ae8 |tiffcp -c packbits base-rgb.tif $n.tif
rgb-lzw       |0|ae8 |tiffcp -c lzw base-rgb.tif $n.tif
rgb-lzw-pred  |0|ae8 |tiffcp -c lzw:2 -r 5 base-rgb.tif $n.tif
rgb-zip       |0|ae8 |tiffcp -c zip base-rgb.tif $n.tif
rgb-zip-pred  |0|ae8 |tiffcp -c zip:2 base-rgb.tif $n.tif
rgb-be        |0|ae8 |tiffcp -B -c lzw:2 base-rgb.tif $n.tif
rgb-big       |0|ae8 |tiffcp -8 -c zip base-rgb.tif $n.tif
rgb-big-be    |0|ae8 |tiffcp -8 -B -c packbits -r 3 base-rgb.tif $n.tif
rgb-tiles     |0|ae8 |tiffcp -t -w 16 -l 16 -c lzw:2 base-rgb.tif $n.tif
rgb-tiles-big |0|ae8 |tiffcp -8 -B -t -w 32 -l 16 -c none base-rgb.tif $n.tif
rgb-planar    |0|ae8 |tiffcp -p separate -c lzw:2 -r 7 base-rgb.tif $n.tif
rgb-planar-be |0|ae8 |tiffcp -B -p separate -c none base-rgb.tif $n.tif
rgba          |0|ae8 |convert base-rgb.tif -alpha set -channel A -fx 'i/w' +channel -compress lzw $n.tif
rgba-tiles    |0|ae8 |convert base-rgb.tif -alpha set -channel A -fx 'j/h' +channel rgba0.tif && tiffcp -t -w 16 -l 16 -c zip:2 rgba0.tif $n.tif
gray8         |0|ae8 |tiffcp -c none base-gray.tif $n.tif
gray8-lzw-be  |0|ae8 |tiffcp -B -c lzw:2 -r 4 base-gray.tif $n.tif
gray8-white   |0|ae8 |convert base-gray.tif -define tiff:photometric=min-is-white -compress zip $n.tif
gray8-alpha   |0|ae8 |convert base-gray.tif -alpha set -channel A -fx 'i/w' +channel -compress zip $n.tif
gray4         |0|ae8 |convert base-gray.tif -depth 4 -compress lzw $n.tif
gray4-white   |0|ae8 |convert base-gray.tif -depth 4 -define tiff:photometric=min-is-white -compress none $n.tif
gray2         |0|ae8 |convert base-gray.tif -depth 2 -compress rle $n.tif
gray2-fill2   |0|ae8 |convert base-gray.tif -depth 2 -compress none g2.tif && tiffcp -f lsb2msb g2.tif $n.tif
gray16        |0|ae16|tiffcp -c none base-gray16.tif $n.tif
gray16-pred-be|0|ae16|tiffcp -B -c lzw:2 base-gray16.tif $n.tif
gray16-big    |0|ae16|tiffcp -8 -c zip:2 -t -w 16 -l 16 base-gray16.tif $n.tif
float32       |0|ae16|convert base-gray.tif -depth 32 -define quantum:format=floating-point -define tiff:predictor=1 -compress zip f.tif && tiffcp -c none f.tif $n.tif
float32-be    |0|ae16|convert base-gray.tif -depth 32 -define quantum:format=floating-point -define tiff:predictor=1 -compress zip f.tif && tiffcp -B -c zip f.tif $n.tif
rgb16         |0|ae16|tiffcp -c none base-rgb16.tif $n.tif
rgb16-pred-be |0|ae16|tiffcp -B -c lzw:2 base-rgb16.tif $n.tif
rgb16-planar  |0|ae16|convert base-rgb16.tif -interlace plane -compress zip $n.tif
rgb16-planarbe|0|ae16|convert base-rgb16.tif -interlace plane -endian msb -compress none $n.tif
pal8          |0|ae8 |convert base-pal8.png -type palette -compress lzw $n.tif
pal8-be-tiles |0|ae8 |convert base-pal8.png -type palette p8.tif && tiffcp -B -t -w 16 -l 16 -c zip:2 p8.tif $n.tif
pal4          |0|ae8 |convert base-pal.png -type palette -depth 4 -compress rle $n.tif
pal2          |0|ae8 |convert base-rgb.tif -colors 4 -depth 8 PNG8:p2.png && convert p2.png -type palette -depth 2 -compress none $n.tif
pal1          |0|ae8 |convert base-rgb.tif -colors 2 -depth 8 PNG8:p1.png && convert p1.png -type palette -depth 1 -compress lzw $n.tif
cmyk          |0|ae8 |tiffcp -c lzw:2 base-cmyk.tif $n.tif
cmyk-be-tiles |0|ae8 |tiffcp -B -t -w 16 -l 16 -c packbits base-cmyk.tif $n.tif
cmyk-planar   |0|ae8 |tiffcp -p separate -c zip base-cmyk.tif $n.tif
cmyk16        |0|hi8 |convert base-cmyk.tif -depth 16 c16.tif && tiffcp -B -c lzw c16.tif $n.tif
lab           |0|lab |convert base-rgb.tif -colorspace Lab -compress lzw $n.tif
bw-none       |0|ae8 |tiffcp -c none base-mb.tif $n.tif
bw-white-none |0|ae8 |tiffcp -c none base-mw.tif $n.tif
bw-white-lzw  |0|ae8 |tiffcp -c lzw base-mw.tif $n.tif
bw-packbits   |0|ae8 |tiffcp -c packbits -r 5 base-mb.tif $n.tif
bw-zip-be     |0|ae8 |tiffcp -B -c zip base-mw.tif $n.tif
bw-fill2      |0|ae8 |tiffcp -c none -f lsb2msb base-mw.tif $n.tif
bw-tiles      |0|ae8 |tiffcp -t -w 16 -l 16 -c lzw base-mb.tif $n.tif
g31d-white    |0|ae8 |tiffcp -c g3:1d base-mw.tif $n.tif
g31d-black    |0|ae8 |tiffcp -c g3:1d base-mb.tif $n.tif
g32d-white    |0|ae8 |tiffcp -c g3:2d -r 9 base-mw.tif $n.tif
g32d-black-f2 |0|ae8 |tiffcp -c g3:2d -f lsb2msb base-mb.tif $n.tif
g4-white      |0|ae8 |tiffcp -c g4 base-mw.tif $n.tif
g4-black      |0|ae8 |tiffcp -c g4 base-mb.tif $n.tif
g4-white-f2-be|0|ae8 |tiffcp -B -c g4 -f lsb2msb base-mw.tif $n.tif
g4-big        |0|ae8 |tiffcp -8 -c g4 -r 10 base-mb.tif $n.tif
multi-p1      |1|ae8 |tiffcp -c lzw base-rgb.tif base-mw.tif base-gray.tif $n.tif
multi-p2      |2|ae8 |tiffcp -8 -c zip base-rgb.tif base-mw.tif base-gray.tif $n.tif
EOF
)

# Samples of two PAM files: "a b" pairs where mode hi8 compares a with b >> 8.
pam_hi8() {
    python3 - "$1" "$2" <<'PY'
import sys
def read(p):
    d = open(p, 'rb').read()
    head, _, body = d.partition(b'ENDHDR\n')
    h = dict(l.split(b' ', 1) for l in head.split(b'\n')[1:] if b' ' in l)
    n = int(h[b'WIDTH']) * int(h[b'HEIGHT']) * int(h[b'DEPTH'])
    if int(h[b'MAXVAL']) > 255:
        return [int.from_bytes(body[2*i:2*i+2], 'big') for i in range(n)]
    return list(body[:n])
ours, ref = read(sys.argv[1]), read(sys.argv[2])
bad = sum(1 for a, b in zip(ours, ref) if a != b >> 8) + abs(len(ours) - len(ref))
print(bad)
PY
}

# tiffinfo's names for what ieprobe info prints, in REPLY. The checks
# below parse in the shell: a sed or a subshell for each field of each
# case cost more than the decoding they check.
compression_name() {
    case "$1" in
        None) REPLY=ioTIFF_UNCOMPRESSED ;; PackBits) REPLY=ioTIFF_PACKBITS ;; LZW) REPLY=ioTIFF_LZW ;;
        AdobeDeflate) REPLY=ioTIFF_DEFLATE ;; Deflate) REPLY=ioTIFF_ZIP ;; "CCITT Group 4") REPLY=ioTIFF_G4FAX ;;
        "CCITT Group 3") REPLY=G3 ;; *) REPLY="?$1" ;;
    esac
}
photometric_name() {
    case "$1" in
        min-is-white) REPLY=ioTIFF_WHITEISZERO ;; min-is-black) REPLY=ioTIFF_BLACKISZERO ;; "RGB color") REPLY=ioTIFF_RGB ;;
        "palette color"*) REPLY=ioTIFF_RGBPALETTE ;; separated*) REPLY=ioTIFF_CMYK ;; "CIE L*a*b*") REPLY=ioTIFF_CIELAB ;;
        *) REPLY="?$1" ;;
    esac
}
# field TEXT REGEX: REGEX's first group in TEXT, in REPLY (empty if none).
field() { REPLY=; [[ $1 =~ $2 ]] && REPLY=${BASH_REMATCH[1]} || true; }

check_info() {
    local f=$1 page=$2 n=$3
    local ti json
    ti=$(tiffinfo "$f" 2>/dev/null | awk -v p="$page" '/^=== TIFF directory/{d++} d==p+1')
    json=$("$IEPROBE" info "$f" | sed -n "$((page + 1))p")
    local w h bits spp comp photo res
    field "$ti" 'Image Width: ([0-9]*)'; w=$REPLY
    field "$ti" 'Image Length: ([0-9]*)'; h=$REPLY
    field "$ti" 'Bits/Sample: ([0-9]*)'; bits=$REPLY
    field "$ti" 'Samples/Pixel: ([0-9]*)'; spp=$REPLY
    field "$ti" $'Compression Scheme: ([^\n]*)'; compression_name "$REPLY"; comp=$REPLY
    field "$ti" $'Photometric Interpretation: ([^\n]*)'; photometric_name "$REPLY"; photo=$REPLY
    local re=$'Resolution: ([0-9.]*), ([0-9.]*) ([^\n]*)'
    res=
    [[ $ti =~ $re ]] && res="${BASH_REMATCH[1]} ${BASH_REMATCH[2]} ${BASH_REMATCH[3]}"
    # Dots per inch, rounded halves to even as the reader does (printf's
    # rounding). awk, not a script interpreter: one start of that for each
    # of the cases took minutes on a busy machine, past the test's limit.
    res=$(awk -v r="$res" 'BEGIN {
        n = split(r, a, " ")
        if (n == 0) { print "300 300"; exit }
        f = (n > 2 && a[3] == "pixels/cm") ? 2.54 : 1
        printf "%.0f %.0f\n", a[1] * f, a[2] * f }')
    # A 1-bit palette of two colours (not black and white) is described as
    # the 8-bit palette page it reads as, so that writers keep its colours.
    [ "$n" = pal1 ] && bits=8
    local want got=$json
    want="$w $h ${bits:-1} ${spp:-1} $comp $photo $res"
    [[ $json =~ \"width\":([0-9]+),\"height\":([0-9]+),.*\"bitspersample\":([0-9]+),\"samplesperpixel\":([0-9]+),\"compression\":\"([^\"]+)\",\"photometric\":\"([^\"]+)\",\"dpix\":([0-9]+),\"dpiy\":([0-9]+) ]] &&
        got="${BASH_REMATCH[*]:1}"
    # tiffinfo names both fax forms "CCITT Group 3".
    if [ "$comp" = G3 ]; then
        got=${got/ioTIFF_G3FAX1D/G3}
        got=${got/ioTIFF_G3FAX2D/G3}
    fi
    if [ "$want" != "$got" ]; then
        echo "FAIL $n: info '$got', tiffinfo '$want'" >&2
        return 1
    fi
}

failed=0
while IFS='|' read -r n page mode recipe; do
    n=${n//[[:space:]]/}; mode=${mode//[[:space:]]/}
    [ -n "$n" ] || continue
    if ! eval "$recipe" >"$n.log" 2>&1 </dev/null; then echo "FAIL $n: fixture not made: $(tail -2 "$n.log")" >&2; failed=1; continue; fi
    if ! "$IEPROBE" decode "$n.tif" "$page" "$n.ours.pam"; then
        echo "FAIL $n: ieprobe decode failed" >&2; failed=1; continue
    fi
    case $mode in
        ae8|ae16)
            convert "$n.tif[$page]" -depth "${mode#ae}" "$n.ref.pam"
            # The same bytes are the same pixels; compare judges the rest.
            diff=0
            cmp -s "$n.ours.pam" "$n.ref.pam" || diff=$(compare -metric AE "$n.ours.pam" "$n.ref.pam" null: 2>&1 || true) ;;
        hi8)
            convert "$n.tif[$page]" -depth 16 "$n.ref.pam"
            diff=$(pam_hi8 "$n.ours.pam" "$n.ref.pam") ;;
        lab)
            tiffcp -c none -r 1000000 "$n.tif" "$n.raw.tif"
            python3 "$FOLIO_SOURCE_DIR/tests/tiff/lab_reference.py" "$n.raw.tif" "$n.ref.pam"
            diff=$(compare -metric AE "$n.ours.pam" "$n.ref.pam" null: 2>&1 || true) ;;
    esac
    if [ "$diff" != 0 ]; then
        echo "FAIL $n: $diff pixels differ" >&2; failed=1
    fi
    check_info "$n.tif" "$page" "$n" || failed=1
done <<<"$cases"
exit $failed
