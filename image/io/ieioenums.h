// Enumerations of the I/O layer: file-type ids, the per-format coding
// choices carried by TIOParams, and the kinds of metadata a parameter set
// can hold.
#pragma once

#include <cstdint>

#include "image/buffer/ieset.h"

namespace ie {

// File-type ids. 0 means "unknown"; the numbers are stable because
// detection and dispatch compare them.
using TIOFileTypeId = std::int32_t;
// The ids run without a gap up to ftHDP = 29, then skip 30, and ftWICOther stands apart at 99.
// Code that loops over ids or indexes a table by them must allow for numbers that name no format.
inline constexpr TIOFileTypeId ftTIFF = 1;
inline constexpr TIOFileTypeId ftGIF = 2;
inline constexpr TIOFileTypeId ftJPEG = 3;
inline constexpr TIOFileTypeId ftPCX = 4;
inline constexpr TIOFileTypeId ftBMP = 5;
inline constexpr TIOFileTypeId ftICO = 6;
inline constexpr TIOFileTypeId ftCUR = 7;
inline constexpr TIOFileTypeId ftPNG = 8;
inline constexpr TIOFileTypeId ftWMF = 9;
inline constexpr TIOFileTypeId ftEMF = 10;
inline constexpr TIOFileTypeId ftTGA = 11;
inline constexpr TIOFileTypeId ftPXM = 12;
inline constexpr TIOFileTypeId ftJP2 = 13;
inline constexpr TIOFileTypeId ftJ2K = 14;
inline constexpr TIOFileTypeId ftAVI = 15;
inline constexpr TIOFileTypeId ftWBMP = 16;
inline constexpr TIOFileTypeId ftPS = 17;
inline constexpr TIOFileTypeId ftPDF = 18;
inline constexpr TIOFileTypeId ftDCX = 19;
inline constexpr TIOFileTypeId ftRAW = 20;
inline constexpr TIOFileTypeId ftBMPRAW = 21;
inline constexpr TIOFileTypeId ftWMV = 22;
inline constexpr TIOFileTypeId ftMPEG = 23;
inline constexpr TIOFileTypeId ftPSD = 24;
inline constexpr TIOFileTypeId ftIEV = 25;
inline constexpr TIOFileTypeId ftIEN = 26;
// This id lies inside the numeric range of the formats, so a range test such as ftTIFF to ftWEBP
// takes it in too.
inline constexpr TIOFileTypeId ftALL = 27;
inline constexpr TIOFileTypeId ftDICOM = 28;
inline constexpr TIOFileTypeId ftHDP = 29;
inline constexpr TIOFileTypeId ftSVG = 31;
inline constexpr TIOFileTypeId ftDDS = 32;
inline constexpr TIOFileTypeId ftHEIF = 33;
inline constexpr TIOFileTypeId ftWEBP = 34;
inline constexpr TIOFileTypeId ftWICOther = 99;

// These numbers are not those of the TIFF Compression tag: uncompressed is 0 here but 1 in a file,
// and PackBits is 8 here but 32773 in a file. Going between the two needs a mapping, not a cast.
// The using enum behind each enum of this kind puts the enumerators straight into ie, so their
// names must differ across those enums; the prefixes see to that.
enum class TIOTIFFCompression : std::uint8_t {
    ioTIFF_UNCOMPRESSED = 0,
    ioTIFF_CCITT1D = 1,
    ioTIFF_G3FAX1D = 2,
    ioTIFF_G3FAX2D = 3,
    ioTIFF_G4FAX = 4,
    ioTIFF_LZW = 5,
    ioTIFF_OLDJPEG = 6,
    ioTIFF_JPEG = 7,
    ioTIFF_PACKBITS = 8,
    ioTIFF_ZIP = 9,
    ioTIFF_DEFLATE = 10,
    ioTIFF_UNKNOWN = 11,
};
using enum TIOTIFFCompression;

// Values 0 to 6 agree with the TIFF PhotometricInterpretation tag, but CIELab is 8 in a file and 7
// here, so a plain cast fails for that one.
enum class TIOTIFFPhotometInterpret : std::uint8_t {
    ioTIFF_WHITEISZERO = 0,
    ioTIFF_BLACKISZERO = 1,
    ioTIFF_RGB = 2,
    ioTIFF_RGBPALETTE = 3,
    ioTIFF_TRANSPMASK = 4,
    ioTIFF_CMYK = 5,
    ioTIFF_YCBCR = 6,
    ioTIFF_CIELAB = 7,
};
using enum TIOTIFFPhotometInterpret;

enum class TIOByteOrder : std::uint8_t { ioBigEndian, ioLittleEndian };
using enum TIOByteOrder;

enum class TIOJPEGColorspace : std::uint8_t { ioJPEG_RGB, ioJPEG_GRAYLEV, ioJPEG_YCbCr, ioJPEG_CMYK, ioJPEG_YCbCrK };
using enum TIOJPEGColorspace;
enum class TIOJPEGCromaSubsampling : std::uint8_t { ioJPEG_MEDIUM, ioJPEG_HIGH, ioJPEG_NONE };
using enum TIOJPEGCromaSubsampling;

// The order differs from TIOJPEGColorspace: RGB is 1 here and 0 there, so convert between the two
// by name.
enum class TIOJ2000ColorSpace : std::uint8_t { ioJ2000_GRAYLEV, ioJ2000_RGB, ioJ2000_YCbCr };
using enum TIOJ2000ColorSpace;
enum class TIOJ2000ScalableBy : std::uint8_t { ioJ2000_Rate, ioJ2000_Resolution };
using enum TIOJ2000ScalableBy;

// The order is not that of the filter-type byte in the PNG standard. There Up is 2, Average 3 and
// Paeth 4; here Paeth is 2, Up 3 and Average 4.
enum class TIOPNGFilter : std::uint8_t {
    ioPNG_FILTER_NONE,
    ioPNG_FILTER_SUB,
    ioPNG_FILTER_PAETH,
    ioPNG_FILTER_UP,
    ioPNG_FILTER_AVG,
    ioPNG_FILTER_ALL,
};
using enum TIOPNGFilter;

// Ordinals, not the header sizes by which a BMP file tells its versions apart: ioBMP_V4 is 4 here,
// while a V4 header states 108 bytes.
enum class TIOBMPVersion : std::uint8_t { ioBMP_BM, ioBMP_BM3, ioBMP_BMOS2V1, ioBMP_BMOS2V2, ioBMP_V4, ioBMP_V5 };
using enum TIOBMPVersion;
enum class TIOBMPCompression : std::uint8_t { ioBMP_UNCOMPRESSED, ioBMP_RLE };
using enum TIOBMPCompression;

// The values 0 to 3 match the disposal methods of the GIF89a graphic control extension, so
// reordering them would break that match.
enum class TIEGIFAction : std::uint8_t { ioGIF_None, ioGIF_DontRemove, ioGIF_DrawBackground, ioGIF_RestorePrev };
using enum TIEGIFAction;
enum class TIOPCXCompression : std::uint8_t { ioPCX_UNCOMPRESSED, ioPCX_RLE };
using enum TIOPCXCompression;
enum class TIOICOFormat : std::uint8_t { ieifICO, ieifPNG };
using enum TIOICOFormat;
enum class TIEDicomCompression : std::uint8_t {
    iedcUncompressed,
    iedcRLE,
    iedcLosslessJpeg,
    iedcLossyJpeg8bit,
    iedcLossyJpeg12bit,
    iedcJpeg2000,
};
using enum TIEDicomCompression;
enum class TIERAWHighlight : std::uint8_t { ieRAWHighlightClip, ieRAWHighlightUnclip, ieRAWHighlightBlend, ieRAWHighlightRebuild };
using enum TIERAWHighlight;
enum class TIERAWOutputColorSpace : std::uint8_t { iercsRaw, iercsSRGB, iercsAdobe, iercsWide, iercsProPhoto, iercsXYZ };
using enum TIERAWOutputColorSpace;
enum class TIEBMPRAWChannelOrder : std::uint8_t { coRGB, coBGR };
using enum TIEBMPRAWChannelOrder;
enum class TIEBMPRAWPlanes : std::uint8_t { plInterleaved, plPlanar };
using enum TIEBMPRAWPlanes;
enum class TIEBMPRAWDataFormat : std::uint8_t { dfBinary, dfTextDecimal, dfTextHex };
using enum TIEBMPRAWDataFormat;
enum class TIOPSCompression : std::uint8_t { ioPS_RLE, ioPS_G4FAX, ioPS_G3FAX2D, ioPS_JPEG };
using enum TIOPSCompression;
// Starts with an uncompressed choice that TIOPSCompression lacks, and the order of the fax modes
// is shared but shifted: ioPS_G4FAX is 1, ioPDF_G4FAX is 2. A cast from one to the other picks the
// wrong coding.
enum class TIOPDFCompression : std::uint8_t { ioPDF_UNCOMPRESSED, ioPDF_RLE, ioPDF_G4FAX, ioPDF_G3FAX2D, ioPDF_JPEG, ioPDF_LZW };
using enum TIOPDFCompression;

enum class TIOPDFPaperSize : std::uint8_t {
    iepA0, iepA1, iepA2, iepA3, iepA4, iepA5, iepA6, iepB5,
    iepLetter, iepLegal, iepLedger, iepTabloid, iepAuto, iepUnknown,
};
using enum TIOPDFPaperSize;

// Kinds of metadata a parameter set can hold.
enum class TIEMetaInfoItem : std::uint8_t {
    ierAnnotations,
    ierDicomTags,
    ierEXIF,
    ierICC,
    ierIPTC,
    ierJPEGMarkers,
    ierXMP,
    ierOtherTextMeta,
};
using enum TIEMetaInfoItem;

using TIEMetaInfoItems = TIESet<TIEMetaInfoItem>;

}  // namespace ie
