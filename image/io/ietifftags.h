// The numbers TIFF files use, named once: tags, compression schemes,
// photometric interpretations and predictors. The directory reader, the
// page reader and writer and the metadata writer all use these names.
#pragma once

#include <cstdint>

namespace ie {

// ---- tags
inline constexpr std::uint16_t IETIFFTAG_NEWSUBFILETYPE = 254;
inline constexpr std::uint16_t IETIFFTAG_IMAGEWIDTH = 256;
inline constexpr std::uint16_t IETIFFTAG_IMAGELENGTH = 257;
inline constexpr std::uint16_t IETIFFTAG_BITSPERSAMPLE = 258;
inline constexpr std::uint16_t IETIFFTAG_COMPRESSION = 259;
inline constexpr std::uint16_t IETIFFTAG_PHOTOMETRIC = 262;
inline constexpr std::uint16_t IETIFFTAG_FILLORDER = 266;
inline constexpr std::uint16_t IETIFFTAG_DOCUMENTNAME = 269;
inline constexpr std::uint16_t IETIFFTAG_IMAGEDESCRIPTION = 270;
inline constexpr std::uint16_t IETIFFTAG_MAKE = 271;
inline constexpr std::uint16_t IETIFFTAG_MODEL = 272;
inline constexpr std::uint16_t IETIFFTAG_STRIPOFFSETS = 273;
inline constexpr std::uint16_t IETIFFTAG_ORIENTATION = 274;
inline constexpr std::uint16_t IETIFFTAG_SAMPLESPERPIXEL = 277;
inline constexpr std::uint16_t IETIFFTAG_ROWSPERSTRIP = 278;
inline constexpr std::uint16_t IETIFFTAG_STRIPBYTECOUNTS = 279;
inline constexpr std::uint16_t IETIFFTAG_XRESOLUTION = 282;
inline constexpr std::uint16_t IETIFFTAG_YRESOLUTION = 283;
inline constexpr std::uint16_t IETIFFTAG_PLANARCONFIG = 284;
inline constexpr std::uint16_t IETIFFTAG_PAGENAME = 285;
inline constexpr std::uint16_t IETIFFTAG_XPOSITION = 286;
inline constexpr std::uint16_t IETIFFTAG_YPOSITION = 287;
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
inline constexpr std::uint16_t IETIFFTAG_COLORMAP = 320;
inline constexpr std::uint16_t IETIFFTAG_TILEWIDTH = 322;
inline constexpr std::uint16_t IETIFFTAG_TILELENGTH = 323;
inline constexpr std::uint16_t IETIFFTAG_TILEOFFSETS = 324;
inline constexpr std::uint16_t IETIFFTAG_TILEBYTECOUNTS = 325;
inline constexpr std::uint16_t IETIFFTAG_SUBIFD = 330;
inline constexpr std::uint16_t IETIFFTAG_EXTRASAMPLES = 338;
inline constexpr std::uint16_t IETIFFTAG_SAMPLEFORMAT = 339;
inline constexpr std::uint16_t IETIFFTAG_JPEGTABLES = 347;
inline constexpr std::uint16_t IETIFFTAG_JPEGPROC = 512;
inline constexpr std::uint16_t IETIFFTAG_JPEGIFOFFSET = 513;
inline constexpr std::uint16_t IETIFFTAG_JPEGIFBYTECOUNT = 514;
inline constexpr std::uint16_t IETIFFTAG_JPEGRESTARTINTERVAL = 515;
inline constexpr std::uint16_t IETIFFTAG_JPEGLOSSLESSPREDICTORS = 517;
inline constexpr std::uint16_t IETIFFTAG_JPEGPOINTTRANSFORM = 518;
inline constexpr std::uint16_t IETIFFTAG_JPEGQTABLES = 519;
inline constexpr std::uint16_t IETIFFTAG_JPEGDCTABLES = 520;
inline constexpr std::uint16_t IETIFFTAG_JPEGACTABLES = 521;
inline constexpr std::uint16_t IETIFFTAG_YCBCRCOEFFICIENTS = 529;
inline constexpr std::uint16_t IETIFFTAG_YCBCRSUBSAMPLING = 530;
inline constexpr std::uint16_t IETIFFTAG_YCBCRPOSITIONING = 531;
inline constexpr std::uint16_t IETIFFTAG_REFERENCEBLACKWHITE = 532;
inline constexpr std::uint16_t IETIFFTAG_XMP = 700;
inline constexpr std::uint16_t IETIFFTAG_RATING = 18246;
inline constexpr std::uint16_t IETIFFTAG_ANNOTATIONS = 32932;
inline constexpr std::uint16_t IETIFFTAG_COPYRIGHT = 33432;
inline constexpr std::uint16_t IETIFFTAG_IPTC = 33723;
inline constexpr std::uint16_t IETIFFTAG_PHOTOSHOP = 34377;
inline constexpr std::uint16_t IETIFFTAG_EXIFIFD = 34665;
inline constexpr std::uint16_t IETIFFTAG_ICCPROFILE = 34675;
inline constexpr std::uint16_t IETIFFTAG_GPSIFD = 34853;
inline constexpr std::uint16_t IETIFFTAG_MAKERNOTE = 37500;
inline constexpr std::uint16_t IETIFFTAG_XPTITLE = 40091;
inline constexpr std::uint16_t IETIFFTAG_XPCOMMENT = 40092;
inline constexpr std::uint16_t IETIFFTAG_XPAUTHOR = 40093;
inline constexpr std::uint16_t IETIFFTAG_XPKEYWORDS = 40094;
inline constexpr std::uint16_t IETIFFTAG_XPSUBJECT = 40095;
inline constexpr std::uint16_t IETIFFTAG_INTEROPIFD = 40965;

// ---- values of Compression (259)
inline constexpr std::int32_t IETIFFCOMPRESSION_NONE = 1;
inline constexpr std::int32_t IETIFFCOMPRESSION_CCITTRLE = 2;
inline constexpr std::int32_t IETIFFCOMPRESSION_CCITTFAX3 = 3;
inline constexpr std::int32_t IETIFFCOMPRESSION_CCITTFAX4 = 4;
inline constexpr std::int32_t IETIFFCOMPRESSION_LZW = 5;
inline constexpr std::int32_t IETIFFCOMPRESSION_OJPEG = 6;
inline constexpr std::int32_t IETIFFCOMPRESSION_JPEG = 7;
inline constexpr std::int32_t IETIFFCOMPRESSION_ADOBE_DEFLATE = 8;
inline constexpr std::int32_t IETIFFCOMPRESSION_PACKBITS = 32773;
inline constexpr std::int32_t IETIFFCOMPRESSION_DEFLATE = 32946;

// ---- values of PhotometricInterpretation (262)
inline constexpr std::int32_t IETIFFPHOTOMETRIC_MINISWHITE = 0;
inline constexpr std::int32_t IETIFFPHOTOMETRIC_MINISBLACK = 1;
inline constexpr std::int32_t IETIFFPHOTOMETRIC_RGB = 2;
inline constexpr std::int32_t IETIFFPHOTOMETRIC_PALETTE = 3;
inline constexpr std::int32_t IETIFFPHOTOMETRIC_MASK = 4;
inline constexpr std::int32_t IETIFFPHOTOMETRIC_SEPARATED = 5;
inline constexpr std::int32_t IETIFFPHOTOMETRIC_YCBCR = 6;
inline constexpr std::int32_t IETIFFPHOTOMETRIC_CIELAB = 8;

// ---- values of Predictor (317)
inline constexpr std::int32_t IETIFFPREDICTOR_NONE = 1;
inline constexpr std::int32_t IETIFFPREDICTOR_HORIZONTAL = 2;

}  // namespace ie
