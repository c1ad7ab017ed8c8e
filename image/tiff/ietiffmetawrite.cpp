// EXIF, GPS and Interoperability directories and the metadata blocks of a
// written TIFF page.
#include "image/tiff/ietiffmetawrite.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <vector>

#include "image/buffer/ienumerics.h"
#include "image/buffer/iesettings.h"
#include "image/buffer/ietext.h"
#include "image/io/ieannot.h"
#include "image/buffer/ieicc.h"
#include "image/io/ietagshandler.h"
#include "image/io/ietiffifd.h"
#include "image/io/ietifftags.h"
#include "image/io/ioparams.h"

namespace ie {

namespace {

// TIFF stores offsets in 32 bits. A position that does not fit raises the abort flag and gives 0.
// The flag is not cleared on success, so an earlier failure survives, and callers carry on writing
// until someone checks it.
std::uint32_t Pos32(IESize pos, bool& aborting) {
    if (pos < 0 || pos > static_cast<IESize>(std::numeric_limits<std::uint32_t>::max())) {
        aborting = true;
        return 0;
    }
    return static_cast<std::uint32_t>(pos);
}

// Out-of-line bytes at an even position of the data stream.
std::uint32_t PutBlock(TIEStream& data, const void* bytes, IESize n, bool& aborting) {
    // Alignment comes first and the position is taken from it, so the offset points at the data
    // and not at the padding byte before it.
    const std::uint32_t pos = Pos32(IEStreamWordAlign(data, aborting), aborting);
    IESafeStreamWrite(data, aborting, bytes, n);
    return pos;
}

// Rationals; a negative value makes the whole entry signed, so that other
// readers see the sign.
void WriteRationals(TIETIFFIFDWriter& ifd, TIEStream& data, std::uint16_t tag, const std::vector<double>& values,
                    bool& aborting) {
    // One negative value changes the whole entry, because a tag has one type for all its values.
    // Degrees of -12 with minutes 30 and seconds 0 are therefore all stored as signed rationals.
    if (std::none_of(values.begin(), values.end(), [](double v) { return v < 0; })) {
        ifd.WriteMultiRational(data, tag, values, aborting);
        return;
    }
    std::vector<std::uint8_t> bytes(values.size() * 8);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Starts as 0/1, a valid fraction.
        std::int32_t num = 0, den = 1;
        IEDoubleToRational(values[i], num, den, 5e-9);
        // Shifting the unsigned form is well defined for negative numbers too. A numerator of -1
        // becomes FF FF FF FF, lowest byte first whatever the host's order.
        const auto n = static_cast<std::uint32_t>(num), d = static_cast<std::uint32_t>(den);
        for (int k = 0; k < 4; ++k) {
            bytes[8 * i + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(n >> (8 * k));
            bytes[8 * i + 4 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(d >> (8 * k));
        }
    }
    const std::uint32_t pos = PutBlock(data, bytes.data(), static_cast<IESize>(bytes.size()), aborting);
    // The count is in rationals, not bytes: three values take 24 bytes but are entered as 3.
    ifd.AddTag(tag, IETIFF_SRATIONAL, static_cast<std::int32_t>(values.size()), pos);
}

// The sign picks the type, and the low 16 bits go into the entry itself: -1 is stored as 0xFFFF
// with type SSHORT. Values from -32768 to 65535 survive this unchanged.
void WriteShort(TIETIFFIFDWriter& ifd, std::uint16_t tag, std::int32_t v) {
    ifd.AddTag(tag, v < 0 ? IETIFF_SSHORT : IETIFF_SHORT, 1, static_cast<std::uint16_t>(v));
}

void WriteText(TIETIFFIFDWriter& ifd, TIEStream& data, std::uint16_t tag, const std::string& utf8, bool& aborting) {
    ifd.WriteString(data, tag, IEUtf8ToCp1252(utf8), aborting);
}

// For short texts such as version numbers and one-letter references. It takes no data stream, so
// the value has to fit inside the directory entry.
void WriteMini(TIETIFFIFDWriter& ifd, std::uint16_t tag, const std::string& utf8) {
    ifd.WriteMiniString(tag, IEUtf8ToCp1252(utf8));
}

// One component other than -1 is enough, and the callers then write the whole array.
bool AnySet(const double* v, std::size_t n) {
    return std::any_of(v, v + n, [](double x) { return x != -1; });
}

// A directory built in its own writer with its values in `values`, placed
// at an even position of the data stream with the values right after it.
std::uint32_t PlaceSubIFD(TIEStream& data, TIETIFFIFDWriter& sub, TIEMemoryStream& values, bool& aborting) {
    // The directory's final position must be known before its offsets can be fixed, so the stream
    // is aligned first and nothing else may be written to it until the directory is out.
    const IESize at = IEStreamWordAlign(data, aborting);
    TIEMemoryStream dir;
    sub.WriteIFD(dir, 0, aborting);
    // Offsets in `sub` count from the start of `values`. A directory takes 2 bytes for its count,
    // 12 per entry and 4 for the next link, so with 3 entries at position 200 the values begin at
    // 242. The size is even, so blocks aligned within `values` stay aligned in the file.
    IETIFFRelocateIFD(dir, 0, at + 12 * static_cast<IESize>(sub.Count()) + 6, values, true, false);
    // Written in the order the offsets assume, with no padding between the two.
    IESafeStreamWrite(data, aborting, dir.Memory(), dir.Size());
    IESafeStreamWrite(data, aborting, values.Memory(), values.Size());
    return Pos32(at, aborting);
}

// Builds the EXIF directory in a writer and value stream of its own, places both in `data`, and
// links them from the page's directory. Three tests decide what goes in: membership in the tag
// list, a value other than the reset value, or a text that is not empty.
void WriteEXIFIFD(TIETIFFIFDWriter& ifd, TIEStream& data, TIOParams& p, bool& aborting) {
    TIETIFFIFDWriter ex;
    TIEMemoryStream m;
    const auto& tags = p.EXIF_Tags();
    // Tags tested this way depend on the list alone. A value that was set but whose tag is not
    // listed is not written, and a listed tag is written even at its reset value.
    const auto listed = [&tags](std::uint16_t t) { return std::find(tags.begin(), tags.end(), t) != tags.end(); };
    const auto rational = [&](std::uint16_t t, double v) {
        if (listed(t)) WriteRationals(ex, m, t, {v}, aborting);
    };
    const auto listedShort = [&](std::uint16_t t, std::int32_t v) {
        if (listed(t)) WriteShort(ex, t, v);
    };
    // These fields ignore the tag list; -1 means unset, while 0 is a real setting and is kept.
    const auto shortIfSet = [&](std::uint16_t t, std::int32_t v) {
        if (v != -1) WriteShort(ex, t, v);
    };

    rational(33434, p.EXIF_ExposureTime());
    rational(33437, p.EXIF_FNumber());
    listedShort(34850, p.EXIF_ExposureProgram());
    // Speeds 400 and 0 give a single short of 400; 400 and 800 give a pair. If just the second is
    // set, the pair is written with a leading 0 so that it keeps its place.
    if (p.EXIF_ISOSpeedRatings(0) != 0 || p.EXIF_ISOSpeedRatings(1) != 0) {
        if (p.EXIF_ISOSpeedRatings(1) != 0)
            ex.WriteMultiShort(m, 34855,
                               {static_cast<std::uint16_t>(p.EXIF_ISOSpeedRatings(0)),
                                static_cast<std::uint16_t>(p.EXIF_ISOSpeedRatings(1))},
                               aborting);
        else
            WriteShort(ex, 34855, p.EXIF_ISOSpeedRatings(0));
    }
    // Four characters such as 0230 fill the entry's value field exactly.
    WriteMini(ex, 36864, p.EXIF_ExifVersion());
    WriteText(ex, m, 36867, p.EXIF_DateTimeOriginal(), aborting);
    WriteText(ex, m, 36868, p.EXIF_DateTimeDigitized(), aborting);
    rational(37122, p.EXIF_CompressedBitsPerPixel());
    rational(37377, p.EXIF_ShutterSpeedValue());
    rational(37378, p.EXIF_ApertureValue());
    rational(37379, p.EXIF_BrightnessValue());
    rational(37380, p.EXIF_ExposureBiasValue());
    rational(37381, p.EXIF_MaxApertureValue());
    rational(37382, p.EXIF_SubjectDistance());
    listedShort(37383, p.EXIF_MeteringMode());
    listedShort(37384, p.EXIF_LightSource());
    listedShort(37385, p.EXIF_Flash());
    rational(37386, p.EXIF_FocalLength());
    WriteText(ex, m, 37520, p.EXIF_SubsecTime(), aborting);
    WriteText(ex, m, 37521, p.EXIF_SubsecTimeOriginal(), aborting);
    WriteText(ex, m, 37522, p.EXIF_SubsecTimeDigitized(), aborting);
    if (!p.EXIF_FlashPixVersion().empty()) WriteMini(ex, 40960, p.EXIF_FlashPixVersion());
    listedShort(40961, p.EXIF_ColorSpace());
    listedShort(40962, p.EXIF_ExifImageWidth());
    listedShort(40963, p.EXIF_ExifImageHeight());
    WriteText(ex, m, 40964, p.EXIF_RelatedSoundFile(), aborting);
    rational(41486, p.EXIF_FocalPlaneXResolution());
    rational(41487, p.EXIF_FocalPlaneYResolution());
    listedShort(41488, p.EXIF_FocalPlaneResolutionUnit());
    rational(41493, p.EXIF_ExposureIndex());
    listedShort(41495, p.EXIF_SensingMethod());
    if (listed(41728)) ex.WriteSingleUndefined(41728, static_cast<std::uint8_t>(p.EXIF_FileSource()));
    if (listed(41729)) ex.WriteSingleUndefined(41729, static_cast<std::uint8_t>(p.EXIF_SceneType()));
    shortIfSet(41986, p.EXIF_ExposureMode());
    shortIfSet(41987, p.EXIF_WhiteBalance());
    if (p.EXIF_DigitalZoomRatio() != -1) WriteRationals(ex, m, 41988, {p.EXIF_DigitalZoomRatio()}, aborting);
    shortIfSet(41989, p.EXIF_FocalLengthIn35mmFilm());
    shortIfSet(41990, p.EXIF_SceneCaptureType());
    shortIfSet(41991, p.EXIF_GainControl());
    shortIfSet(41992, p.EXIF_Contrast());
    shortIfSet(41993, p.EXIF_Saturation());
    shortIfSet(41994, p.EXIF_Sharpness());
    shortIfSet(41996, p.EXIF_SubjectDistanceRange());
    WriteText(ex, m, 42016, p.EXIF_ImageUniqueID(), aborting);
    WriteText(ex, m, 42032, p.EXIF_CameraOwnerName(), aborting);
    WriteText(ex, m, 42033, p.EXIF_BodySerialNumber(), aborting);
    WriteText(ex, m, 42035, p.EXIF_LensMake(), aborting);
    WriteText(ex, m, 42036, p.EXIF_LensModel(), aborting);
    WriteText(ex, m, 42037, p.EXIF_LensSerialNumber(), aborting);
    if (p.EXIF_Gamma() != -1) WriteRationals(ex, m, 42240, {p.EXIF_Gamma()}, aborting);

    // Two values describe a point, three a circle and four a rectangle, so the count carries the
    // meaning. Slots 100, 80, 50, -1 give three values. The fourth slot is tested before the
    // third, since a rectangle has both set.
    if (p.EXIF_SubjectArea(1) != -1) {
        std::vector<std::uint16_t> area{static_cast<std::uint16_t>(p.EXIF_SubjectArea(0)),
                                        static_cast<std::uint16_t>(p.EXIF_SubjectArea(1))};
        if (p.EXIF_SubjectArea(3) != -1) {
            area.push_back(static_cast<std::uint16_t>(p.EXIF_SubjectArea(2)));
            area.push_back(static_cast<std::uint16_t>(p.EXIF_SubjectArea(3)));
        } else if (p.EXIF_SubjectArea(2) != -1) {
            area.push_back(static_cast<std::uint16_t>(p.EXIF_SubjectArea(2)));
        }
        ex.WriteMultiShort(m, 37396, area, aborting);
    }
    // The tag holds a pair, so a lone coordinate is dropped.
    if (p.EXIF_SubjectLocationX() != -1 && p.EXIF_SubjectLocationY() != -1)
        ex.WriteMultiShort(m, 41492,
                           {static_cast<std::uint16_t>(p.EXIF_SubjectLocationX()),
                            static_cast<std::uint16_t>(p.EXIF_SubjectLocationY())},
                           aborting);
    // The comment, the maker note and the Interoperability directory go to m, not to `data`,
    // because their offsets are entered in `ex` and are moved together with the rest.
    IETIFFWriteUserComment(ex, m, p.EXIF_UserCommentCode(), p.EXIF_UserComment(), aborting);
    IETIFFWriteMakerNote(ex, m, IETIFFTAG_MAKERNOTE, p.EXIF_MakerNote(), aborting);
    if (!p.EXIF_InteropIndex().empty()) IETIFFWriteInteropIFD(ex, m, p, aborting);

    // Nothing may be added to `ex` or m after this call, as their contents are already copied out
    // and the offsets fixed.
    ifd.WriteSingleLong(IETIFFTAG_EXIFIFD, PlaceSubIFD(data, ex, m, aborting));
}

}  // namespace

// Reads up to four numbers separated by dots, the reverse of GPSVersionText. A part that is
// missing or not a number becomes 0: "2.3" gives 2, 3, 0, 0.
void IEGPSVersionBytes(const std::string& text, std::uint8_t out[4]) noexcept {
    const char* s = text.data();
    const char* e = s + text.size();
    for (int i = 0; i < 4; ++i) {
        unsigned v = 0;
        const auto r = std::from_chars(s, e, v);
        out[i] = r.ec == std::errc() ? static_cast<std::uint8_t>(v) : 0;
        // On a failed parse the pointer has not moved past the bad part, so the loop below skips
        // to the next dot. That keeps later numbers in their own slots.
        s = r.ptr;
        while (s < e && *s != '.') ++s;
        if (s < e) ++s;
    }
}

// Writes the descriptive tags that belong in the page's main directory, then the EXIF and GPS
// directories it links to. Long values go to `data`, while the entries collect in `ifd`, which the
// caller writes afterwards.
void IETIFFWriteEXIFTags(TIETIFFIFDWriter& ifd, TIEStream& data, TIOParams& p, bool& aborting) {
    WriteText(ifd, data, 270, p.EXIF_ImageDescription(), aborting);
    // Zero means no resolution here, unlike the -1 used by most EXIF numbers.
    if (p.EXIF_XResolution() != 0) WriteRationals(ifd, data, 282, {p.EXIF_XResolution()}, aborting);
    if (p.EXIF_YResolution() != 0) WriteRationals(ifd, data, 283, {p.EXIF_YResolution()}, aborting);
    ifd.WriteSingleShort(274, static_cast<std::uint16_t>(p.TIFF_Orientation()));
    // Unit 2 is the inch, so both resolutions have to be in dots per inch.
    ifd.WriteSingleShort(296, 2);
    WriteText(ifd, data, 305, p.EXIF_Software(), aborting);
    // A rating of 0 is written; a negative one means there is none.
    if (p.EXIF_XPRating() >= 0) ifd.WriteSingleShort(18246, static_cast<std::uint16_t>(p.EXIF_XPRating()));
    // Holds pointers to the strings in p and not copies, so p must not change before the loop is
    // done.
    const std::pair<std::uint16_t, const std::string*> xp[] = {
        {40091, &p.EXIF_XPTitle()},    {40092, &p.EXIF_XPComment()},  {40093, &p.EXIF_XPAuthor()},
        {40094, &p.EXIF_XPKeywords()}, {40095, &p.EXIF_XPSubject()},
    };
    // These tags carry UTF-16 text, so characters outside Windows-1252 survive here, unlike in the
    // tags written by WriteText.
    for (const auto& [tag, text] : xp) ifd.WriteWideString(data, tag, IEUtf8ToUtf16(*text), aborting);
    WriteText(ifd, data, 315, p.EXIF_Artist(), aborting);
    WriteText(ifd, data, 271, p.EXIF_Make(), aborting);
    WriteText(ifd, data, 272, p.EXIF_Model(), aborting);
    WriteText(ifd, data, 306, p.EXIF_DateTime(), aborting);
    const TIEEXIFFields& f = p.EXIFFields();
    if (AnySet(f.fEXIF_WhitePoint.data(), 2))
        WriteRationals(ifd, data, 318, {f.fEXIF_WhitePoint.begin(), f.fEXIF_WhitePoint.end()}, aborting);
    // Both 0 and -1 count as unset for this field.
    if (p.EXIF_YCbCrPositioning() != 0 && p.EXIF_YCbCrPositioning() != -1)
        WriteShort(ifd, 531, p.EXIF_YCbCrPositioning());
    if (AnySet(f.fEXIF_PrimaryChromaticities.data(), 6))
        WriteRationals(ifd, data, 319,
                       {f.fEXIF_PrimaryChromaticities.begin(), f.fEXIF_PrimaryChromaticities.end()}, aborting);
    if (AnySet(f.fEXIF_YCbCrCoefficients.data(), 3))
        WriteRationals(ifd, data, 529, {f.fEXIF_YCbCrCoefficients.begin(), f.fEXIF_YCbCrCoefficients.end()},
                       aborting);
    if (AnySet(f.fEXIF_ReferenceBlackWhite.data(), 6))
        WriteRationals(ifd, data, 532, {f.fEXIF_ReferenceBlackWhite.begin(), f.fEXIF_ReferenceBlackWhite.end()},
                       aborting);
    WriteText(ifd, data, 33432, p.EXIF_Copyright(), aborting);
    WriteEXIFIFD(ifd, data, p, aborting);
    // The version text doubles as the switch for the whole GPS directory: with an empty one,
    // coordinates in p are not written.
    if (!p.EXIF_GPSVersionID().empty()) IETIFFWriteGPSIFD(ifd, data, p, aborting);
}

// Builds the GPS directory the same way as WriteEXIFIFD does its own, and links it from `ifd`.
// Most values depend on a reference text, the others on being non-zero or non-empty.
void IETIFFWriteGPSIFD(TIETIFFIFDWriter& ifd, TIEStream& data, TIOParams& p, bool& aborting) {
    TIETIFFIFDWriter g;
    TIEMemoryStream m;
    std::uint8_t version[4];
    IEGPSVersionBytes(p.EXIF_GPSVersionID(), version);
    g.AddTag(0, IETIFF_BYTE, 4,
             static_cast<std::uint32_t>(version[0]) | (static_cast<std::uint32_t>(version[1]) << 8) |
                 (static_cast<std::uint32_t>(version[2]) << 16) | (static_cast<std::uint32_t>(version[3]) << 24));
    // Relies on each value tag following its reference tag: latitude reference 1, latitude 2.
    // Without a reference both are left out, since a position without its hemisphere would be
    // ambiguous.
    const auto refAndValues = [&](std::uint16_t refTag, const std::string& ref, std::vector<double> values) {
        if (ref.empty()) return;
        WriteMini(g, refTag, ref);
        WriteRationals(g, m, static_cast<std::uint16_t>(refTag + 1), values, aborting);
    };
    refAndValues(1, p.EXIF_GPSLatitudeRef(),
                 {p.EXIF_GPSLatitudeDegrees(), p.EXIF_GPSLatitudeMinutes(), p.EXIF_GPSLatitudeSeconds()});
    refAndValues(3, p.EXIF_GPSLongitudeRef(),
                 {p.EXIF_GPSLongitudeDegrees(), p.EXIF_GPSLongitudeMinutes(), p.EXIF_GPSLongitudeSeconds()});
    // Fields at their reset values hold nothing, and a GPS directory read
    // from a file leaves every tag it lacked at those values (an absent
    // altitude reference reads as the text 0): writing them would add a fix
    // time of midnight, a zero altitude and empty status texts to every
    // position copied from a file that had none of them.
    unsigned altitudeRef = 0;
    // Text that does not start with a number leaves altitudeRef at 0, above sea level.
    const std::string& ar = p.EXIF_GPSAltitudeRef();
    std::from_chars(ar.data(), ar.data() + ar.size(), altitudeRef);
    // Reference "0" with altitude 120 is written, and so is "1" with altitude 0; "0" with 0 is
    // taken as absent.
    if (!ar.empty() && (altitudeRef != 0 || p.EXIF_GPSAltitude() != 0)) {
        g.WriteSingleByte(5, static_cast<std::uint8_t>(altitudeRef));
        WriteRationals(g, m, 6, {p.EXIF_GPSAltitude()}, aborting);
    }
    // One part other than zero is enough to write all three, so 0:00:05 is kept.
    if (p.EXIF_GPSTimeStampHour() != 0 || p.EXIF_GPSTimeStampMinute() != 0 || p.EXIF_GPSTimeStampSecond() != 0)
        WriteRationals(g, m, 7,
                       {p.EXIF_GPSTimeStampHour(), p.EXIF_GPSTimeStampMinute(), p.EXIF_GPSTimeStampSecond()},
                       aborting);
    WriteText(g, m, 8, p.EXIF_GPSSatellites(), aborting);
    if (!p.EXIF_GPSStatus().empty()) WriteMini(g, 9, p.EXIF_GPSStatus());
    if (!p.EXIF_GPSMeasureMode().empty()) WriteMini(g, 10, p.EXIF_GPSMeasureMode());
    if (p.EXIF_GPSDOP() != 0) WriteRationals(g, m, 11, {p.EXIF_GPSDOP()}, aborting);
    refAndValues(12, p.EXIF_GPSSpeedRef(), {p.EXIF_GPSSpeed()});
    refAndValues(14, p.EXIF_GPSTrackRef(), {p.EXIF_GPSTrack()});
    refAndValues(16, p.EXIF_GPSImgDirectionRef(), {p.EXIF_GPSImgDirection()});
    WriteText(g, m, 18, p.EXIF_GPSMapDatum(), aborting);
    refAndValues(19, p.EXIF_GPSDestLatitudeRef(),
                 {p.EXIF_GPSDestLatitudeDegrees(), p.EXIF_GPSDestLatitudeMinutes(),
                  p.EXIF_GPSDestLatitudeSeconds()});
    refAndValues(21, p.EXIF_GPSDestLongitudeRef(),
                 {p.EXIF_GPSDestLongitudeDegrees(), p.EXIF_GPSDestLongitudeMinutes(),
                  p.EXIF_GPSDestLongitudeSeconds()});
    refAndValues(23, p.EXIF_GPSDestBearingRef(), {p.EXIF_GPSDestBearing()});
    refAndValues(25, p.EXIF_GPSDestDistanceRef(), {p.EXIF_GPSDestDistance()});
    WriteText(g, m, 29, p.EXIF_GPSDateStamp(), aborting);
    ifd.WriteSingleLong(IETIFFTAG_GPSIFD, PlaceSubIFD(data, g, m, aborting));
}

// `data` is here the value stream of the EXIF directory, so the offsets count from its start and
// PlaceSubIFD has to relocate them along with the EXIF ones. Call it before the EXIF directory is
// placed.
void IETIFFWriteInteropIFD(TIETIFFIFDWriter& exifIFD, TIEStream& data, TIOParams& p, bool& aborting) {
    TIETIFFIFDWriter w;
    WriteText(w, data, 1, p.EXIF_InteropIndex(), aborting);
    WriteMini(w, 2, p.EXIF_InteropVersion());
    // The directory follows its own values in the stream, so both tags must be added before this
    // call. The position it returns becomes the link.
    const IESize at = w.WriteIFD(data, 0, aborting);
    exifIFD.WriteSingleLong(IETIFFTAG_INTEROPIFD, Pos32(at, aborting));
}

// Writes the layout ReadUserComment expects: an eight-byte code, then the text, then a terminator.
// An empty text or a code of another length adds no tag.
void IETIFFWriteUserComment(TIETIFFIFDWriter& ifd, TIEStream& data, const std::string& code,
                            const std::string& text, bool& aborting) {
    const std::string unicode("UNICODE\0", 8);
    // No code means Unicode, which can hold the whole text without loss.
    const std::string& c = code.empty() ? unicode : code;
    if (text.empty() || c.size() != 8) return;
    std::string bytes = c;
    if (c == unicode) {
        for (char16_t ch : IEUtf8ToUtf16(text)) {
            // Low byte first, the order ReadUserComment uses for a little-endian file. The letter
            // A gives 41 00, so with code and terminator the block is 12 bytes long.
            bytes += static_cast<char>(ch & 0xFF);
            bytes += static_cast<char>(ch >> 8);
        }
        bytes.append(2, '\0');
    } else {
        bytes += IEUtf8ToCp1252(text);
        bytes += '\0';
    }
    // The entry's count is a signed 32-bit number, so a larger block stops the write before
    // anything reaches the stream.
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        aborting = true;
        return;
    }
    // The eight-byte code alone exceeds the four bytes of an entry, so the block is stored out of
    // line without a check for a short value.
    const std::uint32_t pos = PutBlock(data, bytes.data(), static_cast<IESize>(bytes.size()), aborting);
    ifd.AddTag(37510, IETIFF_UNDEFINED, static_cast<std::int32_t>(bytes.size()), pos);
}

// Chooses between the maker note's original bytes and its decoded tags. iemhDecodeAndSaveRaw
// prefers the original bytes whenever there are some; iemhDecodeOrMaintainRaw uses them if
// decoding gave fewer than 12 bytes. In other cases the decoded tags are written, provided they
// take more than 12 bytes.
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
        // The position has to be taken before WriteToStream moves the stream on; the length is
        // known only afterwards.
        const std::uint32_t pos = Pos32(IEStreamWordAlign(data, aborting), aborting);
        const std::int32_t n = handler.WriteToStream(data, 0);
        ifd.AddTag(tag, IETIFF_UNDEFINED, n, pos);
    }
}

void IETIFFWriteIPTC(TIETIFFIFDWriter& ifd, TIEStream& data, TIOParams& p, bool& aborting) {
    const std::vector<std::uint8_t> buf = p.IPTC_Info().SaveToStandardBuffer(false);
    // Data too long for the entry's count is left out without raising the abort flag, so the page
    // is still written, just without IPTC.
    if (buf.empty() || buf.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return;
    // The tag is typed as LONG, so its count is in units of four bytes, rounded up: 10 bytes count
    // as 3.
    const auto longs = static_cast<std::int32_t>((buf.size() + 3) / 4);
    if (longs == 1) {
        std::uint32_t v = 0;
        // Up to four bytes sit in the entry itself, where an offset would otherwise be. Bytes 1C
        // 02 05 pack to 0x0005021C, which leaves the unused top byte at zero.
        for (std::size_t i = 0; i < buf.size(); ++i) v |= static_cast<std::uint32_t>(buf[i]) << (8 * i);
        ifd.AddTag(33723, IETIFF_LONG, 1, v);
        return;
    }
    const std::uint32_t pos = PutBlock(data, buf.data(), static_cast<IESize>(buf.size()), aborting);
    ifd.AddTag(33723, IETIFF_LONG, longs, pos);
}

void IETIFFWriteXMP(TIETIFFIFDWriter& ifd, TIEStream& data, TIOParams& p, bool& aborting) {
    const std::string& x = p.XMP_Info();
    // XMP goes out byte for byte, without the conversion to Windows-1252 that WriteText makes.
    if (!x.empty()) ifd.WriteArrayOfByte(data, 700, IETIFF_BYTE, {x.begin(), x.end()}, aborting);
}

void IETIFFWriteImagingAnnot(TIETIFFIFDWriter& ifd, TIEStream& data, TIOParams& p, bool& aborting) {
    if (!p.HasImagingAnnot()) return;
    const std::vector<std::uint8_t> buf = p.ImagingAnnot().SaveToStandardBuffer();
    // An empty buffer adds no tag, so readers do not meet an annotation block of length zero.
    if (!buf.empty()) ifd.WriteArrayOfByte(data, IETIFFTAG_ANNOTATIONS, IETIFF_BYTE, buf, aborting);
}

void IETIFFWriteRedodUrIzovo(TIETIFFIFDWriter& ifd, TIEStream& data, TIOParams& p, bool& aborting) {
    const std::vector<std::uint8_t> buf = p.RedodUrIzovo().SaveToBuffer();
    // The tag number comes from the global settings and not from a constant, so a reader has to
    // use the same setting to find the block. The cast keeps its low 16 bits, the width of a TIFF
    // tag.
    if (!buf.empty())
        ifd.WriteArrayOfByte(data, static_cast<std::uint16_t>(IEGlobalSettings().ObjectsTIFFTag()), IETIFF_BYTE, buf,
                             aborting);
}

void IETIFFWriteICCProfile(TIETIFFIFDWriter& ifd, TIEStream& data, TIOParams& p, bool& aborting) {
    if (!p.HasInputICCProfile()) return;
    const TIEICC& icc = p.InputICCProfile();
    // A profile is at least its 128-byte header; an applied one no longer
    // describes the pixels.
    if (icc.Raw().size() < 128 || icc.Applied()) return;
    // The profile's raw bytes are embedded unchanged, typed UNDEFINED so that readers treat them
    // as opaque data.
    ifd.WriteArrayOfByte(data, 34675, IETIFF_UNDEFINED, {icc.Raw().begin(), icc.Raw().end()}, aborting);
}

}  // namespace ie
