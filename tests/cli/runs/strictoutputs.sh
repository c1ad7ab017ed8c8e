#!/usr/bin/env bash
# Every file the program writes passes its format's strict checker, and
# its metadata read back is the source's, field by field, or named as left
# out: one run per output mode (TIFF single pages in each compression, TIFF
# per document and merged, PDF open and protected, JPEG, PNG, BMP, text)
# over sources that carry EXIF with GPS and a copyright, XMP (larger than
# a JPEG segment), IPTC, PNG text in Latin-1 and beyond, a profile of each
# colour space, an orientation, a resolution, transparency, a palette, and
# 1, 8 and 16 bits. A page the run turns says orientation 1 (EXIF and XMP);
# one it leaves keeps its tag. A profile's copyright replaces the source's
# in every block; an empty one keeps it. A PDF source's document
# information reaches every output whole (information).
# Extended XMP and packets heavy with what carries no data reach every
# output that holds XMP, or are named (xmp).
# Test groups: tiffplain tiffcoded pages pdf protected information xmp
# (a group is a few modes' runs; no argument runs them all)
source "$(dirname "$0")/clihelpers.bash"
groups=("$@")
[ $# -gt 0 ] || groups=(tiffplain tiffcoded pages pdf protected information xmp)
ICC=/usr/share/color/icc
mkdir In
convert -size 40x30 -seed 4 plasma: -depth 8 -density 150 -units PixelsPerInch In/photo.jpg
convert -size 40x30 gradient: -colorspace Gray -depth 8 In/gray.jpg
convert -size 40x30 -seed 3 plasma: -depth 8 -colorspace CMYK In/cmyk.jpg
convert -size 40x30 -seed 5 plasma: -colors 12 -transparent "$(convert -size 40x30 -seed 5 plasma: -colors 12 -format '%[pixel:p{0,0}]' info:)" \
    PNG8:In/palette.png
convert -size 40x30 gradient:'rgba(0,0,255,0.2)-rgba(255,0,0,1)' -depth 16 In/deep.png
convert -size 40x30 gradient: -colorspace Gray -depth 16 -compress lzw In/gray16.tif
convert -size 200x100 xc:white -fill black -draw 'rectangle 20,20 120,60' -monochrome -density 300 \
    -units PixelsPerInch -compress group4 In/bw.tif
python3 "$FOLIO_SOURCE_DIR/tests/support/makebmp.py" In/v5.bmp 124 24 0 "profile=$ICC/compatibleWithAdobeRGB1998.icc"
# The PDF goes into the PDF and text modes only: its rendered pages are
# raster pages as the others are.
mkdir Doc
cp "$FOLIO_SOURCE_DIR/samples/docs/letter.pdf" Doc/
# The photo and the palette picture carry every kind of metadata their
# formats hold (a PNG has no IPTC), turned by their tags.
exiftool -q -overwrite_original -Make=Acme -Model=Cam1 -ExposureTime=1/125 -GPSLatitude=48.5 -GPSLatitudeRef=N \
    -GPSLongitude=2.25 -GPSLongitudeRef=E "-XMP-dc:Creator=Xmp Creator" -IPTC:Keywords=iptckw -Orientation#=6 \
    -XMP-tiff:Orientation#=6 "-ICC_Profile<=$ICC/compatibleWithAdobeRGB1998.icc" In/photo.jpg
exiftool -q -overwrite_original -EXIF:Make=Acme -EXIF:Model=Cam1 -EXIF:ExposureTime=1/125 -EXIF:GPSLatitude=48.5 \
    -EXIF:GPSLatitudeRef=N -EXIF:GPSLongitude=2.25 -EXIF:GPSLongitudeRef=E "-XMP-dc:Creator=Xmp Creator" \
    -EXIF:Orientation#=6 -XMP-tiff:Orientation#=6 "-ICC_Profile<=$ICC/compatibleWithAdobeRGB1998.icc" In/palette.png
# Both carry a copyright in each block that holds one and an XMP packet
# larger than a JPEG segment (the photo's in exiftool's extended form);
# the palette picture PNG text in Latin-1 and beyond it.
big=$(python3 -c "print(''.join('word%05d ' % i for i in range(7400)))")
exiftool -q -overwrite_original "-EXIF:Copyright=(c) Source" "-XMP-dc:Rights=(c) Source" \
    "-IPTC:CopyrightNotice=(c) Source" "-XMP-dc:Source=$big" In/photo.jpg
exiftool -q -overwrite_original "-EXIF:Copyright=(c) Source" "-XMP-dc:Rights=(c) Source" "-XMP-dc:Source=$big" \
    "-PNG:Title=Łódź Cam" "-PNG:Comment=Café crème" "-PNG:Author=Png Author" "-PNG:Description=Opis źródła" \
    In/palette.png
has "$(exiftool -HasExtendedXMP In/photo.jpg)" "Has Extended XMP" "the photo's extended XMP"
exiftool -q -overwrite_original "-ICC_Profile<=$ICC/Gray.icc" In/gray.jpg
exiftool -q -overwrite_original "-ICC_Profile<=$ICC/ghostscript/default_cmyk.icc" In/cmyk.jpg
sha256sum In/* Doc/* >sums

# The fields compared and the kind a left-out one is named by.
READ=(-Make -Model -ExposureTime -GPSLatitude -GPSLongitude -XMP-dc:Creator -IPTC:Keywords -ProfileDescription
    -IFD0:Copyright -XMP-dc:Rights -IPTC:CopyrightNotice -XMP-dc:Source -PNG:Title -PNG:Comment)
KIND=("EXIF data" "EXIF data" "EXIF data" "EXIF data" "EXIF data" "XMP packet" "IPTC data" "colour profile"
    "EXIF data" "XMP packet" "IPTC data" "XMP packet" "PNG text" "PNG text")
# The copyright fields: a profile's copyright replaces each the source has.
COPYRIGHT=(8 9 10)
declare -A SOURCE
for s in photo.jpg palette.png; do
    SOURCE[$s]=$(exiftool -T -f "${READ[@]}" -EXIF:Orientation -XMP-tiff:Orientation -n "In/$s")
done
has "${SOURCE[photo.jpg]}" "iptckw" "the photo's IPTC"
has "${SOURCE[palette.png]}" "Xmp Creator" "the palette picture's XMP"

# carried LOG FORMAT TURNED OUT SRC ROW [PASSWORD]: each field of OUT (its
# values in ROW, as exiftool -T gives them) is the source's or LOG
# names it left out of FORMAT; the orientation is 1 when turned, else the
# source's.
carried() {
    local log=$1 format=$2 turned=$3 out=$4 src=$5 i
    local -a want got
    IFS=$'\t' read -r -a want <<<"${SOURCE[$src]}"
    IFS=$'\t' read -r -a got <<<"$6"
    local bits=${got[$((${#READ[@]} + 2))]}
    if [ -n "$copyright" ]; then
        for i in "${COPYRIGHT[@]}"; do [ "${want[$i]}" = - ] || want[i]=$copyright; done
    fi
    for i in "${!READ[@]}"; do
        [ "${got[$i]}" = "${want[$i]}" ] && continue
        # Only a PNG has a place for PNG text: elsewhere png_text_carried
        # looks for it.
        [ "${KIND[$i]}" = "PNG text" ] && [ "$format" != PNG ] && [ "${got[$i]}" = - ] && continue
        # A profile describes no two-colour page: a fax page has none.
        [ "${KIND[$i]}" = "colour profile" ] && [ "$bits" = 1 ] && [ "${got[$i]}" = - ] && continue
        # A PDF holds the profile with the page image that stores its space.
        if [ "$format" = PDF ] && [ "${KIND[$i]}" = "colour profile" ] &&
            ! grep -qF "$src: colour profile left out of the PDF" "$log"; then
            # grep reads to the end: with -q it stops at the first match, and
            # qpdf, its output cut off, fails the pipe.
            qpdf --qdf --object-streams=disable ${7:+"--password=$7"} "$out" - | grep -a "/ICCBased" >/dev/null ||
                fail "$out: neither the profile nor its message"
            continue
        fi
        grep -qF "$src: ${KIND[$i]} left out of the $format" "$log" ||
            fail "$out: ${READ[$i]} is '${got[$i]}', not the source's '${want[$i]}', and not named: $(cat "$log")"
    done
    [ "$format" = PDF ] || [ "$format" = BMP ] && return
    local n=${#READ[@]}
    if [ "$turned" = turned ]; then
        expect "${got[$n]} ${got[$((n + 1))]}" "1 1" "$out: the orientation of a turned page (EXIF, XMP)"
    else
        expect "${got[$n]} ${got[$((n + 1))]}" "${want[$n]} ${want[$((n + 1))]}" "$out: the orientation kept"
    fi
}

# The document information of a PDF source reaches every output whole,
# past the bounds of the look at the document (300 entries before the
# standard ones; a /Subject of 5 MiB before the /Title), and an empty
# profile value keeps the source's: SOURCE|ENTRY|VALUE, every entry of
# each source. So does its XMP packet.
info_group() {
    mkdir -p Info Bad
    python3 - <<'EOF'
import zlib
def write(path, info, xmp, coding=b""):
    content = b"BT /F1 24 Tf 20 40 Td (Info page) Tj ET"
    objs = [b"<< /Type /Catalog /Pages 2 0 R /Metadata 7 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R "
            b"/Resources << /Font << /F1 5 0 R >> >> >>",
            b"<< /Length %d >>\nstream\n%s\nendstream" % (len(content), content),
            b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
            b"<< " + b" ".join(b"/%s (%s)" % (k.encode(), v.encode()) for k, v in info) + b" >>",
            b"<< /Type /Metadata /Subtype /XML%s /Length %d >>\nstream\n%s\nendstream" % (coding, len(xmp), xmp)]
    out, offsets = b"%PDF-1.7\n", []
    for i, o in enumerate(objs):
        offsets.append(len(out))
        out += b"%d 0 obj\n%s\nendobj\n" % (i + 1, o)
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R /Info 6 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
    open(path, "wb").write(out)
std = [("Author", "Source Author"), ("Title", "Source Title"), ("Subject", "Source Subject"),
       ("Keywords", "src, kw")]
def packet(label):
    return ('<?xpacket begin="\ufeff" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/">'
            '<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description rdf:about="" '
            'xmlns:xmp="http://ns.adobe.com/xap/1.0/" xmp:Label="%s"/></rdf:RDF></x:xmpmeta>'
            '<?xpacket end="w"?>' % label).encode()
write("Info/a-plain.pdf", std, packet("a-plain label"))
write("Info/b-many.pdf", [("Custom%03d" % i, "value %d" % i) for i in range(300)] + std, packet("b-many label"))
write("Info/c-big.pdf", [("Subject", "s" * (5 << 20))] + [e for e in std if e[0] != "Subject"], packet("c-big label"))
# Only an entry no profile sets, beside one that tells how the file was made.
write("Info/d-custom.pdf", [("Company", "D Co"), ("Producer", "Maker")], packet("d-custom label"))
# An XMP stream that cannot be decoded, and one past 64 MiB, Flate-coded so
# that the file stays small.
write("Bad/badxmp.pdf", std, b"x\x9c not a deflate stream", b" /Filter /FlateDecode")
write("Bad/hugexmp.pdf", std, zlib.compress(packet("big").replace(b"<?xpacket end", b" " * (65 << 20) + b"<?xpacket end"), 9),
      b" /Filter /FlateDecode")
EOF
    # name|mode|format|author setting
    while IFS='|' read -r name mode format author; do
        profile "$name.qzs" "imageformat.Text=$mode" "pdfauthorname.Value=$author" "dotsperinch.Value=72"
        run "$name" Info/*.pdf profile="$name.qzs" output="$T/Out/$name" autostart autoexit
        expect "$rc" 0 "$name: $(cat "$name.err")"
        strict_check "Out/$name"
        local want_author=${author:-Source Author} src out got subject
        for src in a-plain b-many c-big; do
            out=$(find "Out/$name" -name "$src*" | head -1)
            case $name in infomerge) out=Out/$name/merged.pdf ;; infomergetiff) out=Out/$name/merged.tif ;; esac
            [ -f "$out" ] || fail "$name: no output of $src: $(find "Out/$name")"
            subject="Source Subject"
            [ "$src" = c-big ] && subject=$(python3 -c "print('s' * (5 << 20), end='')" | sha256sum | cut -c1-16)
            # The document's XMP packet, in every output.
            # A merged file's is its first document's; the others' are named.
            if [[ $name == infomerge* ]]; then
                src=a-plain
                for later in b-many c-big; do
                    has "$(cat "$name.out")" \
                        "$later.pdf: XMP packet left out of ${out##*/} (a merged file holds its first document's)" \
                        "$name: the XMP of $later named"
                    # A TIFF page holds its document's information itself.
                    [ "$name" = infomerge ] && has "$(cat "$name.out")" \
                        "$later.pdf: document information left out of merged.pdf (a merged file holds its first document's)" \
                        "$name: the information of $later named"
                done
            fi
            expect "$(exiftool -s3 -XMP-xmp:Label "$out")" "$src label" "$out: the XMP of $src"
            [ "$name" = infomergetiff ] && break
            if [ "$format" = PDF ]; then
                got=$(exiftool -T -PDF:Author -PDF:Title -PDF:Keywords "$out")
                # The merge describes itself by its first document.
                [ "$name" = infomerge ] && subject="Source Subject"
                expect "$got" "$want_author	Source Title	src, kw" "$out: author, title, keywords of $src"
                got=$(exiftool -b -PDF:Subject "$out")
                [ "$src" = c-big ] && got=$(printf '%s' "$got" | sha256sum | cut -c1-16)
                expect "$got" "$subject" "$out: the subject of $src"
                if [ "$src" = b-many ] && [ "$name" != infomerge ]; then
                    expect "$(exiftool -T -PDF:Custom000 -PDF:Custom299 "$out")" "value 0	value 299" "$out: custom entries"
                fi
                [ "$name" = infomerge ] && break
                continue
            fi
            got=$(exiftool -T -XPAuthor -XPTitle -XPKeywords "$out")
            expect "$got" "$want_author	Source Title	src, kw" "$out: author, title, keywords of $src"
            got=$(exiftool -b -XPSubject "$out")
            if [ "$src" = c-big ] && [ "$format" = JPEG ]; then
                expect "$got" "" "$out: the subject no segment holds"
                has "$(cat "$name.out")" "c-big.pdf: EXIF XPSubject of 5242880 bytes left out of the JPEG" "$out: named"
                continue
            fi
            [ "$src" = c-big ] && got=$(printf '%s' "$got" | sha256sum | cut -c1-16)
            expect "$got" "$subject" "$out: the subject of $src"
        done
        # The entries no profile sets: a PDF holds them, but a merged one a
        # later document's, which it names, as a picture names those it
        # cannot hold; the file's maker is no entry of the document's.
        local pictures="left out of the pictures (they hold only its author, title, subject and keywords)"
        case $name in
            infomerge)
                has "$(cat "$name.out")" \
                    "d-custom.pdf: document information left out of merged.pdf (a merged file holds its first document's)" \
                    "$name: the information of d-custom named" ;;
            infomergetiff | infojpeg* | infotiff)
                has "$(cat "$name.out")" "b-many.pdf: document information Custom000, Custom001, Custom002 and 297 more $pictures" \
                    "$name: the custom entries of b-many named"
                has "$(cat "$name.out")" "d-custom.pdf: document information Company $pictures" "$name: d-custom's named"
                expect "$(grep -c 'document information' "$name.out")" 2 "$name: lines naming information" ;;
            *) expect "$(exiftool -s3 -PDF:Company "$(find "Out/$name" -name 'd-custom*' | head -1)")" "D Co" \
                "$name: the custom entry of d-custom" ;;
        esac
    done <<'MODES'
infoone|Extract One File to One PDF File (Each Row to It's Own File)|PDF|
infoonenamed|Extract One File to One PDF File (Each Row to It's Own File)|PDF|Profile Author
infosingle|Extract to Multiple Single Page PDF Files|PDF|
infomerge|Merge All Documents to a Single PDF File|PDF|
infomergetiff|Merge All Documents to a Single Multipages TIFF|TIFF|
infojpeg|Extract to Multiple Single Page JPEG|JPEG|
infojpegnamed|Extract to Multiple Single Page JPEG|JPEG|Profile Author
infotiff|Extract to Multiple Single Page TIFF|TIFF|
MODES
    # Pictures listed with titles into a merged PDF: the first describes it,
    # the second's is named.
    convert -size 20x10 xc:red Info/red.png
    convert -size 20x10 xc:blue Info/blue.jpg
    printf 'Info/red.png,1,Red Title\nInfo/blue.jpg,1,Blue Title\n' >titles.csv
    run titles titles.csv profile=infomerge.qzs output="$T/Out/titles" autostart autoexit
    expect "$rc" 0 "titles: $(cat titles.err)"
    expect "$(exiftool -s3 -PDF:Title Out/titles/merged.pdf)" "Red Title" "the merged PDF's title"
    has "$(cat titles.out)" "blue.jpg: document information left out of the PDF" "the second title named"
    case $(cat titles.out) in *"red.png: document information"*) fail "the first title named: $(cat titles.out)" ;; esac
    strict_check Out/titles
    # A packet that cannot be read is named on the page rendered from its
    # document, which converts all the same; deleteoriginal keeps the
    # source, the packet's only copy.
    while IFS='|' read -r name cause; do
        local sum
        sum=$(sha256sum "Bad/$name.pdf")
        run "$name" "Bad/$name.pdf" deleteoriginal profile=infojpeg.qzs output="$T/Out/$name" autostart autoexit
        expect "$rc" 1 "$name: $(cat "$name.err")"
        has "$(cat "$name.out")" "$name.pdf: XMP packet left out ($cause)" "$name: the packet named"
        has "$(cat "$name.err")" "$name.pdf kept: $cause" "$name: the source kept"
        expect "$(sha256sum "Bad/$name.pdf")" "$sum" "$name: the source as it was"
        [ -f "Out/$name/$name.jpg" ] || fail "$name: the page not converted: $(cat "$name.out")"
        strict_check "Out/$name"
    done <<'CASES'
badxmp|its XMP packet cannot be decoded
hugexmp|its XMP packet holds more than 64 MiB
CASES
}
# A JPEG's extended XMP whole, whole under another name than its MD5, and
# missing a piece; packets whose frame holds a comment or a toolkit name
# of 120 KB beside a small label: into every format that holds XMP.
xmp_group() {
    mkdir -p Xmp
    local big src out
    big=$(python3 -c "print(''.join('ext%05d ' % i for i in range(9000)))")
    convert -size 30x20 -seed 6 plasma: -depth 8 Xmp/ext-whole.jpg
    exiftool -q -overwrite_original "-XMP-dc:Title=Ext Title" "-XMP-dc:Source=$big" Xmp/ext-whole.jpg
    has "$(exiftool -HasExtendedXMP Xmp/ext-whole.jpg)" "Has Extended XMP" "the extended XMP made"
    python3 - <<'EOF'
import re
data = open("Xmp/ext-whole.jpg", "rb").read()
guid = re.search(rb"HasExtendedXMP[='\">]+([0-9A-F]{32})", data).group(1)
# Every piece and the note under another name: the MD5 is no longer it.
open("Xmp/ext-renamed.jpg", "wb").write(data.replace(guid, b"0123456789ABCDEF0123456789ABCDEF"))
# The second piece gone.
sig = b"http://ns.adobe.com/xmp/extension/\0"
at = data.index(sig)
at = data.index(sig, at + 1) - 4
length = int.from_bytes(data[at + 2:at + 4], "big")
open("Xmp/ext-missing.jpg", "wb").write(data[:at] + data[at + 2 + length:])
EOF
    convert -size 30x20 -seed 7 plasma: -depth 8 Xmp/base.png
    python3 - <<'EOF'
import struct, zlib
label = ("<rdf:Description rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/'>"
         "<xmp:Label>Keep</xmp:Label></rdf:Description>")
rdf = "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
big = "c" * 120000
packets = {
    "comment": "<x:xmpmeta xmlns:x='adobe:ns:meta/'>" + rdf + "<!--" + big + "-->" + label + "</rdf:RDF></x:xmpmeta>",
    "toolkit": "<x:xmpmeta xmlns:x='adobe:ns:meta/' x:xmptk='" + big + "'>" + rdf + label + "</rdf:RDF></x:xmpmeta>",
}
base = open("Xmp/base.png", "rb").read()
for name, packet in packets.items():
    packet = "<?xpacket begin='\ufeff' id='W5M0MpCehiHzreSzNTczkc9d'?>" + packet + "<?xpacket end='w'?>"
    body = b"iTXt" + b"XML:com.adobe.xmp\0\0\0\0\0" + packet.encode()
    chunk = struct.pack(">I", len(body) - 4) + body + struct.pack(">I", zlib.crc32(body))
    at = 33  # after the signature and IHDR
    open(f"Xmp/{name}.png", "wb").write(base[:at] + chunk + base[at:])
EOF
    rm Xmp/base.png
    for src in comment toolkit; do
        expect "$(exiftool -s3 -XMP-xmp:Label "Xmp/$src.png")" Keep "Xmp/$src.png made"
    done
    local want
    want=$(printf '%s' "$big" | sha256sum)
    # name|format|mode
    while IFS='|' read -r name format mode; do
        profile "$name.qzs" "imageformat.Text=$mode" "colordepth.Value=As Is"
        run "$name" Xmp/* profile="$name.qzs" output="$T/Out/$name" autostart autoexit
        expect "$rc" 0 "$name: $(cat "$name.err")"
        strict_check "Out/$name"
        for src in ext-whole ext-renamed; do
            out=$(find "Out/$name" -name "$src.*")
            expect "$(exiftool -b -XMP-dc:Source "$out" | sha256sum)" "$want" "$out: the extended XMP carried whole"
            expect "$(exiftool -s3 -XMP-dc:Title "$out")" "Ext Title" "$out: the standard XMP"
        done
        has "$(cat "$name.out")" "Note: ext-renamed.jpg" "$name: the renamed part told"
        has "$(grep "Note: ext-renamed.jpg" "$name.out")" "extended XMP whose MD5 is not its name" "$name: why"
        out=$(find "Out/$name" -name "ext-missing.*")
        expect "$(exiftool -s3 -XMP-dc:Title "$out")" "Ext Title" "$out: the standard XMP kept"
        expect "$(exiftool -s3 -XMP-dc:Source -HasExtendedXMP "$out")" "" "$out: no part it does not hold"
        has "$(grep "Note: ext-missing.jpg" "$name.out")" "left out: its pieces hold" "$name: the missing piece told"
        for src in comment toolkit; do
            out=$(find "Out/$name" -name "$src.*")
            expect "$(exiftool -s3 -XMP-xmp:Label "$out")" Keep "$out: the label beside a heavy frame"
        done
        if [ "$format" = JPEG ]; then
            has "$(cat "$name.out")" "comment.png: the XMP packet's XML comments left out of the JPEG" "$name: comments"
            has "$(cat "$name.out")" "toolkit.png: all but 256 bytes of the XMP packet's x:xmptk of 120000 left out" \
                "$name: the toolkit's name"
        fi
    done <<'MODES'
xmpjpeg|JPEG|Extract to Multiple Single Page JPEG
xmptiff|TIFF|Extract to Multiple Single Page TIFF
xmppng|PNG|Extract to Multiple Single Page PNG
MODES
}
ran=0
if [[ " ${groups[*]} " == *" xmp "* ]]; then
    xmp_group
    ran=$((ran + 1))
fi
if [[ " ${groups[*]} " == *" information "* ]]; then
    info_group
    ran=$((ran + 1))
fi

# png_text_carried LOG FORMAT OUT [PASSWORD]: the palette picture's PNG
# texts where OUT's format holds them: XMP (dc:title, dc:description, its
# own dc:creator kept, the comment under a namespace of its own) in JPEG,
# TIFF and PDF, the PNG's author named where the PDF's information does not
# take it; BMP names PNG text once.
png_text_carried() {
    local log=$1 format=$2 out=$3
    local -a pw=()
    [ -n "${4:-}" ] && pw=(-password "$4")
    case "$format" in
    JPEG | TIFF | PDF)
        expect "$(exiftool -T "${pw[@]}" -XMP-dc:Title -XMP-dc:Description -XMP-dc:Creator -XMP-pngtext:Comment "$out")" \
            "Łódź Cam	Opis źródła	Xmp Creator	Café crème" "$out: the PNG texts in its XMP"
        ! grep -qF "palette.png: PNG text Comment" "$log" || fail "$out: a PNG text carried named left out: $(cat "$log")"
        ;;&
    JPEG | TIFF)
        has "$(cat "$log")" "palette.png: PNG text Author (the XMP packet holds a dc:creator of its own) left out of the $format" \
            "$out: the PNG author the XMP had no room for"
        ;;
    PDF)
        expect "$(exiftool -T "${pw[@]}" -PDF:Title -PDF:Subject -PDF:Author "$out")" "Łódź Cam	Opis źródła	Png Author" \
            "$out: the PNG texts in its information"
        ! grep -qF "palette.png: PNG text" "$log" || fail "$out: a PNG text carried named left out: $(cat "$log")"
        ;;
    BMP)
        expect "$(grep -c "^palette.png: PNG text" "$log")" 1 "$out: PNG text named once: $(cat "$log")"
        has "$(cat "$log")" "palette.png: PNG text left out of the BMP" "$out: PNG text named"
        ;;
    esac
}

TIFF="Extract to Multiple Single Page TIFF"
# group|name|format|turned|settings: one run each, over every source.
while IFS='|' read -r group name format turned settings; do
    [[ " ${groups[*]} " == *" $group "* ]] || continue
    ran=$((ran + 1))
    eval "set -- $settings"
    copyright=
    for setting in "$@"; do [[ "$setting" == copyrighttag.Value=* ]] && copyright=${setting#*=}; done
    turn=()
    [ "$turned" = turned ] && turn=("ImageOrientation.Value=Rotate 180°")
    profile "$name.qzs" "colordepth.Value=As Is" "keepiptcheader.State=cbChecked" "$@" "${turn[@]}"
    sources=('In/*')
    [ "$format" = PDF ] && sources+=('Doc/*')
    [ "$name" = text ] && sources=('Doc/*')
    # The protected PDF takes one source of each kind of object a page
    # brings (a profile and metadata, a palette, a soft mask, fax data, a
    # PDF's own pages): exiftool takes seconds to open each protected file.
    [ "$group" = protected ] && sources=(In/photo.jpg In/palette.png In/deep.png In/bw.tif 'Doc/*')
    run "$name" "${sources[@]}" profile="$name.qzs" output="$T/Out/$name" autostart autoexit
    expect "$rc" 0 "$name: $(cat "$name.err")"
    password=
    [ "$name" = pdfprotected ] && password=open-me
    strict_check "Out/$name" "$password"
    [ "$name" = text ] && continue
    # The single-page outputs of the two sources with metadata; a mode of
    # one file per document or one merged file holds them as its pages.
    outs=()
    for s in photo.jpg palette.png; do
        outs+=("$(find "Out/$name" -name "${s%.*}*")")
        [ -n "${outs[-1]}" ] || fail "$name: no output of $s: $(find "Out/$name")"
    done
    mapfile -t rows < <(exiftool -T -f "${READ[@]}" -EXIF:Orientation -XMP-tiff:Orientation -IFD0:BitsPerSample -n \
        ${password:+-password "$password"} "${outs[@]}")
    carried "$name.out" "$format" "$turned" "${outs[0]}" photo.jpg "${rows[0]}" "$password"
    carried "$name.out" "$format" "$turned" "${outs[1]}" palette.png "${rows[1]}" "$password"
    png_text_carried "$name.out" "$format" "${outs[1]}" "$password"
done <<'MODES'
tiffplain|none|TIFF||"imageformat.Text=$TIFF" "tiffcompression.Value=None"
tiffplain|lzw|TIFF||"imageformat.Text=$TIFF" "tiffcompression.Value=LZW"
tiffplain|deflate|TIFF||"imageformat.Text=$TIFF" "tiffcompression.Value=Deflate"
tiffplain|packbits|TIFF||"imageformat.Text=$TIFF" "tiffcompression.Value=Packbits"
tiffcoded|jpegtiff|TIFF||"imageformat.Text=$TIFF" "tiffcompression.Value=JPEG"
tiffcoded|g4|TIFF||"imageformat.Text=$TIFF" "tiffcompression.Value=CCITT G4"
tiffcoded|g3|TIFF||"imageformat.Text=$TIFF" "tiffcompression.Value=CCITT G3"
tiffcoded|g1|TIFF||"imageformat.Text=$TIFF" "tiffcompression.Value=CCITT G1"
pages|perdocument|TIFF|turned|"imageformat.Text=Extract One File to One Multipages TIFF (Each Row to It's Own File)" "tiffcompression.Value=LZW"
pages|jpeg|JPEG|turned|"imageformat.Text=$SINGLE_JPEG"
pages|jpegcopyright|JPEG||"imageformat.Text=$SINGLE_JPEG" "copyrighttag.Value=(c) Profile Studio"
pages|png|PNG|turned|"imageformat.Text=Extract to Multiple Single Page PNG"
pages|pngcopyright|PNG||"imageformat.Text=Extract to Multiple Single Page PNG" "copyrighttag.Value=(c) Profile Studio"
pages|bmp|BMP||"imageformat.Text=Extract to Multiple Single Page BMP"
pdf|pdf|PDF||"imageformat.Text=Extract One File to One PDF File (Each Row to It's Own File)"
protected|pdfprotected|PDF||"imageformat.Text=Extract One File to One PDF File (Each Row to It's Own File)" "pdfencryptionlevel.Value=256 Bit AES" "pdfuserpassword.Value=open-me" "pdfownerpassword.Value=owner-secret"
pdf|text|TEXT||"imageformat.Text=Extract One File to One Text File (Each Row to It's Own File)"
MODES
[ "$ran" -gt 0 ] || fail "no group among: ${groups[*]}"
sha256sum -c --quiet sums || fail "a source changed"
no_work_left
echo PASS
