#!/usr/bin/env bash
# The page reader over every combination of its axes (layout, bits per
# sample, sample format, planar configuration, compression, predictor, byte
# order; see layout_sweep.py): each page it does not decode fails with a
# reason of its own, and each page it does decode gives the samples of the
# copy libtiff decoded and wrote uncompressed, and is one libtiff decodes at
# all. A page loaded blank, zero-filled or differenced is neither. One
# decoding process for all pages keeps the table to seconds.
# Sanitizer build: runs this.
. "${FOLIO_SUPPORT:?}/oracle.bash"
need tiffcp python3 cmp

mkdir files ours refs-ours
python3 "$FOLIO_SOURCE_DIR/tests/tiff/layout_sweep.py" files >names
sed 's|^|files/|' names >list
"$P" decodelist list ours >verdicts
expect "$(wc -l <verdicts)" "$(wc -l <names)" "a verdict for every page"

: >decoded
while IFS= read -r line; do
    name=${line%%: *}
    case $line in
        *": ok") echo "$name" >>decoded ;;
        *": ok (damaged"*) bad "$line" ;;
        *": failed: "*)
            reason=${line#*: failed: }
            # The reason names the cause, not only that the page failed.
            case $reason in
                *": failed" | "") bad "$name failed without a reason: $line" ;;
            esac ;;
        *) bad "unexpected verdict: $line" ;;
    esac
done <verdicts

# What was decoded must be what libtiff decodes: its copy of every such page,
# uncompressed, as one page of a file libtiff writes in one go.
sed 's|^|files/|' decoded >decoded-paths
if ! tiffcp -c none $(cat decoded-paths) refs.tif 2>tiffcp.err; then
    bad "libtiff refuses a page that was decoded: $(cat tiffcp.err)"
else
    awk '{ print "refs.tif " NR - 1 }' decoded >reflist
    "$P" decodelist reflist refs-ours >ref-verdicts
    # One process for the comparisons: a process a page costs more than the
    # decoding on a loaded machine.
    python3 - >compared <<'PY'
import filecmp
names = open("decoded").read().split()
verdicts = dict(l.rstrip("\n").split(": ", 1) for l in open("ref-verdicts"))
for k, name in enumerate(names):
    ref = "refs.tif" + ("" if k == 0 else ".%d" % k)
    if verdicts.get(ref) != "ok":
        print("libtiff's copy of %s: %s" % (name, verdicts.get(ref, "no verdict")))
    elif not filecmp.cmp("ours/%s.pam" % name, "refs-ours/%s.pam" % ref, shallow=False):
        print("%s: the samples differ from libtiff's" % name)
PY
    while IFS= read -r line; do bad "$line"; done <compared
fi

# The table is not passed by failing everything: the layouts the reader is
# known to read, with each predictor that applies, in both byte orders.
known="gray-pl1-b8-f1-c8-p2-be white-pl1-b4-f1-c32773-p1-be gray-pl1-b16-f1-c8-p2-le gray-pl1-b32-f3-c8-p2-be
    gray-pl1-b32-f3-c8-p3-le gray-pl1-b32-f3-c8-p3-be gray-pl1-b32-f3-c1-p1-le rgb-pl1-b8-f1-c8-p2-le
    rgb-pl2-b16-f1-c8-p2-be cmyk-pl2-b8-f1-c8-p2-le palette-pl1-b8-f1-c8-p2-be gray-pl1-b16-f2-c8-p1-le
    graya-pl1-b8-f1-c8-p2-le"
for name in $known; do
    case " $(tr '\n' ' ' <decoded)" in *" $name.tif "*) ;; *) bad "$name.tif is not decoded" ;; esac
done
echo "$(wc -l <decoded) of $(wc -l <names) pages decoded"
finish
