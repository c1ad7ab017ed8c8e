// Settings as the run uses them: every number checked against its list or
// range once, at the start of the run, and a value that is out of range or
// not of its kind told once with the value used instead. The window checks
// what is typed with the same function.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "job/jobseams.h"
#include "job/jobsettingstable.h"
#include "job/outputmode.h"

namespace folio::job {

// The value of one settings item: Used is the text the run works with, in
// the item's own form ("true"/"false" for a check); Problem says why it is
// not the text given ("jpegquality '0' is below 10: 10 used"), empty when
// the text is used as it is.
enum class TValueFault : std::uint8_t { vfNone, vfNotNumber, vfBelow, vfAbove, vfNotChoice, vfNotState };
struct TSettingValue {
    std::string Used;
    std::string Problem;
    // What was wrong, for callers that tell it in words of their own.
    TValueFault Fault = TValueFault::vfNone;
    // The text could not be read as a value of its kind at all (no number,
    // no choice, no check state): Used is a stand-in, not what was meant.
    // A number out of range, or "yes" for a check, is read and is not.
    bool Unreadable = false;
};

// The whole numbers an item the run reads as a number may hold; none for
// the other items.
struct TSettingRange {
    std::int32_t Min, Max;
};
std::optional<TSettingRange> SettingNumberRange(const TSettingsItemDef& item);

// Checks text against the item's kind: a track against its minimum and
// maximum, a number typed into a list of numbers against the list's
// smallest and largest entries, a size or padding as a whole number, a list-only choice
// against its list (its initial text is one too), a check state against
// "cbChecked" and "cbUnChecked" as they are stored ("true", "1", "yes" and
// "checked", in any letter case, mean checked; any other text unchecked,
// told). A text that is not a number takes the item's initial value. Other
// items take any text.
TSettingValue CheckSettingValue(const TSettingsItemDef& item, std::string_view text);

// Free text: a caption, a name (of a file, folder, author, merged file or
// the page words), a password. Blanks around it may be meant and are kept;
// every other value is a number, choice, state or colour, and white space
// around it is a slip of the hand.
bool IsFreeText(const TSettingsItemDef& item);
// The value as the settings keep it, from whichever side it comes (a
// profile, the saved settings, the window): trimmed unless free text.
std::string SettingValueAsGiven(const TSettingsItemDef& item, std::string_view text);

// A whole number, however many digits it has (blanks around allowed).
bool IsWholeNumber(std::string_view text);
// A number item's range in words: "10 to 100", "0 or more", "any whole
// number".
std::string RangeWords(const TSettingRange& range);

// What a text that is not one of the item's choices is told with, so that
// the next try can be right: "(choices: As Is, 1 Bit, ...)"; for an item
// kept by position, each position with its text ("0 = First Page").
std::string ChoicesNote(const TSettingsItemDef& item, bool byPosition = false);

// Whether the operator named the setting: changed from its start, or given
// by a profile.
bool SettingNamed(const TJobSettings& settings, std::string_view name);
// What the page image settings named did not do to the fax pages of the
// documents listed, which kept their own coding: one line a setting.
std::vector<std::string> FaxCodingKeptLines(const TJobSettings& settings, const std::vector<std::string>& documents);

// The settings whose value does nothing in the run, one line each: the
// colour depth (not "As Is") outside the TIFF modes, the resolution for the
// raster pages of the PDF modes and, in a run without PDFs (pdfs false), of
// the PNG, JPEG, BMP and JPEG 2000 modes, the paper size without "By Paper
// Size", and in the PDF modes what works on pixels (gray scale, sharpening,
// the page image's format and JPEG quality) for the PDF documents listed
// (pdfDocuments, as shown), whose pages are kept as they are. A value is
// told when the operator changed it or a profile named it.
std::vector<std::string> SettingsWithoutEffect(const TJobSettings& settings, const TOutputMode& mode, bool pdfs,
                                               const std::vector<std::string>& pdfDocuments = {});

// The numbers of a run, each checked against its range.
struct TJobValues {
    std::int32_t JPEGQuality = 75;
    std::int32_t PDFJPEGQuality = 80;
    std::int32_t Percentage = 500;
    std::int32_t MaxWidth = 0, MaxHeight = 0;
    std::int32_t DotsPerInch = 72;
    std::int32_t ZeroPadding = 4;
    std::int32_t TextSize = 16;
    std::int32_t TextTransparency = 0, WatermarkTransparency = 0;
    std::int32_t TextXPad = 0, TextYPad = 0, WatermarkXPad = 0, WatermarkYPad = 0;
};

// Reads the numbers from the settings; the problems of the values that
// could not be used as given go to told (when given), one line an item.
TJobValues ReadJobValues(const TJobSettings& settings, std::vector<std::string>* told = nullptr);

}  // namespace folio::job
