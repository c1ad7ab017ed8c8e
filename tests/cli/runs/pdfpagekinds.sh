#!/usr/bin/env bash
# Every kind of raster page goes into PDF as the kind it is, with the
# default (lossless) page image, in every PDF mode, protected or not: gray
# stays one gray component, gray with alpha a gray picture with a gray soft
# mask, RGB with alpha an RGB picture with its soft mask, a palette page an
# indexed picture, a profiled page an ICC-based picture of its components,
# a bilevel page CCITT; 16-bit and CMYK pages 8-bit RGB. Gray and palette
# sources that the readers give as RGB (PNG) are gray and indexed all
# the same. Each picture is
# pixel for pixel its source (16-bit and CMYK pages aside, which the engine
# narrows and converts), and pixel for pixel what the route through a page
# image file gives.
source "$(dirname "$0")/clihelpers.bash"

ICC=/usr/share/color/icc
S=(-size 90x60)
mkdir In
convert "${S[@]}" -seed 1 plasma: -colorspace Gray -depth 8 -type Grayscale -compress lzw In/a-gray.tif
convert "${S[@]}" -seed 2 plasma: -colorspace Gray \( "${S[@]}" gradient:white-black \) -alpha off \
    -compose CopyOpacity -composite -type GrayscaleAlpha -depth 8 -compress lzw In/b-graya.tif
convert "${S[@]}" -seed 3 plasma: \( "${S[@]}" gradient:white-black -rotate 180 \) -alpha off \
    -compose CopyOpacity -composite -type TrueColorAlpha -depth 8 -compress lzw In/c-rgba.tif
convert "${S[@]}" -seed 4 plasma: -colors 40 PNG8:In/d-pal.png
convert In/d-pal.png -type Palette -compress lzw In/e-paltif.tif
convert "${S[@]}" -seed 5 plasma: -colorspace Gray -depth 8 -type Grayscale PNG8:In/f-graypng.png
convert "${S[@]}" -seed 5 plasma: -depth 16 -compress lzw In/g-rgb16.tif
convert "${S[@]}" -seed 6 plasma: -depth 8 -profile "$ICC/compatibleWithAdobeRGB1998.icc" -compress lzw In/h-prof.tif
convert "${S[@]}" -seed 7 plasma: -colorspace Gray -depth 8 -type Grayscale -profile "$ICC/Gray.icc" \
    -compress lzw In/i-grayprof.tif
convert "${S[@]}" -seed 8 plasma: -colorspace CMYK -depth 8 -compress lzw In/j-cmyk.tif
convert "${S[@]}" xc:white -fill black -draw "circle 45,30 45,8" -monochrome -compress group4 In/k-bw.tif
convert "${S[@]}" -seed 9 plasma: -depth 8 -compress lzw In/l-rgb.tif
sha256sum In/* >sums
SOURCES=(In/*)
# The picture each source's page gives (pdfimages -list: colour, components,
# coding), whether it carries a soft mask, and whether its samples are the
# source's own.
declare -A KIND=([a-gray]="gray 1 image" [b-graya]="gray 1 image" [c-rgba]="rgb 3 image" [d-pal]="index 1 image"
    [e-paltif]="index 1 image" [f-graypng]="gray 1 image" [g-rgb16]="rgb 3 image" [h-prof]="icc 3 image"
    [i-grayprof]="icc 1 image" [j-cmyk]="rgb 3 image" [k-bw]="gray 1 ccitt" [l-rgb]="rgb 3 image")
declare -A MASKED=([b-graya]=1 [c-rgba]=1)
declare -A CONVERTED=([g-rgb16]=1 [j-cmyk]=1)

# pictures FILE TAG: each page's picture of FILE as TAG-N.png (N from 1),
# its soft mask as TAG-N-mask.png, its kind in TAG-N.kind. An ICC-based
# picture is taken as its samples stand (pdfimages would convert them).
# One pdfimages call writes every picture, numbered as the list numbers them.
pictures() {
    local file=$1 tag=$2 page num type w h color comp enc obj one
    rm -rf one && mkdir one
    pdfimages -png "$file" one/p
    while read -r page num type w h color comp enc obj; do
        one=$(printf 'one/p-%03d.png' "$num")
        if [ "$type" = smask ]; then
            mv "$one" "$tag-$page-mask.png"
            continue
        fi
        echo "$color $comp $enc" >"$tag-$page.kind"
        if [ "$color" = icc ]; then
            local raw=gray
            [ "$comp" = 3 ] && raw=rgb
            qpdf --show-object="$obj" --filtered-stream-data "$file" >samples
            convert -size "${w}x$h" -depth 8 "$raw:samples" "$tag-$page.png"
        else
            mv "$one" "$tag-$page.png"
        fi
    done < <(pdfimages -list "$file" | awk 'NR > 2 { print $1, $2, $3, $4, $5, $6, $7, $9, $11 }')
}

# Each source's samples and alpha, once: the sources never change.
mkdir Ref
for src in "${SOURCES[@]}"; do
    name=$(basename "${src%.*}")
    [ -n "${CONVERTED[$name]:-}" ] || convert "$src" -alpha off "Ref/$name.png"
    [ -z "${MASKED[$name]:-}" ] || convert "$src" -alpha extract "Ref/$name-alpha.png"
done

MODES=("$MERGE_PDF" "Extract One File to One PDF File (Each Row to It's Own File)"
    "Extract to Multiple Single Page PDF Files")
# What the route through page image files gives, once.
profile old.qzs "imageformat.Text=$MERGE_PDF" "colordepth.Value=As Is" "multitifffilename.Text=merged.pdf"
FOLIO_TEST_PDF_PAGE_IMAGE_FILES=1 run old "${SOURCES[@]}" profile=old.qzs output="$T/Old" autostart autoexit
expect "$rc" 0 "the route through files: $(cat old.err)"
old=(Old/*.pdf)
pictures "${old[0]}" old

# The pairs of pictures that must hold the same pixels, all judged at the end.
: >pairs
r=0
for owner in "" secret; do
    for mode in "${MODES[@]}"; do
        what="$mode${owner:+, protected}"
        profile p.qzs "imageformat.Text=$mode" "colordepth.Value=As Is" "multitifffilename.Text=merged.pdf" \
            "pdfownerpassword.Value=$owner"
        r=$((r + 1))
        rm -rf Out && mkdir "R$r"
        run new "${SOURCES[@]}" profile=p.qzs output="$T/Out" autostart autoexit
        expect "$rc" 0 "$what: $(cat new.err)"
        # Page n of the run, whichever file holds it: the files in name
        # order, their pages in order.
        n=0
        while IFS= read -r f; do
            [ -z "$owner" ] || has "$(qpdf --show-encryption "$f")" "R = " "$what: $f protected"
            qpdf --check "$f" >/dev/null || fail "$what: $f fails qpdf --check"
            rm -f page-*
            pictures "$f" page
            for p in $(seq "$(pdfinfo "$f" | sed -n 's/^Pages: *//p')"); do
                n=$((n + 1))
                for x in .png .kind -mask.png; do [ ! -f "page-$p$x" ] || mv "page-$p$x" "R$r/new-$n$x"; done
            done
        done < <(find Out -name '*.pdf' | sort)
        expect "$n" "${#SOURCES[@]}" "$what: pages"
        for i in $(seq "$n"); do
            src=${SOURCES[i - 1]}
            name=$(basename "${src%.*}")
            new=R$r/new-$i
            expect "$(<"$new.kind")" "${KIND[$name]}" "$what, $name: the picture's kind"
            printf '%s\t%s\t%s\n' "$new.png" "old-$i.png" "$what, $name: against the route through files" >>pairs
            [ -n "${CONVERTED[$name]:-}" ] ||
                printf '%s\t%s\t%s\n' "$new.png" "Ref/$name.png" "$what, $name: against the source" >>pairs
            if [ -n "${MASKED[$name]:-}" ]; then
                [ -f "$new-mask.png" ] || fail "$what, $name: no soft mask"
                printf '%s\t%s\t%s\n' "$new-mask.png" "Ref/$name-alpha.png" \
                    "$what, $name: the soft mask against the source's alpha" >>pairs
            else
                [ ! -f "$new-mask.png" ] || fail "$what, $name: a soft mask where the page has no alpha"
            fi
        done
    done
done
same_pairs pairs
sha256sum -c --quiet sums || fail "a source changed"
no_work_left
echo PASS
