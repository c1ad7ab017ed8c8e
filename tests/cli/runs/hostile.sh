#!/usr/bin/env bash
# One unattended run over hostile inputs: the readers' fuzz seeds under
# their formats' extensions, cut files, a 0-byte PDF, a folder and a FIFO
# named like documents, a file nobody may read and a link loop. It ends in
# time with exit 1, names every bad input, and converts the good ones.
source "$(dirname "$0")/clihelpers.bash"
seeds="$FOLIO_SOURCE_DIR/tests/fuzz/seeds"

mkdir In
n=0
for pair in fuzz_tiffreader:tif fuzz_tiffpages:tif fuzz_tiffifd:tif fuzz_jpeg:jpg fuzz_png:png fuzz_bmp:bmp \
    fuzz_jp2:jp2 fuzz_pdf:pdf fuzz_wic:jpg fuzz_detect:tif; do
    for f in "$seeds/${pair%%:*}"/*; do
        n=$((n + 1))
        cp "$f" "In/seed$n.${pair#*:}"
    done
done
# Good documents, and the same cut short.
convert -size 45x33 -seed 8 plasma: -depth 8 g1.tif
convert -size 45x33 -seed 9 plasma: -depth 8 g2.tif
tiffcp -c lzw g1.tif g2.tif In/good.tif
tiff2pdf -o In/good.pdf g1.tif
convert -size 45x33 -seed 10 plasma: -quality 90 In/good.jpg
convert -size 45x33 -seed 11 plasma: In/good.png
for f in good.tif good.pdf good.jpg good.png; do
    head -c $(($(stat -c %s "In/$f") / 3)) "In/$f" >"In/cut-$f"
done
: >In/empty.pdf
# Needs a password, which nobody is there to type.
qpdf --encrypt usr own 256 -- In/good.pdf In/locked.pdf
mkdir In/folder.tif
mkfifo In/fifo.tif
cp In/good.tif In/locked.tif
chmod 000 In/locked.tif
ln -s loop.tif In/loop.tif

profile one.qzs "imageformat.Text=Extract One File to One Multipages TIFF (Each Row to It's Own File)" \
    "colordepth.Value=As Is" "tiffcompression.Value=LZW"
rc=0
timeout 120 "$F" 'In/*' profile=one.qzs output="$T/Out" autostart autoexit >run.out 2>run.err || rc=$?
[ "$rc" != 124 ] || fail "the run did not end within 120 s"
expect "$rc" 1 "hostile run: $(tail -5 run.err)"
expect "$(tail -1 run.out)" "All Done." "log ends the run"

# The good documents were converted, page for page, each to a file of its
# own: they share one output name, so the later ones take "good_new (n).tif".
expect "$(ls Out | grep -c '^good_new.*\.tif$')" 4 "good documents' files: $(ls Out)"
for f in Out/good_new*.tif; do
    [ "$(tiffpages "$f")" = 2 ] && two=$f
done
same "$two" 0 g1.tif 0
same "$two" 1 g2.tif 0
expect "$(grep -c '^Saving good_new ([234]).tif: good_new.tif was written earlier in this run$' run.out)" 3 "renamed files"
# Each bad input is named on stderr: by the job's log line repeated there,
# or by the line of the search that passed it over.
for f in cut-good.tif cut-good.pdf cut-good.jpg cut-good.png empty.pdf folder.tif fifo.tif loop.tif; do
    grep -q "$f" run.err || fail "$f not named on stderr"
done
grep -q "locked.pdf: a password is needed" run.err || fail "no password line for locked.pdf"
# The run's own files stayed in the output and work folders.
for f in Out/*; do tiffinfo "$f" >/dev/null 2>&1 || fail "$f is no readable TIFF"; done
no_work_left
echo PASS
