/*
 * Keeps the text, choice index or check state of the settings items, whether a change comes from
 * the operator through Select, Type and Check or from a store through ApplyEntry. Operator actions
 * can run a handler that rewrites other items, while a restore runs none and ends with
 * FinishRestore. A profile value that cannot be read becomes a fault held under the item's
 * lower-case name until Select, Type or Check mends it or the list is cleared. Unknown, repeated
 * and misread elements are noted beside the faults, and each list becomes text lines on request,
 * with entry names or window labels.
 */
#include "app/core/settingsstore.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "image/buffer/ienumerics.h"
#include "job/captiontext.h"
#include "job/jobtext.h"
#include "job/outputmode.h"
#include "job/settingvalues.h"

namespace folio::app {
namespace {

using job::TSettingsItemDef;

// The count must follow the list: a larger one would leave empty entries at the end and a smaller
// one would not compile. The part after the dot is compared with ItemIndex in exactly that letter
// case, so textsize.ItemIndex can carry an index while watermarkat.itemindex is handled by text.
constexpr std::array<std::string_view, 72> kEntries = {
    "copyrighttag.Value",
    "jpegquality.Value",
    "keepratioaspect.State",
    "extracttoownfolder.state",
    "maxheight.Value",
    "maxwidth.Value",
    "percentage.Value",
    "progressivejpeg.State",
    "savein.Text",
    "taggedsuffix.text",
    "singlepagetiffnameformat.Value",
    "zeropadding.Value",
    "textcaption.Value",
    "textcolor.Value",
    "textfont.Value",
    "textsize.ItemIndex",
    "textxpad.Value",
    "textypad.Value",
    "textat.ItemIndex",
    "multitifffilename.Text",
    "colordepth.Value",
    "imageformat.Text",
    "ImageOrientation.Value",
    "resizingmethod.Value",
    "samplingmethod.Value",
    "textalignment.Value",
    "tiffcompression.Value",
    "tiffcolorspace.Value",
    "papersize.Value",
    "pdfauthorname.Value",
    "PDFCompression.Value",
    "pdfencryptionlevel.Value",
    "pdfimageformat.Value",
    "pdfjpegquality.Value",
    "pdforientation.Value",
    "pdfownerpassword.Value",
    "pdfuserpassword.Value",
    "keep_structure.Checked",
    "keepiptcheader.State",
    "pdfallowcopy.State",
    "pdfallowediting.State",
    "pdfallowprinting.State",
    "textbold.State",
    "textdropshadow.State",
    "textitalic.State",
    "texttrimspacing.State",
    "Pagestextname.Value",
    "Pagetextname.Value",
    "jpgext.Value",
    "tiffext.Value",
    "useorgfileext.State",
    "grayscale.State",
    "dotsperinch.Value",
    "sharpen.Value",
    "pdfflattenform.State",
    "taggedprefix.value",
    "savetoorginalfolder.State",
    "saveinfolder.Text",
    "tiffjpegcolorspace.Value",
    "tiffcompressionbw.Value",
    "tiffcompressioncolor.Value",
    "tiffzip.Value",
    "tiffbwcolordepth.Value",
    "tiffcolorcolordepth.Value",
    "watermarkfile.Value",
    "watermarkalignment.Value",
    "watermarkxpadding.value",
    "watermarkypadding.value",
    "watermarkat.itemindex",
    "watermarktransparency.value",
    "texttransparency.value",
    "retainorgdatetime.state",
};

// The Save In panel's boxes store and restore their text as it is.
constexpr std::string_view kSaveInPanel = "Save In Properties";

struct TPaper {
    std::string_view Name;
    double Width, Height;  // inches
};
// applypapersize compares these names in their exact letter case and does not swap the sides, so
// Letter comes out 11 wide and 8.5 high, A4 8.3 wide and 11.7 high.
constexpr std::array<TPaper, 14> kPapers = {{
    {"A3", 16.5, 11.7},
    {"A2", 23.4, 16.5},
    {"A1", 33.1, 23.4},
    {"A0", 46.8, 33.1},
    {"A4", 8.3, 11.7},
    {"B5", 6.9, 9.8},
    {"B4", 13.9, 9.8},
    {"Letter", 11, 8.5},
    {"Legal", 14, 8.5},
    {"Ledger", 11, 17},
    {"Tabloid", 17, 11},
    {"C Sheet", 22, 17},
    {"D Sheet", 34, 22},
    {"E Sheet", 44, 34},
}};

constexpr std::array<std::string_view, 4> kPaddings = {"textxpad", "textypad", "watermarkxpadding",
                                                       "watermarkypadding"};

// A stored text names its choice whatever its letter case, as long as it
// names only one: ".tif" and ".TIF" are two choices and need their own case.
std::int32_t IndexIgnoringCase(const TSettingsItemDef& d, std::string_view text) {
    const std::int32_t exact = job::ChoiceIndex(d, text);
    if (exact >= 0) return exact;
    const std::string lower = job::LowerAscii(text);
    std::int32_t found = -1;
    for (std::size_t i = 0; i < d.Choices.size(); ++i) {
        if (job::LowerAscii(d.Choices[i]) != lower) continue;
        // A second match makes the text ambiguous. With .tif and .TIF in the list, .Tif gives -1
        // here, while .tif has already returned its own index above.
        if (found >= 0) return -1;
        found = static_cast<std::int32_t>(i);
    }
    return found;
}

// Protection that cannot be read from the settings is never made weaker
// than the strongest level offered.
constexpr std::string_view kStrongestLevelItem = "pdfencryptionlevel";

struct TEntryParts {
    std::string Name, Property;
};
// Cuts at the first dot: textsize.ItemIndex gives textsize and ItemIndex. Without a dot the whole
// trimmed text is the name and the property stays empty.
TEntryParts SplitEntry(std::string_view entry) {
    const std::string e = job::Trim(entry);
    const std::size_t dot = e.find('.');
    if (dot == std::string::npos) return {e, {}};
    return {e.substr(0, dot), job::Trim(std::string_view(e).substr(dot + 1))};
}

// Why a profile's value cannot be read as its kind, for the kinds read
// whole (numbers, check states, colours); empty when it can. A number of
// any size is read (the run keeps the nearest limit), and an empty padding
// becomes 0 afterwards.
std::string UnreadableValue(const TSettingsItemDef& d, std::string_view property, const std::string& value) {
    const std::string told = std::string(d.Name) + " '" + value + "' ";
    const std::optional<job::TSettingRange> range = job::SettingNumberRange(d);
    const bool padding = std::find(kPaddings.begin(), kPaddings.end(), job::LowerAscii(d.Name)) != kPaddings.end();
    // An ItemIndex value is a position in the list, not the number itself, so ApplyEntry checks it
    // against the list's length instead. An empty padding passes because FinishRestore fills it.
    if (range && property != "ItemIndex" && !job::IsWholeNumber(value) && !(padding && job::Trim(value).empty()))
        return told + "is not a number (" + job::RangeWords(*range) + ")";
    if (d.Kind == job::sikCheck && job::CheckSettingValue(d, value).Unreadable)
        return told + "is not a check state (choices: cbChecked, cbUnChecked)";
    if (d.Kind == job::sikColour && !job::htmltocolor(value)) return told + "is not a colour (#RRGGBB)";
    return {};
}

}  // namespace

std::span<const std::string_view> SettingsEntries() { return kEntries; }

std::string ItemLabel(const TSettingsItemDef& def) {
    std::string name(def.Caption);
    int same = 0;
    for (const TSettingsItemDef& other : job::SettingsItems()) same += other.Caption == def.Caption ? 1 : 0;
    if (same > 1)
        if (const TSettingsItemDef* parent = job::FindSettingsItem(def.Parent))
            name += " (" + std::string(parent->Caption) + ")";
    return name;
}

std::string LabelledNote(std::string line) {
    const auto isNamePart = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    for (const TSettingsItemDef& def : job::SettingsItems()) {
        const std::string named = std::string(def.Name) + " '";
        for (std::size_t at = line.find(named); at != std::string::npos; at = line.find(named, at + 1)) {
            // A name may be the tail of a longer one: jpegquality is found inside pdfjpegquality
            // '80', but the f before it shows that the match belongs to another item.
            if (at > 0 && isNamePart(line[at - 1])) continue;
            const std::string label = ItemLabel(def);
            line.replace(at, def.Name.size(), label);
            at += label.size();
        }
    }
    return line;
}

std::vector<std::string_view> TShellSettings::Names() const {
    std::vector<std::string_view> names;
    for (const TSettingsItemDef& d : job::SettingsItems()) names.push_back(d.Name);
    return names;
}

bool TShellSettings::Select(std::string_view name, const std::string& given) {
    Value& v = At(name);
    if (!job::IsChoiceItem(*v.Def)) return false;
    const std::int32_t index = job::ChoiceIndex(*v.Def, job::SettingValueAsGiven(*v.Def, given));
    if (index < 0) return false;
    SetIndex(v, index);
    Mended(name);
    const std::string key = job::LowerAscii(name);
    // applypapersize works out the size from all three items, so a change to one of them
    // recomputes maxwidth and maxheight where the resizing method calls for it.
    if (key == "resizingmethod" || key == "papersize" || key == "dotsperinch") applypapersize();
    if (key == "imageformat") imageformatChange();
    return true;
}

bool TShellSettings::Type(std::string_view name, const std::string& given) {
    Value& v = At(name);
    const std::string text = job::SettingValueAsGiven(*v.Def, given);
    if (v.Def->Kind == job::sikCheck) return false;
    // Only a list-only item is held to its choices, and a font is exempt: its name is taken even
    // where the list lacks it.
    if (job::IsChoiceItem(*v.Def) && v.Def->ListOnly && v.Def->Kind != job::sikFont &&
        job::ChoiceIndex(*v.Def, text) < 0)
        return false;
    SetText(name, text);
    Mended(name);
    return true;
}

void TShellSettings::Check(std::string_view name, bool checked) {
    Value& v = At(name);
    if (v.Def->Kind != job::sikCheck) throw job::EJobError(std::string(name) + " is not a check item");
    v.Text = checked ? "true" : "false";
    Mended(name);
    if (job::LowerAscii(name) == "savetoorginalfolder") savetoorginalfolderClick();
}

std::optional<std::string> TShellSettings::EntryValue(std::string_view entry) const {
    const TEntryParts parts = SplitEntry(entry);
    const Value* found = Find(parts.Name);
    if (found == nullptr) return std::nullopt;
    const Value& v = *found;
    if (v.Def->Kind == job::sikCheck) return v.Text == "true" ? "cbChecked" : "cbUnChecked";
    // textcaption is given out as text even under ItemIndex, which matches ApplyEntry, where it is
    // read as text and not as an index.
    if (job::IsChoiceItem(*v.Def) && parts.Property == "ItemIndex" && job::LowerAscii(parts.Name) != "textcaption")
        return std::to_string(v.Index);
    return v.Text;
}

// Finds the item, turns away unreadable profile values, then stores by kind. A case that returns
// has either written the item or refused the value; a case that breaks out leaves the text to the
// plain store at the end. No handler runs, so restoring resizingmethod does not overwrite a
// maxwidth restored earlier. A name that matches no item returns false with problem untouched.
bool TShellSettings::ApplyEntry(std::string_view entry, const std::string& given, TRestoreFrom from,
                                std::string& problem) {
    const TEntryParts parts = SplitEntry(entry);
    Value* found = Find(parts.Name);
    if (found == nullptr) return false;
    Value& v = *found;
    const TSettingsItemDef& d = *v.Def;
    const std::string value = job::SettingValueAsGiven(d, given);
    const std::string key = job::LowerAscii(parts.Name);
    const bool profile = from == TRestoreFrom::Profile;
    // Set before the value is checked, so an item counts as given even when its value is then
    // refused.
    if (profile) v.Given = true;
    // A profile's value that cannot be read as its kind is a fault: the item
    // keeps its value, and no run starts until it is mended. The saved
    // settings are the program's own, and their stand-in is only told.
    if (profile) {
        if (std::string unread = UnreadableValue(d, parts.Property, value); !unread.empty()) {
            problem = unread;
            NoteFault(d.Name, problem, d.Name);
            return false;
        }
    }
    // The saved settings say what stands instead; a profile's is a fault.
    const auto notAChoice = [&] {
        // The item's text is read when the lambda is called, so a replacement value must be set
        // first for the line to name it, as is done for the encryption level below.
        problem =
            std::string(d.Name) + " '" + value + "' is not a choice" +
            (profile ? std::string() : ": " + (v.Text.empty() ? std::string("it stays empty") : v.Text + " used")) +
            " " + job::ChoicesNote(d);
        if (profile) NoteFault(d.Name, problem, d.Name);
    };
    const bool numbers = job::SettingNumberRange(d).has_value();
    switch (d.Kind) {
        case job::sikCheck: {
            job::TSettingValue state = job::CheckSettingValue(d, value);
            v.Text = std::move(state.Used);
            problem = std::move(state.Problem);
            return true;
        }
        case job::sikTrack: v.Text = value.empty() && from == TRestoreFrom::AutoSave ? "0" : value; return true;
        case job::sikChoice:
            if (key == "textcaption" || d.Parent == kSaveInPanel) {
                // Text as it is; a list-only box's entry in another letter
                // case is that entry.
                const std::int32_t index = d.ListOnly ? IndexIgnoringCase(d, value) : -1;
                // An output mode the job does not know would fail every row:
                // the mode shown before stays.
                if (key == "imageformat" && index < 0 && !job::OutputModeOf(value).Known()) {
                    // An empty mode or the one already shown is skipped without a word; anything
                    // else unknown is reported and, from a profile, noted as a fault.
                    if (value.empty() || value == v.Text) return false;
                    notAChoice();
                    return false;
                }
                // Breaking out reaches the plain store below, so free text such as a folder name
                // is kept as written, as is a known output mode outside the list.
                if (index < 0) break;
                SetIndex(v, index);
                return true;
            }
            if (parts.Property == "ItemIndex") {
                const auto index = job::ParseInt(value);
                // An index of -1 is allowed and means no choice. With three choices, -1 to 2 pass,
                // while 3 and text that is no number are refused.
                if (!index || *index < -1 || *index >= static_cast<std::int32_t>(d.Choices.size())) {
                    problem = "'" + value + "' is not a valid index for " + std::string(entry) + " " +
                              job::ChoicesNote(d, true);
                    if (profile) NoteFault(d.Name, problem, entry);
                    return false;
                }
                SetIndex(v, *index);
                return true;
            } else {
                // Older settings name a resizing method that was renamed since.
                const std::string text = key == "resizingmethod" && job::LowerAscii(value) == "downsize by percentage"
                                             ? "By Percentage"
                                             : value;
                const std::int32_t index = IndexIgnoringCase(d, text);
                if (index >= 0) {
                    SetIndex(v, index);
                    return true;
                }
                // A list of numbers that takes typed ones (the resolution)
                // takes any number; the run tells one out of range.
                if (numbers && job::IsWholeNumber(value)) break;
                // The text the item shows already (a design value outside
                // its list, such as "As Is" of the mixed-mode depths) is
                // kept without a word.
                if (value == v.Text) return false;
                // Protection that cannot be read is never made weaker; any
                // other empty value chooses nothing and changes nothing.
                const bool strongest = key == kStrongestLevelItem;
                if (value.empty() && !strongest) return false;
                // Relies on the table listing the strongest encryption level last; with four
                // choices, index 3 is taken.
                if (strongest) SetIndex(v, static_cast<std::int32_t>(d.Choices.size()) - 1);
                notAChoice();
                // True for the encryption level, since a value was applied, though a profile's bad
                // text has also left a fault.
                return strongest;
            }
        default: break;
    }
    v.Text = value;
    // Text outside the list leaves a negative index. Text and index must be written together,
    // because EntryValue gives out the index for ItemIndex entries.
    if (job::IsChoiceItem(d)) v.Index = job::ChoiceIndex(d, value);
    return true;
}

void TShellSettings::NoteFault(std::string_view name, const std::string& line, std::string_view named) {
    const std::string key = job::LowerAscii(name);
    // The line names the element first, or after the value it quotes.
    std::string labelled = line;
    // A quoted value may itself contain the name, so a line that does not begin with it is
    // searched from the end. In "'9' is not a valid index for textsize.ItemIndex" that finds the
    // entry after the value.
    const std::size_t at = line.starts_with(named) ? 0 : line.rfind(named);
    // The name has to be an item of the table, because the lookup's result is dereferenced;
    // ApplyEntry passes the name from the item's own definition.
    if (at != std::string::npos) labelled.replace(at, named.size(), ItemLabel(*job::FindSettingsItem(name)));
    for (TFault& f : fFaults)
        if (f.Item == key) {
            // An item holds one line at most: a later fault replaces the text but keeps its place,
            // so the order of first faults stands.
            f.Line = line;
            f.Labelled = std::move(labelled);
            return;
        }
    fFaults.push_back({key, line, std::move(labelled)});
}

void TShellSettings::Mended(std::string_view name) {
    const std::string key = job::LowerAscii(name);
    // Only the item's value fault goes; notes on unknown, repeated or misread elements stay until
    // ClearValueFaults.
    std::erase_if(fFaults, [&](const TFault& f) { return f.Item == key; });
}

std::vector<std::string> TShellSettings::ValueFaults(bool labels) const {
    std::vector<std::string> lines;
    for (const TFault& f : fFaults) lines.push_back(labels ? f.Labelled : f.Line);
    return lines;
}

void TShellSettings::NoteUnknownElement(const std::string& written, std::string_view nearest) {
    fUnknown.emplace_back(written, nearest);
}

std::vector<std::string> TShellSettings::UnknownElements(bool labels) const {
    std::vector<std::string> lines;
    for (const auto& [written, nearest] : fUnknown) {
        const job::TSettingsItemDef* d = job::FindSettingsItem(SplitEntry(nearest).Name);
        const std::string meant = labels && d != nullptr ? "\"" + ItemLabel(*d) + "\"" : nearest;
        lines.push_back(job::ShownName(written) + " is not a profile element (" + meant + "?)");
    }
    return lines;
}

void TShellSettings::NoteRepeatedElement(std::string_view entry, const std::string& lines) {
    fRepeated.emplace_back(entry, lines);
}

std::vector<std::string> TShellSettings::RepeatedElements(bool labels) const {
    std::vector<std::string> out;
    for (const auto& [entry, lines] : fRepeated) {
        const job::TSettingsItemDef* d = job::FindSettingsItem(SplitEntry(entry).Name);
        out.push_back((labels && d != nullptr ? ItemLabel(*d) : entry) +
                      " is given more than once with different values (" + lines + ")");
    }
    return out;
}

void TShellSettings::NoteSlip(std::string_view entry, const std::string& lines, const std::string& what) {
    fSlips.emplace_back(entry, "on " + lines + " " + what);
}

std::vector<std::string> TShellSettings::Slips(bool labels) const {
    std::vector<std::string> out;
    for (const auto& [entry, said] : fSlips) {
        const job::TSettingsItemDef* d = job::FindSettingsItem(SplitEntry(entry).Name);
        out.push_back((labels && d != nullptr ? ItemLabel(*d) : entry) + " " + said);
    }
    return out;
}

bool TShellSettings::HoldsFault(std::string_view name) const {
    const std::string key = job::LowerAscii(name);
    return std::any_of(fFaults.begin(), fFaults.end(), [&](const TFault& f) { return f.Item == key; });
}

std::string TShellSettings::FirstFaultItem() const { return fFaults.empty() ? std::string() : fFaults.front().Item; }

void TShellSettings::FinishRestore() {
    for (std::string_view name : kPaddings)
        if (At(name).Text.empty()) At(name).Text = "0";
}

bool TShellSettings::IsSecretEntry(std::string_view entry) {
    const job::TSettingsItemDef* d = job::FindSettingsItem(SplitEntry(entry).Name);
    return d != nullptr && d->Password;
}

void TShellSettings::applypapersize() {
    const std::string method = Text("resizingmethod");
    if (method == "As Is") {
        At("maxwidth").Text = "0";
        At("maxheight").Text = "0";
        return;
    }
    // Other methods leave both sizes as they are, so typed ones survive a change of paper or
    // resolution.
    if (method != "By Paper Size") return;
    // A resolution that cannot be parsed counts as 0, which makes both sizes 0.
    const double dpi = job::ParseIntOr0(Text("dotsperinch"));
    const std::string paper = Text("papersize");
    std::string width = "0", height = "0";
    for (const TPaper& p : kPapers) {
        if (p.Name != paper) continue;
        // Inches times dots per inch: A4 at 300 gives 8.3 * 300 = 2490 wide and 11.7 * 300 = 3510
        // high.
        width = std::to_string(ie::ieRound(dpi * p.Width));
        height = std::to_string(ie::ieRound(dpi * p.Height));
    }
    At("maxwidth").Text = width;
    At("maxheight").Text = height;
}

void TShellSettings::imageformatChange() {
    std::string name = job::Trim(Text("multitifffilename"));
    if (name.empty()) name = "merged.tif";
    const std::string_view ext = job::MergedNameExt(job::OutputModeOf(Text("imageformat")).Format);
    if (!ext.empty()) {
        // The extension is what follows the last "." of the name part.
        const std::size_t slash = name.find_last_of('/');
        const std::size_t dot = name.find_last_of('.');
        // A dot counts only after the last slash: /scans.old/book keeps its folder's dot and gets
        // the extension added. The erase takes the dot along, so ext must bring its own.
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.erase(dot);
        name += ext;
    }
    SetText("multitifffilename", name);
}

void TShellSettings::savetoorginalfolderClick() {
    if (Checked("savetoorginalfolder")) {
        // The folder is put aside before savein is overwritten; the other way round it would be
        // lost.
        At("saveinfolder").Text = Text("savein");
        At("savein").Text = "[source folder]";
    } else {
        At("savein").Text = Text("saveinfolder");
    }
}

}  // namespace folio::app
