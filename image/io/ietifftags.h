// The numbers TIFF files use, named once: tags (of the page directory and
// of its EXIF, GPS and Interoperability directories), compression schemes,
// photometric interpretations and predictors. The directory reader, the
// page reader and writer and the metadata writer all use these names.
#pragma once

#include <cstdint>

namespace ie {

// ---- tags
inline constexpr std::uint16_t IETIFFTAG_NEWSUBFILETYPE = 254;
inline constexpr std::uint16_t IETIFFTAG_IMAGEWIDTH = 256;
inline constexpr std::uint16_t IETIFFTAG_IMAGELENGTH = 257;
// One SHORT per sample, so the count follows SamplesPerPixel: three samples take 6 bytes and lie
// outside a classic entry, while two take 4 and sit inside it.
inline constexpr std::uint16_t IETIFFTAG_BITSPERSAMPLE = 258;
inline constexpr std::uint16_t IETIFFTAG_COMPRESSION = 259;
inline constexpr std::uint16_t IETIFFTAG_PHOTOMETRIC = 262;
// Order of the bits within a byte, which is independent of the II/MM byte order of the file.
inline constexpr std::uint16_t IETIFFTAG_FILLORDER = 266;
inline constexpr std::uint16_t IETIFFTAG_DOCUMENTNAME = 269;
inline constexpr std::uint16_t IETIFFTAG_IMAGEDESCRIPTION = 270;
inline constexpr std::uint16_t IETIFFTAG_MAKE = 271;
inline constexpr std::uint16_t IETIFFTAG_MODEL = 272;
// Runs parallel to StripByteCounts: element k of both arrays describes strip k, so the two must be
// kept the same length and in the same order.
inline constexpr std::uint16_t IETIFFTAG_STRIPOFFSETS = 273;
// Values 5 to 8 include a quarter turn, so the displayed width and height are the stored ones
// swapped.
inline constexpr std::uint16_t IETIFFTAG_ORIENTATION = 274;
inline constexpr std::uint16_t IETIFFTAG_SAMPLESPERPIXEL = 277;
// The last strip may be shorter: 100 rows at 32 per strip give 4 strips, the last of 4 rows. The
// value 4294967295 means one strip for the whole image, and since GetItem zero-extends, it arrives
// as that number and not as -1.
inline constexpr std::uint16_t IETIFFTAG_ROWSPERSTRIP = 278;
inline constexpr std::uint16_t IETIFFTAG_STRIPBYTECOUNTS = 279;
// A RATIONAL of 8 bytes, so a classic entry holds only its position. GetItem packs the numerator
// low and the denominator high: 300/1 comes back as 4294967596, which is why resolutions need the
// rational readers.
inline constexpr std::uint16_t IETIFFTAG_XRESOLUTION = 282;
inline constexpr std::uint16_t IETIFFTAG_YRESOLUTION = 283;
inline constexpr std::uint16_t IETIFFTAG_PLANARCONFIG = 284;
inline constexpr std::uint16_t IETIFFTAG_PAGENAME = 285;
inline constexpr std::uint16_t IETIFFTAG_XPOSITION = 286;
inline constexpr std::uint16_t IETIFFTAG_YPOSITION = 287;
// Bit flags that matter only with compression 3; T6Options is the counterpart for compression 4.
inline constexpr std::uint16_t IETIFFTAG_T4OPTIONS = 292;
inline constexpr std::uint16_t IETIFFTAG_T6OPTIONS = 293;
inline constexpr std::uint16_t IETIFFTAG_RESOLUTIONUNIT = 296;
inline constexpr std::uint16_t IETIFFTAG_PAGENUMBER = 297;
inline constexpr std::uint16_t IETIFFTAG_TRANSFERFUNCTION = 301;
inline constexpr std::uint16_t IETIFFTAG_SOFTWARE = 305;
inline constexpr std::uint16_t IETIFFTAG_DATETIME = 306;
inline constexpr std::uint16_t IETIFFTAG_ARTIST = 315;
inline constexpr std::uint16_t IETIFFTAG_PREDICTOR = 317;
inline constexpr std::uint16_t IETIFFTAG_WHITEPOINT = 318;
inline constexpr std::uint16_t IETIFFTAG_PRIMARYCHROMATICITIES = 319;
// All reds, then all greens, then all blues, each a 16-bit value: 8-bit pixels need 3 * 256 = 768
// SHORTs, and the green of index i is element 256 + i.
inline constexpr std::uint16_t IETIFFTAG_COLORMAP = 320;
// Tiled pages use tags 322 to 325 in place of the strip tags. Tiles at the right and bottom edges
// are stored at full size: an image 100 wide with 64-wide tiles has two across, the second padded.
inline constexpr std::uint16_t IETIFFTAG_TILEWIDTH = 322;
inline constexpr std::uint16_t IETIFFTAG_TILELENGTH = 323;
inline constexpr std::uint16_t IETIFFTAG_TILEOFFSETS = 324;
inline constexpr std::uint16_t IETIFFTAG_TILEBYTECOUNTS = 325;
inline constexpr std::uint16_t IETIFFTAG_CLEANFAXDATA = 327;
// The values are offsets of child directories. These hang off the page and not off the
// next-directory link, so a count along that link does not include them.
inline constexpr std::uint16_t IETIFFTAG_SUBIFD = 330;
inline constexpr std::uint16_t IETIFFTAG_EXTRASAMPLES = 338;
inline constexpr std::uint16_t IETIFFTAG_SAMPLEFORMAT = 339;
// Tables shared by the strips or tiles of compression 7; their JPEG streams may omit these tables
// and cannot be decoded without them.
inline constexpr std::uint16_t IETIFFTAG_JPEGTABLES = 347;
// Tags 512 to 521 belong to the old JPEG scheme, compression 6, and not to compression 7.
inline constexpr std::uint16_t IETIFFTAG_JPEGPROC = 512;
inline constexpr std::uint16_t IETIFFTAG_JPEGIFOFFSET = 513;
inline constexpr std::uint16_t IETIFFTAG_JPEGIFBYTECOUNT = 514;
inline constexpr std::uint16_t IETIFFTAG_JPEGRESTARTINTERVAL = 515;
inline constexpr std::uint16_t IETIFFTAG_JPEGLOSSLESSPREDICTORS = 517;
inline constexpr std::uint16_t IETIFFTAG_JPEGPOINTTRANSFORM = 518;
// This tag and the next two hold offsets of the tables, one per component, not the table bytes
// themselves.
inline constexpr std::uint16_t IETIFFTAG_JPEGQTABLES = 519;
inline constexpr std::uint16_t IETIFFTAG_JPEGDCTABLES = 520;
inline constexpr std::uint16_t IETIFFTAG_JPEGACTABLES = 521;
inline constexpr std::uint16_t IETIFFTAG_YCBCRCOEFFICIENTS = 529;
// Two SHORTs, horizontal then vertical, which together fill the four bytes of a classic entry. An
// absent tag means 2,2 and not 1,1.
inline constexpr std::uint16_t IETIFFTAG_YCBCRSUBSAMPLING = 530;
inline constexpr std::uint16_t IETIFFTAG_YCBCRPOSITIONING = 531;
inline constexpr std::uint16_t IETIFFTAG_REFERENCEBLACKWHITE = 532;
inline constexpr std::uint16_t IETIFFTAG_XMP = 700;
inline constexpr std::uint16_t IETIFFTAG_RATING = 18246;
inline constexpr std::uint16_t IETIFFTAG_ANNOTATIONS = 32932;
inline constexpr std::uint16_t IETIFFTAG_COPYRIGHT = 33432;
// Often typed LONG although the content is a byte block. With a count of 10, ReadRawData yields 10
// bytes and ReadWholeValue all 40.
inline constexpr std::uint16_t IETIFFTAG_IPTC = 33723;
inline constexpr std::uint16_t IETIFFTAG_PHOTOSHOP = 34377;
// The value is itself an offset, yet as a single LONG it fits inside the entry, so IsOutOfLine
// does not reveal it. Code that moves a directory must recognise this tag, GPSIFD and InteropIFD
// by number.
inline constexpr std::uint16_t IETIFFTAG_EXIFIFD = 34665;
inline constexpr std::uint16_t IETIFFTAG_ICCPROFILE = 34675;
inline constexpr std::uint16_t IETIFFTAG_GPSIFD = 34853;
inline constexpr std::uint16_t IETIFFTAG_MAKERNOTE = 37500;
inline constexpr std::uint16_t IETIFFTAG_IMAGESOURCEDATA = 37724;
// The five XP tags hold UTF-16 text typed as BYTE, so the count is in bytes: four letters and a
// terminator count as 10.
inline constexpr std::uint16_t IETIFFTAG_XPTITLE = 40091;
inline constexpr std::uint16_t IETIFFTAG_XPCOMMENT = 40092;
inline constexpr std::uint16_t IETIFFTAG_XPAUTHOR = 40093;
inline constexpr std::uint16_t IETIFFTAG_XPKEYWORDS = 40094;
inline constexpr std::uint16_t IETIFFTAG_XPSUBJECT = 40095;
// Found in the EXIF directory, so it is reached in two steps: 34665 in the page, then 40965 there.
inline constexpr std::uint16_t IETIFFTAG_INTEROPIFD = 40965;

// ---- tags of the EXIF directory
inline constexpr std::uint16_t IEEXIFTAG_EXPOSURETIME = 33434;
inline constexpr std::uint16_t IEEXIFTAG_FNUMBER = 33437;
inline constexpr std::uint16_t IEEXIFTAG_EXPOSUREPROGRAM = 34850;
inline constexpr std::uint16_t IEEXIFTAG_ISOSPEEDRATINGS = 34855;
inline constexpr std::uint16_t IEEXIFTAG_EXIFVERSION = 36864;
inline constexpr std::uint16_t IEEXIFTAG_DATETIMEORIGINAL = 36867;
inline constexpr std::uint16_t IEEXIFTAG_DATETIMEDIGITIZED = 36868;
inline constexpr std::uint16_t IEEXIFTAG_COMPONENTSCONFIGURATION = 37121;
inline constexpr std::uint16_t IEEXIFTAG_COMPRESSEDBITSPERPIXEL = 37122;
// A base-2 logarithm, not seconds: 7 stands for 1/128 s. ExposureTime holds the time directly.
inline constexpr std::uint16_t IEEXIFTAG_SHUTTERSPEEDVALUE = 37377;
inline constexpr std::uint16_t IEEXIFTAG_APERTUREVALUE = 37378;
inline constexpr std::uint16_t IEEXIFTAG_BRIGHTNESSVALUE = 37379;
// Signed, unlike most EXIF rationals. GetItem zero-extends, so a numerator of -1 shows up as
// 4294967295 in the low half until the sign is restored.
inline constexpr std::uint16_t IEEXIFTAG_EXPOSUREBIASVALUE = 37380;
inline constexpr std::uint16_t IEEXIFTAG_MAXAPERTUREVALUE = 37381;
inline constexpr std::uint16_t IEEXIFTAG_SUBJECTDISTANCE = 37382;
inline constexpr std::uint16_t IEEXIFTAG_METERINGMODE = 37383;
inline constexpr std::uint16_t IEEXIFTAG_LIGHTSOURCE = 37384;
inline constexpr std::uint16_t IEEXIFTAG_FLASH = 37385;
inline constexpr std::uint16_t IEEXIFTAG_FOCALLENGTH = 37386;
inline constexpr std::uint16_t IEEXIFTAG_SUBJECTAREA = 37396;
// The first 8 bytes name the character code; the text starts after them, and the count covers
// both.
inline constexpr std::uint16_t IEEXIFTAG_USERCOMMENT = 37510;
// The digits are a decimal fraction, so leading zeros count: "05" is 0.05 s, not 5.
inline constexpr std::uint16_t IEEXIFTAG_SUBSECTIME = 37520;
inline constexpr std::uint16_t IEEXIFTAG_SUBSECTIMEORIGINAL = 37521;
inline constexpr std::uint16_t IEEXIFTAG_SUBSECTIMEDIGITIZED = 37522;
inline constexpr std::uint16_t IEEXIFTAG_FLASHPIXVERSION = 40960;
inline constexpr std::uint16_t IEEXIFTAG_COLORSPACE = 40961;
inline constexpr std::uint16_t IEEXIFTAG_PIXELXDIMENSION = 40962;
inline constexpr std::uint16_t IEEXIFTAG_PIXELYDIMENSION = 40963;
inline constexpr std::uint16_t IEEXIFTAG_RELATEDSOUNDFILE = 40964;
inline constexpr std::uint16_t IEEXIFTAG_FOCALPLANEXRESOLUTION = 41486;
inline constexpr std::uint16_t IEEXIFTAG_FOCALPLANEYRESOLUTION = 41487;
inline constexpr std::uint16_t IEEXIFTAG_FOCALPLANERESOLUTIONUNIT = 41488;
inline constexpr std::uint16_t IEEXIFTAG_SUBJECTLOCATION = 41492;
inline constexpr std::uint16_t IEEXIFTAG_EXPOSUREINDEX = 41493;
inline constexpr std::uint16_t IEEXIFTAG_SENSINGMETHOD = 41495;
inline constexpr std::uint16_t IEEXIFTAG_FILESOURCE = 41728;
inline constexpr std::uint16_t IEEXIFTAG_SCENETYPE = 41729;
inline constexpr std::uint16_t IEEXIFTAG_EXPOSUREMODE = 41986;
inline constexpr std::uint16_t IEEXIFTAG_WHITEBALANCE = 41987;
inline constexpr std::uint16_t IEEXIFTAG_DIGITALZOOMRATIO = 41988;
inline constexpr std::uint16_t IEEXIFTAG_FOCALLENGTHIN35MMFILM = 41989;
inline constexpr std::uint16_t IEEXIFTAG_SCENECAPTURETYPE = 41990;
inline constexpr std::uint16_t IEEXIFTAG_GAINCONTROL = 41991;
inline constexpr std::uint16_t IEEXIFTAG_CONTRAST = 41992;
inline constexpr std::uint16_t IEEXIFTAG_SATURATION = 41993;
inline constexpr std::uint16_t IEEXIFTAG_SHARPNESS = 41994;
inline constexpr std::uint16_t IEEXIFTAG_SUBJECTDISTANCERANGE = 41996;
inline constexpr std::uint16_t IEEXIFTAG_IMAGEUNIQUEID = 42016;
inline constexpr std::uint16_t IEEXIFTAG_CAMERAOWNERNAME = 42032;
inline constexpr std::uint16_t IEEXIFTAG_BODYSERIALNUMBER = 42033;
inline constexpr std::uint16_t IEEXIFTAG_LENSMAKE = 42035;
inline constexpr std::uint16_t IEEXIFTAG_LENSMODEL = 42036;
inline constexpr std::uint16_t IEEXIFTAG_LENSSERIALNUMBER = 42037;
inline constexpr std::uint16_t IEEXIFTAG_GAMMA = 42240;

// ---- tags of the GPS directory
inline constexpr std::uint16_t IEGPSTAG_VERSIONID = 0;
// GPS numbers 1 and 2 are also the Interoperability numbers. FindTAG is given only the number, so
// the right directory must be loaded first.
inline constexpr std::uint16_t IEGPSTAG_LATITUDEREF = 1;
// Three rationals, degrees, minutes and seconds, without a sign; the hemisphere is in LatitudeRef.
// 33, 30, 0 with "S" is -33.5.
inline constexpr std::uint16_t IEGPSTAG_LATITUDE = 2;
inline constexpr std::uint16_t IEGPSTAG_LONGITUDEREF = 3;
inline constexpr std::uint16_t IEGPSTAG_LONGITUDE = 4;
inline constexpr std::uint16_t IEGPSTAG_ALTITUDEREF = 5;
inline constexpr std::uint16_t IEGPSTAG_ALTITUDE = 6;
inline constexpr std::uint16_t IEGPSTAG_TIMESTAMP = 7;
inline constexpr std::uint16_t IEGPSTAG_SATELLITES = 8;
inline constexpr std::uint16_t IEGPSTAG_STATUS = 9;
inline constexpr std::uint16_t IEGPSTAG_MEASUREMODE = 10;
inline constexpr std::uint16_t IEGPSTAG_DOP = 11;
inline constexpr std::uint16_t IEGPSTAG_SPEEDREF = 12;
inline constexpr std::uint16_t IEGPSTAG_SPEED = 13;
inline constexpr std::uint16_t IEGPSTAG_TRACKREF = 14;
inline constexpr std::uint16_t IEGPSTAG_TRACK = 15;
inline constexpr std::uint16_t IEGPSTAG_IMGDIRECTIONREF = 16;
inline constexpr std::uint16_t IEGPSTAG_IMGDIRECTION = 17;
inline constexpr std::uint16_t IEGPSTAG_MAPDATUM = 18;
inline constexpr std::uint16_t IEGPSTAG_DESTLATITUDEREF = 19;
inline constexpr std::uint16_t IEGPSTAG_DESTLATITUDE = 20;
inline constexpr std::uint16_t IEGPSTAG_DESTLONGITUDEREF = 21;
inline constexpr std::uint16_t IEGPSTAG_DESTLONGITUDE = 22;
inline constexpr std::uint16_t IEGPSTAG_DESTBEARINGREF = 23;
inline constexpr std::uint16_t IEGPSTAG_DESTBEARING = 24;
inline constexpr std::uint16_t IEGPSTAG_DESTDISTANCEREF = 25;
inline constexpr std::uint16_t IEGPSTAG_DESTDISTANCE = 26;
inline constexpr std::uint16_t IEGPSTAG_DATESTAMP = 29;

// ---- tags of the Interoperability directory
inline constexpr std::uint16_t IEINTEROPTAG_INDEX = 1;
inline constexpr std::uint16_t IEINTEROPTAG_VERSION = 2;

// ---- values of Compression (259)
inline constexpr std::int32_t IETIFFCOMPRESSION_NONE = 1;
inline constexpr std::int32_t IETIFFCOMPRESSION_CCITTRLE = 2;
inline constexpr std::int32_t IETIFFCOMPRESSION_CCITTFAX3 = 3;
inline constexpr std::int32_t IETIFFCOMPRESSION_CCITTFAX4 = 4;
inline constexpr std::int32_t IETIFFCOMPRESSION_LZW = 5;
inline constexpr std::int32_t IETIFFCOMPRESSION_OJPEG = 6;
inline constexpr std::int32_t IETIFFCOMPRESSION_JPEG = 7;
// The same zlib-wrapped data as 32946; the two numbers differ only in name.
inline constexpr std::int32_t IETIFFCOMPRESSION_ADOBE_DEFLATE = 8;
inline constexpr std::int32_t IETIFFCOMPRESSION_PACKBITS = 32773;
inline constexpr std::int32_t IETIFFCOMPRESSION_DEFLATE = 32946;
// Compressions other writers use that the reader has no decoder for; named
// so that a refusal can say which one a page uses.
inline constexpr std::int32_t IETIFFCOMPRESSION_JBIG = 34661;
inline constexpr std::int32_t IETIFFCOMPRESSION_SGILOG = 34676;
inline constexpr std::int32_t IETIFFCOMPRESSION_SGILOG24 = 34677;
inline constexpr std::int32_t IETIFFCOMPRESSION_JP2000 = 34712;
inline constexpr std::int32_t IETIFFCOMPRESSION_LERC = 34887;
inline constexpr std::int32_t IETIFFCOMPRESSION_LZMA = 34925;
inline constexpr std::int32_t IETIFFCOMPRESSION_ZSTD = 50000;
inline constexpr std::int32_t IETIFFCOMPRESSION_WEBP = 50001;
inline constexpr std::int32_t IETIFFCOMPRESSION_JXL = 50002;

// ---- values of PhotometricInterpretation (262)
inline constexpr std::int32_t IETIFFPHOTOMETRIC_MINISWHITE = 0;
// Zero is a real value here (MinIsWhite), so 0 cannot double as a default meaning the tag is
// absent.
inline constexpr std::int32_t IETIFFPHOTOMETRIC_MINISBLACK = 1;
inline constexpr std::int32_t IETIFFPHOTOMETRIC_RGB = 2;
inline constexpr std::int32_t IETIFFPHOTOMETRIC_PALETTE = 3;
inline constexpr std::int32_t IETIFFPHOTOMETRIC_MASK = 4;
inline constexpr std::int32_t IETIFFPHOTOMETRIC_SEPARATED = 5;
inline constexpr std::int32_t IETIFFPHOTOMETRIC_YCBCR = 6;
inline constexpr std::int32_t IETIFFPHOTOMETRIC_CIELAB = 8;

// ---- values of PlanarConfiguration (284)
inline constexpr std::int32_t IETIFFPLANARCONFIG_CONTIG = 1;
inline constexpr std::int32_t IETIFFPLANARCONFIG_SEPARATE = 2;

// ---- values of SampleFormat (339)
inline constexpr std::int32_t IETIFFSAMPLEFORMAT_UINT = 1;
inline constexpr std::int32_t IETIFFSAMPLEFORMAT_INT = 2;
inline constexpr std::int32_t IETIFFSAMPLEFORMAT_IEEEFP = 3;
inline constexpr std::int32_t IETIFFSAMPLEFORMAT_VOID = 4;
inline constexpr std::int32_t IETIFFSAMPLEFORMAT_COMPLEXINT = 5;
inline constexpr std::int32_t IETIFFSAMPLEFORMAT_COMPLEXIEEEFP = 6;

// ---- values of ResolutionUnit (296)
inline constexpr std::int32_t IETIFFRESUNIT_NONE = 1;
inline constexpr std::int32_t IETIFFRESUNIT_INCH = 2;
inline constexpr std::int32_t IETIFFRESUNIT_CENTIMETER = 3;

// ---- values of ExtraSamples (338)
inline constexpr std::int32_t IETIFFEXTRASAMPLE_UNSPECIFIED = 0;
// Colour is already multiplied by alpha: 200 at alpha 128 of 255 is stored as 100. With UNASSALPHA
// it stays 200.
inline constexpr std::int32_t IETIFFEXTRASAMPLE_ASSOCALPHA = 1;
inline constexpr std::int32_t IETIFFEXTRASAMPLE_UNASSALPHA = 2;

// ---- values of Predictor (317)
inline constexpr std::int32_t IETIFFPREDICTOR_NONE = 1;
// Each sample is stored as its difference from the same channel of the pixel to its left: 10, 12,
// 15 becomes 10, 2, 3. It is undone after decompression, afresh for each row.
inline constexpr std::int32_t IETIFFPREDICTOR_HORIZONTAL = 2;
inline constexpr std::int32_t IETIFFPREDICTOR_FLOATINGPOINT = 3;

}  // namespace ie
