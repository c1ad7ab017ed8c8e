// Dates the job puts into names and captions: the EXIF original date of a
// page, a file's modification time, and formatting under the user's LC_TIME
// without touching the process locale.
#pragma once

#include <ctime>
#include <locale.h>
#include <optional>
#include <string>
#include <string_view>

namespace folio::job {

// "YYYY:MM:DD HH:MM:SS" as a calendar time (weekday filled), when it is a
// real date and time.
std::optional<std::tm> ExifDate(std::string_view text);
// The file's local modification time (the epoch when it cannot be read).
std::tm FileDate(const std::string& path);

class TTimeLocale {
public:
    TTimeLocale();
    ~TTimeLocale();
    TTimeLocale(const TTimeLocale&) = delete;
    TTimeLocale& operator=(const TTimeLocale&) = delete;
    // strftime under the user's LC_TIME.
    std::string Format(const char* pattern, const std::tm& tm) const;
    // The locale's date format (D_FMT).
    std::string ShortDate(const std::tm& tm) const;
    // The locale's time format (T_FMT) without its seconds.
    std::string ShortTime(const std::tm& tm) const;

private:
    locale_t fLocale;
};

}  // namespace folio::job
