#!/usr/bin/env bash
# On a file system where two spellings of a name are one file (exFAT through
# its FUSE driver, which even shows another inode number under each
# spelling) names that differ only in letter case are one name: an output
# never replaces a document of the list or an output of the run spelled
# otherwise. A folder that tells the spellings apart keeps them apart.
# Every source checked by sha256 before and after.
source "$(dirname "$0")/clihelpers.bash"

# The card: an exFAT image on a loop device, mounted through FUSE (run as
# root, as CI runs).
truncate -s 32M card.img
mkfs.exfat card.img >/dev/null
loop=$(losetup -f --show card.img)
cleanup() {
    umount "$T/card" 2>/dev/null || true
    losetup -d "$loop" 2>/dev/null || true
    chmod -R u+rwX "$T" 2>/dev/null
    rm -rf "$T"
}
trap cleanup EXIT
mkdir card
mount.exfat-fuse "$loop" "$T/card" >/dev/null
touch card/Probe.JPG
[ -e card/probe.jpg ] || fail "the card does not fold case"
[ "$(stat -c %i card/Probe.JPG)" != "$(stat -c %i card/probe.jpg)" ] || fail "one inode number for both spellings"
rm card/Probe.JPG

profile beside.qzs "imageformat.Text=$SINGLE_JPEG" "savein.Text=[source folder]" "resizingmethod.Value=1/4x" \
    "useorgfileext.State=cbUnChecked"
profile pdf.qzs "imageformat.Text=Extract One File to One PDF File (Each Row to It's Own File)" "colordepth.Value=As Is"
convert -size 64x48 -seed 1 plasma: -quality 92 photo.jpg
convert -size 31x17 -seed 2 plasma: -depth 8 upper.tif
convert -size 31x17 -seed 3 plasma: -depth 8 lower.tif

# output folder | copies (file=source ...) | profile and arguments | files
# in the output folder after the run | the line the log must hold
while IFS='|' read -r out copies args files line; do
    rm -rf card/* local A B
    for c in $copies; do
        mkdir -p "$(dirname "${c#*=}")"
        cp "${c%%=*}" "${c#*=}"
    done
    sources=$(for c in $copies; do echo "${c#*=}"; done)
    # shellcheck disable=SC2086
    sha256sum $sources >before
    # shellcheck disable=SC2086
    run fold $sources $args autostart autoexit
    expect "$rc" 0 "$out, $args: $(cat fold.err)"
    expect "$(ls "$out" | tr '\n' ';')" "$files" "$out, $args: files"
    has "$(cat fold.out)" "$line" "$out, $args: log"
    case "$args" in
    *deleteoriginal*)
        for s in $sources; do [ ! -e "$s" ] || fail "$s kept though its page was written"; done
        case "$(cat fold.out)" in *"existed before this run"*) fail "an output of the run said to be older" ;; esac
        ;;
    *) sha256sum -c --quiet before || fail "$out, $args: a source changed" ;;
    esac
done <<EOF
card/DCIM|photo.jpg=card/DCIM/IMG_0001.JPG|profile=beside.qzs|IMG_0001 (2).jpg;IMG_0001.JPG;|Saving IMG_0001 (2).jpg: IMG_0001.jpg is a document of this run's list
local/DCIM|photo.jpg=local/DCIM/IMG_0001.JPG|profile=beside.qzs|IMG_0001.JPG;IMG_0001.jpg;|Saving IMG_0001.jpg
card|upper.tif=A/Scan.tif lower.tif=B/scan.tif|profile=pdf.qzs output=$T/card|Scan_new.pdf;scan_new (2).pdf;|Saving scan_new (2).pdf: scan_new.pdf was written earlier in this run
card|upper.tif=A/Scan.tif lower.tif=B/scan.tif|profile=pdf.qzs output=$T/card deleteoriginal|Scan_new.pdf;scan_new (2).pdf;|Saving scan_new (2).pdf: scan_new.pdf was written earlier in this run
EOF

# Each PDF of the last case holds its own scan.
pdfimages -png card/Scan_new.pdf first
pdfimages -png "card/scan_new (2).pdf" second
same first-000.png 0 upper.tif 0
same second-000.png 0 lower.tif 0
echo PASS
