/*
 * Holds the loading and saving parameters of one image and keeps values that mirror each other in
 * step. Plain values sit in one struct that is reset or copied whole, while profiles, annotations
 * and DICOM tags are objects made on first use and dropped on reset. Setters write the general
 * value together with its format or EXIF twin, and code that must keep the twins apart writes the
 * fields directly. The XMP text has a parsed copy in the dictionary, which SetXMP_Info renews. Two
 * row functions at the end use the profiles held here to convert pixel colours once they are
 * installed.
 */
#include "image/io/ioparams.h"

#include <algorithm>
#include <cstdio>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iecolorspace.h"
#include "image/buffer/ieexception.h"
#include "image/buffer/ieicc.h"
#include "image/buffer/ienumerics.h"
#include "image/io/ieannot.h"
#include "image/io/iedictionary.h"
#include "image/io/ietagshandler.h"

namespace ie {

// True means the caller should take the fallback. A resolution that gives a bad page is still kept
// when the fallback would not change the size in the right direction.
bool IEDpiGivesNoPage(double dpi, std::int64_t pixels, double fallback) noexcept {
    // Written as a negation so that NaN, for which every comparison is false, counts as unusable
    // along with values below 2.
    if (!(dpi >= 2)) return true;
    if (pixels < 1) return false;
    const double points = static_cast<double>(pixels) * 72.0 / dpi;
    // A page that is too small is helped just by a lower resolution. One pixel at 300 dpi is 0.24
    // points: a fallback of 72 makes it 1 point, while 600 would shrink it further.
    if (points < 1) return dpi > fallback;
    if (points > kIEMaxPageSidePoints) return dpi < fallback;
    return false;
}

// Equal axes are written once, as "300", and different ones as "300 x 150". The format drops
// trailing zeros, so 72.0 reads "72" and 72.5 keeps its fraction.
std::string IEDpiFallbackText(double dpiX, double dpiY, double fallbackX, double fallbackY) {
    auto pair = [](double x, double y) {
        auto text = [](double v) {
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, "%.10g", v);
            return std::string(buffer);
        };
        return x == y ? text(x) : text(x) + " x " + text(y);
    };
    return "its resolution of " + pair(dpiX, dpiY) + " dpi gives no page a size (under a point or over " +
           std::to_string(static_cast<int>(kIEMaxPageSidePoints)) + " points a side): " + pair(fallbackX, fallbackY) +
           " dpi is used";
}

namespace {

constexpr std::uint8_t kAPP2 = 0xE2;
constexpr std::uint32_t kDictBuckets = 103;
constexpr const char* kXMPKey = "XMP";

// Measures are in points, 72 to the inch: US Letter, 8.5 by 11 inches, is 612 by 792.
struct PaperRow {
    TIOPDFPaperSize size;
    const char* name;
    std::int32_t width, height;
};
constexpr PaperRow kPaperSizes[] = {
    {iepA0, "A0", 2380, 3368},
    {iepA1, "A1", 1684, 2380},
    {iepA2, "A2", 1190, 1684},
    {iepA3, "A3", 842, 1190},
    {iepA4, "A4", 595, 842},
    {iepA5, "A5", 421, 595},
    {iepA6, "A6", 297, 421},
    {iepB5, "B5", 501, 709},
    {iepLetter, "US Letter", 612, 792},
    {iepLegal, "US Legal", 612, 1008},
    {iepLedger, "US Ledger", 1224, 792},
    {iepTabloid, "US Tabloid", 792, 1224},
    {iepAuto, "Auto", 0, 0},
};

// Matches both sides exactly and in this order. Ledger and Tabloid differ by orientation alone,
// and an A4 page turned to 842 by 595 is not found.
const PaperRow* paperBySize(std::int32_t w, std::int32_t h) {
    for (const auto& r : kPaperSizes)
        if (r.width == w && r.height == h) return &r;
    return nullptr;
}
const PaperRow* paperByValue(TIOPDFPaperSize v) {
    for (const auto& r : kPaperSizes)
        if (r.size == v) return &r;
    return nullptr;
}

// Makes dest mirror source, including its absence. An object already in dest is assigned in place
// and not replaced, so references to it stay good; parent is used just for a type that can be
// built from one.
template <typename T>
void copyOptional(std::unique_ptr<T>& dest, const std::unique_ptr<T>& source, TIOParams* parent = nullptr) {
    if (!source) {
        dest.reset();
        return;
    }
    if (!dest) {
        if constexpr (std::is_constructible_v<T, TIOParams*>)
            dest = std::make_unique<T>(parent);
        else
            dest = std::make_unique<T>();
    }
    dest->Assign(*source);
}

}  // namespace

TIOParams::TIOParams() { create(); }
TIOParams::TIOParams(TDirozIzIO* AttachTo) : fAttachedIO(AttachTo) { create(); }
TIOParams::TIOParams(TIEBitmap* AttachTo) : fAttachedBitmap(AttachTo) { create(); }
TIOParams::~TIOParams() = default;

// The three objects must exist before SetDefaultParams runs, as it clears them without a null
// test. They then live as long as the parameters do.
void TIOParams::create() {
    fDict = std::make_unique<TIEDictionary>(kDictBuckets, false);
    fRedodUrIzovo = std::make_unique<TIERedodUrIzovo>(this);
    fEXIF_MakerNote = std::make_unique<TIETagsHandler>();
    SetDefaultParams();
}

void TIOParams::SetDefaultParams() {
    fDict->Clear();
    FreeColorMap();
    // The struct is replaced whole below, so what should outlive the reset is put aside first.
    const std::int32_t keepWidth = fV.fWidth, keepHeight = fV.fHeight;
    const std::int32_t keepDpiX = fV.fDpiX, keepDpiY = fV.fDpiY;
    // Every value back to its default; the EXIF values to their reset values.
    fV = Values{};
    fV.fWidth = keepWidth;
    fV.fHeight = keepHeight;
    // Overrides the kept size when a bitmap is attached; without one the kept size stands.
    readAttachedSize();
    // With an attached bitmap the resolution belongs to its image and survives the reset. The
    // fields are written directly because SetDpiX would copy the value into the EXIF set.
    if (fAttachedBitmap) {
        fV.fDpiX = keepDpiX;
        fV.fDpiY = keepDpiY;
    } else {
        // The EXIF resolution stays at its reset value 0 here.
        fV.fDpiX = IEGlobalSettings().DefaultDPIX();
        fV.fDpiY = IEGlobalSettings().DefaultDPIY();
    }
    fJPEG_MarkerList.Clear();
    fGIF_Comments.clear();
    fPNG_TextKeys.clear();
    fPNG_TextValues.clear();
    fDICOM_Tags.reset();
    fIPTC_Info.Clear();
    fPXM_Comments.clear();
    // Runs after the marker list was emptied, so its search for an EXIF marker finds nothing here;
    // what counts are the EXIF fields, bitmap and maker note.
    ResetEXIF();
    fImagingAnnot.reset();
    fRedodUrIzovo->Clear();
    fInputICC.reset();
    // Dropped, not cleared, so the next call of OutputICCProfile builds the sRGB profile afresh.
    fOutputICC.reset();
    fDefaultICC.reset();
}

void TIOParams::readAttachedSize() {
    // The size of the image these parameters belong to; an image that
    // cannot tell its size gives 0 x 0. The I/O object's image is read here
    // once the I/O object is part of the engine.
    TIEBitmap* image = fAttachedBitmap;
    // Without an attached bitmap the present width and height are left alone, which
    // SetDefaultParams counts on.
    if (!image) return;
    try {
        fV.fWidth = image->Width();
        fV.fHeight = image->Height();
    } catch (const std::exception&) {
        // A buffer that cannot tell its size (no storage) counts as empty.
        fV.fWidth = 0;
        fV.fHeight = 0;
    }
}

void TIOParams::ResetEXIF() {
    fV.fExif = TIEEXIFFields{};
    fEXIF_Bitmap.reset();
    fEXIF_MakerNote->Clear();
    for (int i = 0; i < fJPEG_MarkerList.Count(); ++i) {
        // 0xE1 is the JPEG APP1 marker, which carries XMP as well as EXIF. The content is tested
        // too, so that an XMP marker stays.
        if (fJPEG_MarkerList.GetMarkerType(i) != 0xE1) continue;
        const auto data = fJPEG_MarkerList.GetMarkerBytes(i);
        if (IEIsEXIFBlock(data.data(), data.size())) {
            // Deleting shifts the later markers down by one, so the loop stops here instead of
            // going on with a stale index.
            fJPEG_MarkerList.DeleteMarker(i);
            break;
        }
    }
}

void TIOParams::ResetInfo(TIEMetaInfoItems ResetItems) {
    // An empty set stands for everything. It is filled in here so that the tests below need no
    // second case.
    if (ResetItems.empty())
        for (auto i :
             {ierAnnotations, ierDicomTags, ierEXIF, ierICC, ierIPTC, ierJPEGMarkers, ierXMP, ierOtherTextMeta})
            ResetItems.include(i);
    if (ResetItems.contains(ierIPTC)) fIPTC_Info.Clear();
    if (ResetItems.contains(ierAnnotations)) {
        fImagingAnnot.reset();
        fRedodUrIzovo->Clear();
    }
    if (ResetItems.contains(ierJPEGMarkers)) {
        // JPEG files carry their ICC profile in APP2 markers. These stay unless the profile is to
        // go too, so clearing the markers alone does not lose the colours.
        if (ResetItems.contains(ierICC))
            fJPEG_MarkerList.Clear();
        else
            fJPEG_MarkerList.ClearExcept({kAPP2});
    }
    // Comes after the marker step, so it searches just the markers that remain. When EXIF alone is
    // reset, this is what takes the EXIF block out of the list.
    if (ResetItems.contains(ierEXIF)) ResetEXIF();
    if (ResetItems.contains(ierDicomTags)) {
        fDICOM_Tags.reset();
        // Intercept 0 and slope 1 leave stored values as they are when rescaled, so no old scaling
        // outlives the tags it came from.
        fV.fDICOM_RescaleIntercept = 0;
        fV.fDICOM_RescaleSlope = 1.0;
        fV.fDICOM_WindowCenter = 0;
        fV.fDICOM_WindowWidth = 0;
    }
    if (ResetItems.contains(ierOtherTextMeta)) {
        fGIF_Comments.clear();
        fPNG_TextKeys.clear();
        fPNG_TextValues.clear();
        fPXM_Comments.clear();
        for (std::string* t :
             {&fV.fTIFF_DocumentName, &fV.fTIFF_ImageDescription, &fV.fTIFF_PageName, &fV.fTGA_Descriptor,
              &fV.fTGA_Author, &fV.fTGA_ImageName, &fV.fIEN_Description, &fV.fPS_Title, &fV.fPDF_Title, &fV.fPDF_Author,
              &fV.fPDF_Subject, &fV.fPDF_Keywords, &fV.fPDF_Creator, &fV.fPDF_Producer, &fV.fRAW_Camera})
            t->clear();
        fV.fWIC_CodecInfo = TIEWicCodecInfo{};
    }
    // Goes through the setter so that the parsed entry in the dictionary is emptied along with the
    // text.
    if (ResetItems.contains(ierXMP)) SetXMP_Info("");
    if (ResetItems.contains(ierICC)) fInputICC.reset();
}

// Looks at the pointers themselves, because the accessors would create the missing objects and a
// question would change the state.
TIEMetaInfoItems TIOParams::ContainsInfo() const {
    TIEMetaInfoItems r;
    if (!fRedodUrIzovo->IsEmpty() || (fImagingAnnot && fImagingAnnot->ObjectsCount() > 0)) r.include(ierAnnotations);
    // A lone DICOM tag does not count as information; there must be at least two.
    if (fDICOM_Tags && fDICOM_Tags->Count() >= 2) r.include(ierDicomTags);
    if (fV.fExif.fEXIF_HasEXIFData) r.include(ierEXIF);
    if (fInputICC) r.include(ierICC);
    if (fIPTC_Info.Count() > 0) r.include(ierIPTC);
    const int markers = fJPEG_MarkerList.Count();
    // A single APP2 marker is left out, as that is where a colour profile sits. With two or more
    // markers the types are not looked at.
    if (markers > 1 || (markers == 1 && fJPEG_MarkerList.GetMarkerType(0) != kAPP2)) r.include(ierJPEGMarkers);
    if (!fV.fXMP_Info.empty()) r.include(ierXMP);
    if (!fGIF_Comments.empty() || !fPNG_TextKeys.empty() || !fPNG_TextValues.empty() || !fPXM_Comments.empty() ||
        !fV.fTIFF_DocumentName.empty() || !fV.fTIFF_ImageDescription.empty() || !fV.fTIFF_PageName.empty() ||
        !fV.fTGA_Descriptor.empty() || !fV.fTGA_Author.empty() || !fV.fTGA_ImageName.empty())
        r.include(ierOtherTextMeta);
    return r;
}

void TIOParams::Assign(const TIOParams& Source) {
    // Without this test the copy would go on to assign lists and objects from themselves.
    if (&Source == this) return;
    fDict->Assign(*Source.fDict);
    // Brings the XMP text along with the plain values. Its parsed form came with the dictionary
    // above, so the two agree without a new parse. The attached I/O object and bitmap are not
    // copied; they stay the target's own.
    fV = Source.fV;
    fColorMap = Source.fColorMap;
    fJPEG_MarkerList.Assign(&Source.fJPEG_MarkerList);
    fGIF_Comments = Source.fGIF_Comments;
    fPNG_TextKeys = Source.fPNG_TextKeys;
    fPNG_TextValues = Source.fPNG_TextValues;
    copyOptional(fDICOM_Tags, Source.fDICOM_Tags);
    fIPTC_Info.Assign(&Source.fIPTC_Info);
    // The annotations are built with this object as their parent, not the source, so they do not
    // point at parameters that may go away first.
    copyOptional(fImagingAnnot, Source.fImagingAnnot, this);
    fRedodUrIzovo->Assign(*Source.fRedodUrIzovo);
    copyOptional(fInputICC, Source.fInputICC);
    copyOptional(fOutputICC, Source.fOutputICC);
    copyOptional(fDefaultICC, Source.fDefaultICC);
    fPXM_Comments = Source.fPXM_Comments;
    IECopyEXIF(Source, *this, true);
    // The EXIF copy sets orientation and resolution through their setters,
    // which would give the copy the EXIF resolution cut to whole numbers
    // (or 0 from a set without EXIF resolution); the copy keeps the
    // source's own values instead.
    fV.fTIFF_Orientation = Source.fV.fTIFF_Orientation;
    fV.fDpiX = Source.fV.fDpiX;
    fV.fDpiY = Source.fV.fDpiY;
}

// Takes over how an image is encoded and leaves resolution, texts, profiles and other metadata
// alone. A new encoding parameter has to be added here by hand, as the struct is not copied whole.
void TIOParams::AssignCompressionInfo(const TIOParams& Source) {
    const Values& s = Source.fV;
    fV.fBitsPerSample = s.fBitsPerSample;
    fV.fSamplesPerPixel = s.fSamplesPerPixel;
    fV.fTIFF_Compression = s.fTIFF_Compression;
    fV.fTIFF_PhotometInterpret = s.fTIFF_PhotometInterpret;
    fV.fTIFF_PlanarConf = s.fTIFF_PlanarConf;
    // The one value set through its setter: the EXIF orientation has to follow, or the two would
    // tell readers different things.
    SetTIFF_Orientation(s.fTIFF_Orientation);
    fV.fTIFF_LZWDecompFunc = s.fTIFF_LZWDecompFunc;
    fV.fTIFF_LZWCompFunc = s.fTIFF_LZWCompFunc;
    fV.fTIFF_EnableAdjustOrientation = s.fTIFF_EnableAdjustOrientation;
    fV.fTIFF_JPEGQuality = s.fTIFF_JPEGQuality;
    fV.fTIFF_JPEGColorSpace = s.fTIFF_JPEGColorSpace;
    fV.fTIFF_FillOrder = s.fTIFF_FillOrder;
    fV.fTIFF_ZIPCompression = s.fTIFF_ZIPCompression;
    fV.fTIFF_StripCount = s.fTIFF_StripCount;
    fV.fTIFF_Normalize32fImages = s.fTIFF_Normalize32fImages;
    fV.fGIF_Interlaced = s.fGIF_Interlaced;
    fV.fGIF_LZWDecompFunc = s.fGIF_LZWDecompFunc;
    fV.fGIF_LZWCompFunc = s.fGIF_LZWCompFunc;
    fV.fJPEG_ColorSpace = s.fJPEG_ColorSpace;
    fV.fJPEG_Quality = s.fJPEG_Quality;
    fV.fJPEG_DCTMethod = s.fJPEG_DCTMethod;
    fV.fJPEG_CromaSubsampling = s.fJPEG_CromaSubsampling;
    fV.fJPEG_OptimalHuffman = s.fJPEG_OptimalHuffman;
    fV.fJPEG_Smooth = s.fJPEG_Smooth;
    fV.fJPEG_Progressive = s.fJPEG_Progressive;
    fV.fJ2000_ColorSpace = s.fJ2000_ColorSpace;
    fV.fJ2000_Rate = s.fJ2000_Rate;
    fV.fJ2000_ScalableBy = s.fJ2000_ScalableBy;
    fV.fJ2000_SubSamplingH = s.fJ2000_SubSamplingH;
    fV.fJ2000_SubSamplingV = s.fJ2000_SubSamplingV;
    fV.fJ2000_Reduce = s.fJ2000_Reduce;
    fV.fJ2000_Quality = s.fJ2000_Quality;
    fV.fPCX_Version = s.fPCX_Version;
    fV.fPCX_Compression = s.fPCX_Compression;
    fV.fBMP_Version = s.fBMP_Version;
    fV.fBMP_Compression = s.fBMP_Compression;
    fV.fBMP_HandleTransparency = s.fBMP_HandleTransparency;
    fV.fICO_Format = s.fICO_Format;
    fV.fPNG_Interlaced = s.fPNG_Interlaced;
    fV.fPNG_Filter = s.fPNG_Filter;
    fV.fPNG_Compression = s.fPNG_Compression;
    fV.fTGA_Compressed = s.fTGA_Compressed;
    fV.fTGA_GrayLevel = s.fTGA_GrayLevel;
    fV.fPS_Compression = s.fPS_Compression;
    fV.fPDF_Compression = s.fPDF_Compression;
    fV.fDICOM_Range = s.fDICOM_Range;
    fV.fDICOM_Compression = s.fDICOM_Compression;
    fV.fDICOM_JPEGQuality = s.fDICOM_JPEGQuality;
    fV.fDICOM_J2000Rate = s.fDICOM_J2000Rate;
}

// Tunes loading for an image to be shown at W by H. A side of 0 or less means the target is
// unknown, and the values fall back to the defaults or to full loading.
void TIOParams::OptimizeLoadingParams(std::int32_t W, std::int32_t H, bool AllowThumbnails) {
    const TIOParamDefaults& d = IEGlobalSettings().IOParamDefaults();
    const bool unsized = W <= 0 || H <= 0;
    fV.fJPEG_Scale = unsized ? d.JPEG_Scale : ioJPEG_AUTOCALC;
    // Also sets the general thumbnail flag. At 120 by 120 the JPEG thumbnail is used but the RAW
    // one below is not, since its limit is 100 in height.
    SetJPEG_GetExifThumbnail(AllowThumbnails && !unsized && W <= 120 && H <= 120);
    // Added in 64 bits so that two large sides cannot overflow. A target of 300 by 199 makes 499
    // and gets the fast method; 300 by 200 makes 500 and gets the default.
    fV.fJPEG_DCTMethod = (unsized || std::int64_t{W} + H >= 500) ? d.JPEG_DCTMethod : ioJPEG_IFAST;
    fV.fWidth = W;
    fV.fHeight = H;
    fV.fRAW_HalfSize = unsized ? d.RAW_HalfSize : (W <= 1400 && H <= 1400);
    if (unsized) {
        fV.fRAW_GetEmbeddedJpeg = d.RAW_GetEmbeddedJpeg;
        fV.fRAW_EmbeddedJpegMinWidth = d.RAW_EmbeddedJpegMinWidth;
        fV.fRAW_EmbeddedJpegMinHeight = d.RAW_EmbeddedJpegMinHeight;
        fV.fRAW_EmbeddedJpegLoading = d.RAW_EmbeddedJpegLoading;
    } else {
        // With a known target the embedded JPEG is wanted, and the target itself becomes the least
        // size asked of it.
        fV.fRAW_GetEmbeddedJpeg = true;
        fV.fRAW_EmbeddedJpegMinWidth = W;
        fV.fRAW_EmbeddedJpegMinHeight = H;
        fV.fRAW_EmbeddedJpegLoading = ierlScaled;
    }
    // Written directly: SetGetThumbnail would overwrite the JPEG and general flags chosen above
    // with this narrower answer.
    fV.fRAW_GetExifThumbnail = AllowThumbnails && !unsized && W <= 150 && H <= 100;
    fV.fJ2000_Reduce = unsized ? 0 : -1;
    const std::int32_t thumb = IEGlobalSettings().ThumbnailSize();
    fV.fIEN_GetThumbnail = !unsized && W <= thumb && H <= thumb;
}

// Clearing a vector keeps its memory, so the shrink asks for that to be given back as well.
void TIOParams::FreeColorMap() noexcept {
    fColorMap.clear();
    fColorMap.shrink_to_fit();
}

// Copies the entries, so the caller keeps its array. They must not lie in this object's own map,
// which is freed before the copy. Null or a count of 0 or less leaves the map empty.
void TIOParams::SetColorMap(const TRGB* entries, std::int32_t count) {
    FreeColorMap();
    if (entries && count > 0) fColorMap.assign(entries, entries + count);
}

void TIOParams::UpdateBPSAndSPP(TIEPixelFormat PixelFormat) {
    int bits = fV.fBitsPerSample, samples = fV.fSamplesPerPixel;
    IEPixelFormatToBitsAndSamples(PixelFormat, bits, samples);
    fV.fBitsPerSample = bits;
    fV.fSamplesPerPixel = samples;
    // A grey page is also saved as a grey JPEG. Other pixel formats leave the JPEG colour space as
    // it was.
    if (PixelFormat == ie8g) fV.fJPEG_ColorSpace = ioJPEG_GRAYLEV;
}

// Writes the EXIF resolution too, so setting a whole number here replaces a fractional EXIF value.
void TIOParams::SetDpiX(std::int32_t v) {
    fV.fDpiX = v;
    fV.fExif.fEXIF_XResolution = v;
}
void TIOParams::SetDpiY(std::int32_t v) {
    fV.fDpiY = v;
    fV.fExif.fEXIF_YResolution = v;
}
void TIOParams::SetDpi(std::int32_t v) {
    SetDpiX(v);
    SetDpiY(v);
}
void TIOParams::SetEXIF_XResolution(double x) {
    // The order matters: SetDpiX puts the whole number into the EXIF field, and the next line
    // restores the fraction. For 72.9 the resolution becomes 72 and the EXIF value stays 72.9.
    SetDpiX(ieTrunc32(x));
    fV.fExif.fEXIF_XResolution = x;
}
void TIOParams::SetEXIF_YResolution(double y) {
    SetDpiY(ieTrunc32(y));
    fV.fExif.fEXIF_YResolution = y;
}

// The formats keep an index of their own beside the general one. Setting them together lets a
// reader of either see the same page.
void TIOParams::SetImageIndex(std::int32_t v) noexcept {
    fV.fImageIndex = fV.fTIFF_ImageIndex = fV.fGIF_ImageIndex = v;
    fV.fDCX_ImageIndex = fV.fICO_ImageIndex = fV.fCUR_ImageIndex = v;
}
void TIOParams::SetImageCount(std::int32_t v) noexcept {
    fV.fImageCount = fV.fTIFF_ImageCount = fV.fGIF_ImageCount = v;
    fV.fAVI_FrameCount = fV.fMEDIAFILE_FrameCount = v;
}
void TIOParams::SetGetThumbnail(bool v) noexcept {
    fV.fGetThumbnail = fV.fJPEG_GetExifThumbnail = fV.fRAW_GetExifThumbnail = fV.fIEN_GetThumbnail = v;
}
// Narrower than SetGetThumbnail: the RAW and IEN flags keep their values, which
// OptimizeLoadingParams decides separately.
void TIOParams::SetJPEG_GetExifThumbnail(bool v) noexcept { fV.fGetThumbnail = fV.fJPEG_GetExifThumbnail = v; }
void TIOParams::SetEnableAdjustOrientation(bool v) noexcept {
    fV.fEnableAdjustOrientation = fV.fTIFF_EnableAdjustOrientation = fV.fJPEG_EnableAdjustOrientation = v;
}
void TIOParams::SetTIFF_Orientation(std::int32_t v) noexcept { fV.fTIFF_Orientation = fV.fExif.fEXIF_Orientation = v; }

// An index outside 0 to 3 reads as 0, and the setter ignores it, so neither reaches beyond the
// four stored values.
double TIOParams::RAW_UserWhiteBalance(int i) const noexcept {
    return (i >= 0 && i < 4) ? fV.fRAW_UserWhiteBalance[static_cast<std::size_t>(i)] : 0.0;
}
void TIOParams::SetRAW_UserWhiteBalance(int i, double v) noexcept {
    if (i >= 0 && i < 4) fV.fRAW_UserWhiteBalance[static_cast<std::size_t>(i)] = v;
}

// Answers in milliseconds from the field of the current file type, so the type must be set first.
// Types without frames timed here give 0.
std::int32_t TIOParams::ImageDelayTime() const noexcept {
    switch (fV.fFileType) {
        // GIF counts in hundredths of a second. The product is formed in 64 bits because a large
        // stored delay would overflow 32.
        case ftGIF: return static_cast<std::int32_t>(std::int64_t{fV.fGIF_DelayTime} * 10);
        case ftAVI: return ieRound32(fV.fAVI_FrameDelayTime);
        case ftWMV:
        case ftMPEG: return ieRound32(fMEDIAFILE_FrameDelayTime);
        default: return 0;
    }
}
void TIOParams::SetImageDelayTime(std::int32_t v) noexcept {
    switch (fV.fFileType) {
        // Whole division drops what a GIF cannot hold: 125 milliseconds is stored as 12 and reads
        // back as 120.
        case ftGIF: fV.fGIF_DelayTime = v / 10; break;
        case ftAVI: fV.fAVI_FrameDelayTime = v; break;
        case ftWMV:
        case ftMPEG: fMEDIAFILE_FrameDelayTime = v; break;
        default: break;
    }
}

// The size's name is not stored but looked up from width and height: 595 by 842 gives iepA4. A
// size of 0 by 0 matches the Auto row, which is reported as unknown here.
TIOPDFPaperSize TIOParams::PS_PaperSize() const noexcept {
    const PaperRow* r = paperBySize(fV.fPS_PaperWidth, fV.fPS_PaperHeight);
    return (!r || r->size == iepAuto) ? iepUnknown : r->size;
}
void TIOParams::SetPS_PaperSize(TIOPDFPaperSize v) noexcept {
    if (v == iepAuto) return;
    if (const PaperRow* r = paperByValue(v)) {
        fV.fPS_PaperWidth = r->width;
        fV.fPS_PaperHeight = r->height;
    }
}
// Unlike the PostScript getter, 0 by 0 is reported as iepAuto, since the Auto row's match is
// passed on.
TIOPDFPaperSize TIOParams::PDF_PaperSize() const noexcept {
    const PaperRow* r = paperBySize(fV.fPDF_PaperWidth, fV.fPDF_PaperHeight);
    return r ? r->size : iepUnknown;
}
void TIOParams::SetPDF_PaperSize(TIOPDFPaperSize v) noexcept {
    const PaperRow* r = paperByValue(v);
    // Auto and names not in the table leave the present measures unchanged, as the Auto row has no
    // size to give.
    if (r && r->width != 0 && r->height != 0) {
        fV.fPDF_PaperWidth = r->width;
        fV.fPDF_PaperHeight = r->height;
    }
}

namespace {

// Colour-managed rows: from the input profile (or the default one when the
// input profile is not usable) to the output profile.
bool colorManagedRow(const void* input, TIECMSColorSpace inputColorSpace, void* output,
                     TIECMSColorSpace outputColorSpace, std::int32_t count, TIOParams* p) {
    // An invalid input profile is passed over just when there is a default profile to take its
    // place.
    const bool useInput = !p->HasDefaultICCProfile() || p->InputICCProfile().IsValid();
    TIEICC& source = useInput ? p->InputICCProfile() : p->DefaultICCProfile();
    // A profile already applied to the pixels must not be applied again, or the colours would
    // shift twice. False says that this function did not convert the row.
    if (!source.IsValid() || source.Applied()) return false;
    // Asked for after the source has passed, so the sRGB profile is not built for rows that cannot
    // use it.
    TIEICC& dest = p->OutputICCProfile();
    if (!dest.IsValid() || !source.CheckTransform(inputColorSpace)) return false;
    return source.Transform(dest, inputColorSpace, outputColorSpace, 0, 0, input, output, count);
}

// A CMYK page's own press profile, unless it was applied to the pixels.
bool ownCMYKRow(const void* input, TIECMSColorSpace inputColorSpace, void* output, TIECMSColorSpace, std::int32_t count,
                TIOParams* p) {
    // Tested before the accessor is called, because InputICCProfile would create an empty profile
    // on a page that has none.
    if (!p->HasInputICCProfile()) return false;
    const TIEICC& icc = p->InputICCProfile();
    if (icc.Applied()) return false;
    // The input's colour space alone picks the direction: CMYK goes to RGB, and other input is
    // read as RGB and goes to CMYK. The casts depend on the caller passing rows of those types.
    if (inputColorSpace == iecmsCMYK)
        return IEOwnCMYKRowToRGB(icc, static_cast<const TCMYK*>(input), static_cast<TRGB*>(output), count);
    return IEOwnRGBRowToCMYK(icc, static_cast<const TRGB*>(input), static_cast<TCMYK*>(output), count);
}

}  // namespace

// The row functions are private to this source file, so handing over their addresses is what makes
// them reachable.
void IEInstallColorManagedRows() noexcept {
    IESetColorManagedRowFunction(&colorManagedRow);
    IESetOwnCMYKRowFunction(&ownCMYKRow);
}

// Made on first use. The reference ends with the next ResetEXIF, which drops the bitmap, so
// callers should not hold it across a reset.
TIEBitmap& TIOParams::EnsureEXIF_Bitmap() {
    if (!fEXIF_Bitmap) fEXIF_Bitmap = std::make_unique<TIEBitmap>();
    return *fEXIF_Bitmap;
}

TIEICC& TIOParams::InputICCProfile() {
    if (!fInputICC) fInputICC = std::make_unique<TIEICC>();
    return *fInputICC;
}
TIEICC& TIOParams::OutputICCProfile() {
    // Row conversions under colour management end in sRGB unless told
    // otherwise.
    if (!fOutputICC) {
        fOutputICC = std::make_unique<TIEICC>();
        // A new profile is given sRGB at once; left empty it would fail the validity test in
        // colorManagedRow.
        fOutputICC->Assign_sRGBProfile();
    }
    return *fOutputICC;
}
TIEICC& TIOParams::DefaultICCProfile() {
    if (!fDefaultICC) fDefaultICC = std::make_unique<TIEICC>();
    return *fDefaultICC;
}
TIEImagingAnnot& TIOParams::ImagingAnnot() {
    if (!fImagingAnnot) fImagingAnnot = std::make_unique<TIEImagingAnnot>(this);
    return *fImagingAnnot;
}
TIEDicomTags& TIOParams::DICOM_Tags() {
    if (!fDICOM_Tags) fDICOM_Tags = std::make_unique<TIEDicomTags>();
    return *fDICOM_Tags;
}

void TIOParams::SetXMP_Info(std::string_view v) {
    // The same text again costs no second parse and keeps the dictionary entry that is there.
    if (v == fV.fXMP_Info) return;
    fV.fXMP_Info = std::string(v);
    if (!v.empty()) {
        // Parsed into a dictionary of its own and then handed over under the "XMP" key, so a
        // packet that yields nothing adds no empty entry.
        auto parsed = std::make_unique<TIEDictionary>(kDictBuckets, false);
        parsed->Parse(v);
        if (parsed->Count() > 0) fDict->Insert(kXMPKey, std::move(parsed));
    } else {
        emptyXMPDictEntry();
    }
}

void TIOParams::emptyXMPDictEntry() {
    // The entry is emptied and not removed. When there is none, or it is not a dictionary, the
    // cast gives null and nothing happens.
    if (auto* d = dynamic_cast<TIEDictionary*>(fDict->Get(kXMPKey, true, true))) d->Clear();
}

// Treats the tag list as a set: adding a listed tag or removing an unlisted one does nothing. As
// no tag is added here twice, erasing one match is enough.
void TIOParams::keepEXIFTag(std::int32_t tag, bool set) {
    auto& tags = fV.fExif.fEXIF_Tags;
    const auto it = std::find(tags.begin(), tags.end(), tag);
    if (set && it == tags.end())
        tags.push_back(tag);
    else if (!set && it != tags.end())
        tags.erase(it);
}

}  // namespace ie
