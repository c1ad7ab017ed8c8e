// TIOParams: the parameters of one image file. Loads fill them, saves read
// them, and because one set travels from loading to saving, the metadata of
// a page read is written again unless a step changes or resets it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "image/buffer/iepixelformat.h"
#include "image/buffer/ieprogress.h"
#include "image/buffer/ieresamplefilter.h"
#include "image/io/ieexif.h"
#include "image/io/ieioenums.h"
#include "image/io/ieiptc.h"
#include "image/io/iemarkers.h"
#include "image/io/ioparamsglobals.h"

namespace ie {

// Names alone are enough here because the class holds these types through pointers, references and
// unique_ptr. A caller that uses what an accessor returns, such as the result of Dict() or
// InputICCProfile(), has to include the header that defines the type.
class TIEBitmap;
class TDirozIzIO;
class TIEDictionary;
class TIEICC;
class TIEImagingAnnot;
class TIERedodUrIzovo;
class TIETagsHandler;

using TIEArrayOfByte = std::vector<std::uint8_t>;
using TIEStringList = std::vector<std::string>;
using TIERAWWhiteBalance = std::array<double, 4>;

// Icon sizes: 16 width and height pairs.
struct TIOICOSizes {
    // Slot i of ww belongs with slot i of hh, so both must be written at the same index. Slots not
    // filled stay 0, as the braces zero the whole array.
    std::array<std::int32_t, 16> ww{};
    std::array<std::int32_t, 16> hh{};
    // The comparison runs over all 32 numbers, slots left at 0 included. Two sets that agree in
    // their first three pairs but differ in the fourth are unequal.
    bool operator==(const TIOICOSizes&) const = default;
};
using TIOICOBitCount = std::array<std::int32_t, 16>;

// A plain value type, so it can stand in the field table like a number: the default {} gives three
// empty texts, and copying the parameter values copies the texts with them.
struct TIEWicCodecInfo {
    std::string FriendlyName;
    std::string Author;
    std::string Version;
    bool operator==(const TIEWicCodecInfo&) const = default;
};

// DICOM tags as read; this system carries them without interpreting them.
class TIEDicomTags {
public:
    // The value is held as raw bytes with no type or text decoding, and its length is data.size().
    // Two tags are equal when group, element and every byte agree, so the same number written in
    // another byte order or padding counts as different.
    struct Tag {
        std::uint16_t group = 0;
        std::uint16_t element = 0;
        std::vector<std::uint8_t> data;
        bool operator==(const Tag&) const = default;
    };
    // The size is narrowed to int so that callers can count with the same signed type that Item
    // takes. Valid indexes run from 0 to Count() - 1.
    int Count() const noexcept { return static_cast<int>(fTags.size()); }
    // Appends without looking for a tag of the same group and element, so duplicates are kept, in
    // the order they were added. The tag is taken by value and moved in, so passing a temporary or
    // a moved tag avoids copying its bytes.
    void Add(Tag t) { fTags.push_back(std::move(t)); }
    // A wrong index raises std::out_of_range. That covers negative ones too: -1 cast to size_t
    // becomes the largest value there is, which at() refuses as past the end. The reference points
    // into the vector, so a later Add or Assign can leave it dangling.
    const Tag& Item(int i) const { return fTags.at(static_cast<std::size_t>(i)); }
    // Replaces the whole list with a deep copy instead of appending to it; the bytes are not
    // shared with the source afterwards.
    void Assign(const TIEDicomTags& source) { fTags = source.fTags; }

private:
    std::vector<Tag> fTags;
};

// Values read and written directly: (type, name, default). The defaults
// are evaluated by every reset, so those taken from the process-wide
// settings follow them.
// The table is wrapped by hand: one entry a line.
// clang-format off
#define IE_IOPARAMS_FIELDS(X)                                                                          \
    X(std::string, FileName, {})                                                                       \
    X(std::int32_t, FileType, 0)                                                                       \
    X(std::int32_t, BitsPerSample, 8)                                                                  \
    X(std::int32_t, SamplesPerPixel, 3)                                                                \
    X(std::int32_t, OriginalWidth, 0)                                                                  \
    X(std::int32_t, OriginalHeight, 0)                                                                 \
    X(bool, GetMetaData, true)                                                                         \
    /* What reading the XMP mended or left out, for the reader's log; */                               \
    /* empty when nothing. */                                                                          \
    X(std::string, XMP_ReadNote, {})                                                                   \
    X(bool, IsResource, false)                                                                         \
    X(bool, NativePixelFormat, false)                                                                  \
    X(bool, TIFF_NativeGrayAndPalette, false)                                                          \
    X(TIOTIFFCompression, TIFF_Compression, ioTIFF_UNCOMPRESSED)                                       \
    X(std::int32_t, TIFF_SubIndex, -1)                                                                 \
    X(std::int32_t, TIFF_NewSubfileType, 0)                                                            \
    X(TIOTIFFPhotometInterpret, TIFF_PhotometInterpret, ioTIFF_RGB)                                    \
    X(std::int32_t, TIFF_PlanarConf, 1)                                                                \
    X(std::int32_t, TIFF_XPos, 0)                                                                      \
    X(std::int32_t, TIFF_YPos, 0)                                                                      \
    X(std::int32_t, TIFF_GetTile, -1)                                                                  \
    X(std::string, TIFF_DocumentName, {})                                                              \
    X(std::string, TIFF_ImageDescription, {})                                                          \
    X(std::string, TIFF_PageName, {})                                                                  \
    X(std::int32_t, TIFF_PageNumber, -1)                                                               \
    X(std::int32_t, TIFF_PageCount, -1)                                                                \
    X(TTIFFLZWDecompFunc, TIFF_LZWDecompFunc, IEGlobalSettings().DefTIFF_LZWDECOMPFUNC())              \
    X(TTIFFLZWCompFunc, TIFF_LZWCompFunc, IEGlobalSettings().DefTIFF_LZWCOMPFUNC())                    \
    X(bool, TIFF_EnableAdjustOrientation, IEGlobalSettings().IOParamDefaults().EnableAdjustOrientation) \
    X(std::int32_t, TIFF_JPEGQuality, IEGlobalSettings().IOParamDefaults().JPEG_Quality)               \
    X(TIOJPEGColorspace, TIFF_JPEGColorSpace, ioJPEG_YCbCr)                                            \
    X(std::int32_t, TIFF_ZIPCompression, 1)                                                            \
    X(std::int32_t, TIFF_StripCount, 0)                                                                \
    X(std::int32_t, TIFF_FillOrder, 1)                                                                 \
    X(TIOByteOrder, TIFF_ByteOrder, ioLittleEndian)                                                    \
    X(TIEArrayOfByte, TIFF_PhotoshopImageResources, {})                                                \
    X(TIEArrayOfByte, TIFF_PhotoshopImageSourceData, {})                                               \
    X(bool, TIFF_BigTIFF, false)                                                                       \
    X(bool, TIFF_Normalize32fImages, true)                                                             \
    X(std::string, GIF_Version, "GIF89a")                                                              \
    X(std::int32_t, GIF_XPos, 0)                                                                       \
    X(std::int32_t, GIF_YPos, 0)                                                                       \
    X(std::int32_t, GIF_DelayTime, 0)                                                                  \
    X(std::int32_t, GIF_WinWidth, 0)                                                                   \
    X(std::int32_t, GIF_WinHeight, 0)                                                                  \
    X(std::int32_t, GIF_Ratio, 0)                                                                      \
    X(bool, GIF_FlagTranspColor, false)                                                                \
    X(bool, GIF_Interlaced, false)                                                                     \
    X(bool, GIF_RAWLoad, false)                                                                        \
    X(TRGB, GIF_TranspColor, {})                                                                       \
    X(TRGB, GIF_Background, {})                                                                        \
    X(TIEGIFAction, GIF_Action, ioGIF_DrawBackground)                                                  \
    X(TGIFLZWDecompFunc, GIF_LZWDecompFunc, IEGlobalSettings().DefGIF_LZWDECOMPFUNC())                 \
    X(TGIFLZWCompFunc, GIF_LZWCompFunc, IEGlobalSettings().DefGIF_LZWCOMPFUNC())                       \
    X(TIOJPEGColorspace, JPEG_ColorSpace, ioJPEG_YCbCr)                                                \
    X(std::int32_t, JPEG_Quality, IEGlobalSettings().IOParamDefaults().JPEG_Quality)                   \
    X(TIOJPEGDctMethod, JPEG_DCTMethod, IEGlobalSettings().IOParamDefaults().JPEG_DCTMethod)           \
    X(TIOJPEGCromaSubsampling, JPEG_CromaSubsampling, ioJPEG_HIGH)                                     \
    X(bool, JPEG_OptimalHuffman, false)                                                                \
    X(std::int32_t, JPEG_Smooth, 0)                                                                    \
    X(bool, JPEG_Progressive, false)                                                                   \
    X(TIOJPEGScale, JPEG_Scale, IEGlobalSettings().IOParamDefaults().JPEG_Scale)                       \
    X(std::int32_t, JPEG_Scale_Used, 1)                                                                \
    X(bool, JPEG_EnableAdjustOrientation, IEGlobalSettings().IOParamDefaults().EnableAdjustOrientation) \
    X(TIOJ2000ColorSpace, J2000_ColorSpace, ioJ2000_RGB)                                               \
    X(double, J2000_Rate, 0.95)                                                                        \
    X(TIOJ2000ScalableBy, J2000_ScalableBy, ioJ2000_Rate)                                              \
    X(std::int32_t, J2000_SubSamplingH, 1)                                                             \
    X(std::int32_t, J2000_SubSamplingV, 1)                                                             \
    X(std::int32_t, J2000_Reduce, 0)                                                                   \
    X(double, J2000_Quality, 100.0)                                                                    \
    X(bool, PNG_Interlaced, false)                                                                     \
    X(TRGB, PNG_Background, {})                                                                        \
    X(TIOPNGFilter, PNG_Filter, ioPNG_FILTER_NONE)                                                     \
    X(std::int32_t, PNG_Compression, 5)                                                                \
    X(TIOBMPVersion, BMP_Version, ioBMP_BM3)                                                           \
    X(TIOBMPCompression, BMP_Compression, ioBMP_UNCOMPRESSED)                                          \
    X(bool, BMP_HandleTransparency, false)                                                             \
    X(std::int32_t, PCX_Version, 5)                                                                    \
    X(TIOPCXCompression, PCX_Compression, ioPCX_RLE)                                                   \
    X(TRGB, ICO_Background, (TRGB{255, 255, 255}))                                                     \
    X(TRGB, CUR_Background, (TRGB{255, 255, 255}))                                                     \
    X(TIOICOFormat, ICO_Format, ieifICO)                                                               \
    X(TIOICOSizes, ICO_Sizes, {})                                                                      \
    X(TIOICOBitCount, ICO_BitCount, (TIOICOBitCount{8}))                                               \
    X(std::int32_t, CUR_XHotSpot, 0)                                                                   \
    X(std::int32_t, CUR_YHotSpot, 0)                                                                   \
    X(double, DICOM_WindowCenterOffset, 0)                                                             \
    X(double, DICOM_RescaleIntercept, 0)                                                               \
    X(double, DICOM_WindowCenter, 0)                                                                   \
    X(double, DICOM_WindowWidth, 0)                                                                    \
    X(double, DICOM_RescaleSlope, 1.0)                                                                 \
    X(double, DICOM_J2000Rate, 0.07)                                                                   \
    X(TIEDicomRange, DICOM_Range, IEGlobalSettings().IOParamDefaults().DICOM_Range)                    \
    X(std::int32_t, DICOM_JPEGQuality, IEGlobalSettings().IOParamDefaults().JPEG_Quality)              \
    X(TIEDicomCompression, DICOM_Compression, iedcUncompressed)                                        \
    X(bool, DICOM_ContainsImage, true)                                                                 \
    X(std::int32_t, TGA_XPos, 0)                                                                       \
    X(std::int32_t, TGA_YPos, 0)                                                                       \
    X(bool, TGA_Compressed, true)                                                                      \
    X(std::string, TGA_Descriptor, {})                                                                 \
    X(std::string, TGA_Author, {})                                                                     \
    X(std::string, TGA_ImageName, {})                                                                  \
    X(TIEDateTime, TGA_Date, IETodayDate())                                                            \
    X(TRGB, TGA_Background, {})                                                                        \
    X(double, TGA_AspectRatio, 1.0)                                                                    \
    X(double, TGA_Gamma, 2.2)                                                                          \
    X(bool, TGA_GrayLevel, false)                                                                      \
    X(double, AVI_FrameDelayTime, 0)                                                                   \
    X(std::int32_t, PS_PaperWidth, 595)                                                                \
    X(std::int32_t, PS_PaperHeight, 842)                                                               \
    X(TIOPSCompression, PS_Compression, ioPS_G4FAX)                                                    \
    X(std::string, PS_Title, "No Title")                                                               \
    X(std::int32_t, PDF_PaperWidth, 595)                                                               \
    X(std::int32_t, PDF_PaperHeight, 842)                                                              \
    X(std::int32_t, PDF_PageMargin, 0)                                                                 \
    X(TIOPDFCompression, PDF_Compression, ioPDF_G4FAX)                                                 \
    X(std::string, PDF_Title, {})                                                                      \
    X(std::string, PDF_Author, {})                                                                     \
    X(std::string, PDF_Subject, {})                                                                    \
    X(std::string, PDF_Keywords, {})                                                                   \
    X(std::string, PDF_Creator, {})                                                                    \
    X(std::string, PDF_Producer, {})                                                                   \
    X(bool, RAW_HalfSize, IEGlobalSettings().IOParamDefaults().RAW_HalfSize)                           \
    X(bool, RAW_QuickInterpolate, IEGlobalSettings().IOParamDefaults().RAW_QuickInterpolate)           \
    X(TIERAWInterpolation, RAW_Interpolation, IEGlobalSettings().IOParamDefaults().RAW_Interpolation)  \
    X(bool, RAW_UseAutoWB, IEGlobalSettings().IOParamDefaults().RAW_UseAutoWB)                         \
    X(bool, RAW_UseCameraWB, IEGlobalSettings().IOParamDefaults().RAW_UseCameraWB)                     \
    X(bool, RAW_GetEmbeddedJpeg, IEGlobalSettings().IOParamDefaults().RAW_GetEmbeddedJpeg)             \
    X(TIERAWEmbeddedJpegLoading, RAW_EmbeddedJpegLoading,                                              \
      IEGlobalSettings().IOParamDefaults().RAW_EmbeddedJpegLoading)                                    \
    X(std::int32_t, RAW_EmbeddedJpegMinWidth, IEGlobalSettings().IOParamDefaults().RAW_EmbeddedJpegMinWidth) \
    X(std::int32_t, RAW_EmbeddedJpegMinHeight,                                                         \
      IEGlobalSettings().IOParamDefaults().RAW_EmbeddedJpegMinHeight)                                  \
    X(bool, RAW_AutoAdjustColors, IEGlobalSettings().IOParamDefaults().RAW_AutoAdjustColors)           \
    X(double, RAW_Gamma, 2.222)                                                                        \
    X(double, RAW_GammaToeSlope, 4.5)                                                                  \
    X(double, RAW_Bright, 1.0)                                                                         \
    X(double, RAW_RedScale, 1.0)                                                                       \
    X(double, RAW_BlueScale, 1.0)                                                                      \
    X(bool, RAW_AutoBright, true)                                                                      \
    X(TIERAWHighlight, RAW_Highlight, ieRAWHighlightClip)                                              \
    X(bool, RAW_FourColorRGB, false)                                                                   \
    X(TIERAWOutputColorSpace, RAW_OutputColorSpace, iercsSRGB)                                         \
    X(std::string, RAW_Camera, {})                                                                     \
    X(std::string, RAW_ExtraParams, {})                                                                \
    X(bool, RAW_GetExifThumbnail, false)                                                               \
    X(TIEBMPRAWChannelOrder, BMPRAW_ChannelOrder, coRGB)                                               \
    X(TIEBMPRAWPlanes, BMPRAW_Planes, plInterleaved)                                                   \
    X(std::int32_t, BMPRAW_RowAlign, 8)                                                                \
    X(std::int32_t, BMPRAW_HeaderSize, 0)                                                              \
    X(TIEBMPRAWDataFormat, BMPRAW_DataFormat, dfBinary)                                                \
    X(bool, PSD_LoadLayers, IEGlobalSettings().IOParamDefaults().PSD_LoadLayers)                       \
    X(bool, PSD_ReplaceLayers, true)                                                                   \
    X(bool, PSD_HasPremultipliedAlpha, false)                                                          \
    X(bool, PSD_HasMergedImage, true)                                                                  \
    X(bool, PSD_LargeDocumentFormat, false)                                                            \
    X(std::string, PSD_SelectLayer, {})                                                                \
    X(double, HDP_ImageQuality, 0.9)                                                                   \
    X(bool, HDP_Lossless, false)                                                                       \
    X(std::int32_t, IEN_Compression, -1)                                                               \
    X(std::string, IEN_Description, {})                                                                \
    X(bool, IEN_GetThumbnail, false)                                                                   \
    X(bool, IEN_StoreBackground, true)                                                                 \
    X(std::int32_t, SVG_ImageCompression, 8)                                                           \
    X(TIEWicCodecInfo, WIC_CodecInfo, {})
// clang-format on

// Values whose accessors are written out below: (type, name, default).
#define IE_IOPARAMS_SPECIAL_FIELDS(X)                                                              \
    X(std::int32_t, ImageIndex, 0)                                                                 \
    X(std::int32_t, TIFF_ImageIndex, 0)                                                            \
    X(std::int32_t, GIF_ImageIndex, 0)                                                             \
    X(std::int32_t, DCX_ImageIndex, 0)                                                             \
    X(std::int32_t, ICO_ImageIndex, 0)                                                             \
    X(std::int32_t, CUR_ImageIndex, 0)                                                             \
    X(std::int32_t, ImageCount, 0)                                                                 \
    X(std::int32_t, TIFF_ImageCount, 0)                                                            \
    X(std::int32_t, GIF_ImageCount, 0)                                                             \
    X(std::int32_t, AVI_FrameCount, 0)                                                             \
    X(std::int32_t, MEDIAFILE_FrameCount, 0)                                                       \
    X(bool, GetThumbnail, false)                                                                   \
    X(bool, EnableAdjustOrientation, IEGlobalSettings().IOParamDefaults().EnableAdjustOrientation) \
    X(std::int32_t, TIFF_Orientation, 1)                                                           \
    X(bool, JPEG_GetExifThumbnail, false)                                                          \
    X(std::string, XMP_Info, {})                                                                   \
    X(std::int32_t, IEN_LayerCount, 0)                                                             \
    X(std::int32_t, IEN_Version, 0)                                                                \
    X(TIERAWWhiteBalance, RAW_UserWhiteBalance, {})

// Decides how the generated getters return and the setters take a value. Numbers, bools, enums and
// pointers go by value, so std::int32_t stays std::int32_t; strings, vectors, arrays and structs
// go by const reference, so std::string becomes const std::string&. Such a reference points into
// the parameters object: it shows later changes and must not outlive the object, so copy the value
// if it has to last.
template <typename T>
using TIOParamsGet = std::conditional_t<std::is_scalar_v<T>, T, const T&>;

// Installs the colour-managed row conversion (input or default profile to
// output profile) that the row converter asks while EnableCMS is on, and the
// conversion of CMYK rows through the input profile when it is a usable CMYK
// profile, asked whenever parameters are given; the engine installs both
// when it starts.
void IEInstallColorManagedRows() noexcept;

// The largest side of a PDF page, in points.
inline constexpr double kIEMaxPageSidePoints = 14400;
// Whether a stated resolution gives a side of pixels no page can have, so
// that the default (fallback) is used instead: below 2 dots an inch (no
// resolution stated), or a side under a point or past the largest page where
// the fallback would bring it nearer to one.
bool IEDpiGivesNoPage(double dpi, std::int64_t pixels, double fallback) noexcept;
// The log's words for a resolution of dpiX x dpiY that gave way to the
// fallback: "its resolution of 4294967295 dpi gives no page a size (under a
// point or over 14400 points a side): 300 dpi is used".
std::string IEDpiFallbackText(double dpiX, double dpiY, double fallbackX, double fallbackY);

// The copyable values live in one struct, fV, built from the two field tables above; larger or
// optional things are containers and owned objects beside it. A line added to the first table gets
// storage, a default, a getter and a plain setter at once. A line in the second gets storage and a
// default alone, and needs its accessors written by hand, which is the place for a value that must
// change together with others.
class TIOParams {
public:
    // Parameters attached to nothing, to an I/O object or to an image.
    TIOParams();
    // Explicit, so that a bare pointer passed where parameters are expected does not quietly build
    // a temporary set. A literal nullptr would match this constructor and the next equally well
    // and does not compile; use the default constructor for parameters attached to nothing.
    explicit TIOParams(TDirozIzIO* AttachTo);
    explicit TIOParams(TIEBitmap* AttachTo);
    // Must be defined where the forward-declared types are complete. The unique_ptr members delete
    // objects of those types, and a destructor defaulted in this header would fail to compile in a
    // source file that knows them by name alone.
    ~TIOParams();
    // Copying goes through Assign, which leaves both objects in existence with their own
    // attachments. As the copy operations are declared deleted, the compiler supplies no move
    // operations either, so a set cannot be moved or put by value into a container that relocates
    // its elements; pass it by reference or hold it through a pointer.
    TIOParams(const TIOParams&) = delete;
    TIOParams& operator=(const TIOParams&) = delete;

    // ---- creation, copying, resetting
    void SetDefaultParams();
    void ResetInfo(TIEMetaInfoItems ResetItems = {});
    // Answers with the same set type that ResetInfo takes, so a caller can ask which kinds of
    // metadata are present, narrow the answer down and hand it on to ResetInfo.
    TIEMetaInfoItems ContainsInfo() const;
    void ResetEXIF();
    void Assign(const TIOParams& Source);
    void AssignCompressionInfo(const TIOParams& Source);
    void OptimizeLoadingParams(std::int32_t DisplayWidth, std::int32_t DisplayHeight, bool AllowThumbnails);
    void FreeColorMap() noexcept;
    void UpdateBPSAndSPP(TIEPixelFormat PixelFormat);

    // ---- plain values
#define IE_IOPARAMS_ACCESSORS(Type, Name, Default)                  \
    TIOParamsGet<Type> Name() const noexcept { return fV.f##Name; } \
    void Set##Name(TIOParamsGet<Type> v) { fV.f##Name = v; }
    // Expands to a getter and a setter for each line of the table; X(std::int32_t, JPEG_Smooth, 0)
    // gives JPEG_Smooth() and SetJPEG_Smooth(v) over fV.fJPEG_Smooth. These setters store what
    // they are given, with no range check and no effect on other fields. JPEG_Quality,
    // TIFF_JPEGQuality and DICOM_JPEGQuality, for example, start from the same process-wide
    // default but are separate afterwards: setting one to 60 leaves the other two alone.
    IE_IOPARAMS_FIELDS(IE_IOPARAMS_ACCESSORS)
#undef IE_IOPARAMS_ACCESSORS
    std::int32_t Width() const noexcept { return fV.fWidth; }
    // Changes the recorded number and nothing else: an attached image is not resized, and
    // OriginalWidth keeps its value.
    void SetWidth(std::int32_t v) noexcept { fV.fWidth = v; }
    std::int32_t Height() const noexcept { return fV.fHeight; }
    void SetHeight(std::int32_t v) noexcept { fV.fHeight = v; }
    // The four JPEG_Original accessors have no storage of their own. They are second names for
    // OriginalWidth and OriginalHeight, so a value set under one name is read back under the
    // other, whatever the file type.
    std::int32_t JPEG_OriginalWidth() const noexcept { return OriginalWidth(); }
    void SetJPEG_OriginalWidth(std::int32_t v) noexcept { SetOriginalWidth(v); }
    std::int32_t JPEG_OriginalHeight() const noexcept { return OriginalHeight(); }
    void SetJPEG_OriginalHeight(std::int32_t v) noexcept { SetOriginalHeight(v); }

    // ---- resolution; each side also sets the EXIF resolution
    std::int32_t DpiX() const noexcept { return fV.fDpiX; }
    void SetDpiX(std::int32_t v);
    std::int32_t DpiY() const noexcept { return fV.fDpiY; }
    void SetDpiY(std::int32_t v);
    // Reads the horizontal side alone. With DpiX 300 and DpiY 200 it answers 300, so code that
    // must respect unequal sides has to ask for both.
    std::int32_t Dpi() const noexcept { return DpiX(); }
    void SetDpi(std::int32_t v);

    // ---- page index and page count: writing any member writes the group
    std::int32_t ImageIndex() const noexcept { return fV.fImageIndex; }
    // Each name of the group reads a field of its own, and they agree because the writes all pass
    // through SetImageIndex. A further name would need a line in the second table, a getter, a
    // forwarding setter and a store in SetImageIndex; without the last, it would stay at its
    // default of 0.
    std::int32_t TIFF_ImageIndex() const noexcept { return fV.fTIFF_ImageIndex; }
    std::int32_t GIF_ImageIndex() const noexcept { return fV.fGIF_ImageIndex; }
    std::int32_t DCX_ImageIndex() const noexcept { return fV.fDCX_ImageIndex; }
    std::int32_t ICO_ImageIndex() const noexcept { return fV.fICO_ImageIndex; }
    std::int32_t CUR_ImageIndex() const noexcept { return fV.fCUR_ImageIndex; }
    void SetImageIndex(std::int32_t v) noexcept;
    // The format-named setters write nothing themselves. SetTIFF_ImageIndex(3) is
    // SetImageIndex(3), so a caller using the TIFF name and a codec reading the GIF or common one
    // see the same page.
    void SetTIFF_ImageIndex(std::int32_t v) noexcept { SetImageIndex(v); }
    void SetGIF_ImageIndex(std::int32_t v) noexcept { SetImageIndex(v); }
    void SetDCX_ImageIndex(std::int32_t v) noexcept { SetImageIndex(v); }
    void SetICO_ImageIndex(std::int32_t v) noexcept { SetImageIndex(v); }
    void SetCUR_ImageIndex(std::int32_t v) noexcept { SetImageIndex(v); }
    std::int32_t ImageCount() const noexcept { return fV.fImageCount; }
    std::int32_t TIFF_ImageCount() const noexcept { return fV.fTIFF_ImageCount; }
    std::int32_t GIF_ImageCount() const noexcept { return fV.fGIF_ImageCount; }
    std::int32_t AVI_FrameCount() const noexcept { return fV.fAVI_FrameCount; }
    std::int32_t MEDIAFILE_FrameCount() const noexcept { return fV.fMEDIAFILE_FrameCount; }
    void SetImageCount(std::int32_t v) noexcept;
    // Counts follow the same pattern as indexes: one function does the writing, so a frame count
    // set through the AVI name is also what ImageCount() reports. Setting a count does not go
    // through SetImageIndex, so a caller that lowers the count should check for itself that the
    // index still lies within it.
    void SetTIFF_ImageCount(std::int32_t v) noexcept { SetImageCount(v); }
    void SetGIF_ImageCount(std::int32_t v) noexcept { SetImageCount(v); }
    void SetAVI_FrameCount(std::int32_t v) noexcept { SetImageCount(v); }
    void SetMEDIAFILE_FrameCount(std::int32_t v) noexcept { SetImageCount(v); }

    // ---- flags kept in step with their siblings
    bool GetThumbnail() const noexcept { return fV.fGetThumbnail; }
    // GetThumbnail and JPEG_GetExifThumbnail have written-out setters because they act on more
    // than one flag. RAW_GetExifThumbnail and IEN_GetThumbnail come from the plain table, so
    // setting either of those directly does not reach back to GetThumbnail.
    void SetGetThumbnail(bool v) noexcept;
    bool JPEG_GetExifThumbnail() const noexcept { return fV.fJPEG_GetExifThumbnail; }
    void SetJPEG_GetExifThumbnail(bool v) noexcept;
    bool EnableAdjustOrientation() const noexcept { return fV.fEnableAdjustOrientation; }
    // Influence runs from the general flag to the format flags, not back.
    // SetJPEG_EnableAdjustOrientation(false) is a plain store, after which
    // EnableAdjustOrientation() can still be true; a codec should therefore ask for the flag of
    // its own format.
    void SetEnableAdjustOrientation(bool v) noexcept;
    std::int32_t TIFF_Orientation() const noexcept { return fV.fTIFF_Orientation; }
    // The one way in for an orientation: SetEXIF_Orientation forwards here. The value is held
    // twice, in fTIFF_Orientation and in the EXIF fields, and each getter reads its own copy, so
    // code inside the class that stores to one copy directly would make the two disagree.
    void SetTIFF_Orientation(std::int32_t v) noexcept;

    // ---- values without a setter of their own
    std::int32_t IEN_LayerCount() const noexcept { return fV.fIEN_LayerCount; }
    std::int32_t IEN_Version() const noexcept { return fV.fIEN_Version; }
    std::int32_t JPEG_WarningTot() const noexcept { return fJPEG_WarningTot; }
    // Overwrites and does not add, so counting one more warning takes
    // SetJPEG_WarningTot(JPEG_WarningTot() + 1). The total lives outside fV and survives a
    // replacement of the values, which is why the code that begins a new count has to set it to 0.
    void SetJPEG_WarningTot(std::int32_t v) noexcept { fJPEG_WarningTot = v; }
    std::int32_t JPEG_WarningCode() const noexcept { return fJPEG_WarningCode; }
    void SetJPEG_WarningCode(std::int32_t v) noexcept { fJPEG_WarningCode = v; }
    double MEDIAFILE_FrameDelayTime() const noexcept { return fMEDIAFILE_FrameDelayTime; }
    // Held outside fV, unlike AVI_FrameDelayTime, which is an ordinary table field with a default.
    // The two are separate numbers, and setting one does not change the other, although the
    // matching frame counts are written together.
    void SetMEDIAFILE_FrameDelayTime(double v) noexcept { fMEDIAFILE_FrameDelayTime = v; }
    // Four white-balance factors; other indexes read 0 and ignore writes.
    double RAW_UserWhiteBalance(int i) const noexcept;
    // Valid indexes are 0 to 3. The tolerance is particular to this pair: index 4 is ignored here,
    // while the EXIF array setters raise for an index outside their array. The factors start as
    // four zeros.
    void SetRAW_UserWhiteBalance(int i, double v) noexcept;

    // Frame delay in milliseconds, by file type.
    std::int32_t ImageDelayTime() const noexcept;
    // No field belongs to this pair alone; FileType decides which format's delay is meant. Set
    // FileType first, since the same call made while another type is in force concerns a different
    // value.
    void SetImageDelayTime(std::int32_t v) noexcept;

    // Paper sizes of the PostScript and PDF writers.
    TIOPDFPaperSize PS_PaperSize() const noexcept;
    // Neither table has a paper-size field, so the named size has to be worked out from the stored
    // width and height. Calling SetPS_PaperWidth or SetPS_PaperHeight later can therefore change
    // what PS_PaperSize() answers. The PostScript and PDF sizes are separate fields, and choosing
    // one leaves the other as it was.
    void SetPS_PaperSize(TIOPDFPaperSize v) noexcept;
    TIOPDFPaperSize PDF_PaperSize() const noexcept;
    void SetPDF_PaperSize(TIOPDFPaperSize v) noexcept;

    // ---- palette of the file as read
    const TRGB* ColorMap() const noexcept { return fColorMap.empty() ? nullptr : fColorMap.data(); }
    // Is 0 exactly when ColorMap() is null, so a loop up to this count needs no separate null
    // test. The pointer from ColorMap() leads into the vector and must not be kept across a call
    // that replaces or frees the palette.
    std::int32_t ColorMapCount() const noexcept { return static_cast<std::int32_t>(fColorMap.size()); }
    // Replaces the palette (codecs report a file's palette this way).
    void SetColorMap(const TRGB* entries, std::int32_t count);

    // ---- owned containers
    TIEDictionary& Dict() noexcept { return *fDict; }
    // The const overload is needed because a unique_ptr does not pass constness on to its object:
    // returning *fDict as a plain reference would let a holder of const parameters edit the
    // dictionary. The accessors after it come in pairs for the same effect.
    const TIEDictionary& Dict() const noexcept { return *fDict; }
    // The containers are handed out by reference for editing in place, so a change takes effect at
    // once and no setter is told of it. A reference to an element lasts until the list is next
    // altered; the reference to the list lasts as long as the parameters.
    TIEMarkerList& JPEG_MarkerList() noexcept { return fJPEG_MarkerList; }
    const TIEMarkerList& JPEG_MarkerList() const noexcept { return fJPEG_MarkerList; }
    TIEIPTCInfoList& IPTC_Info() noexcept { return fIPTC_Info; }
    const TIEIPTCInfoList& IPTC_Info() const noexcept { return fIPTC_Info; }
    TIEStringList& GIF_Comments() noexcept { return fGIF_Comments; }
    const TIEStringList& GIF_Comments() const noexcept { return fGIF_Comments; }
    TIEStringList& PXM_Comments() noexcept { return fPXM_Comments; }
    const TIEStringList& PXM_Comments() const noexcept { return fPXM_Comments; }
    // Keys and values are two independent vectors, and nothing in these accessors ties their
    // lengths together. Code that adds, removes or reorders an entry in one has to do the same at
    // the same position in the other, or later texts pair with the wrong keys.
    TIEStringList& PNG_TextKeys() noexcept { return fPNG_TextKeys; }
    const TIEStringList& PNG_TextKeys() const noexcept { return fPNG_TextKeys; }
    TIEStringList& PNG_TextValues() noexcept { return fPNG_TextValues; }
    const TIEStringList& PNG_TextValues() const noexcept { return fPNG_TextValues; }
    // Dereferenced without a null test and with no Has... sibling: this object exists from
    // construction on, unlike the ones below that are made on first use.
    TIERedodUrIzovo& RedodUrIzovo() noexcept { return *fRedodUrIzovo; }
    const TIERedodUrIzovo& RedodUrIzovo() const noexcept { return *fRedodUrIzovo; }

    // Objects created on first use; the Has... siblings ask without creating.
    TIEICC& InputICCProfile();
    // Calling this is a change, not just a question: the first call creates the profile object. It
    // is therefore not const, and code that merely wants to know whether a profile is there should
    // test HasOutputICCProfile() first.
    TIEICC& OutputICCProfile();
    TIEICC& DefaultICCProfile();
    // Tells whether the object exists, not whether it holds a usable profile. After one call of
    // InputICCProfile() it answers true even if nothing was loaded into the object, so a reader of
    // the result still has to examine the profile itself.
    bool HasInputICCProfile() const noexcept { return fInputICC != nullptr; }
    bool HasOutputICCProfile() const noexcept { return fOutputICC != nullptr; }
    bool HasDefaultICCProfile() const noexcept { return fDefaultICC != nullptr; }
    TIEImagingAnnot& ImagingAnnot();
    bool HasImagingAnnot() const noexcept { return fImagingAnnot != nullptr; }
    // The first call makes an empty list, so HasDICOM_Tags() can be true while Count() is 0. Code
    // that depends on there being tags should test both, in that order, to avoid creating a list
    // by asking.
    TIEDicomTags& DICOM_Tags();
    bool HasDICOM_Tags() const noexcept { return fDICOM_Tags != nullptr; }

    // ---- XMP packet, mirrored into Dict under "XMP"
    const std::string& XMP_Info() const noexcept { return fV.fXMP_Info; }
    // Write the packet through this setter and not through Dict(). XMP_Info() returns the text
    // kept in fV, so a change made to the dictionary's "XMP" entry alone would not appear there,
    // and the two would describe different packets.
    void SetXMP_Info(std::string_view v);

    // ---- attachment
    TDirozIzIO* DirozIzIO() const noexcept { return fAttachedIO; }
    // Null for parameters attached to nothing, so test before use. There is no public setter, and
    // the pointer gives no ownership: the caller must not delete the image.
    TIEBitmap* AttachedBitmap() const noexcept { return fAttachedBitmap; }

    // ---- EXIF values
#define IE_EXIF_ACCESSORS(Type, Name, Reset)                              \
    TIOParamsGet<Type> Name() const noexcept { return fV.fExif.f##Name; } \
    void Set##Name(TIOParamsGet<Type> v) { fV.fExif.f##Name = v; }
    // These setters store the value and nothing more. The tagged group that follows differs: after
    // storing, it also tells keepEXIFTag whether the new value is other than the field's unset
    // value. A field that needs its tag number tracked belongs in the tagged table of the EXIF
    // header, not in this one.
    IE_EXIF_DIRECT_FIELDS(IE_EXIF_ACCESSORS)
#undef IE_EXIF_ACCESSORS
#define IE_EXIF_TAGGED_ACCESSORS(Type, Name, Tag, Unset)    \
    Type Name() const noexcept { return fV.fExif.f##Name; } \
    void Set##Name(Type v) {                                \
        fV.fExif.f##Name = v;                               \
        keepEXIFTag(Tag, v != Type(Unset));                 \
    }
    IE_EXIF_TAGGED_FIELDS(IE_EXIF_TAGGED_ACCESSORS)
#undef IE_EXIF_TAGGED_ACCESSORS
    // Element i of an EXIF array; an index outside the array raises.
#define IE_EXIF_ARRAY_ACCESSORS(Type, Name, Size, Reset)                                \
    Type Name(int i) const { return fV.fExif.f##Name.at(static_cast<std::size_t>(i)); } \
    void Set##Name(int i, Type v) { fV.fExif.f##Name.at(static_cast<std::size_t>(i)) = v; }
    IE_EXIF_ARRAY_FIELDS(IE_EXIF_ARRAY_ACCESSORS)
#undef IE_EXIF_ARRAY_ACCESSORS

    const std::vector<std::int32_t>& EXIF_Tags() const noexcept { return fV.fExif.fEXIF_Tags; }
    // Gives direct access to the tag numbers. Editing the list does not alter the EXIF values
    // themselves, so removing a number here leaves the field it stands for with its old content.
    std::vector<std::int32_t>& EXIF_Tags() noexcept { return fV.fExif.fEXIF_Tags; }
    std::int32_t EXIF_Orientation() const noexcept { return fV.fExif.fEXIF_Orientation; }
    // Forwards so that the TIFF and EXIF orientations change together; a plain store as in the
    // generated EXIF setters would leave TIFF_Orientation behind.
    void SetEXIF_Orientation(std::int32_t v) noexcept { SetTIFF_Orientation(v); }
    double EXIF_XResolution() const noexcept { return fV.fExif.fEXIF_XResolution; }
    void SetEXIF_XResolution(double x);
    double EXIF_YResolution() const noexcept { return fV.fExif.fEXIF_YResolution; }
    void SetEXIF_YResolution(double y);
    // The EXIF resolution alone, leaving DpiX and DpiY as they are (readers
    // that round the dots per inch themselves).
    void StoreEXIF_Resolution(double x, double y) noexcept {
        // Call this after SetDpiX and SetDpiY, since those also write the EXIF resolution. A
        // reader that finds 299.7 sets the dots per inch to 300 first and then stores 299.7 here;
        // in the other order the exact figure would be replaced by the rounded one.
        fV.fExif.fEXIF_XResolution = x;
        fV.fExif.fEXIF_YResolution = y;
    }
    // A read-only view of the whole EXIF set, for code that walks over the fields or compares two
    // sets. It is const so that writes still go through the setters, which keep the tag list,
    // resolution and orientation in step.
    const TIEEXIFFields& EXIFFields() const noexcept { return fV.fExif; }

    // The thumbnail (absent until a reader or UpdateEXIFThumbnail makes one)
    // and the maker-note tag block.
    TIEBitmap* EXIF_Bitmap() const noexcept { return fEXIF_Bitmap.get(); }
    // The thumbnail, made empty when there is none yet.
    TIEBitmap& EnsureEXIF_Bitmap();
    // Always present, so it comes as a reference. The thumbnail above is optional and comes as a
    // pointer that may be null; that pointer is still owned by the parameters, and because it is
    // not const, even a holder of const parameters can edit the thumbnail through it.
    TIETagsHandler& EXIF_MakerNote() noexcept { return *fEXIF_MakerNote; }
    const TIETagsHandler& EXIF_MakerNote() const noexcept { return *fEXIF_MakerNote; }

    // Date-time forms of the EXIF date texts.
    TIEDateTime EXIF_DateTime2() const noexcept;
    // The stored value is the EXIF text, so this rewrites what the text accessor returns. The
    // matching getter is noexcept and cannot report an unreadable text by raising, whereas the
    // setter may raise, as building a string can fail.
    void SetEXIF_DateTime2(TIEDateTime v);
    TIEDateTime EXIF_DateTimeOriginal2() const noexcept;
    void SetEXIF_DateTimeOriginal2(TIEDateTime v);
    TIEDateTime EXIF_DateTimeDigitized2() const noexcept;
    void SetEXIF_DateTimeDigitized2(TIEDateTime v);

    // Text forms ("1/300", "1/250", "f/2.8"). Numbers use "." whatever the
    // locale. Setters raise EIEConvertError for texts they cannot read and
    // then leave the value as it was.
    std::string EXIF_XResolution2() const;
    void SetEXIF_XResolution2(std::string_view s);
    std::string EXIF_YResolution2() const;
    void SetEXIF_YResolution2(std::string_view s);
    std::string EXIF_ExposureTime2() const;
    // "1/250" stands for 0.004 of a second. Because a text that cannot be read leaves the old
    // value in place, a caller can catch EIEConvertError, tell the user and carry on without
    // saving and restoring the value first.
    void SetEXIF_ExposureTime2(std::string_view s);
    std::string EXIF_FNumber2() const;
    void SetEXIF_FNumber2(std::string_view s);
    std::string EXIF_ShutterSpeedValue2() const;
    void SetEXIF_ShutterSpeedValue2(std::string_view s);
    std::string EXIF_ApertureValue2() const;
    void SetEXIF_ApertureValue2(std::string_view s);
    std::string EXIF_MaxApertureValue2() const;
    void SetEXIF_MaxApertureValue2(std::string_view s);

    // GPS coordinates in signed decimal degrees (south and west negative).
    double EXIF_GPSLatitude() const noexcept;
    // The sign carries the hemisphere: -33.5 means 33 degrees 30 minutes south, and 33.5 the same
    // distance north. EXIF itself records the hemisphere apart from the angle, so code that works
    // with the raw fields must take both into account.
    void SetEXIF_GPSLatitude(double v);
    double EXIF_GPSLongitude() const noexcept;
    // For longitude a negative value is west: -70.25 means 70 degrees 15 minutes west. Dropping
    // the sign would move the point to the other side of the zero meridian.
    void SetEXIF_GPSLongitude(double v);
    std::string EXIF_GPSLatitude_Str() const;
    std::string EXIF_GPSLongitude_Str() const;
    void AdjustGPSCoordinates();

    // Rebuilds the EXIF thumbnail from the attached image by the processor's
    // ResampleTo (-1 keeps the aspect); parameters attached to nothing only
    // make sure the thumbnail exists. OnProgress is the resample's: the
    // whole page is read for it, which takes seconds for a huge one, so a
    // caller that gives up by a throwing progress gives up here too.
    void UpdateEXIFThumbnail(std::int32_t Width, std::int32_t Height, TResampleFilter ResampleFilter,
                             const TIEProgressEvent& OnProgress = {});

    // ---- IPTC text access by record and dataset number
    std::string ReadIPTCField(int iRecNo, int iFieldIndex) const;
    // IPTC allows a dataset to occur several times in a record, as keywords do, which one returned
    // string cannot express. Use this form for such datasets and the form above where a single
    // text is expected.
    void ReadIPTCField(int iRecNo, int iFieldIndex, TIEStringList& Dest) const;
    void WriteIPTCField(int iRecNo, int iFieldIndex, std::string_view Value);
    void WriteIPTCField(int iRecNo, int iFieldIndex, const TIEStringList& ssValues);
    void ClearIPTCField(int iRecNo, int iFieldIndex);
    // Fixes the record number at 2, so IPTC_Photoshop(5) is ReadIPTCField(2, 5). Datasets of other
    // records need the general functions. The result is a copy, so changing it does not change the
    // list.
    std::string IPTC_Photoshop(int FieldID) const { return ReadIPTCField(2, FieldID); }
    void SetIPTC_Photoshop(int FieldID, std::string_view Value) { WriteIPTCField(2, FieldID, Value); }

private:
    // Friendship opens the private storage to this function, such as fV.fExif and the owned
    // thumbnail. The public interface offers the EXIF set as a whole for reading only, and
    // otherwise one field at a time through setters with side effects. The declaration has to
    // match the function's signature exactly, or the access is lost.
    friend void IECopyEXIF(const TIOParams&, TIOParams&, bool);

    // The member initialisers run whenever a Values is constructed, not once for the program. If
    // the process-wide JPEG quality is changed to 90, a Values made afterwards starts its three
    // JPEG quality fields at 90, while existing objects keep what they had. The same goes for
    // TGA_Date, which takes the day on which the struct was made.
    struct Values {
// The default is pasted in as an initialiser, so {} becomes an empty or zero value. A default with
// commas must be in parentheses in the table, as (TRGB{255, 255, 255}) is, because braces do not
// stop the preprocessor from splitting macro arguments at commas. (TIOICOBitCount{8}) sets the
// first slot to 8 and leaves the other fifteen at 0.
#define IE_IOPARAMS_DECLARE(Type, Name, Default) Type f##Name = Default;
        // Both tables expand into this one struct, so a name listed in both would be declared
        // twice and not compile. Moving a name from the second table to the first also means
        // removing its written-out accessors, which would otherwise clash with the generated ones.
        IE_IOPARAMS_FIELDS(IE_IOPARAMS_DECLARE)
        IE_IOPARAMS_SPECIAL_FIELDS(IE_IOPARAMS_DECLARE)
#undef IE_IOPARAMS_DECLARE
        // Kept by a reset when the parameters belong to an image.
        std::int32_t fWidth = 0;
        // These fields stay out of the tables because they are treated apart: a reset that
        // replaces the whole struct has to put their values back when an image is attached, or the
        // parameters would report a size of 0 for an image that has one.
        std::int32_t fHeight = 0;
        // The starting value 0 lies below the 2 dots an inch under which IEDpiGivesNoPage uses the
        // fallback, so parameters that never received a resolution count as stating none.
        std::int32_t fDpiX = 0;
        std::int32_t fDpiY = 0;
        TIEEXIFFields fExif;
    };

    void create();
    // Called by the tagged setters after the value is stored. For a field whose unset value is -1,
    // storing 5 passes true and storing -1 passes false, so putting a field back to its unset
    // value also updates the record of its tag. It can change the tag list, so do not call such
    // setters while iterating over EXIF_Tags().
    void keepEXIFTag(std::int32_t tag, bool set);
    void readAttachedSize();
    // Needed wherever fXMP_Info is emptied without SetXMP_Info: the dictionary holds its own copy,
    // and the old packet would otherwise remain under "XMP" after the text is gone.
    void emptyXMPDictEntry();

    // Bare pointers, in contrast to the unique_ptr members below: the attached object belongs to
    // someone else and must still exist whenever a method uses it, as rebuilding the thumbnail
    // from the attached image does.
    TDirozIzIO* fAttachedIO = nullptr;
    TIEBitmap* fAttachedBitmap = nullptr;
    Values fV;
    // Neither reset nor copied.
    std::int32_t fJPEG_WarningTot = 0;
    std::int32_t fJPEG_WarningCode = 0;
    double fMEDIAFILE_FrameDelayTime = 0;

    // Dict() dereferences this without a test, and so do the accessors of fRedodUrIzovo and
    // fEXIF_MakerNote. Those three must be set before construction ends and must never be left
    // null by a reset; emptying the object or replacing it with a new one keeps that rule.
    std::unique_ptr<TIEDictionary> fDict;
    std::vector<TRGB> fColorMap;
    TIEMarkerList fJPEG_MarkerList;
    TIEIPTCInfoList fIPTC_Info;
    TIEStringList fGIF_Comments, fPXM_Comments, fPNG_TextKeys, fPNG_TextValues;
    std::unique_ptr<TIERedodUrIzovo> fRedodUrIzovo;
    std::unique_ptr<TIEImagingAnnot> fImagingAnnot;
    // Null means not yet asked for. The three are independent, so creating the output profile does
    // not bring the input or default one into being. Inside the class, test the pointer or use the
    // accessor; dereferencing the member directly would skip the creation step.
    std::unique_ptr<TIEICC> fInputICC, fOutputICC, fDefaultICC;
    // Kept behind a pointer, although the type is complete here, so that having no list at all can
    // be told from having an empty one.
    std::unique_ptr<TIEDicomTags> fDICOM_Tags;
    std::unique_ptr<TIETagsHandler> fEXIF_MakerNote;
    // Null while there is no thumbnail. Code that is about to write to it should go through
    // EnsureEXIF_Bitmap(), and code that just reads it should test EXIF_Bitmap() for null, which
    // avoids leaving an empty image behind.
    std::unique_ptr<TIEBitmap> fEXIF_Bitmap;
};

}  // namespace ie
