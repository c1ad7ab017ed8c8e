// EXIF, GPS and Interoperability directories and the metadata blocks of a
// written TIFF page.
#include "image/formats/tiff/ietiffmetawrite.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "image/buffer/iefiles.h"
#include "image/buffer/ieicc.h"
#include "image/buffer/ienumerics.h"
#include "image/buffer/iesettings.h"
#include "image/buffer/ietext.h"
#include "image/io/ieannot.h"
#include "image/io/ietagshandler.h"
#include "image/io/ietiffifd.h"
#include "image/io/ietifftags.h"
#include "image/io/iexmpedit.h"
#include "image/io/ioparams.h"

namespace ie {

namespace {

std::uint32_t Pos32(IESize pos, bool& aborting) {
    if (pos < 0 || pos > static_cast<IESize>(std::numeric_limits<std::uint32_t>::max())) {
        aborting = true;
        return 0;
    }
    return static_cast<std::uint32_t>(pos);
}

// Out-of-line bytes at an even position of the data stream.
std::uint32_t PutBlock(TIEStream& data, const void* bytes, IESize n, bool& aborting) {
    const std::uint32_t pos = Pos32(IEStreamWordAlign(data, aborting), aborting);
    IESafeStreamWrite(data, aborting, bytes, n);
    return pos;
}

// Rationals; a negative value makes the whole entry signed, so that other
// readers see the sign.
void WriteRationals(TIETIFFIFDWriter& ifd, TIEStream& data, std::uint16_t tag, const std::vector<double>& values,
                    bool& aborting) {
    if (std::none_of(values.begin(), values.end(), [](double v) { return v < 0; })) {
        ifd.WriteMultiRational(data, tag, values, aborting);
        return;
    }
    std::vector<std::uint8_t> bytes(values.size() * 8);
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::int32_t num = 0, den = 1;
        IEDoubleToRational(values[i], num, den, 5e-9);
        const auto n = static_cast<std::uint32_t>(num), d = static_cast<std::uint32_t>(den);
        for (int k = 0; k < 4; ++k) {
            bytes[8 * i + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(n >> (8 * k));
            bytes[8 * i + 4 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(d >> (8 * k));
        }
    }
    const std::uint32_t pos = PutBlock(data, bytes.data(), static_cast<IESize>(bytes.size()), aborting);
    ifd.AddTag(tag, IETIFF_SRATIONAL, static_cast<std::int32_t>(values.size()), pos);
}

void WriteShort(TIETIFFIFDWriter& ifd, std::uint16_t tag, std::int32_t v) {
    ifd.AddTag(tag, v < 0 ? IETIFF_SSHORT : IETIFF_SHORT, 1, static_cast<std::uint16_t>(v));
}

void WriteText(TIETIFFIFDWriter& ifd, TIEStream& data, std::uint16_t tag, const std::string& utf8, bool& aborting) {
    ifd.WriteString(data, tag, IEUtf8ToCp1252(utf8), aborting);
}


// The version fields ("0230", "0100") are four bytes of type UNDEFINED, as
// EXIF defines them; readers warn about, or ignore, an ASCII one.
// The EXIF version of the fields this writer knows.
constexpr const char* kWrittenExifVersion = "0230";
// The Flashpix format version EXIF readers expect when a file names none.
constexpr const char* kWrittenFlashpixVersion = "0100";
// ColorSpace values EXIF defines: sRGB and uncalibrated.
constexpr std::int32_t kExifSRGB = 1, kExifUncalibrated = 0xFFFF;

void WriteVersion(TIETIFFIFDWriter& ifd, std::uint16_t tag, const std::string& utf8) {
    ifd.WriteMiniUndefined(tag, IEUtf8ToCp1252(utf8));
}

bool AnySet(const double* v, std::size_t n) {
    return std::any_of(v, v + n, [](double x) { return x != -1; });
}

// A directory built in its own writer with its values in `values`, placed
// at an even position of the data stream with the values right after it.
std::uint32_t PlaceSubIFD(TIEStream& data, TIETIFFIFDWriter& sub, TIEMemoryStream& values, bool& aborting) {
    const IESize at = IEStreamWordAlign(data, aborting);
    TIEMemoryStream dir;
    sub.WriteIFD(dir, 0, aborting);
    IETIFFRelocateIFD(dir, 0, at + 12 * static_cast<IESize>(sub.Count()) + 6, values, true, false);
    IESafeStreamWrite(data, aborting, dir.Memory(), dir.Size());
    IESafeStreamWrite(data, aborting, values.Memory(), values.Size());
    return Pos32(at, aborting);
}

// One speed rating as a short, two as a pair; none when both are 0.
void WriteISOSpeed(TIETIFFIFDWriter& ex, TIEMemoryStream& m, TIOParams& p, bool& aborting) {
    if (p.EXIF_ISOSpeedRatings(0) == 0 && p.EXIF_ISOSpeedRatings(1) == 0) return;
    if (p.EXIF_ISOSpeedRatings(1) != 0)
        ex.WriteMultiShort(m, IEEXIFTAG_ISOSPEEDRATINGS,
                           {static_cast<std::uint16_t>(p.EXIF_ISOSpeedRatings(0)),
                            static_cast<std::uint16_t>(p.EXIF_ISOSpeedRatings(1))},
                           aborting);
    else
        WriteShort(ex, IEEXIFTAG_ISOSPEEDRATINGS, p.EXIF_ISOSpeedRatings(0));
}

// The subject's area (a point, a circle or a rectangle) and location.
void WriteSubjectArea(TIETIFFIFDWriter& ex, TIEMemoryStream& m, TIOParams& p, bool& aborting) {
    if (p.EXIF_SubjectArea(1) != -1) {
        std::vector<std::uint16_t> area{static_cast<std::uint16_t>(p.EXIF_SubjectArea(0)),
                                        static_cast<std::uint16_t>(p.EXIF_SubjectArea(1))};
        if (p.EXIF_SubjectArea(3) != -1) {
            area.push_back(static_cast<std::uint16_t>(p.EXIF_SubjectArea(2)));
            area.push_back(static_cast<std::uint16_t>(p.EXIF_SubjectArea(3)));
        } else if (p.EXIF_SubjectArea(2) != -1) {
            area.push_back(static_cast<std::uint16_t>(p.EXIF_SubjectArea(2)));
        }
        ex.WriteMultiShort(m, IEEXIFTAG_SUBJECTAREA, area, aborting);
    }
    if (p.EXIF_SubjectLocationX() != -1 && p.EXIF_SubjectLocationY() != -1)
        ex.WriteMultiShort(m, IEEXIFTAG_SUBJECTLOCATION,
                           {static_cast<std::uint16_t>(p.EXIF_SubjectLocationX()),
                            static_cast<std::uint16_t>(p.EXIF_SubjectLocationY())},
                           aborting);
}

// The EXIF colour space of a page. One whose colour space was never given
// (listed false) is what readers without colour management take it for,
// sRGB; a value EXIF does not define is written as uncalibrated, and so
// are ink samples, whatever the source's EXIF said (an EXIF block with
// interoperability data is a JPEG's, one without a TIFF page's).
std::int32_t WrittenColorSpace(TIOParams& p, bool listed, bool withInterop) {
    const bool inks = withInterop ? p.JPEG_ColorSpace() == ioJPEG_CMYK || p.JPEG_ColorSpace() == ioJPEG_YCbCrK
                                  : p.TIFF_PhotometInterpret() == ioTIFF_CMYK;
    const std::int32_t space = inks ? kExifUncalibrated : listed ? p.EXIF_ColorSpace() : -1;
    return space == -1 ? kExifSRGB : space == kExifSRGB || space == kExifUncalibrated ? space : kExifUncalibrated;
}

// withInterop marks the EXIF block of a JPEG file; without it the
// directory belongs to a TIFF page, where EXIF has the image's own tags
// say what the JPEG-only fields would (its size, its compression).
void WriteEXIFIFD(TIETIFFIFDWriter& ifd, TIEStream& data, TIOParams& p, bool& aborting, bool withInterop,
                  std::vector<std::string>* leftOut) {
    TIETIFFIFDWriter ex;
    TIEMemoryStream m;
    const auto& tags = p.EXIF_Tags();
    const auto listed = [&tags](std::uint16_t t) { return std::find(tags.begin(), tags.end(), t) != tags.end(); };
    const auto rational = [&](std::uint16_t t, double v) {
        if (listed(t)) WriteRationals(ex, m, t, {v}, aborting);
    };
    const auto listedShort = [&](std::uint16_t t, std::int32_t v) {
        if (listed(t)) WriteShort(ex, t, v);
    };
    const auto shortIfSet = [&](std::uint16_t t, std::int32_t v) {
        if (v != -1) WriteShort(ex, t, v);
    };

    rational(IEEXIFTAG_EXPOSURETIME, p.EXIF_ExposureTime());
    rational(IEEXIFTAG_FNUMBER, p.EXIF_FNumber());
    listedShort(IEEXIFTAG_EXPOSUREPROGRAM, p.EXIF_ExposureProgram());
    WriteISOSpeed(ex, m, p, aborting);
    // The version is always written, as EXIF requires it; an empty one
    // would be an entry of no bytes, so it becomes the version whose
    // fields this writer writes.
    WriteVersion(ex, IEEXIFTAG_EXIFVERSION, p.EXIF_ExifVersion().empty() ? kWrittenExifVersion : p.EXIF_ExifVersion());
    WriteText(ex, m, IEEXIFTAG_DATETIMEORIGINAL, p.EXIF_DateTimeOriginal(), aborting);
    WriteText(ex, m, IEEXIFTAG_DATETIMEDIGITIZED, p.EXIF_DateTimeDigitized(), aborting);
    if (withInterop) {
        // Which channel each JPEG component is: Y, Cb, Cr (or Y alone).
        const bool gray = p.JPEG_ColorSpace() == ioJPEG_GRAYLEV;
        ex.WriteMiniUndefined(IEEXIFTAG_COMPONENTSCONFIGURATION,
                              gray ? std::string("\1\0\0\0", 4) : std::string("\1\2\3\0", 4));
        rational(IEEXIFTAG_COMPRESSEDBITSPERPIXEL, p.EXIF_CompressedBitsPerPixel());
    }
    rational(IEEXIFTAG_SHUTTERSPEEDVALUE, p.EXIF_ShutterSpeedValue());
    rational(IEEXIFTAG_APERTUREVALUE, p.EXIF_ApertureValue());
    rational(IEEXIFTAG_BRIGHTNESSVALUE, p.EXIF_BrightnessValue());
    rational(IEEXIFTAG_EXPOSUREBIASVALUE, p.EXIF_ExposureBiasValue());
    rational(IEEXIFTAG_MAXAPERTUREVALUE, p.EXIF_MaxApertureValue());
    rational(IEEXIFTAG_SUBJECTDISTANCE, p.EXIF_SubjectDistance());
    listedShort(IEEXIFTAG_METERINGMODE, p.EXIF_MeteringMode());
    listedShort(IEEXIFTAG_LIGHTSOURCE, p.EXIF_LightSource());
    listedShort(IEEXIFTAG_FLASH, p.EXIF_Flash());
    rational(IEEXIFTAG_FOCALLENGTH, p.EXIF_FocalLength());
    WriteText(ex, m, IEEXIFTAG_SUBSECTIME, p.EXIF_SubsecTime(), aborting);
    WriteText(ex, m, IEEXIFTAG_SUBSECTIMEORIGINAL, p.EXIF_SubsecTimeOriginal(), aborting);
    WriteText(ex, m, IEEXIFTAG_SUBSECTIMEDIGITIZED, p.EXIF_SubsecTimeDigitized(), aborting);
    // EXIF requires both of every EXIF directory.
    WriteVersion(ex, IEEXIFTAG_FLASHPIXVERSION,
                 p.EXIF_FlashPixVersion().empty() ? kWrittenFlashpixVersion : p.EXIF_FlashPixVersion());
    WriteShort(ex, IEEXIFTAG_COLORSPACE, WrittenColorSpace(p, listed(IEEXIFTAG_COLORSPACE), withInterop));
    if (withInterop) {
        listedShort(IEEXIFTAG_PIXELXDIMENSION, p.EXIF_ExifImageWidth());
        listedShort(IEEXIFTAG_PIXELYDIMENSION, p.EXIF_ExifImageHeight());
    }
    WriteText(ex, m, IEEXIFTAG_RELATEDSOUNDFILE, p.EXIF_RelatedSoundFile(), aborting);
    rational(IEEXIFTAG_FOCALPLANEXRESOLUTION, p.EXIF_FocalPlaneXResolution());
    rational(IEEXIFTAG_FOCALPLANEYRESOLUTION, p.EXIF_FocalPlaneYResolution());
    listedShort(IEEXIFTAG_FOCALPLANERESOLUTIONUNIT, p.EXIF_FocalPlaneResolutionUnit());
    rational(IEEXIFTAG_EXPOSUREINDEX, p.EXIF_ExposureIndex());
    listedShort(IEEXIFTAG_SENSINGMETHOD, p.EXIF_SensingMethod());
    if (listed(IEEXIFTAG_FILESOURCE))
        ex.WriteSingleUndefined(IEEXIFTAG_FILESOURCE, static_cast<std::uint8_t>(p.EXIF_FileSource()));
    if (listed(IEEXIFTAG_SCENETYPE))
        ex.WriteSingleUndefined(IEEXIFTAG_SCENETYPE, static_cast<std::uint8_t>(p.EXIF_SceneType()));
    shortIfSet(IEEXIFTAG_EXPOSUREMODE, p.EXIF_ExposureMode());
    shortIfSet(IEEXIFTAG_WHITEBALANCE, p.EXIF_WhiteBalance());
    if (p.EXIF_DigitalZoomRatio() != -1)
        WriteRationals(ex, m, IEEXIFTAG_DIGITALZOOMRATIO, {p.EXIF_DigitalZoomRatio()}, aborting);
    shortIfSet(IEEXIFTAG_FOCALLENGTHIN35MMFILM, p.EXIF_FocalLengthIn35mmFilm());
    shortIfSet(IEEXIFTAG_SCENECAPTURETYPE, p.EXIF_SceneCaptureType());
    shortIfSet(IEEXIFTAG_GAINCONTROL, p.EXIF_GainControl());
    shortIfSet(IEEXIFTAG_CONTRAST, p.EXIF_Contrast());
    shortIfSet(IEEXIFTAG_SATURATION, p.EXIF_Saturation());
    shortIfSet(IEEXIFTAG_SHARPNESS, p.EXIF_Sharpness());
    shortIfSet(IEEXIFTAG_SUBJECTDISTANCERANGE, p.EXIF_SubjectDistanceRange());
    // The unique ID is 32 hexadecimal digits; readers drop one of another
    // length.
    const std::string& uniqueID = p.EXIF_ImageUniqueID();
    if (uniqueID.size() == 32)
        WriteText(ex, m, IEEXIFTAG_IMAGEUNIQUEID, uniqueID, aborting);
    else if (!uniqueID.empty() && leftOut)
        leftOut->push_back("EXIF image unique ID \"" + uniqueID + "\"");
    WriteText(ex, m, IEEXIFTAG_CAMERAOWNERNAME, p.EXIF_CameraOwnerName(), aborting);
    WriteText(ex, m, IEEXIFTAG_BODYSERIALNUMBER, p.EXIF_BodySerialNumber(), aborting);
    WriteText(ex, m, IEEXIFTAG_LENSMAKE, p.EXIF_LensMake(), aborting);
    WriteText(ex, m, IEEXIFTAG_LENSMODEL, p.EXIF_LensModel(), aborting);
    WriteText(ex, m, IEEXIFTAG_LENSSERIALNUMBER, p.EXIF_LensSerialNumber(), aborting);
    if (p.EXIF_Gamma() != -1) WriteRationals(ex, m, IEEXIFTAG_GAMMA, {p.EXIF_Gamma()}, aborting);

    WriteSubjectArea(ex, m, p, aborting);
    IETIFFWriteUserComment(ex, m, p.EXIF_UserCommentCode(), p.EXIF_UserComment(), aborting);
    IETIFFWriteMakerNote(ex, m, IETIFFTAG_MAKERNOTE, p.EXIF_MakerNote(), aborting);
    if (withInterop && !p.EXIF_InteropIndex().empty()) IETIFFWriteInteropIFD(ex, m, p, aborting);

    ifd.WriteSingleLong(IETIFFTAG_EXIFIFD, PlaceSubIFD(data, ex, m, aborting));
}

}  // namespace

void IEGPSVersionBytes(const std::string& text, std::uint8_t out[4]) noexcept {
    const char* s = text.data();
    const char* e = s + text.size();
    for (int i = 0; i < 4; ++i) {
        unsigned v = 0;
        const auto r = std::from_chars(s, e, v);
        out[i] = r.ec == std::errc() ? static_cast<std::uint8_t>(v) : 0;
        s = r.ptr;
        while (s < e && *s != '.') ++s;
        if (s < e) ++s;
    }
}

namespace {

// The EXIF text fields people write words into, and the XMP property that
// holds the same value (as XMP maps the TIFF and EXIF fields).
struct TCarriedText {
    std::string_view Field, Property;
    TIEXMPTextKind Kind;
    const std::string& (*Get)(const TIOParams&);
};
const TCarriedText kCarriedTexts[] = {
    {"ImageDescription", "dc:description", TIEXMPTextKind::LangAlt,
     [](const TIOParams& p) -> const std::string& { return p.EXIF_ImageDescription(); }},
    {"Artist", "dc:creator", TIEXMPTextKind::Seq,
     [](const TIOParams& p) -> const std::string& { return p.EXIF_Artist(); }},
    {"Copyright", "dc:rights", TIEXMPTextKind::LangAlt,
     [](const TIOParams& p) -> const std::string& { return p.EXIF_Copyright(); }},
    {"Make", "tiff:Make", TIEXMPTextKind::Simple,
     [](const TIOParams& p) -> const std::string& { return p.EXIF_Make(); }},
    {"Model", "tiff:Model", TIEXMPTextKind::Simple,
     [](const TIOParams& p) -> const std::string& { return p.EXIF_Model(); }},
    {"Software", "tiff:Software", TIEXMPTextKind::Simple,
     [](const TIOParams& p) -> const std::string& { return p.EXIF_Software(); }},
    {"CameraOwnerName", "exifEX:CameraOwnerName", TIEXMPTextKind::Simple,
     [](const TIOParams& p) -> const std::string& { return p.EXIF_CameraOwnerName(); }},
    {"BodySerialNumber", "exifEX:BodySerialNumber", TIEXMPTextKind::Simple,
     [](const TIOParams& p) -> const std::string& { return p.EXIF_BodySerialNumber(); }},
    {"LensMake", "exifEX:LensMake", TIEXMPTextKind::Simple,
     [](const TIOParams& p) -> const std::string& { return p.EXIF_LensMake(); }},
    {"LensModel", "exifEX:LensModel", TIEXMPTextKind::Simple,
     [](const TIOParams& p) -> const std::string& { return p.EXIF_LensModel(); }},
    {"LensSerialNumber", "exifEX:LensSerialNumber", TIEXMPTextKind::Simple,
     [](const TIOParams& p) -> const std::string& { return p.EXIF_LensSerialNumber(); }},
};

// EXIF text fields hold Windows-1252 here: a value with characters beyond
// it gets what the field can hold, and goes whole into the XMP packet
// (which the writers put beside the EXIF data), and the loss is named.
void CarryTextsInXMP(TIOParams& p, std::vector<std::string>* leftOut) {
    std::string xmp;
    bool changed = false;
    for (const TCarriedText& t : kCarriedTexts) {
        const std::string& text = t.Get(p);
        const std::string held = IEUtf8ToCp1252(text);
        if (IECp1252ToUtf8(held) == text) continue;
        if (!changed) xmp = p.XMP_Info();
        const bool added = IEXMPAddText(xmp, t.Property, t.Kind, text);
        changed = changed || added;
        // A value the profile gave was put into the packet already.
        const bool whole = added || xmp.find(text) != std::string::npos;
        if (leftOut == nullptr) continue;
        leftOut->push_back("characters of EXIF " + std::string(t.Field) + " \"" + text +
                           "\" beyond Windows-1252 (the field holds \"" + IECp1252ToUtf8(held) + "\"; " +
                           (whole ? "the XMP packet holds it whole)"
                                  : "the XMP packet keeps its own " + std::string(t.Property) + ")"));
    }
    if (changed) p.SetXMP_Info(xmp);
}

}  // namespace

void IETIFFWriteEXIFTags(TIETIFFIFDWriter& ifd, TIEStream& data, TIOParams& p, bool& aborting,
                         std::vector<std::string>* leftOut, bool withInterop) {
    CarryTextsInXMP(p, leftOut);
    WriteText(ifd, data, IETIFFTAG_IMAGEDESCRIPTION, p.EXIF_ImageDescription(), aborting);
    // A resolution stated is the page's, as the JFIF header and a page
    // without EXIF data give it, so that no reader finds two.
    const auto stated = [](double exif, std::int32_t dpi) { return exif == 0 || dpi <= 0 ? exif : dpi; };
    const double x = stated(p.EXIF_XResolution(), p.DpiX());
    const double y = stated(p.EXIF_YResolution(), p.DpiY());
    if (x != 0) WriteRationals(ifd, data, IETIFFTAG_XRESOLUTION, {x}, aborting);
    if (y != 0) WriteRationals(ifd, data, IETIFFTAG_YRESOLUTION, {y}, aborting);
    ifd.WriteSingleShort(IETIFFTAG_ORIENTATION, static_cast<std::uint16_t>(p.TIFF_Orientation()));
    ifd.WriteSingleShort(IETIFFTAG_RESOLUTIONUNIT, IETIFFRESUNIT_INCH);
    WriteText(ifd, data, IETIFFTAG_SOFTWARE, p.EXIF_Software(), aborting);
    if (p.EXIF_XPRating() >= 0) ifd.WriteSingleShort(IETIFFTAG_RATING, static_cast<std::uint16_t>(p.EXIF_XPRating()));
    const std::pair<std::uint16_t, const std::string*> xp[] = {
        {IETIFFTAG_XPTITLE, &p.EXIF_XPTitle()},     {IETIFFTAG_XPCOMMENT, &p.EXIF_XPComment()},
        {IETIFFTAG_XPAUTHOR, &p.EXIF_XPAuthor()},   {IETIFFTAG_XPKEYWORDS, &p.EXIF_XPKeywords()},
        {IETIFFTAG_XPSUBJECT, &p.EXIF_XPSubject()},
    };
    for (const auto& [tag, text] : xp) ifd.WriteWideString(data, tag, IEUtf8ToUtf16(*text), aborting);
    WriteText(ifd, data, IETIFFTAG_ARTIST, p.EXIF_Artist(), aborting);
    WriteText(ifd, data, IETIFFTAG_MAKE, p.EXIF_Make(), aborting);
    WriteText(ifd, data, IETIFFTAG_MODEL, p.EXIF_Model(), aborting);
    WriteText(ifd, data, IETIFFTAG_DATETIME, p.EXIF_DateTime(), aborting);
    const TIEEXIFFields& f = p.EXIFFields();
    if (AnySet(f.fEXIF_WhitePoint.data(), 2))
        WriteRationals(ifd, data, IETIFFTAG_WHITEPOINT, {f.fEXIF_WhitePoint.begin(), f.fEXIF_WhitePoint.end()},
                       aborting);
    if (p.EXIF_YCbCrPositioning() != 0 && p.EXIF_YCbCrPositioning() != -1)
        WriteShort(ifd, IETIFFTAG_YCBCRPOSITIONING, p.EXIF_YCbCrPositioning());
    if (AnySet(f.fEXIF_PrimaryChromaticities.data(), 6))
        WriteRationals(ifd, data, IETIFFTAG_PRIMARYCHROMATICITIES,
                       {f.fEXIF_PrimaryChromaticities.begin(), f.fEXIF_PrimaryChromaticities.end()}, aborting);
    if (AnySet(f.fEXIF_YCbCrCoefficients.data(), 3))
        WriteRationals(ifd, data, IETIFFTAG_YCBCRCOEFFICIENTS,
                       {f.fEXIF_YCbCrCoefficients.begin(), f.fEXIF_YCbCrCoefficients.end()}, aborting);
    if (AnySet(f.fEXIF_ReferenceBlackWhite.data(), 6))
        WriteRationals(ifd, data, IETIFFTAG_REFERENCEBLACKWHITE,
                       {f.fEXIF_ReferenceBlackWhite.begin(), f.fEXIF_ReferenceBlackWhite.end()}, aborting);
    WriteText(ifd, data, IETIFFTAG_COPYRIGHT, p.EXIF_Copyright(), aborting);
    WriteEXIFIFD(ifd, data, p, aborting, withInterop, leftOut);
    if (!p.EXIF_GPSVersionID().empty()) IETIFFWriteGPSIFD(ifd, data, p, aborting, leftOut);
}

void IETIFFWriteGPSIFD(TIETIFFIFDWriter& ifd, TIEStream& data, TIOParams& p, bool& aborting,
                       std::vector<std::string>* leftOut) {
    TIETIFFIFDWriter g;
    TIEMemoryStream m;
    std::uint8_t version[4];
    IEGPSVersionBytes(p.EXIF_GPSVersionID(), version);
    g.AddTag(IEGPSTAG_VERSIONID, IETIFF_BYTE, 4,
             static_cast<std::uint32_t>(version[0]) | (static_cast<std::uint32_t>(version[1]) << 8) |
                 (static_cast<std::uint32_t>(version[2]) << 16) | (static_cast<std::uint32_t>(version[3]) << 24));
    const auto refAndValues = [&](std::uint16_t refTag, const std::string& ref, std::vector<double> values) {
        if (ref.empty()) return;
        WriteText(g, m, refTag, ref, aborting);
        WriteRationals(g, m, static_cast<std::uint16_t>(refTag + 1), values, aborting);
    };
    // A position is degrees, minutes and seconds, none negative, within
    // the pole or the date line: any other is no place, and is left out
    // with its reference.
    const auto position = [&](std::uint16_t refTag, const std::string& ref, const char* name, double limit,
                              double d, double m, double s) {
        if (ref.empty()) return;
        const double v = d + m / 60 + s / 3600;
        if (!(d >= 0 && m >= 0 && s >= 0 && v <= limit)) {
            if (leftOut) leftOut->push_back(std::string("GPS ") + name + " " + IEFloatToText(d));
            return;
        }
        refAndValues(refTag, ref, {d, m, s});
    };
    position(IEGPSTAG_LATITUDEREF, p.EXIF_GPSLatitudeRef(), "latitude", 90, p.EXIF_GPSLatitudeDegrees(),
             p.EXIF_GPSLatitudeMinutes(), p.EXIF_GPSLatitudeSeconds());
    position(IEGPSTAG_LONGITUDEREF, p.EXIF_GPSLongitudeRef(), "longitude", 180, p.EXIF_GPSLongitudeDegrees(),
             p.EXIF_GPSLongitudeMinutes(), p.EXIF_GPSLongitudeSeconds());
    // Fields at their reset values hold nothing, and a GPS directory read
    // from a file leaves every tag it lacked at those values (an absent
    // altitude reference reads as the text 0): writing them would add a fix
    // time of midnight, a zero altitude and empty status texts to every
    // position copied from a file that had none of them.
    unsigned altitudeRef = 0;
    const std::string& ar = p.EXIF_GPSAltitudeRef();
    std::from_chars(ar.data(), ar.data() + ar.size(), altitudeRef);
    if (!ar.empty() && (altitudeRef != 0 || p.EXIF_GPSAltitude() != 0)) {
        g.WriteSingleByte(IEGPSTAG_ALTITUDEREF, static_cast<std::uint8_t>(altitudeRef));
        WriteRationals(g, m, IEGPSTAG_ALTITUDE, {p.EXIF_GPSAltitude()}, aborting);
    }
    if (p.EXIF_GPSTimeStampHour() != 0 || p.EXIF_GPSTimeStampMinute() != 0 || p.EXIF_GPSTimeStampSecond() != 0)
        WriteRationals(g, m, IEGPSTAG_TIMESTAMP,
                       {p.EXIF_GPSTimeStampHour(), p.EXIF_GPSTimeStampMinute(), p.EXIF_GPSTimeStampSecond()},
                       aborting);
    WriteText(g, m, IEGPSTAG_SATELLITES, p.EXIF_GPSSatellites(), aborting);
    if (!p.EXIF_GPSStatus().empty()) WriteText(g, m, IEGPSTAG_STATUS, p.EXIF_GPSStatus(), aborting);
    if (!p.EXIF_GPSMeasureMode().empty()) WriteText(g, m, IEGPSTAG_MEASUREMODE, p.EXIF_GPSMeasureMode(), aborting);
    if (p.EXIF_GPSDOP() != 0) WriteRationals(g, m, IEGPSTAG_DOP, {p.EXIF_GPSDOP()}, aborting);
    refAndValues(IEGPSTAG_SPEEDREF, p.EXIF_GPSSpeedRef(), {p.EXIF_GPSSpeed()});
    refAndValues(IEGPSTAG_TRACKREF, p.EXIF_GPSTrackRef(), {p.EXIF_GPSTrack()});
    refAndValues(IEGPSTAG_IMGDIRECTIONREF, p.EXIF_GPSImgDirectionRef(), {p.EXIF_GPSImgDirection()});
    WriteText(g, m, IEGPSTAG_MAPDATUM, p.EXIF_GPSMapDatum(), aborting);
    position(IEGPSTAG_DESTLATITUDEREF, p.EXIF_GPSDestLatitudeRef(), "destination latitude", 90,
             p.EXIF_GPSDestLatitudeDegrees(), p.EXIF_GPSDestLatitudeMinutes(), p.EXIF_GPSDestLatitudeSeconds());
    position(IEGPSTAG_DESTLONGITUDEREF, p.EXIF_GPSDestLongitudeRef(), "destination longitude", 180,
             p.EXIF_GPSDestLongitudeDegrees(), p.EXIF_GPSDestLongitudeMinutes(), p.EXIF_GPSDestLongitudeSeconds());
    refAndValues(IEGPSTAG_DESTBEARINGREF, p.EXIF_GPSDestBearingRef(), {p.EXIF_GPSDestBearing()});
    refAndValues(IEGPSTAG_DESTDISTANCEREF, p.EXIF_GPSDestDistanceRef(), {p.EXIF_GPSDestDistance()});
    WriteText(g, m, IEGPSTAG_DATESTAMP, p.EXIF_GPSDateStamp(), aborting);
    ifd.WriteSingleLong(IETIFFTAG_GPSIFD, PlaceSubIFD(data, g, m, aborting));
}

void IETIFFWriteInteropIFD(TIETIFFIFDWriter& exifIFD, TIEStream& data, TIOParams& p, bool& aborting) {
    TIETIFFIFDWriter w;
    WriteText(w, data, IEINTEROPTAG_INDEX, p.EXIF_InteropIndex(), aborting);
    WriteVersion(w, IEINTEROPTAG_VERSION, p.EXIF_InteropVersion());
    const IESize at = w.WriteIFD(data, 0, aborting);
    exifIFD.WriteSingleLong(IETIFFTAG_INTEROPIFD, Pos32(at, aborting));
}

void IETIFFWriteUserComment(TIETIFFIFDWriter& ifd, TIEStream& data, const std::string& code,
                            const std::string& text, bool& aborting) {
    const std::string unicode("UNICODE\0", 8);
    const std::string& c = code.empty() ? unicode : code;
    if (text.empty() || c.size() != 8) return;
    std::string bytes = c;
    if (c == unicode) {
        for (char16_t ch : IEUtf8ToUtf16(text)) {
            bytes += static_cast<char>(ch & 0xFF);
            bytes += static_cast<char>(ch >> 8);
        }
        bytes.append(2, '\0');
    } else {
        bytes += IEUtf8ToCp1252(text);
        bytes += '\0';
    }
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        aborting = true;
        return;
    }
    const std::uint32_t pos = PutBlock(data, bytes.data(), static_cast<IESize>(bytes.size()), aborting);
    ifd.AddTag(IEEXIFTAG_USERCOMMENT, IETIFF_UNDEFINED, static_cast<std::int32_t>(bytes.size()), pos);
}

void IETIFFWriteMakerNote(TIETIFFIFDWriter& ifd, TIEStream& data, std::uint16_t tag, TIETagsHandler& handler,
                          bool& aborting) {
    const auto handling = IEGlobalSettings().EXIFMakerNotesHandling();
    const IESize parsed = handler.Data().Size();
    if ((handling == iemhDecodeAndSaveRaw || (handling == iemhDecodeOrMaintainRaw && parsed < 12)) &&
        handler.UnparsedDataLength() > 0) {
        const auto& raw = handler.UnparsedData();
        const std::uint32_t pos = PutBlock(data, raw.data(), static_cast<IESize>(raw.size()), aborting);
        ifd.AddTag(tag, IETIFF_UNDEFINED, static_cast<std::int32_t>(raw.size()), pos);
    } else if (parsed > 12) {
        const std::uint32_t pos = Pos32(IEStreamWordAlign(data, aborting), aborting);
        const std::int32_t n = handler.WriteToStream(data, 0);
        ifd.AddTag(tag, IETIFF_UNDEFINED, n, pos);
    }
}

void IETIFFWriteIPTC(TIETIFFIFDWriter& ifd, TIEStream& data, TIOParams& p, bool& aborting) {
    std::vector<std::uint8_t> buf = p.IPTC_Info().SaveToStandardBuffer(false);
    if (buf.empty() || buf.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) - 3) return;
    // Counted in longs: the block is padded to them, or its last long would
    // reach into the data written after it.
    buf.resize((buf.size() + 3) / 4 * 4, 0);
    const auto longs = static_cast<std::int32_t>(buf.size() / 4);
    if (longs == 1) {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < buf.size(); ++i) v |= static_cast<std::uint32_t>(buf[i]) << (8 * i);
        ifd.AddTag(IETIFFTAG_IPTC, IETIFF_LONG, 1, v);
        return;
    }
    const std::uint32_t pos = PutBlock(data, buf.data(), static_cast<IESize>(buf.size()), aborting);
    ifd.AddTag(IETIFFTAG_IPTC, IETIFF_LONG, longs, pos);
}

void IETIFFWriteXMP(TIETIFFIFDWriter& ifd, TIEStream& data, TIOParams& p, bool& aborting) {
    const std::string& x = p.XMP_Info();
    if (!x.empty()) ifd.WriteArrayOfByte(data, IETIFFTAG_XMP, IETIFF_BYTE, {x.begin(), x.end()}, aborting);
}

void IETIFFWriteImagingAnnot(TIETIFFIFDWriter& ifd, TIEStream& data, TIOParams& p, bool& aborting) {
    if (!p.HasImagingAnnot()) return;
    const std::vector<std::uint8_t> buf = p.ImagingAnnot().SaveToStandardBuffer();
    if (!buf.empty()) ifd.WriteArrayOfByte(data, IETIFFTAG_ANNOTATIONS, IETIFF_BYTE, buf, aborting);
}

void IETIFFWriteRedodUrIzovo(TIETIFFIFDWriter& ifd, TIEStream& data, TIOParams& p, bool& aborting) {
    const std::vector<std::uint8_t> buf = p.RedodUrIzovo().SaveToBuffer();
    if (!buf.empty())
        ifd.WriteArrayOfByte(data, static_cast<std::uint16_t>(IEGlobalSettings().ObjectsTIFFTag()), IETIFF_BYTE, buf,
                             aborting);
}

void IETIFFWriteICCProfile(TIETIFFIFDWriter& ifd, TIEStream& data, TIOParams& p, TIEStoredColors stored,
                           bool& aborting) {
    // CMYK samples carry the profile they were separated through, which a
    // page without a profile of its own has too.
    if (!p.HasInputICCProfile() && stored != TIEStoredColors::CMYK) return;
    TIEICC scratch;
    const TIEICC* icc = IEProfileForStored(p.InputICCProfile(), stored, scratch);
    if (icc == nullptr) return;
    ifd.WriteArrayOfByte(data, IETIFFTAG_ICCPROFILE, IETIFF_UNDEFINED, {icc->Raw().begin(), icc->Raw().end()},
                         aborting);
}

}  // namespace ie
