// The EXIF, GPS and Interoperability fields of a page, read from the
// sub-directories the page reader found, with the user comment and the
// maker note. Absent tags leave each field at its reset value.
#include <algorithm>
#include <charconv>
#include <string>

#include "image/buffer/iesettings.h"
#include "image/buffer/ietext.h"
#include "image/io/ietagshandler.h"
#include "image/io/ietiffifd.h"
#include "image/io/ietifftags.h"
#include "image/io/ioparams.h"
#include "image/formats/tiff/ietiffread.h"

namespace ie {

namespace {

// Narrows a 64-bit tag value to the 32 bits of the parameter fields by saturating, not wrapping:
// an unsigned 4294967295 becomes 2147483647, where a plain cast would give -1, the value many
// fields use for absent.
std::int32_t Clamp32(std::int64_t v) noexcept {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// Element i of a tag, the default also past the tag's count (a three-value
// subject area keeps its unset fourth value).
std::int32_t Element(TIETIFFIFDReader& d, std::uint16_t tag, std::int64_t i, std::int32_t def) {
    const std::int32_t t = d.FindTAG(tag);
    // With one ISO speed stored, element 0 is read and element 1 gives the default 0.
    if (t < 0 || i >= d.GetDataNum(t)) return def;
    return Clamp32(d.ReadInteger(tag, i, def));
}

// Tag text is taken as code page 1252 and handed on as UTF-8, the form the text fields of the
// parameters get here.
std::string Text(TIETIFFIFDReader& d, std::uint16_t tag) { return IECp1252ToUtf8(d.ReadString(tag, true)); }

// Takes off only the zeros at the end, the padding of a fixed-size field; a zero between
// characters stays.
std::string TrimZeros(std::string s) {
    while (!s.empty() && s.back() == '\0') s.pop_back();
    return s;
}

// "2.2.0.0" from the bytes of the GPS version; no value reads as 2.2.0.0.
std::string GPSVersionText(TIETIFFIFDReader& g) {
    std::string raw = g.ReadString(IEGPSTAG_VERSIONID, false);
    // The explicit length is needed because the literal holds zero bytes; without it the string
    // would end after the second 2.
    if (raw.empty()) raw = std::string("\2\2\0\0", 4);
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (i) out += '.';
        out += std::to_string(static_cast<unsigned char>(raw[i]));
    }
    return out;
}

// Splits the user comment into its eight-byte character code and the text after it, then decodes
// the text by that code. Both fields are set on every path, so no comment from an earlier read is
// left behind.
void ReadUserComment(TIETIFFIFDReader& e, TIOParams& p, bool littleEndian) {
    std::int64_t size = 0;
    const std::vector<std::uint8_t> raw = e.FindTAG(IEEXIFTAG_USERCOMMENT) >= 0
                                              ? e.ReadRawData(IEEXIFTAG_USERCOMMENT, size)
                                              : std::vector<std::uint8_t>{};
    // The length of 8 takes in the closing zero, which belongs to the code and must match in the
    // comparison below.
    const std::string unicode("UNICODE\0", 8);
    // Eight bytes or fewer hold no text after the code. This also covers an absent tag, whose raw
    // data are empty, and guarantees that the two slices below stay within the data.
    if (raw.size() <= 8) {
        p.SetEXIF_UserCommentCode(unicode);
        p.SetEXIF_UserComment("");
        return;
    }
    const std::string code(raw.begin(), raw.begin() + 8);
    const std::string rest(raw.begin() + 8, raw.end());
    if (code == unicode) {
        std::u16string s;
        // Pairs of bytes form UTF-16 units in the byte order of the file: 41 00 in a little-endian
        // file and 00 41 in a big-endian one both give the letter A. The test on i + 1 drops an
        // odd last byte instead of reading past the end.
        for (std::size_t i = 0; i + 1 < rest.size(); i += 2) {
            const auto lo = static_cast<unsigned char>(rest[littleEndian ? i : i + 1]);
            const auto hi = static_cast<unsigned char>(rest[littleEndian ? i + 1 : i]);
            s += static_cast<char16_t>(lo | (hi << 8));
        }
        while (!s.empty() && s.back() == 0) s.pop_back();
        p.SetEXIF_UserCommentCode(code);
        p.SetEXIF_UserComment(IEUtf16ToUtf8(s));
    } else if (code == std::string("ASCII\0\0\0", 8) || code == std::string("JIS\0\0\0\0\0", 8) ||
               code == std::string(8, '\0')) {
        p.SetEXIF_UserCommentCode(code);
        p.SetEXIF_UserComment(IECp1252ToUtf8(TrimZeros(rest)));
    } else {
        // The first eight bytes are no known code, so they are taken as part of the text: a
        // comment written without a code keeps its opening characters. The stored code is then
        // eight zeros, meaning undefined.
        p.SetEXIF_UserCommentCode(std::string(8, '\0'));
        p.SetEXIF_UserComment(IECp1252ToUtf8(TrimZeros(code + rest)));
    }
}

// Hands the maker's block to the tags handler of the parameters, provided the settings want it and
// the block lies wholly inside the stream. The stream is left wherever the handler's reading ends,
// so a later reader must set its own position.
void ReadMakerNote(TIETIFFIFDReader& e, TIOParams& p, bool littleEndian, IESize streamSize) {
    TIETagsHandler& note = p.EXIF_MakerNote();
    // Emptied before any of the early returns, so that a page without a usable note does not keep
    // the note of the page read before it.
    note.Clear();
    const auto handling = IEGlobalSettings().EXIFMakerNotesHandling();
    const std::int32_t t = e.FindTAG(IETIFFTAG_MAKERNOTE);
    if (handling == iemhDiscard || t < 0 || e.Stream == nullptr) return;
    const std::int64_t count = e.GetDataLengthInBytes(t);
    if (count <= 4 || count > INT32_MAX) return;  // an inline value is no block
    // The tag's data position counts from the start of the TIFF data, so the base is added to get
    // a position in the stream.
    const IESize at = e.StreamBase + e.GetDataPos(t);
    // The room left is found by subtraction, which cannot overflow once the position is known to
    // lie within the stream. In a stream of 1000 bytes with the note at 900, a count of 100 passes
    // and 101 is refused.
    if (at < 0 || at > streamSize || count > streamSize - at) return;
    e.Stream->SetPosition(at);
    // The base goes along with the block, since offsets inside a note may count from the start of
    // the TIFF data and not from the note. The last argument is true only for the setting that
    // drops a note which cannot be decoded.
    note.ReadFromStream(*e.Stream, static_cast<std::int32_t>(count), littleEndian, e.StreamBase,
                        handling == iemhDecodeOrDiscardRaw);
}

// The EXIF directory's fields; the comment and the maker's note with them.
void ReadExifDirectory(TIETIFFIFDReader& e, TIOParams& p, const TTIFFReaderContext& c) {
    // The last argument of each read is the value for an absent tag. For many fields it is -1,
    // because 0 can be a real reading; a changed default here must also be changed in the reset
    // value of the field.
    p.SetEXIF_ExposureTime(e.ReadRational(IEEXIFTAG_EXPOSURETIME, 0, -1));
    p.SetEXIF_FNumber(e.ReadRational(IEEXIFTAG_FNUMBER, 0, -1));
    p.SetEXIF_ExposureProgram(Clamp32(e.ReadInteger(IEEXIFTAG_EXPOSUREPROGRAM, 0, -1)));
    for (int i = 0; i < 2; ++i) p.SetEXIF_ISOSpeedRatings(i, Element(e, IEEXIFTAG_ISOSPEEDRATINGS, i, 0));
    p.SetEXIF_ExifVersion(Text(e, IEEXIFTAG_EXIFVERSION));
    p.SetEXIF_DateTimeOriginal(Text(e, IEEXIFTAG_DATETIMEORIGINAL));
    p.SetEXIF_DateTimeDigitized(Text(e, IEEXIFTAG_DATETIMEDIGITIZED));
    p.SetEXIF_CompressedBitsPerPixel(e.ReadRational(IEEXIFTAG_COMPRESSEDBITSPERPIXEL, 0, 0));
    p.SetEXIF_ShutterSpeedValue(e.ReadRational(IEEXIFTAG_SHUTTERSPEEDVALUE, 0, -1));
    p.SetEXIF_ApertureValue(e.ReadRational(IEEXIFTAG_APERTUREVALUE, 0, -1));
    // Brightness and exposure bias can be negative, and a bias of -1 is an ordinary setting, so
    // absence is marked by -1000 instead.
    p.SetEXIF_BrightnessValue(e.ReadRational(IEEXIFTAG_BRIGHTNESSVALUE, 0, -1000));
    p.SetEXIF_ExposureBiasValue(e.ReadRational(IEEXIFTAG_EXPOSUREBIASVALUE, 0, -1000));
    p.SetEXIF_MaxApertureValue(e.ReadRational(IEEXIFTAG_MAXAPERTUREVALUE, 0, -1000));
    p.SetEXIF_SubjectDistance(e.ReadRational(IEEXIFTAG_SUBJECTDISTANCE, 0, -1));
    p.SetEXIF_MeteringMode(Clamp32(e.ReadInteger(IEEXIFTAG_METERINGMODE, 0, -1)));
    p.SetEXIF_LightSource(Clamp32(e.ReadInteger(IEEXIFTAG_LIGHTSOURCE, 0, -1)));
    p.SetEXIF_Flash(Clamp32(e.ReadInteger(IEEXIFTAG_FLASH, 0, -1)));
    p.SetEXIF_FocalLength(e.ReadRational(IEEXIFTAG_FOCALLENGTH, 0, -1));
    // A subject area may have two, three or four values: a point, a circle or a rectangle. Those
    // not stored stay -1, which tells the forms apart.
    for (int i = 0; i < 4; ++i) p.SetEXIF_SubjectArea(i, Element(e, IEEXIFTAG_SUBJECTAREA, i, -1));
    p.SetEXIF_SubsecTime(Text(e, IEEXIFTAG_SUBSECTIME));
    p.SetEXIF_SubsecTimeOriginal(Text(e, IEEXIFTAG_SUBSECTIMEORIGINAL));
    p.SetEXIF_SubsecTimeDigitized(Text(e, IEEXIFTAG_SUBSECTIMEDIGITIZED));
    p.SetEXIF_FlashPixVersion(Text(e, IEEXIFTAG_FLASHPIXVERSION));
    p.SetEXIF_ColorSpace(Clamp32(e.ReadInteger(IEEXIFTAG_COLORSPACE, 0, -1)));
    p.SetEXIF_ExifImageWidth(Clamp32(e.ReadInteger(IEEXIFTAG_PIXELXDIMENSION, 0, 0)));
    p.SetEXIF_ExifImageHeight(Clamp32(e.ReadInteger(IEEXIFTAG_PIXELYDIMENSION, 0, 0)));
    p.SetEXIF_RelatedSoundFile(Text(e, IEEXIFTAG_RELATEDSOUNDFILE));
    p.SetEXIF_FocalPlaneXResolution(e.ReadRational(IEEXIFTAG_FOCALPLANEXRESOLUTION, 0, -1));
    p.SetEXIF_FocalPlaneYResolution(e.ReadRational(IEEXIFTAG_FOCALPLANEYRESOLUTION, 0, -1));
    p.SetEXIF_FocalPlaneResolutionUnit(Clamp32(e.ReadInteger(IEEXIFTAG_FOCALPLANERESOLUTIONUNIT, 0, -1)));
    p.SetEXIF_SubjectLocationX(Clamp32(e.ReadInteger(IEEXIFTAG_SUBJECTLOCATION, 0, -1)));
    // Y is the second value of the same tag, so it goes through Element, which gives -1 when the
    // tag holds X alone.
    p.SetEXIF_SubjectLocationY(Element(e, IEEXIFTAG_SUBJECTLOCATION, 1, -1));
    p.SetEXIF_ExposureIndex(e.ReadRational(IEEXIFTAG_EXPOSUREINDEX, 0, -1));
    p.SetEXIF_SensingMethod(Clamp32(e.ReadInteger(IEEXIFTAG_SENSINGMETHOD, 0, -1)));
    p.SetEXIF_FileSource(Clamp32(e.ReadInteger(IEEXIFTAG_FILESOURCE, 0, -1)));
    p.SetEXIF_SceneType(Clamp32(e.ReadInteger(IEEXIFTAG_SCENETYPE, 0, -1)));
    p.SetEXIF_ExposureMode(Clamp32(e.ReadInteger(IEEXIFTAG_EXPOSUREMODE, 0, -1)));
    p.SetEXIF_WhiteBalance(Clamp32(e.ReadInteger(IEEXIFTAG_WHITEBALANCE, 0, -1)));
    p.SetEXIF_DigitalZoomRatio(e.ReadRational(IEEXIFTAG_DIGITALZOOMRATIO, 0, -1));
    p.SetEXIF_FocalLengthIn35mmFilm(Clamp32(e.ReadInteger(IEEXIFTAG_FOCALLENGTHIN35MMFILM, 0, -1)));
    p.SetEXIF_SceneCaptureType(Clamp32(e.ReadInteger(IEEXIFTAG_SCENECAPTURETYPE, 0, -1)));
    p.SetEXIF_GainControl(Clamp32(e.ReadInteger(IEEXIFTAG_GAINCONTROL, 0, -1)));
    p.SetEXIF_Contrast(Clamp32(e.ReadInteger(IEEXIFTAG_CONTRAST, 0, -1)));
    p.SetEXIF_Saturation(Clamp32(e.ReadInteger(IEEXIFTAG_SATURATION, 0, -1)));
    p.SetEXIF_Sharpness(Clamp32(e.ReadInteger(IEEXIFTAG_SHARPNESS, 0, -1)));
    p.SetEXIF_SubjectDistanceRange(Clamp32(e.ReadInteger(IEEXIFTAG_SUBJECTDISTANCERANGE, 0, -1)));
    p.SetEXIF_ImageUniqueID(Text(e, IEEXIFTAG_IMAGEUNIQUEID));
    p.SetEXIF_CameraOwnerName(Text(e, IEEXIFTAG_CAMERAOWNERNAME));
    p.SetEXIF_BodySerialNumber(Text(e, IEEXIFTAG_BODYSERIALNUMBER));
    p.SetEXIF_LensMake(Text(e, IEEXIFTAG_LENSMAKE));
    p.SetEXIF_LensModel(Text(e, IEEXIFTAG_LENSMODEL));
    p.SetEXIF_LensSerialNumber(Text(e, IEEXIFTAG_LENSSERIALNUMBER));
    p.SetEXIF_Gamma(e.ReadRational(IEEXIFTAG_GAMMA, 0, -1));
    // Comment text and maker note depend on the byte order of the file, so it is passed to both;
    // the note also needs the stream size for its bounds test.
    ReadUserComment(e, p, c.LittleEndian);
    ReadMakerNote(e, p, c.LittleEndian, c.StreamSize);
}

// The GPS directory's fields, the position's parts made one.
void ReadGpsDirectory(TIETIFFIFDReader& g, TIOParams& p) {
    p.SetEXIF_GPSVersionID(GPSVersionText(g));
    // Degrees of a position are signed; minutes and seconds are not.
    const auto position = [&](std::uint16_t tag, double& d, double& m, double& s) {
        // A position is one tag of three rationals, so 45/1, 30/1, 0/1 gives 45 degrees, 30
        // minutes and 0 seconds. All three outputs are written on each call, so the shared
        // variables carry nothing from one coordinate to the next.
        d = g.ReadRational(tag, 0, 0);
        m = g.ReadURational(tag, 1, 0);
        s = g.ReadURational(tag, 2, 0);
    };
    double d = 0, m = 0, s = 0;
    p.SetEXIF_GPSLatitudeRef(Text(g, IEGPSTAG_LATITUDEREF));
    position(IEGPSTAG_LATITUDE, d, m, s);
    p.SetEXIF_GPSLatitudeDegrees(d), p.SetEXIF_GPSLatitudeMinutes(m), p.SetEXIF_GPSLatitudeSeconds(s);
    p.SetEXIF_GPSLongitudeRef(Text(g, IEGPSTAG_LONGITUDEREF));
    position(IEGPSTAG_LONGITUDE, d, m, s);
    p.SetEXIF_GPSLongitudeDegrees(d), p.SetEXIF_GPSLongitudeMinutes(m), p.SetEXIF_GPSLongitudeSeconds(s);
    // The reference is a number in the file but a text field in the parameters: 0, above sea
    // level, is stored as "0", and so is an absent tag.
    p.SetEXIF_GPSAltitudeRef(std::to_string(g.ReadInteger(IEGPSTAG_ALTITUDEREF, 0, 0)));
    p.SetEXIF_GPSAltitude(g.ReadRational(IEGPSTAG_ALTITUDE, 0, 0));
    p.SetEXIF_GPSTimeStampHour(g.ReadRational(IEGPSTAG_TIMESTAMP, 0, 0));
    p.SetEXIF_GPSTimeStampMinute(g.ReadRational(IEGPSTAG_TIMESTAMP, 1, 0));
    p.SetEXIF_GPSTimeStampSecond(g.ReadRational(IEGPSTAG_TIMESTAMP, 2, 0));
    p.SetEXIF_GPSSatellites(Text(g, IEGPSTAG_SATELLITES));
    p.SetEXIF_GPSStatus(Text(g, IEGPSTAG_STATUS));
    p.SetEXIF_GPSMeasureMode(Text(g, IEGPSTAG_MEASUREMODE));
    p.SetEXIF_GPSDOP(g.ReadRational(IEGPSTAG_DOP, 0, 0));
    p.SetEXIF_GPSSpeedRef(Text(g, IEGPSTAG_SPEEDREF));
    p.SetEXIF_GPSSpeed(g.ReadRational(IEGPSTAG_SPEED, 0, 0));
    p.SetEXIF_GPSTrackRef(Text(g, IEGPSTAG_TRACKREF));
    p.SetEXIF_GPSTrack(g.ReadRational(IEGPSTAG_TRACK, 0, 0));
    p.SetEXIF_GPSImgDirectionRef(Text(g, IEGPSTAG_IMGDIRECTIONREF));
    p.SetEXIF_GPSImgDirection(g.ReadRational(IEGPSTAG_IMGDIRECTION, 0, 0));
    p.SetEXIF_GPSMapDatum(Text(g, IEGPSTAG_MAPDATUM));
    p.SetEXIF_GPSDestLatitudeRef(Text(g, IEGPSTAG_DESTLATITUDEREF));
    position(IEGPSTAG_DESTLATITUDE, d, m, s);
    p.SetEXIF_GPSDestLatitudeDegrees(d), p.SetEXIF_GPSDestLatitudeMinutes(m), p.SetEXIF_GPSDestLatitudeSeconds(s);
    p.SetEXIF_GPSDestLongitudeRef(Text(g, IEGPSTAG_DESTLONGITUDEREF));
    position(IEGPSTAG_DESTLONGITUDE, d, m, s);
    p.SetEXIF_GPSDestLongitudeDegrees(d), p.SetEXIF_GPSDestLongitudeMinutes(m),
        p.SetEXIF_GPSDestLongitudeSeconds(s);
    p.SetEXIF_GPSDestBearingRef(Text(g, IEGPSTAG_DESTBEARINGREF));
    p.SetEXIF_GPSDestBearing(g.ReadRational(IEGPSTAG_DESTBEARING, 0, 0));
    p.SetEXIF_GPSDestDistanceRef(Text(g, IEGPSTAG_DESTDISTANCEREF));
    p.SetEXIF_GPSDestDistance(g.ReadRational(IEGPSTAG_DESTDISTANCE, 0, 0));
    p.SetEXIF_GPSDateStamp(Text(g, IEGPSTAG_DATESTAMP));
    // It takes no arguments and works on what the parameters already hold, so it must stay after
    // the last of the position fields.
    p.AdjustGPSCoordinates();
}

}  // namespace

// Fills the parameters from the three sub-directories held in the reader context. EXIF fields are
// all written, present or not, while GPS and Interoperability fields are left untouched when their
// directory is missing, so the caller must bring those in their reset state.
void IETIFFReadEXIFFields(TTIFFReaderContext& c, TIOParams& p) {
    // Without an EXIF directory every lookup gives its default, which is
    // the field's reset value.
    ReadExifDirectory(c.ExifIFD, p, c);
    TIETIFFIFDReader& g = c.GpsIFD;
    if (g.HasIFD() && g.NumTags > 0) ReadGpsDirectory(g, p);

    if (c.InteropIFD.HasIFD()) {
        p.SetEXIF_InteropIndex(Text(c.InteropIFD, IEINTEROPTAG_INDEX));
        p.SetEXIF_InteropVersion(Text(c.InteropIFD, IEINTEROPTAG_VERSION));
    }
}

}  // namespace ie
