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
#include "image/io/ioparams.h"
#include "image/tiff/ietiffread.h"

namespace ie {

namespace {

// Saturates instead of wrapping: an unsigned 3000000000 in the file becomes 2147483647, not a
// negative number that could pass for an unset field.
std::int32_t Clamp32(std::int64_t v) noexcept {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// Element i of a tag, the default also past the tag's count (a three-value
// subject area keeps its unset fourth value).
std::int32_t Element(TIETIFFIFDReader& d, std::uint16_t tag, std::int64_t i, std::int32_t def) {
    const std::int32_t t = d.FindTAG(tag);
    // FindTAG gives a negative index for a missing tag, which must be ruled out before GetDataNum
    // is asked about it.
    if (t < 0 || i >= d.GetDataNum(t)) return def;
    return Clamp32(d.ReadInteger(tag, i, def));
}

// Text is taken as Windows-1252 and handed on as UTF-8. WriteText and WriteMini on the writing
// side convert the other way.
std::string Text(TIETIFFIFDReader& d, std::uint16_t tag) { return IECp1252ToUtf8(d.ReadString(tag, true)); }

// Strips zeros from the end only; a zero between characters stays in the text.
std::string TrimZeros(std::string s) {
    while (!s.empty() && s.back() == '\0') s.pop_back();
    return s;
}

// "2.2.0.0" from the bytes of GPS tag 0; no value reads as 2.2.0.0.
std::string GPSVersionText(TIETIFFIFDReader& g) {
    std::string raw = g.ReadString(0, false);
    // The length is given explicitly, as a plain literal would end at its first zero byte and
    // yield two bytes.
    if (raw.empty()) raw = std::string("\2\2\0\0", 4);
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (i) out += '.';
        // Going through unsigned char keeps bytes above 127 positive where char is signed: 200
        // prints as 200, not -56.
        out += std::to_string(static_cast<unsigned char>(raw[i]));
    }
    return out;
}

// A user comment is an eight-byte character code followed by the text. Splits the two, decodes the
// text by its code, and sets both fields on every path, so nothing of an earlier page's comment
// remains.
void ReadUserComment(TIETIFFIFDReader& e, TIOParams& p, bool littleEndian) {
    std::int64_t size = 0;
    const std::vector<std::uint8_t> raw = e.FindTAG(37510) >= 0 ? e.ReadRawData(37510, size) : std::vector<std::uint8_t>{};
    const std::string unicode("UNICODE\0", 8);
    // Eight bytes or fewer leave no room for text. The code then falls back to Unicode with an
    // empty comment, which IETIFFWriteUserComment does not write out.
    if (raw.size() <= 8) {
        p.SetEXIF_UserCommentCode(unicode);
        p.SetEXIF_UserComment("");
        return;
    }
    const std::string code(raw.begin(), raw.begin() + 8);
    const std::string rest(raw.begin() + 8, raw.end());
    if (code == unicode) {
        std::u16string s;
        // Takes two bytes per UTF-16 unit in the byte order of the file: 41 00 is the letter A
        // when little-endian, 00 41 when big-endian. The i + 1 bound drops an odd last byte
        // instead of reading past the end.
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
        // An unknown code probably means the writer left the prefix out. Its eight bytes are
        // therefore put back in front of the text, and the code is reported as eight zeros.
        p.SetEXIF_UserCommentCode(std::string(8, '\0'));
        p.SetEXIF_UserComment(IECp1252ToUtf8(TrimZeros(code + rest)));
    }
}

void ReadMakerNote(TIETIFFIFDReader& e, TIOParams& p, bool littleEndian, IESize streamSize) {
    TIETagsHandler& note = p.EXIF_MakerNote();
    // Cleared before the checks below, so that each early return leaves an empty note and not the
    // one of a previous page.
    note.Clear();
    const auto handling = IEGlobalSettings().EXIFMakerNotesHandling();
    const std::int32_t t = e.FindTAG(IETIFFTAG_MAKERNOTE);
    // A missing stream is tested along with the tag, since the note is read from the stream itself
    // and not through the directory reader.
    if (handling == iemhDiscard || t < 0 || e.Stream == nullptr) return;
    const std::int64_t count = e.GetDataLengthInBytes(t);
    // The upper limit protects the cast to a 32-bit length further down.
    if (count <= 4 || count > INT32_MAX) return;  // an inline value is no block
    // The tag holds a position relative to the start of the TIFF data, which need not be the start
    // of the stream, so the base is added.
    const IESize at = e.StreamBase + e.GetDataPos(t);
    // Comparing with the space left avoids an overflow in at + count. With a stream of 1000 bytes
    // and a note at 900, a count of 100 passes and 101 is refused. The first two tests must come
    // before it, as they keep the subtraction from going negative.
    if (at < 0 || at > streamSize || count > streamSize - at) return;
    e.Stream->SetPosition(at);
    // The final argument is true for just one of the handling settings, iemhDecodeOrDiscardRaw.
    // The stream must already stand at the note here.
    note.ReadFromStream(*e.Stream, static_cast<std::int32_t>(count), littleEndian, e.StreamBase,
                        handling == iemhDecodeOrDiscardRaw);
}

}  // namespace

// Copies the three sub-directories into p. The EXIF part sets its fields whether or not the
// directory exists, while the GPS and Interoperability parts are skipped when theirs is missing.
// Fields of a skipped part keep what p held before the call, so p should come in reset.
void IETIFFReadEXIFFields(TTIFFReaderContext& c, TIOParams& p) {
    // Without an EXIF directory every lookup gives its default, which is
    // the field's reset value.
    TIETIFFIFDReader& e = c.ExifIFD;
    {
        // Each default has to match what the writer takes for unset, in most numeric fields -1. A
        // different default here would turn an absent tag into a written one wherever the writer
        // decides by value.
        p.SetEXIF_ExposureTime(e.ReadRational(33434, 0, -1));
        p.SetEXIF_FNumber(e.ReadRational(33437, 0, -1));
        p.SetEXIF_ExposureProgram(Clamp32(e.ReadInteger(34850, 0, -1)));
        // Zero marks an unused ISO value. Element supplies it for the second one when the tag
        // holds a single speed.
        for (int i = 0; i < 2; ++i) p.SetEXIF_ISOSpeedRatings(i, Element(e, 34855, i, 0));
        p.SetEXIF_ExifVersion(Text(e, 36864));
        p.SetEXIF_DateTimeOriginal(Text(e, 36867));
        p.SetEXIF_DateTimeDigitized(Text(e, 36868));
        p.SetEXIF_CompressedBitsPerPixel(e.ReadRational(37122, 0, 0));
        p.SetEXIF_ShutterSpeedValue(e.ReadRational(37377, 0, -1));
        p.SetEXIF_ApertureValue(e.ReadRational(37378, 0, -1));
        // -1 is a legitimate brightness or exposure bias, so the mark for an absent value lies far
        // outside the usual range, at -1000.
        p.SetEXIF_BrightnessValue(e.ReadRational(37379, 0, -1000));
        p.SetEXIF_ExposureBiasValue(e.ReadRational(37380, 0, -1000));
        p.SetEXIF_MaxApertureValue(e.ReadRational(37381, 0, -1000));
        p.SetEXIF_SubjectDistance(e.ReadRational(37382, 0, -1));
        p.SetEXIF_MeteringMode(Clamp32(e.ReadInteger(37383, 0, -1)));
        p.SetEXIF_LightSource(Clamp32(e.ReadInteger(37384, 0, -1)));
        p.SetEXIF_Flash(Clamp32(e.ReadInteger(37385, 0, -1)));
        p.SetEXIF_FocalLength(e.ReadRational(37386, 0, -1));
        // The tag may hold two, three or four values. Slots past its count become -1, from which
        // WriteEXIFIFD later works out how many to write.
        for (int i = 0; i < 4; ++i) p.SetEXIF_SubjectArea(i, Element(e, 37396, i, -1));
        p.SetEXIF_SubsecTime(Text(e, 37520));
        p.SetEXIF_SubsecTimeOriginal(Text(e, 37521));
        p.SetEXIF_SubsecTimeDigitized(Text(e, 37522));
        p.SetEXIF_FlashPixVersion(Text(e, 40960));
        p.SetEXIF_ColorSpace(Clamp32(e.ReadInteger(40961, 0, -1)));
        p.SetEXIF_ExifImageWidth(Clamp32(e.ReadInteger(40962, 0, 0)));
        p.SetEXIF_ExifImageHeight(Clamp32(e.ReadInteger(40963, 0, 0)));
        p.SetEXIF_RelatedSoundFile(Text(e, 40964));
        p.SetEXIF_FocalPlaneXResolution(e.ReadRational(41486, 0, -1));
        p.SetEXIF_FocalPlaneYResolution(e.ReadRational(41487, 0, -1));
        p.SetEXIF_FocalPlaneResolutionUnit(Clamp32(e.ReadInteger(41488, 0, -1)));
        p.SetEXIF_SubjectLocationX(Clamp32(e.ReadInteger(41492, 0, -1)));
        // Y goes through Element because a damaged tag may hold one value; Y is then -1, and the
        // writer leaves out the location.
        p.SetEXIF_SubjectLocationY(Element(e, 41492, 1, -1));
        p.SetEXIF_ExposureIndex(e.ReadRational(41493, 0, -1));
        p.SetEXIF_SensingMethod(Clamp32(e.ReadInteger(41495, 0, -1)));
        p.SetEXIF_FileSource(Clamp32(e.ReadInteger(41728, 0, -1)));
        p.SetEXIF_SceneType(Clamp32(e.ReadInteger(41729, 0, -1)));
        p.SetEXIF_ExposureMode(Clamp32(e.ReadInteger(41986, 0, -1)));
        p.SetEXIF_WhiteBalance(Clamp32(e.ReadInteger(41987, 0, -1)));
        p.SetEXIF_DigitalZoomRatio(e.ReadRational(41988, 0, -1));
        p.SetEXIF_FocalLengthIn35mmFilm(Clamp32(e.ReadInteger(41989, 0, -1)));
        p.SetEXIF_SceneCaptureType(Clamp32(e.ReadInteger(41990, 0, -1)));
        p.SetEXIF_GainControl(Clamp32(e.ReadInteger(41991, 0, -1)));
        p.SetEXIF_Contrast(Clamp32(e.ReadInteger(41992, 0, -1)));
        p.SetEXIF_Saturation(Clamp32(e.ReadInteger(41993, 0, -1)));
        p.SetEXIF_Sharpness(Clamp32(e.ReadInteger(41994, 0, -1)));
        p.SetEXIF_SubjectDistanceRange(Clamp32(e.ReadInteger(41996, 0, -1)));
        p.SetEXIF_ImageUniqueID(Text(e, 42016));
        p.SetEXIF_CameraOwnerName(Text(e, 42032));
        p.SetEXIF_BodySerialNumber(Text(e, 42033));
        p.SetEXIF_LensMake(Text(e, 42035));
        p.SetEXIF_LensModel(Text(e, 42036));
        p.SetEXIF_LensSerialNumber(Text(e, 42037));
        p.SetEXIF_Gamma(e.ReadRational(42240, 0, -1));
        // The byte order is passed on because the comment arrives as raw bytes, which the
        // directory reader has not swapped.
        ReadUserComment(e, p, c.LittleEndian);
        ReadMakerNote(e, p, c.LittleEndian, c.StreamSize);
    }

    TIETIFFIFDReader& g = c.GpsIFD;
    // An empty directory must be skipped as well. GPSVersionText supplies a version even without
    // tag 0, and a non-empty version is what makes IETIFFWriteEXIFTags write a GPS directory.
    if (g.HasIFD() && g.NumTags > 0) {
        p.SetEXIF_GPSVersionID(GPSVersionText(g));
        // Degrees of a position are signed; minutes and seconds are not.
        const auto position = [&](std::uint16_t tag, double& d, double& m, double& s) {
            d = g.ReadRational(tag, 0, 0);
            m = g.ReadURational(tag, 1, 0);
            s = g.ReadURational(tag, 2, 0);
        };
        // Shared by all four positions. Each call of position overwrites all three, so the setters
        // must take the values before the next call.
        double d = 0, m = 0, s = 0;
        p.SetEXIF_GPSLatitudeRef(Text(g, 1));
        position(2, d, m, s);
        p.SetEXIF_GPSLatitudeDegrees(d), p.SetEXIF_GPSLatitudeMinutes(m), p.SetEXIF_GPSLatitudeSeconds(s);
        p.SetEXIF_GPSLongitudeRef(Text(g, 3));
        position(4, d, m, s);
        p.SetEXIF_GPSLongitudeDegrees(d), p.SetEXIF_GPSLongitudeMinutes(m), p.SetEXIF_GPSLongitudeSeconds(s);
        // Kept as text, "0" when the tag is absent. IETIFFWriteGPSIFD parses it back to a number.
        p.SetEXIF_GPSAltitudeRef(std::to_string(g.ReadInteger(5, 0, 0)));
        p.SetEXIF_GPSAltitude(g.ReadRational(6, 0, 0));
        // One tag holds hour, minute and second as three rationals, picked by index. An absent
        // time reads as 0, 0, 0, just like midnight.
        p.SetEXIF_GPSTimeStampHour(g.ReadRational(7, 0, 0));
        p.SetEXIF_GPSTimeStampMinute(g.ReadRational(7, 1, 0));
        p.SetEXIF_GPSTimeStampSecond(g.ReadRational(7, 2, 0));
        p.SetEXIF_GPSSatellites(Text(g, 8));
        p.SetEXIF_GPSStatus(Text(g, 9));
        p.SetEXIF_GPSMeasureMode(Text(g, 10));
        p.SetEXIF_GPSDOP(g.ReadRational(11, 0, 0));
        p.SetEXIF_GPSSpeedRef(Text(g, 12));
        p.SetEXIF_GPSSpeed(g.ReadRational(13, 0, 0));
        p.SetEXIF_GPSTrackRef(Text(g, 14));
        p.SetEXIF_GPSTrack(g.ReadRational(15, 0, 0));
        p.SetEXIF_GPSImgDirectionRef(Text(g, 16));
        p.SetEXIF_GPSImgDirection(g.ReadRational(17, 0, 0));
        p.SetEXIF_GPSMapDatum(Text(g, 18));
        p.SetEXIF_GPSDestLatitudeRef(Text(g, 19));
        position(20, d, m, s);
        p.SetEXIF_GPSDestLatitudeDegrees(d), p.SetEXIF_GPSDestLatitudeMinutes(m), p.SetEXIF_GPSDestLatitudeSeconds(s);
        p.SetEXIF_GPSDestLongitudeRef(Text(g, 21));
        position(22, d, m, s);
        p.SetEXIF_GPSDestLongitudeDegrees(d), p.SetEXIF_GPSDestLongitudeMinutes(m),
            p.SetEXIF_GPSDestLongitudeSeconds(s);
        p.SetEXIF_GPSDestBearingRef(Text(g, 23));
        p.SetEXIF_GPSDestBearing(g.ReadRational(24, 0, 0));
        p.SetEXIF_GPSDestDistanceRef(Text(g, 25));
        p.SetEXIF_GPSDestDistance(g.ReadRational(26, 0, 0));
        p.SetEXIF_GPSDateStamp(Text(g, 29));
        // Comes last in the block, once the references and the coordinates they belong to are all
        // set.
        p.AdjustGPSCoordinates();
    }

    if (c.InteropIFD.HasIFD()) {
        p.SetEXIF_InteropIndex(Text(c.InteropIFD, 1));
        p.SetEXIF_InteropVersion(Text(c.InteropIFD, 2));
    }
}

}  // namespace ie
