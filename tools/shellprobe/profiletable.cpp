#include "tools/shellprobe/profiletable.h"

#include <limits>
#include <optional>
#include <stdexcept>

#include "app/core/settingsstore.h"
#include "job/jobsettingstable.h"
#include "job/jobtext.h"
#include "job/outputmode.h"
#include "job/settingvalues.h"

namespace folio::probe {
namespace {

using folio::job::TSettingsItemDef;

// What a profile's element holds, as one reads it: the part after the dot
// says whether a list element holds its entry's text or its position.
bool HoldsIndex(std::string_view entry, const TSettingsItemDef& d) {
    return job::IsChoiceItem(d) && entry.substr(entry.find('.') + 1) == "ItemIndex" &&
           job::LowerAscii(d.Name) != "textcaption";
}

std::string Code(std::string_view text) { return text.empty() ? "(empty)" : "`" + std::string(text) + "`"; }

// A list item whose profile value is taken as written, as the settings
// store applies it: the caption and the Save In panel's boxes that take
// typed text. Every other list item takes one of its entries only.
bool TakesAnyText(const TSettingsItemDef& d) {
    return job::LowerAscii(d.Name) == "textcaption" || (d.Parent == "Save In Properties" && !d.ListOnly);
}

std::string Kind(std::string_view entry, const TSettingsItemDef& d) {
    if (HoldsIndex(entry, d)) return "list, by position";
    switch (d.Kind) {
        case job::sikCheck: return "check";
        case job::sikTrack: return "number";
        case job::sikFont: return "font name";
        case job::sikColour: return "colour";
        case job::sikFileButton: return "file name";
        case job::sikChoice: return TakesAnyText(d) ? "text, list offered" : "list";
        case job::sikText: break;
    }
    if (d.Password) return "password";
    return job::SettingNumberRange(d) ? "number" : "text";
}

std::string Range(const job::TSettingRange& r) {
    constexpr std::int32_t kLowest = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kHighest = std::numeric_limits<std::int32_t>::max();
    if (r.Min == kLowest && r.Max == kHighest) return "any whole number";
    if (r.Max == kHighest) return std::to_string(r.Min) + " or more";
    return std::to_string(r.Min) + " to " + std::to_string(r.Max);
}

std::string Choices(std::string_view entry, const TSettingsItemDef& d) {
    if (d.Kind == job::sikCheck) return "`cbChecked`, `cbUnChecked`";
    if (d.Kind == job::sikFont) return "a font installed on the machine";
    if (d.Kind == job::sikColour) return "`#RRGGBB`";
    if (d.Kind == job::sikTrack || d.Kind == job::sikText) {
        const std::optional<job::TSettingRange> range = job::SettingNumberRange(d);
        return range ? Range(*range) : "any text";
    }
    std::string out;
    for (std::size_t i = 0; i < d.Choices.size(); ++i) {
        if (i > 0) out += ", ";
        if (HoldsIndex(entry, d))
            out += "`" + std::to_string(i) + "` = " + std::string(d.Choices[i]);
        else
            out += Code(d.Choices[i]);
    }
    // Texts a profile may hold for the output mode that the list does not
    // offer: older profiles carry them.
    if (job::LowerAscii(d.Name) == "imageformat") {
        std::string older;
        for (const job::TOutputModeRow& row : job::OutputModeTable())
            if (!row.Listed) older += (older.empty() ? "" : ", ") + Code(row.Text);
        if (!older.empty()) out += "; also read, not offered: " + older;
    }
    return out;
}

std::string Default(std::string_view entry, const TSettingsItemDef& d, const app::TShellSettings& fresh) {
    const std::string stored = fresh.EntryValue(entry).value_or("");
    if (HoldsIndex(entry, d)) return Code(stored) + " (" + fresh.Text(d.Name) + ")";
    return Code(stored);
}

std::string Label(const TSettingsItemDef& d) {
    if (d.Caption.empty()) return "(not shown)";
    const job::TSettingsItemDef* parent = job::FindSettingsItem(d.Parent);
    const std::string_view group = parent ? parent->Caption : d.Parent;
    return std::string(group) + ": " + std::string(d.Caption);
}

}  // namespace

std::string ProfileElementTable() {
    const app::TShellSettings fresh;
    std::string out =
        "| element | window label | kind | choices or range | default |\n"
        "|---|---|---|---|---|\n";
    // Every item the settings table stores is an element of the profile.
    for (const TSettingsItemDef& d : job::SettingsItems()) {
        bool listed = false;
        for (std::string_view entry : app::SettingsEntries())
            listed = listed || job::LowerAscii(entry) == job::LowerAscii(d.StoredAs);
        if (!listed)
            throw std::runtime_error("the settings item " + std::string(d.Name) + " is stored as " +
                                     std::string(d.StoredAs) + ", which no profile holds");
    }
    for (std::string_view entry : app::SettingsEntries()) {
        const TSettingsItemDef* d = job::FindSettingsItem(entry.substr(0, entry.find('.')));
        if (d == nullptr)
            throw std::runtime_error("the profile element " + std::string(entry) + " names no settings item");
        out += "| `" + std::string(entry) + "` | " + Label(*d) + " | " + Kind(entry, *d) + " | " + Choices(entry, *d) +
               " | " + Default(entry, *d, fresh) + " |\n";
    }
    return out;
}

}  // namespace folio::probe
