// EXIF, GPS and interoperability values of a parameter set, the date-text
// conversions of EXIF, and the copy of EXIF data between parameter sets.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ie {

// A declaration is enough here because IECopyEXIF takes the class by reference only. Code that
// calls it with real objects or reaches into their members needs the full class definition.
class TIOParams;

// A point in time as days since 1899-12-30, the time of day as the
// fraction; 0 stands for "none".
using TIEDateTime = double;

using TIEEXIFDouble2 = std::array<double, 2>;
using TIEEXIFDouble3 = std::array<double, 3>;
using TIEEXIFDouble6 = std::array<double, 6>;
using TIEEXIFInt2 = std::array<std::int32_t, 2>;
using TIEEXIFInt4 = std::array<std::int32_t, 4>;

// EXIF values read and written directly: (type, name, reset value).
#define IE_EXIF_DIRECT_FIELDS(X)                                           \
    X(bool, EXIF_HasEXIFData, false)                                       \
    X(std::string, EXIF_ImageDescription, {})                              \
    X(std::string, EXIF_Make, {})                                          \
    X(std::string, EXIF_Model, {})                                         \
    X(std::int32_t, EXIF_ResolutionUnit, 0)                                \
    X(std::string, EXIF_Software, {})                                      \
    X(std::string, EXIF_Artist, {})                                        \
    X(std::string, EXIF_DateTime, {})                                      \
    X(std::int32_t, EXIF_YCbCrPositioning, -1)                             \
    X(std::string, EXIF_Copyright, {})                                     \
    X(std::string, EXIF_ExifVersion, {})                                   \
    X(std::string, EXIF_DateTimeOriginal, {})                              \
    X(std::string, EXIF_DateTimeDigitized, {})                             \
    X(std::string, EXIF_SubsecTime, {})                                    \
    X(std::string, EXIF_SubsecTimeOriginal, {})                            \
    X(std::string, EXIF_SubsecTimeDigitized, {})                           \
    X(std::string, EXIF_FlashPixVersion, {})                               \
    X(std::string, EXIF_RelatedSoundFile, {})                              \
    X(std::string, EXIF_UserComment, {})                                   \
    X(std::string, EXIF_UserCommentCode, {})                               \
    X(std::int32_t, EXIF_XPRating, -1)                                     \
    X(std::string, EXIF_XPTitle, {})                                       \
    X(std::string, EXIF_XPComment, {})                                     \
    X(std::string, EXIF_XPAuthor, {})                                      \
    X(std::string, EXIF_XPKeywords, {})                                    \
    X(std::string, EXIF_XPSubject, {})                                     \
    X(std::int32_t, EXIF_ExposureMode, -1)                                 \
    X(std::int32_t, EXIF_WhiteBalance, -1)                                 \
    X(double, EXIF_DigitalZoomRatio, -1)                                   \
    X(std::int32_t, EXIF_FocalLengthIn35mmFilm, -1)                        \
    X(std::int32_t, EXIF_SceneCaptureType, -1)                             \
    X(std::int32_t, EXIF_GainControl, -1)                                  \
    X(std::int32_t, EXIF_Contrast, -1)                                     \
    X(std::int32_t, EXIF_Saturation, -1)                                   \
    X(std::int32_t, EXIF_Sharpness, -1)                                    \
    X(std::int32_t, EXIF_SubjectDistanceRange, -1)                         \
    X(std::string, EXIF_ImageUniqueID, {})                                 \
    X(std::string, EXIF_GPSVersionID, {})                                  \
    X(std::string, EXIF_GPSLatitudeRef, {})                                \
    X(double, EXIF_GPSLatitudeDegrees, 0)                                  \
    X(double, EXIF_GPSLatitudeMinutes, 0)                                  \
    X(double, EXIF_GPSLatitudeSeconds, 0)                                  \
    X(std::string, EXIF_GPSLongitudeRef, {})                               \
    X(double, EXIF_GPSLongitudeDegrees, 0)                                 \
    X(double, EXIF_GPSLongitudeMinutes, 0)                                 \
    X(double, EXIF_GPSLongitudeSeconds, 0)                                 \
    X(std::string, EXIF_GPSAltitudeRef, {})                                \
    X(double, EXIF_GPSAltitude, 0)                                         \
    X(double, EXIF_GPSTimeStampHour, 0)                                    \
    X(double, EXIF_GPSTimeStampMinute, 0)                                  \
    X(double, EXIF_GPSTimeStampSecond, 0)                                  \
    X(std::string, EXIF_GPSSatellites, {})                                 \
    X(std::string, EXIF_GPSStatus, {})                                     \
    X(std::string, EXIF_GPSMeasureMode, {})                                \
    X(double, EXIF_GPSDOP, 0)                                              \
    X(std::string, EXIF_GPSSpeedRef, {})                                   \
    X(double, EXIF_GPSSpeed, 0)                                            \
    X(std::string, EXIF_GPSTrackRef, {})                                   \
    X(double, EXIF_GPSTrack, 0)                                            \
    X(std::string, EXIF_GPSImgDirectionRef, {})                            \
    X(double, EXIF_GPSImgDirection, 0)                                     \
    X(std::string, EXIF_GPSMapDatum, {})                                   \
    X(std::string, EXIF_GPSDestLatitudeRef, {})                            \
    X(double, EXIF_GPSDestLatitudeDegrees, 0)                              \
    X(double, EXIF_GPSDestLatitudeMinutes, 0)                              \
    X(double, EXIF_GPSDestLatitudeSeconds, 0)                              \
    X(std::string, EXIF_GPSDestLongitudeRef, {})                           \
    X(double, EXIF_GPSDestLongitudeDegrees, 0)                             \
    X(double, EXIF_GPSDestLongitudeMinutes, 0)                             \
    X(double, EXIF_GPSDestLongitudeSeconds, 0)                             \
    X(std::string, EXIF_GPSDestBearingRef, {})                             \
    X(double, EXIF_GPSDestBearing, 0)                                      \
    X(std::string, EXIF_GPSDestDistanceRef, {})                            \
    X(double, EXIF_GPSDestDistance, 0)                                     \
    X(std::string, EXIF_GPSDateStamp, {})                                  \
    X(std::string, EXIF_InteropIndex, {})                                  \
    X(std::string, EXIF_InteropVersion, {})                                \
    X(std::string, EXIF_CameraOwnerName, {})                               \
    X(std::string, EXIF_BodySerialNumber, {})                              \
    X(std::string, EXIF_LensMake, {})                                      \
    X(std::string, EXIF_LensModel, {})                                     \
    X(std::string, EXIF_LensSerialNumber, {})                              \
    X(double, EXIF_Gamma, -1)                                              \
    X(std::int32_t, EXIF_SubjectLocationX, -1)                             \
    X(std::int32_t, EXIF_SubjectLocationY, -1)

// EXIF values whose setters keep EXIF_Tags: (type, name, tag, unset value).
#define IE_EXIF_TAGGED_FIELDS(X)                                           \
    X(double, EXIF_ExposureTime, 33434, -1.0)                              \
    X(double, EXIF_FNumber, 33437, -1.0)                                   \
    X(std::int32_t, EXIF_ExposureProgram, 34850, -1)                       \
    X(double, EXIF_CompressedBitsPerPixel, 37122, 0.0)                     \
    X(double, EXIF_ShutterSpeedValue, 37377, -1.0)                         \
    X(double, EXIF_ApertureValue, 37378, -1.0)                             \
    X(double, EXIF_BrightnessValue, 37379, -1000.0)                        \
    X(double, EXIF_ExposureBiasValue, 37380, -1000.0)                      \
    X(double, EXIF_MaxApertureValue, 37381, -1000.0)                       \
    X(double, EXIF_SubjectDistance, 37382, -1.0)                           \
    X(std::int32_t, EXIF_MeteringMode, 37383, -1)                          \
    X(std::int32_t, EXIF_LightSource, 37384, -1)                           \
    X(std::int32_t, EXIF_Flash, 37385, -1)                                 \
    X(double, EXIF_FocalLength, 37386, -1.0)                               \
    X(std::int32_t, EXIF_ColorSpace, 40961, -1)                            \
    X(std::int32_t, EXIF_ExifImageWidth, 40962, 0)                         \
    X(std::int32_t, EXIF_ExifImageHeight, 40963, 0)                        \
    X(double, EXIF_FocalPlaneXResolution, 41486, -1.0)                     \
    X(double, EXIF_FocalPlaneYResolution, 41487, -1.0)                     \
    X(std::int32_t, EXIF_FocalPlaneResolutionUnit, 41488, -1)              \
    X(double, EXIF_ExposureIndex, 41493, -1.0)                             \
    X(std::int32_t, EXIF_SensingMethod, 41495, -1)                         \
    X(std::int32_t, EXIF_FileSource, 41728, -1)                            \
    X(std::int32_t, EXIF_SceneType, 41729, -1)

// Arrays read and written element by element: (element type, name, size,
// reset value of each element).
#define IE_EXIF_ARRAY_FIELDS(X)                                            \
    X(double, EXIF_WhitePoint, 2, -1.0)                                    \
    X(double, EXIF_PrimaryChromaticities, 6, -1.0)                         \
    X(double, EXIF_YCbCrCoefficients, 3, -1.0)                             \
    X(double, EXIF_ReferenceBlackWhite, 6, -1.0)                           \
    X(std::int32_t, EXIF_ISOSpeedRatings, 2, 0)                            \
    X(std::int32_t, EXIF_SubjectArea, 4, -1)

// Gives the array members of TIEEXIFFields their reset value in every element. A plain braced list
// would set only the elements it names and leave the others at zero: for EXIF_SubjectArea, {-1}
// would give -1, 0, 0, 0, and the last three would look like real values. With this function all
// four are -1. N does not appear in the parameter list, so it cannot be deduced and the caller has
// to name both the type and the size.
template <typename T, std::size_t N>
constexpr std::array<T, N> ieFilledArray(T v) {
    // The empty braces set the elements to zero first, so the array is never in an uninitialised
    // state, which a constexpr function may not be able to accept.
    std::array<T, N> a{};
    // Overwrites all N elements, so none of the zeros from the line above is left unless v itself
    // is zero, as for EXIF_ISOSpeedRatings.
    a.fill(v);
    return a;
}

// Every EXIF value of a parameter set, at its reset value when default
// constructed. The thumbnail and the maker-note block are held apart.
struct TIEEXIFFields {
// Turns one row of the direct list into a member with its reset value, with f put before the name:
// the row for EXIF_Gamma becomes "double fEXIF_Gamma = -1;". For texts the reset value {} gives an
// empty string. A reset value must not hold a comma outside parentheses, because the preprocessor
// would take it as the start of another argument and the row would no longer fit the macro.
#define IE_EXIF_DECLARE(Type, Name, Reset) Type f##Name = Reset;
// The tag number is not used for the member, but the parameter has to be there because each row
// passes four arguments. The unset value differs from row to row and must be one that cannot be a
// real reading. Exposure bias, for example, can well be -1, so it uses -1000, while the image
// width and height use 0. Code that tests for an unset value must therefore compare with the value
// in the field's own row, not with -1 throughout.
#define IE_EXIF_DECLARE_TAGGED(Type, Name, Tag, Unset) Type f##Name = Unset;
// The row for EXIF_WhitePoint becomes a std::array of two doubles, both set to -1.0. Size is used
// twice, for the member type and for the call that fills it, so the two cannot drift apart when a
// row changes. The array is stored inside the structure and is copied with it, element by element.
#define IE_EXIF_DECLARE_ARRAY(Type, Name, Size, Reset) std::array<Type, Size> f##Name = ieFilledArray<Type, Size>(Reset);
    // Members are declared list by list: direct, tagged, then arrays. A name may stand in only one
    // list, since a second row would declare the same member twice. A new row needs no change to
    // the assignment in IECopyEXIF, which copies the structure as a whole. A new row in the tagged
    // list also produces a setter call there, so TIOParams must have a function named Set followed
    // by the row's name. The helper macros are removed right after use, so they do not reach files
    // that include this header.
    IE_EXIF_DIRECT_FIELDS(IE_EXIF_DECLARE)
    IE_EXIF_TAGGED_FIELDS(IE_EXIF_DECLARE_TAGGED)
    IE_EXIF_ARRAY_FIELDS(IE_EXIF_DECLARE_ARRAY)
#undef IE_EXIF_DECLARE
#undef IE_EXIF_DECLARE_TAGGED
#undef IE_EXIF_DECLARE_ARRAY
    std::vector<std::int32_t> fEXIF_Tags;
    // Declared by hand because it is in none of the lists. The setter calls that IECopyEXIF
    // generates from the tagged list therefore do not cover it, and it has its own call there, as
    // do the two resolutions below. A further member added by hand would be copied by the plain
    // assignment, but would get no setter call unless one is written.
    std::int32_t fEXIF_Orientation = 0;
    // Stored as a plain number, not as a fraction. The text form puts "1/" in front, so 300 reads
    // as "1/300", and it treats both 0 and -1 as unset and gives an empty text for them.
    double fEXIF_XResolution = 0;
    // Independent of the horizontal value: setting one through its text form does not pass a value
    // for the other.
    double fEXIF_YResolution = 0;
};

// True when the data start with "Exif" and a zero byte.
bool IEIsEXIFBlock(const void* Buffer, std::size_t Size) noexcept;

// Copies the EXIF values (and with CopyThumbnail the thumbnail) from Source
// to Dest. Values that keep the tag list, the orientation and the
// resolution go through Dest's setters.
void IECopyEXIF(const TIOParams& Source, TIOParams& Dest, bool CopyThumbnail);

// Today's local date, without the time of day.
TIEDateTime IETodayDate();

// "yyyy:mm:dd hh:mm:ss" to a date-time; 0 for an empty, zero or malformed text.
TIEDateTime IEEXIFTextToDateTime(std::string_view text) noexcept;
// A date-time to "yyyy:mm:dd hh:mm:ss"; 0 gives the empty text.
std::string IEDateTimeToEXIFText(TIEDateTime dt);

}  // namespace ie
