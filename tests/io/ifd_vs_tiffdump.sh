#!/usr/bin/env bash
# Directory entries as ieprobe reads them must match the TIFF dump tool on
# one 3-page file with EXIF, GPS and Interoperability directories, in both
# byte orders, classic and BigTIFF.
. "${FOLIO_SUPPORT:?}/oracle.bash"
need convert tiffcp tiffdump exiftool perl python3

# Three pages of different sizes and kinds; the EXIF source is a JPEG.
convert -seed 7 -size 31x17 plasma:fractal -depth 8 p0.tif
convert -size 23x41 gradient:black-white -depth 8 p1.tif
convert -size 13x9 xc:gray50 -depth 8 -type TrueColor p2.tif
convert p0.tif p1.tif p2.tif -adjoin pages.tif
convert -size 17x9 gradient: exif.jpg
exiftool -q -overwrite_original -Make=Foldcam -Model="FX 100" -ExposureTime=1/250 -FNumber=2.8 -ISO=200 \
    -DateTimeOriginal="2020:01:02 03:04:05" -UserComment="hello there" -ExposureCompensation=-1/3 \
    -GPSLatitude=48.8583 -GPSLatitudeRef=N -GPSLongitude=2.2945 -GPSLongitudeRef=E -GPSAltitude=35.5 \
    exif.jpg

# The dump tool's copier drops EXIF directories, and the metadata tool does
# not write BigTIFF: EXIF goes into the classic copies and the BigTIFF forms
# with EXIF are made from those. The copier's own BigTIFF forms are checked
# too.
tiffcp pages.tif le.tif
tiffcp -B pages.tif be.tif
tiffcp -8 pages.tif big-le-plain.tif
tiffcp -8 -B pages.tif big-be-plain.tif
for f in le be; do
    exiftool -q -overwrite_original -tagsfromfile exif.jpg -exif:all -gps:all "$f.tif"
    exiftool -q -overwrite_original -InteropIndex=R98 "$f.tif"
    python3 "$FOLIO_SOURCE_DIR/tests/io/tiff_to_bigtiff.py" "$f.tif" "big-$f.tif"
done

# tiffdump's text in ieprobe's shape: "tag type count values", directory
# headers without the hex forms, sub-directories after their parent.
expected() {
    perl -e '
        use strict;
        my $file = shift;
        sub entries {
            my ($args) = @_;
            my (@dirs, $cur);
            for (`tiffdump -m 1000000 $args "$file"`) {
                chomp;
                if (/^Directory (\d+): offset (\d+) \(0x[0-9a-f]+\) next (\d+)/) {
                    $cur = { head => "Directory $1: offset $2 next $3", lines => [], ptr => {} };
                    push @dirs, $cur;
                } elsif (/^(?:.*? \((\d+)\)|(\d+) \(0x[0-9a-f]+\)) \S+ \((\d+)\) (\d+)<(.*)>$/) {
                    my $tag = defined $1 ? $1 : $2;
                    my $line = "$tag $3 $4" . ($5 eq "" ? "" : " $5");
                    push @{$cur->{lines}}, $line;
                    $cur->{ptr}{$tag} = $5 if $tag == 34665 || $tag == 34853 || $tag == 40965;
                }
            }
            return @dirs;
        }
        sub subdirs {
            my ($d, $depth) = @_;
            return if $depth > 2;
            for my $t (34665, 34853, 40965) {
                next unless exists $d->{ptr}{$t};
                my $off = $d->{ptr}{$t};
                $off = hex($off) if $off =~ /^0x/;
                next unless $off > 0;
                my ($s) = entries("-o $off");
                next unless $s;
                print "SubDirectory $t: offset $off\n";
                print "$_\n" for @{$s->{lines}};
                subdirs($s, $depth + 1);
            }
        }
        for my $d (entries("")) {
            print "$d->{head}\n";
            print "$_\n" for @{$d->{lines}};
            subdirs($d, 0);
        }
    ' "$1"
}

status=0
for f in le be big-le big-be big-le-plain big-be-plain; do
    expected "$f.tif" > "$f.expected"
    "$IEPROBE" ifd "$f.tif" > "$f.actual"
    if ! diff -u "$f.expected" "$f.actual"; then
        echo "FAIL: ieprobe ifd disagrees with tiffdump on $f.tif" >&2
        status=1
    fi
    # The file must really hold what the test is about.
    grep -q '^Directory 2:' "$f.actual" || { echo "FAIL: $f.tif lacks 3 pages" >&2; status=1; }
    case $f in *plain) ;; *)
        for t in 34665 34853 40965; do
            grep -q "^SubDirectory $t:" "$f.actual" || { echo "FAIL: $f.tif lacks directory $t" >&2; status=1; }
        done ;;
    esac
    # One directory by index gives the same lines as in the full listing.
    "$IEPROBE" ifd "$f.tif" 1 > "$f.one"
    awk '/^Directory 1:/{p=1} /^Directory 2:/{p=0} p' "$f.actual" | diff -u - "$f.one" || status=1
done
head -c 100 /dev/urandom > junk.bin
if "$IEPROBE" ifd junk.bin 2>/dev/null; then echo "FAIL: junk accepted" >&2; status=1; fi
exit $status
