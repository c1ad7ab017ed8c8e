/*
 * Turns EXIF date text and file times into broken-down times and formats them with the user's time
 * conventions. ExifDate checks every field before it builds a tm, and FileDate converts the time
 * ReadFileTimes finds. TTimeLocale then takes a tm: ShortDate and ShortTime pick a pattern from
 * its locale and pass it to Format. The handle is created in the constructor, passed explicitly to
 * each call and freed in the destructor.
 */
#include "job/jobdates.h"

#include <langinfo.h>

#include "job/jobfiles.h"
#include "job/jobtext.h"

namespace folio::job {
namespace {

// 2000 and 2024 are leap years, 1900 is not.
bool IsLeap(std::int32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// A time pattern with its seconds field and the separator before it taken
// out ("%H:%M:%S" -> "%H:%M", "%T" -> "%H:%M", "%r" -> "%I:%M %p").
std::string WithoutSeconds(std::string_view pattern) {
    // For "%I:%M:%S %p" this holds "%I:%M:" when %S arrives, loses the colon, then takes " %p" and
    // ends as "%I:%M %p".
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%' || i + 1 == pattern.size()) {
            out.push_back(pattern[i]);
            continue;
        }
        const char c = pattern[++i];
        if (c == 'T') {
            out += "%H:%M";
        } else if (c == 'r') {
            out += "%I:%M %p";
        } else if (c == 'S') {
            // Drop the separator written just before the seconds.
            while (!out.empty() && out.back() != 'M' && out.back() != 'H' && out.back() != 'I' &&
                   out.back() != 'k' && out.back() != 'l')
                out.pop_back();
        } else {
            out.push_back('%');
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace

std::optional<std::tm> ExifDate(std::string_view text) {
    if (text.size() != 19) return std::nullopt;
    const auto y = ParseInt(text.substr(0, 4)), mo = ParseInt(text.substr(5, 2)), d = ParseInt(text.substr(8, 2)),
               h = ParseInt(text.substr(11, 2)), mi = ParseInt(text.substr(14, 2)), s = ParseInt(text.substr(17, 2));
    if (!y || !mo || !d || !h || !mi || !s) return std::nullopt;
    static constexpr std::int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must pass here before it indexes kDays below.
    if (*y < 1 || *y > 9999 || *mo < 1 || *mo > 12 || *h < 0 || *h > 23 || *mi < 0 || *mi > 59 || *s < 0 ||
        *s > 59)
        return std::nullopt;
    // February 2024 gives 28 + 1 = 29 days, so its 29th passes; in 2023 the limit stays 28.
    const std::int32_t dim = kDays[*mo - 1] + (*mo == 2 && IsLeap(*y) ? 1 : 0);
    if (*d < 1 || *d > dim) return std::nullopt;
    std::tm tm{};
    tm.tm_year = *y - 1900;
    tm.tm_mon = *mo - 1;
    tm.tm_mday = *d;
    tm.tm_hour = *h;
    tm.tm_min = *mi;
    tm.tm_sec = *s;
    // The weekday and day of the year, for the weekday patterns.
    std::tm copy = tm;
    // timegm reads the fields as UTC, so no time zone or summer time shifts the hour on the way
    // through gmtime_r.
    const time_t t = ::timegm(&copy);
    std::tm full{};
    if (::gmtime_r(&t, &full)) return full;
    return tm;
}

std::tm FileDate(const std::string& path) {
    const auto times = ReadFileTimes(path);
    const time_t t = times ? times->Modification.tv_sec : 0;
    std::tm tm{};
    ::localtime_r(&t, &tm);
    return tm;
}

TTimeLocale::TTimeLocale() : fLocale(::newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr))) {
    if (!fLocale) fLocale = ::newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(nullptr));
}

TTimeLocale::~TTimeLocale() {
    if (fLocale) ::freelocale(fLocale);
}

std::string TTimeLocale::Format(const char* pattern, const std::tm& tm) const {
    char buf[256];
    // A result that does not fit the buffer with its terminator yields 0, and so an empty string.
    const std::size_t n = ::strftime_l(buf, sizeof buf, pattern, &tm, fLocale);
    return std::string(buf, n);
}

std::string TTimeLocale::ShortDate(const std::tm& tm) const {
    const char* fmt = fLocale ? ::nl_langinfo_l(D_FMT, fLocale) : "%m/%d/%y";
    return Format(fmt && *fmt ? fmt : "%m/%d/%y", tm);
}

std::string TTimeLocale::ShortTime(const std::tm& tm) const {
    const char* fmt = fLocale ? ::nl_langinfo_l(T_FMT, fLocale) : "%H:%M:%S";
    return Format(WithoutSeconds(fmt && *fmt ? fmt : "%H:%M:%S").c_str(), tm);
}

}  // namespace folio::job
