#!/usr/bin/env bash
# Floating-point pages whose rows are differenced (the floating-point
# predictor, and the horizontal one over 32-bit samples) decode to the
# samples libtiff gives: every page here against its own copy that tiffcp
# wrote uncompressed, sample for sample, in both byte orders, in strips and
# tiles, inflated whole, row by row and on the strip workers, and through
# LZW. The same predictors over samples they do not apply to fail with a
# reason, as libtiff refuses them.
# Sanitizer build: runs this.
. "${FOLIO_SUPPORT:?}/oracle.bash"
need convert tiffcp tiffinfo python3 cmp

convert -seed 9 -size 101x77 plasma:fractal -colorspace gray -depth 8 base.tif
float() { convert base.tif -depth 32 -define quantum:format=floating-point "$@"; }
# (ImageMagick writes no uncompressed floating-point page: libtiff copies one)
float -define tiff:predictor=1 -compress zip f-zip.tif
tiffcp -c none f-zip.tif f-none.tif
float -define tiff:predictor=3 -compress zip f-im3.tif
float -define tiff:predictor=2 -compress zip f-im2.tif
has "$(tiffinfo f-im3.tif)" "floating point predictor 3" "ImageMagick's predictor 3 fixture"
has "$(tiffinfo f-im2.tif)" "horizontal differencing 2" "ImageMagick's predictor 2 fixture"
convert -seed 9 -size 700x500 plasma:fractal -colorspace gray -depth 32 -define quantum:format=floating-point \
    -define tiff:predictor=1 -compress zip big-zip.tif
tiffcp -c none big-zip.tif big-none.tif

# Workers for every page, whatever the machine's load.
workers=(--global StripThreadsIgnoreLoad=true --global ImageProcThreadsMinSize=1 --global ImageProcMaxThreads=4)

# name | decode options | recipe writing $n.tif
cases=$(cat <<'EOF'
im3            |           |cp f-im3.tif $n.tif
im2            |           |cp f-im2.tif $n.tif
zip3-strips    |           |tiffcp -c zip:3 -r 5 f-none.tif $n.tif
zip3-be        |           |tiffcp -B -c zip:3 -r 7 f-none.tif $n.tif
zip2-be        |           |tiffcp -B -c zip:2 -r 7 f-none.tif $n.tif
zip3-tiles     |           |tiffcp -c zip:3 -t -w 32 -l 16 f-none.tif $n.tif
zip3-tiles-be  |           |tiffcp -B -c zip:3 -t -w 16 -l 32 f-none.tif $n.tif
zip2-tiles     |           |tiffcp -c zip:2 -t -w 16 -l 16 f-none.tif $n.tif
lzw3           |           |tiffcp -c lzw:3 -r 11 f-none.tif $n.tif
lzw2-be        |           |tiffcp -B -c lzw:2 f-none.tif $n.tif
big-tiff3-be   |           |tiffcp -8 -B -c zip:3 f-none.tif $n.tif
zip3-workers   |workers    |tiffcp -c zip:3 -r 16 big-none.tif $n.tif
zip2-workers-be|workers    |tiffcp -B -c zip:2 -r 16 big-none.tif $n.tif
zip3-one-strip |           |tiffcp -c zip:3 big-none.tif $n.tif
zip3-by-rows   |budget     |tiffcp -c zip:3 big-none.tif $n.tif
zip2-tiles-by-rows|budget  |tiffcp -B -c zip:2 -t -w 512 -l 512 big-none.tif $n.tif
EOF
)

for_options() {
    case $1 in
        workers) echo "${workers[@]}" ;;
        # Too little pixel memory to inflate the strip beside the page.
        budget) echo --global PixelMemoryBudget=1500000 ;;
    esac
}

while IFS='|' read -r n opts recipe; do
    n=$(echo $n); opts=$(echo $opts)
    [ -n "$n" ] || continue
    if ! eval "$recipe" >"$n.log" 2>&1 </dev/null; then bad "$n: fixture not made: $(tail -2 "$n.log")"; continue; fi
    tiffcp -c none "$n.tif" "$n.ref.tif" || { bad "$n: libtiff cannot decode the fixture"; continue; }
    # shellcheck disable=SC2046
    if ! "$P" decode "$n.tif" 0 "$n.pam" $(for_options "$opts") 2>"$n.err"; then
        bad "$n: not decoded: $(cat "$n.err")"
        continue
    fi
    "$P" decode "$n.ref.tif" 0 "$n.ref.pam"
    cmp -s "$n.pam" "$n.ref.pam" || bad "$n: the samples differ from libtiff's"
done <<<"$cases"

# The floating-point predictor over integer samples, and the horizontal one
# over samples that are not whole bytes, 8, 16, 32 or 64 bits: libtiff
# refuses both, and so does the reader, naming what it does not undo.
python3 - <<'PY'
import struct, zlib
def page(path, bps, sf, predictor, spp=1, photometric=1):
    w, h = 8, 4
    data = zlib.compress(bytes((w * spp * bps + 7) // 8 * h))
    tags = [(256, 3, w), (257, 3, h), (258, 3, bps), (259, 3, 8), (262, 3, photometric), (273, 4, 8),
            (277, 3, spp), (278, 3, h), (279, 4, len(data)), (317, 3, predictor), (339, 3, sf)]
    ifd = struct.pack("<H", len(tags)) + b"".join(struct.pack("<HHII", t, ty, 1, v) for t, ty, v in tags)
    at = 8 + len(data) + len(data) % 2
    out = b"II*\0" + struct.pack("<I", at) + data + b"\0" * (len(data) % 2) + ifd + b"\0\0\0\0"
    open(path, "wb").write(out)
page("p3-uint8.tif", 8, 1, 3)
page("p3-int16.tif", 16, 2, 3)
page("p2-gray4.tif", 4, 1, 2)
page("p2-gray12.tif", 12, 1, 2)
page("p9-gray8.tif", 8, 1, 9)
PY
while IFS='|' read -r f why; do
    if "$P" decode "$f" 0 out.pam 2>err.txt; then
        bad "$f: decoded, libtiff refuses it"
    else
        has "$(cat err.txt)" "$why" "$f"
    fi
    tiffcp -c none "$f" x.tif 2>/dev/null && bad "$f: libtiff decodes it"
    rm -f x.tif
done <<'EOF'
p3-uint8.tif|the floating-point predictor is not supported with 8-bit unsigned integer samples
p3-int16.tif|the floating-point predictor is not supported with 16-bit signed integer samples
p2-gray4.tif|the horizontal predictor is not supported with 4-bit unsigned integer samples
p2-gray12.tif|the horizontal predictor is not supported with 12-bit unsigned integer samples
p9-gray8.tif|predictor 9 is not supported
EOF
finish
