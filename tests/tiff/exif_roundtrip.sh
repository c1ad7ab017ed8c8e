#!/usr/bin/env bash
# EXIF, GPS and Interoperability tags (negative rationals, non-ASCII XP
# texts, a user comment), XMP, IPTC and an ICC profile written by exiftool
# survive a conversion through the engine; exiftool reads the same EXIF
# from the engine's EXIF block and from another TIFF it was injected into;
# a page written with EXIF data and nothing
# set carries only the always-written tags.
. "${FOLIO_SUPPORT:?}/oracle.bash"
need exiftool convert compare tiffcp tiffdump tiffinfo

convert -size 9x7 xc:'#336699' -depth 8 -compress none "$work/in.tif"
exiftool -q -n -overwrite_original \
  -ImageDescription="A page" -Make=Maker -Model="Model 1" -Software=Soft -Artist=Someone -Copyright="(c) me" \
  -ModifyDate="2020:02:29 13:45:10" -XPTitle="Tïtle ✓" -XPComment="Cömment" -XPAuthor=Au -XPKeywords=k1 \
  -XPSubject=Sub -Rating=3 -YCbCrPositioning=2 -WhitePoint="0.3127 0.329" \
  -ExposureTime=0.004 -FNumber=2.8 -ExposureProgram=2 -ISO=100 -ExifVersion=0230 \
  -DateTimeOriginal="2020:02:29 13:45:10" -CreateDate="2020:02:28 10:00:00" -ShutterSpeedValue=7.97 \
  -ApertureValue=2.97 -BrightnessValue=-1.25 -ExposureCompensation=-0.7 -MaxApertureValue=1.5 \
  -SubjectDistance=3.5 -MeteringMode=5 -LightSource=1 -Flash=16 -FocalLength=35 -SubjectArea="10 20 30" \
  -UserComment="Hello wörld" -SubSecTime=12 -SubSecTimeOriginal=34 -SubSecTimeDigitized=56 \
  -FlashpixVersion=0100 -ColorSpace=1 -ExifImageWidth=9 -ExifImageHeight=7 -RelatedSoundFile=snd.wav \
  -FocalPlaneXResolution=1000 -FocalPlaneYResolution=1000 -FocalPlaneResolutionUnit=2 -SubjectLocation="4 3" \
  -ExposureIndex=200 -SensingMethod=2 -FileSource=3 -SceneType=1 -ExposureMode=0 -WhiteBalance=1 \
  -DigitalZoomRatio=1.5 -FocalLengthIn35mmFormat=50 -SceneCaptureType=0 -GainControl=1 -Contrast=0 \
  -Saturation=1 -Sharpness=2 -SubjectDistanceRange=3 -ImageUniqueID=00112233445566778899aabbccddeeff -OwnerName=Owner \
  -SerialNumber=SN1 -LensMake=LM -LensModel="Lens 50" -LensSerialNumber=LSN -Gamma=2.2 \
  -GPSVersionID="2 3 0 0" -GPSLatitudeRef=S -GPSLatitude=33.5 -GPSLongitudeRef=W -GPSLongitude=70.25 \
  -GPSAltitudeRef=1 -GPSAltitude=120.5 -GPSTimeStamp="12 30 15" -GPSSatellites=5 -GPSStatus=A \
  -GPSMeasureMode=3 -GPSDOP=1.5 -GPSSpeedRef=K -GPSSpeed=12.5 -GPSTrackRef=T -GPSTrack=90.5 \
  -GPSImgDirectionRef=M -GPSImgDirection=180.25 -GPSMapDatum=WGS-84 -GPSDestLatitudeRef=N \
  -GPSDestLatitude=10.5 -GPSDestLongitudeRef=E -GPSDestLongitude=20.75 -GPSDestBearingRef=T \
  -GPSDestBearing=45.5 -GPSDestDistanceRef=K -GPSDestDistance=3.25 -GPSDateStamp=2020:02:29 \
  -InteropIndex=R98 -InteropVersion=0100 -XMP:Title="xmp title" -IPTC:Caption-Abstract="iptc cap" \
  "-ICC_Profile<=/usr/share/color/icc/compatibleWithAdobeRGB1998.icc" "$work/in.tif"

"$IEPROBE" convert "$work/in.tif" "$work/out.tif" >/dev/null
# The version fields are UNDEFINED, as EXIF types them: libtiff ignores an
# ASCII one with a warning. (Its warnings for a SHORT PixelXDimension or
# GainControl are its own: EXIF allows both.)
tiffinfo "$work/out.tif" >"$work/tiffinfo.txt" 2>&1
if grep -i "wrong data type.*version" "$work/tiffinfo.txt"; then exit 1; fi
"$IEPROBE" exifblock "$work/in.tif" "$work/block.exif" --prefix
head -c 10 "$work/block.exif" | cmp -s - <(printf 'Exif\0\0II*\0') || { echo "block prefix"; exit 1; }
tail -c +7 "$work/block.exif" >"$work/bare.exif"
# The same EXIF data put into another file: a big-endian two-page TIFF
# whose first page has its own description and maker; the pixels stay.
convert -seed 4 -size 31x17 plasma: -depth 8 -compress lzw "$work/p.tif"
tiffcp -B "$work/p.tif" "$work/p.tif" "$work/dest.tif"
exiftool -q -overwrite_original -ImageDescription="Dest page" -Model=Old "$work/dest.tif"
"$IEPROBE" injectexif "$work/in.tif" "$work/dest.tif" "$work/inj.tif"
for page in 0 1; do
  ae=$(compare -quiet -metric AE "$work/dest.tif[$page]" "$work/inj.tif[$page]" null: 2>&1 >/dev/null || true)
  [ "$ae" = 0 ] || { echo "injected page $page pixels: $ae"; exit 1; }
done
[ "$(exiftool -s3 -ImageDescription "$work/inj.tif")" = "Dest page" ] || { echo "description of DEST lost"; exit 1; }
[ "$(exiftool -s3 -ExifByteOrder -n "$work/inj.tif")" = MM ] || { echo "byte order of DEST lost"; exit 1; }
for f in in out bare inj; do exiftool -n -j -G1 -a "$work/$f".* >"$work/$f.json" 2>/dev/null || true; done
exiftool -b -ICC_Profile "$work/in.tif" >"$work/in.icc"
exiftool -b -ICC_Profile "$work/out.tif" >"$work/out.icc"
cmp "$work/in.icc" "$work/out.icc"

python3 - "$work" <<'PY'
import json, sys
work = sys.argv[1]
def load(n):
    return json.load(open(f"{work}/{n}.json"))[0]
src, out, block, inj = load("in"), load("out"), load("bare"), load("inj")
# Tags the engine does not keep (not in its tables), and the page's own
# structure, which a conversion rewrites.
ignore = {"ExifIFD:ComponentsConfiguration", "IPTC:ApplicationRecordVersion"}
structural = {"SourceFile", "StripOffsets", "StripByteCounts", "RowsPerStrip", "FillOrder", "PlanarConfiguration",
              "ImageWidth", "ImageHeight", "BitsPerSample", "Compression", "PhotometricInterpretation",
              "SamplesPerPixel", "SubfileType", "Orientation", "XResolution", "YResolution", "ResolutionUnit"}
def same(a, b):
    if a == b:
        return True
    try:
        xa = [float(x) for x in str(a).split()]
        xb = [float(x) for x in str(b).split()]
    except ValueError:
        return False
    return len(xa) == len(xb) and all(abs(p - q) <= 1e-6 * max(1, abs(p)) for p, q in zip(xa, xb))
def compare(name, got, groups, skip=()):
    bad = 0
    for k, v in src.items():
        g = k.split(":")[0]
        if g not in groups or k in ignore or k in skip or k.split(":")[-1] in structural:
            continue
        if not same(v, got.get(k)):
            print(f"{name}: {k}: {v!r} became {got.get(k)!r}"); bad += 1
    return bad
# The Interoperability directory belongs to the EXIF blocks of JPEG files:
# TIFF readers do not know it in a page, so a TIFF page goes without it.
# The pixel dimensions are fields of JPEG files; a TIFF page says its size
# in its own tags, and EXIF does not allow them there.
jpeg_only = {"ExifIFD:ExifImageWidth", "ExifIFD:ExifImageHeight"}
bad = compare("convert", out, {"IFD0", "ExifIFD", "GPS", "XMP-dc", "IPTC", "ICC-header", "ICC_Profile"}, jpeg_only)
if any(k.startswith("InteropIFD:") for k in out):
    print("convert: an Interoperability directory in a TIFF page"); bad += 1
for k in jpeg_only & set(out):
    print(f"convert: {k} in a TIFF page"); bad += 1
bad += compare("exifblock", block, {"ExifIFD", "GPS", "InteropIFD"})
# The description and page number are not EXIF data: DEST keeps its own.
bad += compare("injectexif", inj, {"IFD0", "ExifIFD", "GPS", "InteropIFD"}, {"IFD0:ImageDescription", "IFD0:PageNumber"})
checked = [k for k in src if k.split(":")[0] in ("ExifIFD", "GPS", "InteropIFD")]
if len(checked) < 80:
    print("exiftool wrote fewer tags than asked:", len(checked)); bad += 1
sys.exit(1 if bad else 0)
PY

# Fields at their reset values, EXIF data on: 274, 296, 34665 and an EXIF
# directory holding only what EXIF requires: the version, written as 0230
# when empty, the Flashpix version and the colour space.
printf 'P7\nWIDTH 3\nHEIGHT 2\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n' >"$work/px.pam"
head -c 18 /dev/zero >>"$work/px.pam"
"$IEPROBE" encode "$work/px.pam" "$work/reset.tif" --exif
tiffdump "$work/reset.tif" >"$work/reset.txt"
for t in 274 296 34665; do grep -q "($t)\|^$t " "$work/reset.txt" || { echo "tag $t missing"; cat "$work/reset.txt"; exit 1; }; done
exif=$(sed -n 's/^34665 (0x8769) LONG (4) 1<\([0-9]*\)>$/\1/p' "$work/reset.txt")
tiffdump -o "$exif" "$work/reset.tif" >"$work/exifdir.txt"
entries=$(sed -n "/offset $exif /,\$p" "$work/exifdir.txt" | grep -c '^[0-9A-Za-z]* *(' || true)
grep -q '^36864 (0x9000) UNDEFINED (7) 4<0x30 0x32 0x33 0x30>' "$work/exifdir.txt" &&
  grep -q '^40960 (0xa000) UNDEFINED (7) 4<0x30 0x31 0x30 0x30>' "$work/exifdir.txt" &&
  grep -q '^40961 (0xa001) SHORT (3) 1<1>' "$work/exifdir.txt" && [ "$entries" = 3 ] ||
  { echo "EXIF directory"; cat "$work/exifdir.txt"; exit 1; }
