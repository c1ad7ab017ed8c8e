#!/usr/bin/env bash
# deleteoriginal: a source goes only when all its pages were written and
# its output reads back; a source that failed stays. An unprivileged user
# whose Save In cannot be written gets exit 2 and keeps every source.
source "$(dirname "$0")/clihelpers.bash"

mkdir In
convert -size 33x21 -seed 4 plasma: -depth 8 p1.tif
convert -size 33x21 -seed 5 plasma: -depth 8 p2.tif
tiffcp -c lzw p1.tif p2.tif In/good.tif
tiffcp p1.tif pdfsrc.tif
tiff2pdf -o whole.pdf pdfsrc.tif
head -c $(($(stat -c %s whole.pdf) / 2)) whole.pdf >In/cut.pdf
cp In/good.tif good.copy
profile merge.qzs "imageformat.Text=$MERGE_TIFF" "colordepth.Value=As Is" "tiffcompression.Value=LZW"

run del 'In/*' deleteoriginal profile=merge.qzs output="$T/Out" autostart autoexit
expect "$rc" 1 "good TIFF and cut PDF: $(cat del.out)"
[ ! -e In/good.tif ] || fail "the good TIFF was not deleted"
[ -e In/cut.pdf ] || fail "the cut PDF was deleted"
tiffinfo Out/merged.tif >/dev/null 2>tiffinfo.err || fail "merged output unreadable: $(cat tiffinfo.err)"
expect "$(tiffpages Out/merged.tif)" 2 "pages of the deleted source in the output"
same Out/merged.tif 0 good.copy 0
same Out/merged.tif 1 good.copy 1
has "$(cat del.err)" "cut.pdf" "the cut PDF's failure on stderr"

# SIGTERM stops the run after the page in hand: exit 1, the rows not yet
# finished keep their sources.
mkdir Many
convert -size 500x500 -seed 6 plasma: -depth 8 big.tif
for i in $(seq 200); do cp big.tif "Many/m$i.tif"; done
profile single.qzs "imageformat.Text=Extract to Multiple Single Page TIFF" "colordepth.Value=As Is" \
    "tiffcompression.Value=LZW"
"$F" 'Many/*.tif' deleteoriginal profile=single.qzs output="$T/OutS" autostart autoexit >stop.out 2>stop.err &
pid=$!
until_seen $pid grep -q Saving stop.out
kill -TERM $pid
rc=0
wait $pid || rc=$?
expect "$rc" 1 "stopped run"
has "$(cat stop.err)" "stopped" "stopped run's stderr"
has "$(tail -1 stop.out)" "Stopped: " "stopped run ends its log with what it left undone"
left=$(ls Many | wc -l)
[ "$left" -ge 1 ] && [ "$left" -lt 200 ] || fail "stopped run: $left of 200 sources left"
no_work_left

# Unprivileged, Save In read-only: refused before any source is touched.
cp good.copy In/good.tif
mkdir -p RO
chmod 555 RO
sha256sum In/* >sums
chmod 755 "$T"
chmod -R a+rX In merge.qzs
unpriv=()
if [ "$(id -u)" = 0 ]; then
    mkdir -p priv
    chown nobody priv
    unpriv=(setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all)
fi
# Save In made inside the read-only folder, and the read-only folder itself
# (found by a probe file, before any page, as a missing one is).
for savein in RO/Out RO; do
    rc=0
    XDG_DATA_HOME="$T/priv/data" XDG_CONFIG_HOME="$T/priv/config" HOME="$T/priv" \
        "${unpriv[@]}" "$F" 'In/*' deleteoriginal profile=merge.qzs output="$T/$savein" autostart autoexit \
        >ro.out 2>ro.err || rc=$?
    expect "$rc" 2 "read-only Save In $savein: $(cat ro.err)"
    # The damaged source is told as it is added, before Save In is checked.
    expect "$(grep -vc '^Error Loading cut.pdf: ' ro.err)" 1 "read-only Save In $savein: stderr lines: $(cat ro.err)"
    sha256sum -c --quiet sums || fail "a source changed"
    expect "$(ls -A RO)" "" "written inside the read-only folder"
    ! grep -q "All Done." ro.out || fail "read-only Save In $savein: the run went ahead"
done
has "$(cat ro.err)" "folioscale3: Save In folder $T/RO/ cannot be written: Permission denied" "read-only Save In"
echo PASS
