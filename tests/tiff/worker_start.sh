#!/usr/bin/env bash
# Memory that runs out just as a page's strip workers start (the Deflate
# strips' and the JPEG strips') never hangs the page: the workers started
# are told to end, and the page is read by those there are and its own
# thread, or fails with "not enough memory". Made by a preloaded library
# that throws one std::bad_alloc right after the first, second or third
# thread starts; the timeout only guards against a hang.
. "${FOLIO_SUPPORT:?}/oracle.bash"
need g++ convert tiffcp timeout

g++ -O1 -shared -fPIC -o failstart.so "$FOLIO_SUPPORT/preload/failstart.cpp" -ldl
convert -seed 5 -size 600x450 plasma:fractal -depth 8 -compress none src.tif
tiffcp -c zip -r 32 src.tif zip.tif
tiffcp -c jpeg:90 -r 16 src.tif jpeg.tif
# Workers for every page, whatever the machine's load.
workers=(--global StripThreadsIgnoreLoad=true --global ImageProcThreadsMinSize=1 --global ImageProcMaxThreads=4)

for f in zip.tif jpeg.tif; do
    "$P" decode "$f" 0 "ref-$f.pam" "${workers[@]}"
    for n in 1 2 3; do
        rc=0
        FAIL_AFTER_THREAD=$n LD_PRELOAD="$PWD/failstart.so" timeout 60 \
            "$P" decode "$f" 0 out.pam "${workers[@]}" 2>err.txt || rc=$?
        label="$f, memory out after thread $n"
        [ "$rc" != 124 ] || fail "$label: the page hung"
        has "$(cat err.txt)" "failstart: bad_alloc" "$label: the memory ran out"
        case $rc in
            0) check "$label: pixels" 0 "$(ae "ref-$f.pam" out.pam)" ;;
            1) has "$(cat err.txt)" "page 0 of $f: not enough memory" "$label" ;;
            *) bad "$label: exit status $rc: $(cat err.txt)" ;;
        esac
    done
done
finish
