/*
 * Turns the text of a setting into the value a run works with, and words the lines that tell the
 * operator what was replaced or had no effect. CheckSettingValue sends a text down one path (check
 * state, number, list-only choice or unchanged) and returns the text used together with any
 * problem; ReadJobValues runs the numeric settings through it and parses the results.
 * SettingNumberRange is the common source of limits, so the range it finds also decides whether a
 * text item counts as free text and keeps its blanks. The later functions compare settings with
 * the output mode and the documents, and return lines without changing a setting.
 */
#include "job/settingvalues.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "job/jobtext.h"

namespace folio::job {
namespace {

using TRange = TSettingRange;
// Both ends serve twice: as the mark of an open range, which RangeWords puts into words, and as
// the value a number too long for 32 bits is held to.
constexpr std::int32_t kNoMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kNoMax = std::numeric_limits<std::int32_t>::max();

// Texts that hold whole numbers without a list or a slider to bound them.
struct TNumberText {
    std::string_view Name;
    TRange Range;
};
// Looked up by exact name. A text item listed here is checked as a number and trimmed; without its
// entry it would be free text and pass unchecked.
constexpr TNumberText kNumberTexts[] = {
    {"maxwidth", {0, kNoMax}},
    {"maxheight", {0, kNoMax}},
    {"textxpad", {kNoMin, kNoMax}},
    {"textypad", {kNoMin, kNoMax}},
    {"watermarkxpadding", {kNoMin, kNoMax}},
    {"watermarkypadding", {kNoMin, kNoMax}},
};

// A list of numbers that also takes typed text (resolutions, font sizes):
// any whole number from the list's smallest entry to its largest.
std::optional<TRange> NumberListRange(const TSettingsItemDef& d) {
    if (d.Kind != sikChoice || d.ListOnly || d.Choices.empty()) return std::nullopt;
    // Starts inside out so that the first entry sets both ends, whatever the order of the list:
    // 150, 72, 300 gives 72 to 300.
    TRange range{kNoMax, kNoMin};
    for (std::string_view c : d.Choices) {
        const std::optional<std::int32_t> n = ParseInt(c);
        // One entry that is no number makes the whole list a list of words, without a range.
        if (!n) return std::nullopt;
        range.Min = std::min(range.Min, *n);
        range.Max = std::max(range.Max, *n);
    }
    return range;
}

std::string Told(const TSettingsItemDef& d, std::string_view text, std::string_view why, std::string_view used) {
    return std::string(d.Name) + " '" + std::string(text) + "' " + std::string(why) + ": " + std::string(used) +
           " used";
}

// A whole number too long for 32 bits: the sign it carries, 0 for a text
// that is no whole number or one that fits.
int BeyondInt32(std::string_view text) {
    if (ParseInt(text)) return 0;
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) i = 1;
    // An empty text or a sign alone has no digits, so it is no number.
    if (i == text.size()) return 0;
    for (; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return 0;
    return negative ? -1 : 1;
}

// With a range of 10 to 100, "50" is used as it is, "0" becomes "10" with vfBelow, "500" becomes
// "100" with vfAbove, and "abc" takes the initial text and is marked unreadable. Problems quote
// the text as given, blanks included.
TSettingValue CheckNumber(const TSettingsItemDef& d, std::string_view text, TRange range) {
    const std::string trimmed = Trim(text);
    std::optional<std::int32_t> n = ParseInt(trimmed);
    // However many digits a number has, it is a number: it keeps the
    // nearest limit, as a smaller one out of range does.
    if (const int sign = BeyondInt32(trimmed); sign != 0) n = sign < 0 ? kNoMin : kNoMax;
    if (!n)
        return {std::string(d.Initial), Told(d, text, "is not a number", d.Initial), TValueFault::vfNotNumber, true};
    // Kept apart from the number because an open range cannot show the overflow: 99999999999 for
    // maxwidth is held to 2147483647, which is not greater than the range's own maximum. Without
    // this flag it would be replaced with nothing told.
    const bool beyond = BeyondInt32(trimmed) != 0;
    if (*n < range.Min || (beyond && *n == kNoMin)) {
        const std::string used = std::to_string(range.Min);
        return {used, Told(d, text, "is below " + used, used), TValueFault::vfBelow};
    }
    if (*n > range.Max || (beyond && *n == kNoMax)) {
        const std::string used = std::to_string(range.Max);
        return {used, Told(d, text, "is above " + used, used), TValueFault::vfAbove};
    }
    // Written anew from the number, so blanks around it vanish without a problem being told.
    return {std::to_string(*n), {}};
}

TSettingValue CheckState(const TSettingsItemDef& d, std::string_view text) {
    if (text == "cbChecked") return {"true", {}};
    // Nothing stored is the unchecked state.
    if (text == "cbUnChecked" || text.empty()) return {"false", {}};
    // From here on the value is told even when it is understood: "Yes" gives "true" with a
    // problem, since only the two stored spellings, in their exact letter case, pass silently.
    const std::string lower = LowerAscii(Trim(text));
    const bool checked =
        lower == "true" || lower == "1" || lower == "yes" || lower == "checked" || lower == "cbchecked";
    const bool unchecked =
        lower == "false" || lower == "0" || lower == "no" || lower == "unchecked" || lower == "cbunchecked";
    TSettingValue v{checked ? "true" : "false",
                    Told(d, text, "is not a check state", checked ? "checked" : "unchecked"), TValueFault::vfNotState};
    // "no" and "maybe" both end as "false", but only "maybe" is marked unreadable. A text of
    // blanks alone is unreadable too, unlike an empty one.
    v.Unreadable = !checked && !unchecked;
    return v;
}

}  // namespace

std::optional<TSettingRange> SettingNumberRange(const TSettingsItemDef& d) {
    // A track's own limits come first, then the table by name, and a list of numbers last.
    if (d.Kind == sikTrack) return TRange{d.TrackMin, d.TrackMax};
    for (const TNumberText& t : kNumberTexts)
        if (t.Name == d.Name) return t.Range;
    return NumberListRange(d);
}

// The order decides the check: an item with a range is treated as a number before its choices are
// looked at, so a list of numbers accepts values between its entries. List-only items get no range
// from their list and reach the choice test.
TSettingValue CheckSettingValue(const TSettingsItemDef& d, std::string_view text) {
    if (d.Kind == sikCheck) return CheckState(d, text);
    if (const std::optional<TRange> range = SettingNumberRange(d)) return CheckNumber(d, text, *range);
    // The initial text is compared first because it is accepted even when the list does not hold
    // it.
    if (d.Kind == sikChoice && d.ListOnly && text != d.Initial && ChoiceIndex(d, text) < 0)
        return {std::string(d.Initial), Told(d, text, "is not a choice", d.Initial) + " " + ChoicesNote(d),
                TValueFault::vfNotChoice, true};
    return {std::string(text), {}};
}

// Passwords and file buttons are free whatever else they hold. A text item is free only while
// SettingNumberRange finds nothing for it, so maxwidth is not.
bool IsFreeText(const TSettingsItemDef& d) {
    if (d.Password || d.Kind == sikFileButton) return true;
    if (d.Kind == sikText) return !SettingNumberRange(d).has_value();
    // The two lists that offer suggestions for a text of the user's own.
    const std::string name = LowerAscii(d.Name);
    return name == "textcaption" || name == "multitifffilename";
}

std::string SettingValueAsGiven(const TSettingsItemDef& d, std::string_view text) {
    return IsFreeText(d) ? std::string(text) : Trim(text);
}

bool IsWholeNumber(std::string_view text) {
    const std::string trimmed = Trim(text);
    // The second test takes in numbers ParseInt refuses for their size: 99999999999 is whole,
    // though no 32-bit value holds it.
    return ParseInt(trimmed) || BeyondInt32(trimmed) != 0;
}

std::string RangeWords(const TSettingRange& r) {
    if (r.Min == kNoMin && r.Max == kNoMax) return "any whole number";
    if (r.Max == kNoMax) return std::to_string(r.Min) + " or more";
    return std::to_string(r.Min) + " to " + std::to_string(r.Max);
}

std::string ChoicesNote(const TSettingsItemDef& d, bool byPosition) {
    std::string note = "(choices: ";
    for (std::size_t i = 0; i < d.Choices.size(); ++i) {
        if (i > 0) note += ", ";
        if (byPosition) note += std::to_string(i) + " = ";
        note += d.Choices[i];
    }
    return note + ")";
}

namespace {

// Three names, then a count: a line for a batch of thousands stays a line.
std::string DocumentNames(const std::vector<std::string>& documents) {
    constexpr std::size_t kNamed = 3;
    // Four documents are all named, since "and 1 more" would only stand in for the last name: four
    // give "a, b, c and d", five give "a, b, c and 2 more".
    const std::size_t shown = documents.size() > kNamed + 1 ? kNamed : documents.size();
    std::string names;
    for (std::size_t i = 0; i < shown; ++i)
        names += (i == 0 ? "" : i + 1 == documents.size() ? " and " : ", ") + documents[i];
    if (shown < documents.size()) names += " and " + std::to_string(documents.size() - shown) + " more";
    return names;
}

}  // namespace

// The second test catches a profile that gives the very value the item starts with. The name must
// be one FindSettingsItem knows, as its result is used directly.
bool SettingNamed(const TJobSettings& settings, std::string_view name) {
    // Named by the operator: changed from its start, or given by a profile.
    return settings.Text(name) != FindSettingsItem(name)->Initial || settings.Given(name);
}

std::vector<std::string> SettingsWithoutEffect(const TJobSettings& settings, const TOutputMode& mode, bool pdfs,
                                               const std::vector<std::string>& pdfDocuments) {
    std::vector<std::string> told;
    if (!mode.Known()) return told;
    const auto named = [&](std::string_view name) { return SettingNamed(settings, name); };
    const auto quoted = [&](std::string_view name) { return std::string(name) + " '" + settings.Text(name) + "'"; };
    // "As Is" asks for no change of depth, so it is not told even when a profile names it.
    if (mode.Format != ofTIFF && settings.Text("colordepth") != "As Is" && named("colordepth"))
        told.push_back(quoted("colordepth") +
                       " does nothing in this mode: the colour depth applies to the TIFF modes only");
    if (mode.Format == ofPDF && named("dotsperinch"))
        told.push_back(quoted("dotsperinch") +
                       " does nothing for raster pages in the PDF modes: they keep their own resolution");
    // The other raster modes keep a scan's or photo's own resolution: the
    // setting renders PDF pages only.
    const bool raster =
        mode.Format == ofJPEG || mode.Format == ofPNG || mode.Format == ofBMP || mode.Format == ofJPEG2000;
    if (raster && !pdfs && named("dotsperinch"))
        told.push_back(quoted("dotsperinch") +
                       " does nothing for raster pages in this mode: they keep their own resolution");
    if (settings.Text("resizingmethod") != "By Paper Size" && named("papersize"))
        told.push_back(quoted("papersize") + " does nothing: it applies with resizingmethod 'By Paper Size' only");
    // A PDF document's pages go into a PDF output as they are, not drawn:
    // what a setting does to pixels does not reach them.
    if (mode.Format == ofPDF && !pdfDocuments.empty()) {
        const std::string names = DocumentNames(pdfDocuments);
        // The flag says whether the value asks for anything, and the loop also requires that it
        // was named: a grayscale set to unchecked by a profile gives no line. This array hides the
        // flag of the same name above.
        const std::pair<std::string_view, bool> raster[] = {{"grayscale", settings.Checked("grayscale")},
                                                            {"sharpen", settings.Text("sharpen") != "As Is"},
                                                            {"pdfimageformat", named("pdfimageformat")},
                                                            {"pdfjpegquality", named("pdfjpegquality")}};
        for (const auto& [name, set] : raster)
            if (set && named(name))
                told.push_back(quoted(name) + " does nothing for the pages of " + names +
                               ": a PDF's pages go into a PDF output as they are");
    }
    return told;
}

std::vector<std::string> FaxCodingKeptLines(const TJobSettings& settings, const std::vector<std::string>& documents) {
    std::vector<std::string> told;
    if (documents.empty()) return told;
    const std::string names = DocumentNames(documents);
    const std::string format = settings.Text("pdfimageformat");
    const auto line = [&](std::string_view name) {
        told.push_back(std::string(name) + " '" + settings.Text(name) + "' does nothing for the fax pages of " + names +
                       ": a fax page goes into a PDF output in its own coding, which loses nothing");
    };
    if (SettingNamed(settings, "pdfimageformat")) line("pdfimageformat");
    // The quality is told only when the format is JPEG; with another format the line about the
    // format is the only one that can appear.
    if (format == "JPEG" && SettingNamed(settings, "pdfjpegquality")) line("pdfjpegquality");
    return told;
}

TJobValues ReadJobValues(const TJobSettings& settings, std::vector<std::string>* told) {
    // Checks and parses one setting, passing on its problem if the caller wants it. An unknown
    // name throws EJobError instead of yielding a number.
    const auto number = [&](std::string_view name) {
        const TSettingsItemDef* d = FindSettingsItem(name);
        if (d == nullptr) throw EJobError("no settings item named " + std::string(name));
        TSettingValue v = CheckSettingValue(*d, settings.Text(name));
        if (told != nullptr && !v.Problem.empty()) told->push_back(std::move(v.Problem));
        // The checked text may still be no number, as when an item has no range and its text
        // passes unchanged; the value is then 0.
        return ParseInt(v.Used).value_or(0);
    };
    TJobValues values;
    // The order of these calls is the order of the lines in told.
    values.JPEGQuality = number("jpegquality");
    values.PDFJPEGQuality = number("pdfjpegquality");
    values.Percentage = number("percentage");
    values.MaxWidth = number("maxwidth");
    values.MaxHeight = number("maxheight");
    values.DotsPerInch = number("dotsperinch");
    values.ZeroPadding = number("zeropadding");
    values.TextSize = number("textsize");
    values.TextTransparency = number("texttransparency");
    values.WatermarkTransparency = number("watermarktransparency");
    values.TextXPad = number("textxpad");
    values.TextYPad = number("textypad");
    values.WatermarkXPad = number("watermarkxpadding");
    values.WatermarkYPad = number("watermarkypadding");
    return values;
}

}  // namespace folio::job
