/*
 * Turns caption settings into what is drawn: expanded text, a place name and a colour value. The
 * two TBatchJob methods are thin entries that hand the job to the free functions, which read its
 * settings, rows and counters. Expansion works on one string, passed through a fixed series of
 * replacements, each searching the result of the one before. The colour conversion stands apart
 * and uses no job state.
 */
#include "job/captiontext.h"

#include <array>
#include <cstdio>

#include "job/batchjob.h"
#include "job/jobdates.h"
#include "job/jobfiles.h"
#include "job/jobtext.h"

namespace folio::job {
namespace {

constexpr std::array<std::string_view, 9> kPlaces = {"Top Left",    "Top Middle",    "Top Right",
                                                     "Center Left", "Center Middle", "Center Right",
                                                     "Bottom Left", "Bottom Middle", "Bottom Right"};
constexpr std::array<std::string_view, 4> kCorners = {"Top Left", "Top Right", "Bottom Left", "Bottom Right"};

// Returns -1 for a character that is no hex digit, so the result must be tested before it is
// shifted into a number.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Replaces the placeholder only when the text holds it, so a date is
// formatted only for the placeholders in use.
void ReplaceIfPresent(std::string& text, std::string_view placeholder, const auto& value) {
    // Both sides are lowered so that this test agrees with the replacement, which ignores case;
    // otherwise "{date}" would be passed over.
    if (LowerAscii(text).find(LowerAscii(placeholder)) != std::string::npos)
        text = ReplaceAllNoCase(text, placeholder, value());
}

}  // namespace

std::string expandcaptiontokens(TBatchJob& job, const TJobPage& page, std::string_view text,
                                std::string_view exifDateTimeOriginal) {
    const std::int32_t row = page.Row;
    // Trimming comes before expansion, so spaces brought in by a replaced value stay.
    std::string s = job.Settings().Checked("texttrimspacing") ? Trim(text) : std::string(text);
    // The argument of value_or is evaluated first, so the file's date is looked up even when the
    // EXIF date is valid.
    const std::tm date = ExifDate(exifDateTimeOriginal).value_or(FileDate(job.SourcePath(row)));
    const TTimeLocale locale;
    const std::string outName = FileNameOf(page.Claimed);
    const std::string orgName = FileNameOf(job.Rows().Cell(row, Col_Filename));
    // Holds a reference, so the string passed in must be a named local that outlives the
    // replacement, as orgTotal and outNoExt are.
    auto str = [](const std::string& v) { return [&v] { return v; }; };
    auto num = [](std::int64_t v) { return [v] { return std::to_string(v); }; };
    // pattern is captured by copy because the parameter is gone once fmt returns; locale and date
    // live on in the enclosing function.
    auto fmt = [&](const char* pattern) { return [&, pattern] { return locale.Format(pattern, date); }; };
    const std::string orgTotal = job.Rows().Cell(row, Col_NoOfPages);
    const std::string outNoExt = TBatchJob::filenamenoext(outName), orgNoExt = TBatchJob::filenamenoext(orgName);
    ReplaceIfPresent(s, "{TotalPages}", num(job.totalselectedpages));
    ReplaceIfPresent(s, "{PageNo}", num(page.OutputNumber));
    ReplaceIfPresent(s, "{OrgTotalPages}", str(orgTotal));
    ReplaceIfPresent(s, "{OrgPageNo}", num(page.Number));
    ReplaceIfPresent(s, "{UseSettings}", [] { return std::string(); });
    ReplaceIfPresent(s, "{Filename}", str(outName));
    ReplaceIfPresent(s, "{FilenameNoExt}", str(outNoExt));
    ReplaceIfPresent(s, "{OrgFilename}", str(orgName));
    ReplaceIfPresent(s, "{OrgFilenameNoExt}", str(orgNoExt));
    ReplaceIfPresent(s, "{Date}", [&] { return locale.ShortDate(date); });
    ReplaceIfPresent(s, "{DateTime}", [&] { return locale.ShortDate(date) + " " + locale.ShortTime(date); });
    ReplaceIfPresent(s, "{YYYY}", [&] {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%04d", date.tm_year + 1900);
        return std::string(buf);
    });
    ReplaceIfPresent(s, "{YY}", fmt("%y"));
    ReplaceIfPresent(s, "{MMMM}", fmt("%B"));
    ReplaceIfPresent(s, "{MMM}", fmt("%b"));
    ReplaceIfPresent(s, "{MM}", fmt("%m"));
    ReplaceIfPresent(s, "{DDDD}", fmt("%A"));
    ReplaceIfPresent(s, "{DDD}", fmt("%a"));
    ReplaceIfPresent(s, "{DD}", fmt("%d"));
    ReplaceIfPresent(s, "{HH}", fmt("%H"));
    // Minutes are {NN} because case is ignored: {mm} would already have been taken as the month by
    // {MM}.
    ReplaceIfPresent(s, "{NN}", fmt("%M"));
    ReplaceIfPresent(s, "{ss}", fmt("%S"));
    return s;
}

std::string resolvetextalignment(TBatchJob& job) {
    const std::string place = job.Settings().Text("textalignment");
    // Each call draws anew, so asking twice for one page can give two different places.
    if (place == "Random") return std::string(kPlaces[job.placerandom() % kPlaces.size()]);
    if (place == "Random Corners") return std::string(kCorners[job.placerandom() % kCorners.size()]);
    return place;
}

std::string TBatchJob::ExpandCaption(const TJobPage& page, std::string_view text) {
    // No EXIF date is passed, so date placeholders use the source file's modification time.
    return expandcaptiontokens(*this, page, text);
}

std::string TBatchJob::CaptionPlace() { return resolvetextalignment(*this); }

std::optional<ie::TColor> htmltocolor(std::string_view text) {
    if (text.size() != 7 || text[0] != '#') return std::nullopt;
    std::uint32_t rgb = 0;
    for (std::size_t i = 1; i < 7; ++i) {
        const int d = HexDigit(text[i]);
        if (d < 0) return std::nullopt;
        // Each digit moves the earlier ones up four bits; six digits fill 24 bits, so nothing
        // overflows.
        rgb = rgb << 4 | static_cast<std::uint32_t>(d);
    }
    const std::uint32_t r = rgb >> 16, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
    // Red and blue swap ends: "#FF8000" is read as 0xFF8000, splits into r 0xFF, g 0x80, b 0, and
    // returns 0x0080FF.
    return static_cast<ie::TColor>(b << 16 | g << 8 | r);
}

}  // namespace folio::job
