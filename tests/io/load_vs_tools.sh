#!/usr/bin/env bash
# Pages loaded through the I/O object (ieprobe decode) must have the pixels
# the reference tools read, whatever the byte order, classic or BigTIFF,
# and whether the name's extension is right, wrong or missing (the content
# then decides). Missing and cut files must fail.
. "${FOLIO_SUPPORT:?}/oracle.bash"
need convert compare tiffcp

convert -seed 5 -size 29x19 plasma:fractal -depth 8 a.ppm
convert -size 17x23 gradient:navy-orange -depth 8 b.ppm
convert a.ppm b.ppm -depth 8 -adjoin two.tif
tiffcp -c lzw two.tif le.tif
tiffcp -B -c zip two.tif be.tif
tiffcp -8 -c packbits two.tif bigle.tif
tiffcp -8 -B two.tif bigbe.tif

fail=0
for f in le be bigle bigbe; do
    cp "$f.tif" "$f-named.jpg"
    cp "$f.tif" "$f-noext"
    for name in "$f.tif" "$f-named.jpg" "$f-noext"; do
        for page in 0 1; do
            "$IEPROBE" decode "$name" "$page" out.pam
            convert "$f.tif[$page]" -depth 8 ref.pam
            diff=$(compare -metric AE out.pam ref.pam null: 2>&1 || true)
            if [[ "$diff" != 0 ]]; then
                echo "$name page $page: $diff pixels differ" >&2
                fail=1
            fi
        done
    done
done

head -c 300 le.tif >cut.tif
for bad in missing.tif cut.tif; do
    if "$IEPROBE" decode "$bad" 0 out.pam 2>/dev/null; then
        echo "$bad: loaded" >&2
        fail=1
    fi
done
exit $fail
