#!/usr/bin/env bash
# Another program puts a link to a file outside Save In (or a file of its
# own) under the name of an output at the very moment the run reaches it by
# name (a preloaded library runs the swap inside the run's own open, mkdir
# or time-setting call): the TIFF the run grows, the times of each kind of
# output, Save In as the run makes it. The file outside keeps its bytes and
# times, the page or the file fails with the reason, the run fails. Then a
# run into far more kept folders than it may hold open files at once
# writes every page, and no line of any run shows a handle's internal name.
. "${FOLIO_SUPPORT:?}/oracle.bash"
need tiffcp tiffinfo convert sha256sum python3 g++
export LC_ALL=C.UTF-8

g++ -O1 -shared -fPIC -o plantlink.so "$FOLIO_SUPPORT/preload/plantlink.cpp" -ldl
for i in 1 2 3; do convert -size 30x20 -seed $i plasma: -depth 8 p$i.tif; done
mkdir src
tiffcp p1.tif p2.tif p3.tif src/a.tif
cp p1.tif victim.orig
python3 "$FOLIO_SOURCE_DIR/tests/pdf/make_pdf.py" src/t.pdf --pages 1
touch -d 2001-02-03 src/a.tif src/t.pdf
# The file outside, as every case begins with it.
fresh_victim() {
    cp victim.orig victim.tif
    touch -d 2011-05-06 victim.tif
    victim >victim.before
}
victim() { sha256sum victim.tif; stat -c '%y %x' victim.tif; }

merged="Merge All Documents to a Single Multipages TIFF"
onetiff="Extract One File to One Multipages TIFF (Each Row to It's Own File)"
jpeg="Extract to Multiple Single Page JPEG"
onepdf="Extract One File to One PDF File (Each Row to It's Own File)"
text="Extract One File to One Text File (Each Row to It's Own File)"
gone="the file is no longer the one this run wrote"
# name|mode|source|name reached|its Nth reach|what the other program does|a line the run logs
cases=(
    "merged TIFF grown through a link|$merged|src/a.tif|a_new.tif|2|mv out/a_new.tif out/moved.tif && ln -s ../victim.tif out/a_new.tif|Error Saving out/a_new.tif (a.tif page 2): $gone"
    "merged TIFF grown, another file put there|$merged|src/a.tif|a_new.tif|2|mv out/a_new.tif out/moved.tif && cp victim.tif out/a_new.tif|Error Saving out/a_new.tif (a.tif page 2): $gone"
    "merged TIFF's times through a link|$merged|src/a.tif|a_new.tif|1|mv out/a_new.tif out/moved.tif && ln -s ../victim.tif out/a_new.tif|Error Saving out/a_new.tif: $gone; its times are not set"
    "one TIFF grown through a link|$onetiff|src/a.tif|a_new.tif|1|mv out/a_new.tif out/moved.tif && ln -s ../victim.tif out/a_new.tif|Error Saving out/a_new.tif (a.tif page 2): $gone"
    "single file's times through a link|$jpeg|src/a.tif|a Page 0001.jpg|1|mv 'out/a Page 0001.jpg' out/moved.jpg && ln -s ../victim.tif 'out/a Page 0001.jpg'|Error Saving out/a Page 0001.jpg: $gone; its times are not set"
    "PDF's times through a link|$onepdf|src/a.tif|a_new.pdf|1|mv out/a_new.pdf out/moved.pdf && ln -s ../victim.tif out/a_new.pdf|Error Saving out/a_new.pdf: $gone; its times are not set"
    "text file's times through a link|$text|src/t.pdf|t_new.txt|1|mv out/t_new.txt out/moved.txt && ln -s ../victim.tif out/t_new.txt|Error Saving out/t_new.txt: $gone; its times are not set"
    "Save In swapped for a link once made|$jpeg|src/a.tif|out|1|mv out out.made && ln -s elsewhere out|out was replaced during the run: nothing is written there"
)
for c in "${cases[@]}"; do
    IFS='|' read -r name mode source reached nth command line <<<"$c"
    rm -rf out out.made elsewhere
    mkdir elsewhere
    fresh_victim
    rc=0
    PLANT_NAME="$reached" PLANT_NTH="$nth" PLANT_COMMAND="$command" LD_PRELOAD="$PWD/plantlink.so" \
        "$P" job --autostart --set "imageformat=$mode" --set savein=out --set retainorgdatetime=true "$source" \
        >log.txt 2>err.txt || rc=$?
    cat log.txt >>all.txt
    grep -q "plantlink: ran" err.txt || bad "$name: the name was never reached: $(cat log.txt err.txt)"
    check "$name: exit status" 1 "$rc"
    grep -qF "$line" log.txt || bad "$name: no '$line' in: $(cat log.txt err.txt)"
    victim >victim.after
    cmp -s victim.before victim.after || bad "$name: the file outside changed: $(diff victim.before victim.after)"
    check "$name: pages of the file outside" 1 "$(tiffinfo victim.tif 2>/dev/null | grep -c 'TIFF Directory')"
    check "$name: the folder outside" "" "$(ls -A elsewhere)"
    [ -z "$(find . -name '.folio-??????.part')" ] || bad "$name: part file left: $(find . -name '*.part')"
done

# Every document in a folder of its own, the tree kept beneath Save In, far
# more folders than the run may hold open files.
python3 - <<'PY'
import os, shutil
for i in range(1000):
    os.makedirs(f"tree/d{i:04d}")
    shutil.copyfile("p1.tif", f"tree/d{i:04d}/s{i:04d}.tif")
PY
rm -rf out
rc=0
(ulimit -n 256 && "$P" job --autostart --root "$work/tree" --set "imageformat=$jpeg" --set savein=out \
    --set keep_structure=true --set retainorgdatetime=true tree/d*/s*.tif >log.txt 2>err.txt) || rc=$?
cat log.txt >>all.txt
check "many folders: exit status" 0 "$rc"
check "many folders: pages written" 1000 "$(find out -name 's*.jpg' | wc -l)"
check "many folders: failures" "" "$(grep -E 'Error|Too many' log.txt err.txt | head -3)"

check "no handle's internal name in a line" "" "$(grep -h '/proc/self/fd' all.txt err.txt | head -3)"
finish
