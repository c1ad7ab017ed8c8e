/*
 * Converts EXIF values between their stored form and the texts or numbers a caller sees, and
 * copies them between parameter sets. The stored fields in fV.fExif are the shared state: getters
 * compute from them on each call and hold no cache. Text setters parse first and store afterwards,
 * so a text that makes the parser throw leaves the old value. Dates pass through a count of days,
 * and GPS groups through signed degrees. The helpers at the top use a fixed number format, so
 * results do not depend on the user's locale.
 */
#include "image/io/ieexif.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>

#include "image/buffer/iebitmap.h"
#include "image/buffer/ieexception.h"
#include "image/buffer/ienumerics.h"
#include "image/buffer/iestrings.h"
#include "image/proc/ieproc.h"
#include "image/io/iedictionary.h"
#include "image/io/iedirozizio.h"
#include "image/io/ietagshandler.h"
#include "image/io/ioparams.h"

namespace ie {

namespace {

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) noexcept {
    // The year is taken to start in March, which puts the leap day at its end. January and
    // February therefore count to the year before.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted by 399 to round down and keep
    // yoe within 0 to 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01, y is 1969, era 4, yoe 369, doy 306 and doe 135080. 4 * 146097 + 135080 is
    // 719468, so the result is 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Inverse of daysFromCivil, with the same March-based year and 400-year eras of 146097 days; the
// results go out through the references.
void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) noexcept {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Leap days are taken out before dividing by 365, otherwise days late in the era would land in
    // the following year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // January and February ended the March-based year, so they move to the next civil year. Day 0
    // gives mp 10, month 1 and year 1969 + 1.
    y += m <= 2;
}

// Date-time day 0 is 1899-12-30.
constexpr std::int64_t kUnixEpochDay = 25569;

bool isLeap(std::int64_t y) noexcept { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
// m must be 1 to 12, as it indexes the table; the date parser tests the month before it calls
// this.
unsigned daysInMonth(std::int64_t y, unsigned m) noexcept {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

// Reads exactly n digits at pos. out is written only on success, and a text that is too short
// fails before a character is read.
bool digitsAt(std::string_view s, std::size_t pos, std::size_t n, unsigned& out) noexcept {
    if (pos + n > s.size()) return false;
    unsigned v = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + static_cast<unsigned>(s[i] - '0');
    }
    out = v;
    return true;
}

// Everything up to the space character counts as blank, including tabs, line breaks and zero
// bytes. The cast to unsigned keeps bytes from 0x80 up from looking negative and being trimmed.
std::string_view trimBlanks(std::string_view s) noexcept {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
    return s;
}

// Changes ASCII letters only and keeps the length, so a position found in the result is also valid
// in s, which dropSuffix relies on.
std::string upper(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return r;
}

// Number text of the EXIF forms: "." as decimal separator, no thousands
// separators, whatever the user's locale.
const TIEFormatSettings& exifNumberFormat() {
    static const TIEFormatSettings fs{'.', ""};
    return fs;
}

// The shortest text that reads back as v ("300", "2.8").
std::string plainNumber(double v) {
    // The shortest form of a double takes at most 24 characters, so the buffer cannot run out and
    // the error code needs no test.
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof(buf), v);
    return std::string(buf, r.ptr);
}

// v with the given decimals, kept longer for small values so that their
// first significant digits show; optionally without trailing zeros. Empty
// for values that have no such text.
std::string exifFormatFloat(double v, int decimals, bool dropZeros) {
    if (!std::isfinite(v)) return {};
    // The largest double has 309 digits before the point; with sign, point and ten decimals that
    // still fits.
    char buf[400];
    // Rounding to ten decimals absorbs noise such as 2.79999999999999 before the cut below, which
    // drops digits without rounding: 1.96 with one decimal gives "1.9".
    const auto r = std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::fixed, 10);
    if (r.ec != std::errc{}) return {};
    std::string text(buf, r.ptr);
    int d = decimals;
    if (text.size() > 2 && text[0] == '0' && text[1] == '.' && decimals <= 9) {
        int z = 0;
        while (static_cast<std::size_t>(2 + z) < text.size() && text[static_cast<std::size_t>(2 + z)] == '0') ++z;
        // Each zero after the point adds one decimal, up to ten. 0.00345 with two decimals has two
        // such zeros, so four are kept: "0.0034".
        d = std::min(10, decimals + z);
    }
    // Zero itself is all zeros after the point and would otherwise be widened to ten decimals.
    if (v == 0 && d == 10) d = decimals;
    const auto p = text.find('.');
    if (p != std::string::npos) {
        if (text.size() > p + 1 + static_cast<std::size_t>(std::max(d, 0)))
            text.resize(p + 1 + static_cast<std::size_t>(std::max(d, 0)));
        // Zeros are stripped only after a point was found, so they stop at the point at the latest
        // and "300." becomes "300", not "3".
        if (dropZeros) {
            while (!text.empty() && text.back() == '0') text.pop_back();
            if (!text.empty() && text.back() == '.') text.pop_back();
        }
    }
    return text;
}

double parseNumber(std::string_view s) {
    double v = 0;
    if (!IETextToFloat(s, v, exifNumberFormat()))
        throw EIEConvertError("'" + std::string(s) + "' is not a valid floating point value");
    return v;
}

std::int32_t parseInteger(std::string_view s) {
    const std::string_view t = trimBlanks(s);
    std::int32_t v = 0;
    const char* first = t.data();
    const char* last = t.data() + t.size();
    // from_chars accepts a minus sign but not a plus sign, so a plus is skipped by hand.
    if (!t.empty() && t.front() == '+') ++first;
    const auto r = std::from_chars(first, last, v);
    // The whole trimmed text must be used up: "12a", an empty text and a number outside 32 bits
    // all throw.
    if (t.empty() || r.ec != std::errc{} || r.ptr != last)
        throw EIEConvertError("'" + std::string(s) + "' is not a valid integer value");
    return v;
}

// Drops suffix when its first occurrence (compared in upper case) ends s.
std::string_view dropSuffix(std::string_view s, std::string_view suffix) {
    // suffix must be given in upper case. The upper-case copy serves only for the search; the
    // returned view still points into the caller's text.
    const auto pos = upper(s).find(suffix);
    if (pos != std::string::npos && pos + suffix.size() == s.size()) s.remove_suffix(suffix.size());
    return s;
}

bool startsWith(std::string_view s, std::string_view p) noexcept { return s.substr(0, p.size()) == p; }

// 0 and -1 both count as unset and give an empty text; 72 gives "1/72".
std::string resolutionText(double v) { return (v == 0 || v == -1) ? std::string() : "1/" + plainNumber(v); }

// "1/300 inch" gives 300. The leading "1/" is required, so the empty text of an unset resolution
// throws here.
double resolutionFromText(std::string_view s) {
    s = dropSuffix(s, " INCH");
    if (!startsWith(s, "1/")) throw EIEConvertError("Not a fraction");
    return parseNumber(s.substr(2));
}

std::string apertureText(double v) {
    if (v == -1) return {};
    // The stored value is logarithmic: the f-number is the square root of 2 raised to v, so 3
    // gives 2.828 and the text "f/2.8".
    const std::string n = exifFormatFloat(std::pow(std::sqrt(2.0), v), 1, true);
    // Catches values too small for ten decimals, such as the unset value -1000 of the maximum
    // aperture, as well as results that are not finite.
    if (n.empty() || n == "0") return {};
    return "f/" + n;
}

double apertureFromText(std::string_view s) {
    if (s.size() >= 2 && (s[0] == 'f' || s[0] == 'F') && s[1] == '/') s.remove_prefix(2);
    // Inverse of the power in apertureText: "f/4" gives 2 * log2(4) = 4.
    return 2.0 * std::log2(parseNumber(s));
}

std::string coordinateText(double degrees, double minutes, double seconds, std::string_view reference) {
    std::string_view ref = reference;
    if (!ref.empty() && ref.back() == '\0') ref.remove_suffix(1);
    ref = trimBlanks(ref);
    // Zero degrees counts as absent only without a reference, so a position on the equator or the
    // prime meridian still gets a text.
    if (degrees == 0 && ref.empty()) return {};
    // Some groups hold the seconds as a fraction of the minutes: 30.5 minutes with no seconds
    // shows as 30 minutes and 30 seconds.
    const double secs = seconds != 0 ? seconds : (minutes - std::trunc(minutes)) * 60.0;
    std::string r = std::to_string(ieTrunc(degrees));
    r += "\u00B0 ";
    r += std::to_string(ieTrunc(minutes));
    r += "' ";
    r += exifFormatFloat(secs, 2, true);
    r += "\" ";
    r += upper(ref);
    return r;
}

void normaliseCoordinate(std::string_view pair, double& d, double& m, double& s, std::string& ref) {
    // A group the file did not have stays absent: normal form would give it
    // a reference, and the writer would then write a position at 0 degrees.
    if (ref.empty() && d == 0 && m == 0 && s == 0) return;
    // The group is joined into one value in degrees and split again, overwriting the fields in
    // place.
    const double v = IEGPSToDegrees(d, m, s, ref);
    IEDegreesToGPS(pair, v, d, m, s, ref);
}

// Splits v into the group; a coordinate that is set also gives the GPS
// data a version when it has none.
void setCoordinate(std::string_view pair, double v, double& d, double& m, double& s, std::string& ref,
                   std::string& version) {
    IEDegreesToGPS(pair, v, d, m, s, ref);
    // A version already present is kept, and a value of 0 rewrites the group without adding one.
    if (v != 0 && version.empty()) version = "2.2.0.0";
}

}  // namespace

bool IEIsEXIFBlock(const void* Buffer, std::size_t Size) noexcept {
    // The zero byte after "Exif" is part of the test, so five bytes are needed.
    return Buffer != nullptr && Size >= 5 && std::memcmp(Buffer, "Exif\0", 5) == 0;
}

TIEDateTime IETodayDate() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // tm_year counts from 1900 and tm_mon from 0, hence the corrections. The sum is made in whole
    // days, so the result has no time part.
    return static_cast<double>(daysFromCivil(tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon + 1),
                                             static_cast<unsigned>(tm.tm_mday)) +
                               kUnixEpochDay);
}

TIEDateTime IEEXIFTextToDateTime(std::string_view text) noexcept {
    const std::string_view t = trimBlanks(text);
    if (t.empty() || t == "0000:00:00 00:00:00") return 0;
    unsigned y, mo, d, h, mi, s;
    // Fields are read at fixed positions and the separators between them are not looked at, so
    // "2024-05-06T07:08:09" reads as well. Text after the seconds is ignored.
    if (!digitsAt(t, 0, 4, y) || !digitsAt(t, 5, 2, mo) || !digitsAt(t, 8, 2, d) || !digitsAt(t, 11, 2, h) ||
        !digitsAt(t, 14, 2, mi) || !digitsAt(t, 17, 2, s))
        return 0;
    // The month test must stand before daysInMonth, which would otherwise index outside its table.
    if (y < 1 || mo < 1 || mo > 12 || d < 1 || d > daysInMonth(y, mo) || h > 23 || mi > 59 || s > 59) return 0;
    const double date = static_cast<double>(daysFromCivil(y, mo, d) + kUnixEpochDay);
    const double time = (h * 3600.0 + mi * 60.0 + s) / 86400.0;
    // Before day 0 the time is subtracted, since the fraction counts away from zero: 1899-12-29
    // 06:00 is -1.25. IEDateTimeToEXIFText undoes this with the absolute fraction.
    return date < 0 ? date - time : date + time;
}

std::string IEDateTimeToEXIFText(TIEDateTime dt) {
    if (dt == 0 || !std::isfinite(dt)) return {};
    const std::int64_t days = ieTrunc(dt);
    // Rounding to milliseconds first keeps a time stored slightly below a full second from losing
    // that second in the division by 1000.
    std::int64_t ms = ieRound(std::fabs(dt - static_cast<double>(days)) * 86400000.0);
    // A fraction just below 1 can round up to a full day; the limit gives 23:59:59 instead of hour
    // 24.
    ms = std::min<std::int64_t>(ms, 86399999);
    std::int64_t y;
    unsigned m, d;
    civilFromDays(days - kUnixEpochDay, y, m, d);
    const std::int64_t secs = ms / 1000;
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%04lld:%02u:%02u %02lld:%02lld:%02lld", static_cast<long long>(y), m, d,
                  static_cast<long long>(secs / 3600), static_cast<long long>(secs / 60 % 60),
                  static_cast<long long>(secs % 60));
    return buf;
}

void IECopyEXIF(const TIOParams& Source, TIOParams& Dest, bool CopyThumbnail) {
    // Copying onto itself must stop here, because the reset below would destroy the thumbnail that
    // is to be copied.
    if (&Source == &Dest) return;
    const TIEEXIFFields& s = Source.fV.fExif;
    if (CopyThumbnail) {
        // With CopyThumbnail set, a source without a thumbnail also clears the one in Dest;
        // without it, Dest keeps its own.
        Dest.fEXIF_Bitmap.reset();
        if (Source.fEXIF_Bitmap) {
            auto copy = std::make_unique<TIEBitmap>();
            copy->AssignImage(Source.fEXIF_Bitmap.get());
            Dest.fEXIF_Bitmap = std::move(copy);
        }
    }
    // Copies all fields at once, the tag list included. This bypasses the setters, so the tagged
    // fields, orientation and resolution are then set again through them.
    Dest.fV.fExif = s;
#define IE_EXIF_COPY_TAGGED(Type, Name, Tag, Unset) Dest.Set##Name(s.f##Name);
    IE_EXIF_TAGGED_FIELDS(IE_EXIF_COPY_TAGGED)
#undef IE_EXIF_COPY_TAGGED
    Dest.SetEXIF_Orientation(s.fEXIF_Orientation);
    Dest.SetEXIF_XResolution(s.fEXIF_XResolution);
    Dest.SetEXIF_YResolution(s.fEXIF_YResolution);
    // Both maker-note pointers must be set, since both are dereferenced; Dest keeps its own object
    // and takes over the content.
    Dest.fEXIF_MakerNote->Assign(*Source.fEXIF_MakerNote);
}

// ---- date-time forms

TIEDateTime TIOParams::EXIF_DateTime2() const noexcept { return IEEXIFTextToDateTime(fV.fExif.fEXIF_DateTime); }
// Only the text is stored, so parts of a second are lost, and 0 stores an empty text.
void TIOParams::SetEXIF_DateTime2(TIEDateTime v) { fV.fExif.fEXIF_DateTime = IEDateTimeToEXIFText(v); }
TIEDateTime TIOParams::EXIF_DateTimeOriginal2() const noexcept {
    return IEEXIFTextToDateTime(fV.fExif.fEXIF_DateTimeOriginal);
}
void TIOParams::SetEXIF_DateTimeOriginal2(TIEDateTime v) {
    fV.fExif.fEXIF_DateTimeOriginal = IEDateTimeToEXIFText(v);
}
TIEDateTime TIOParams::EXIF_DateTimeDigitized2() const noexcept {
    return IEEXIFTextToDateTime(fV.fExif.fEXIF_DateTimeDigitized);
}
void TIOParams::SetEXIF_DateTimeDigitized2(TIEDateTime v) {
    fV.fExif.fEXIF_DateTimeDigitized = IEDateTimeToEXIFText(v);
}

// ---- text forms

std::string TIOParams::EXIF_XResolution2() const { return resolutionText(fV.fExif.fEXIF_XResolution); }
void TIOParams::SetEXIF_XResolution2(std::string_view s) { SetEXIF_XResolution(resolutionFromText(s)); }
std::string TIOParams::EXIF_YResolution2() const { return resolutionText(fV.fExif.fEXIF_YResolution); }
void TIOParams::SetEXIF_YResolution2(std::string_view s) { SetEXIF_YResolution(resolutionFromText(s)); }

std::string TIOParams::EXIF_ExposureTime2() const {
    const double v = fV.fExif.fEXIF_ExposureTime;
    // Times above one second are given in whole seconds, shorter ones as a fraction: 0.004 gives
    // "1/250" and exactly 1 gives "1/1". Zero, and the unset -1, give an empty text.
    if (v > 1) return std::to_string(ieRound(v));
    if (v > 0) return "1/" + std::to_string(ieRound(1.0 / v));
    return {};
}
void TIOParams::SetEXIF_ExposureTime2(std::string_view s) {
    s = dropSuffix(dropSuffix(s, " SECONDS"), " SECOND");
    // Without "1/" the text must be a whole number of seconds, so "2 seconds" is read and "0.5"
    // throws.
    if (s.find("1/") == std::string_view::npos) {
        SetEXIF_ExposureTime(parseInteger(s));
        return;
    }
    if (!startsWith(s, "1/")) throw EIEConvertError("Not a fraction");
    SetEXIF_ExposureTime(1.0 / parseNumber(s.substr(2)));
}

std::string TIOParams::EXIF_FNumber2() const {
    const double v = fV.fExif.fEXIF_FNumber;
    return (v == 0 || v == -1) ? std::string() : "f/" + plainNumber(v);
}
void TIOParams::SetEXIF_FNumber2(std::string_view s) {
    // The letter and the slash are dropped separately, so "f/2.8", "F2.8" and "2.8" all give 2.8.
    if (!s.empty() && (s.front() == 'F' || s.front() == 'f')) s.remove_prefix(1);
    if (!s.empty() && s.front() == '/') s.remove_prefix(1);
    SetEXIF_FNumber(parseNumber(s));
}

std::string TIOParams::EXIF_ShutterSpeedValue2() const {
    const double v = fV.fExif.fEXIF_ShutterSpeedValue;
    if (v == -1) return {};
    // The exposure lasts 2 to the power of -v seconds and r is its reciprocal: 8 gives "1/256",
    // while -2 gives r = 0.25 and the text "4".
    const double r = std::exp2(v);
    if (r > 1) {
        const std::string n = exifFormatFloat(r, 1, true);
        return n.empty() ? n : "1/" + n;
    }
    return exifFormatFloat(1.0 / r, 1, true);
}
void TIOParams::SetEXIF_ShutterSpeedValue2(std::string_view s) {
    s = dropSuffix(dropSuffix(s, " SECONDS"), " SECOND");
    if (s.find("1/") == std::string_view::npos) {
        // Decimals are allowed here, unlike in the exposure time: "0.5" gives log2(2) = 1.
        SetEXIF_ShutterSpeedValue(std::log2(1.0 / parseNumber(s)));
        return;
    }
    if (startsWith(s, "1/")) s.remove_prefix(2);
    SetEXIF_ShutterSpeedValue(std::log2(parseNumber(s)));
}

std::string TIOParams::EXIF_ApertureValue2() const { return apertureText(fV.fExif.fEXIF_ApertureValue); }
void TIOParams::SetEXIF_ApertureValue2(std::string_view s) { SetEXIF_ApertureValue(apertureFromText(s)); }
// The unset value here is -1000, not -1; it comes out empty because its f-number prints as "0".
std::string TIOParams::EXIF_MaxApertureValue2() const { return apertureText(fV.fExif.fEXIF_MaxApertureValue); }
void TIOParams::SetEXIF_MaxApertureValue2(std::string_view s) { SetEXIF_MaxApertureValue(apertureFromText(s)); }

// ---- GPS

double TIOParams::EXIF_GPSLatitude() const noexcept {
    const auto& e = fV.fExif;
    return IEGPSToDegrees(e.fEXIF_GPSLatitudeDegrees, e.fEXIF_GPSLatitudeMinutes, e.fEXIF_GPSLatitudeSeconds,
                          e.fEXIF_GPSLatitudeRef);
}
void TIOParams::SetEXIF_GPSLatitude(double v) {
    auto& e = fV.fExif;
    setCoordinate("SN", v, e.fEXIF_GPSLatitudeDegrees, e.fEXIF_GPSLatitudeMinutes, e.fEXIF_GPSLatitudeSeconds,
                  e.fEXIF_GPSLatitudeRef, e.fEXIF_GPSVersionID);
}
double TIOParams::EXIF_GPSLongitude() const noexcept {
    const auto& e = fV.fExif;
    return IEGPSToDegrees(e.fEXIF_GPSLongitudeDegrees, e.fEXIF_GPSLongitudeMinutes, e.fEXIF_GPSLongitudeSeconds,
                          e.fEXIF_GPSLongitudeRef);
}
void TIOParams::SetEXIF_GPSLongitude(double v) {
    auto& e = fV.fExif;
    setCoordinate("WE", v, e.fEXIF_GPSLongitudeDegrees, e.fEXIF_GPSLongitudeMinutes, e.fEXIF_GPSLongitudeSeconds,
                  e.fEXIF_GPSLongitudeRef, e.fEXIF_GPSVersionID);
}
std::string TIOParams::EXIF_GPSLatitude_Str() const {
    const auto& e = fV.fExif;
    return coordinateText(e.fEXIF_GPSLatitudeDegrees, e.fEXIF_GPSLatitudeMinutes, e.fEXIF_GPSLatitudeSeconds,
                          e.fEXIF_GPSLatitudeRef);
}
std::string TIOParams::EXIF_GPSLongitude_Str() const {
    const auto& e = fV.fExif;
    return coordinateText(e.fEXIF_GPSLongitudeDegrees, e.fEXIF_GPSLongitudeMinutes, e.fEXIF_GPSLongitudeSeconds,
                          e.fEXIF_GPSLongitudeRef);
}
// Brings the position and destination groups to normal form, each on its own. Absent groups stay
// absent, and the GPS version is not touched.
void TIOParams::AdjustGPSCoordinates() {
    auto& e = fV.fExif;
    normaliseCoordinate("SN", e.fEXIF_GPSLatitudeDegrees, e.fEXIF_GPSLatitudeMinutes, e.fEXIF_GPSLatitudeSeconds,
                        e.fEXIF_GPSLatitudeRef);
    normaliseCoordinate("WE", e.fEXIF_GPSLongitudeDegrees, e.fEXIF_GPSLongitudeMinutes, e.fEXIF_GPSLongitudeSeconds,
                        e.fEXIF_GPSLongitudeRef);
    normaliseCoordinate("SN", e.fEXIF_GPSDestLatitudeDegrees, e.fEXIF_GPSDestLatitudeMinutes,
                        e.fEXIF_GPSDestLatitudeSeconds, e.fEXIF_GPSDestLatitudeRef);
    normaliseCoordinate("WE", e.fEXIF_GPSDestLongitudeDegrees, e.fEXIF_GPSDestLongitudeMinutes,
                        e.fEXIF_GPSDestLongitudeSeconds, e.fEXIF_GPSDestLongitudeRef);
}

void TIOParams::UpdateEXIFThumbnail(std::int32_t Width, std::int32_t Height, TResampleFilter ResampleFilter,
                                    const TIEProgressEvent& OnProgress) {
    // The thumbnail object is created before the source is looked for, so it exists afterwards
    // even when there is no source; an earlier thumbnail then stays as it was.
    if (!fEXIF_Bitmap) fEXIF_Bitmap = std::make_unique<TIEBitmap>();
    // An attached IO object takes precedence, even if its bitmap is null; fAttachedBitmap is used
    // only without one.
    TIEBitmap* source = fAttachedIO != nullptr ? fAttachedIO->IEBitmap() : fAttachedBitmap;
    if (source == nullptr) return;
    const auto proc = TDirozIzProc::CreateFromBitmap(source);
    proc->SetOnProgress(OnProgress);
    proc->ResampleTo(*fEXIF_Bitmap, Width, Height, ResampleFilter, false);
}

}  // namespace ie
