// The settings items of the inspector and the Save In panel, held as the
// window shows them (display text, choice index, check state) and started
// from the job's table of initial values. The job reads them through its
// seam; the window, the command line and the stores of saved settings go
// through the operations below.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "job/jobmemorystore.h"
#include "job/jobsettingstable.h"

namespace folio::app {

// The persisted entries ("component.Property"), in the order both stores
// write them.
std::span<const std::string_view> SettingsEntries();

// The label the window shows an item under: its caption, and where two
// items share one, the caption of the item it belongs to in brackets.
std::string ItemLabel(const job::TSettingsItemDef& def);

// A note on settings ("colordepth '8 Bits' does nothing ...") with each
// setting it names before a quoted value named by its label instead
// ("Color Depth '8 Bits' ...").
std::string LabelledNote(std::string line);

// Where a stored value comes from: the two stores differ in small ways.
enum class TRestoreFrom : std::uint8_t { AutoSave, Profile };

class TShellSettings final : public job::TMemorySettings {
public:
    // The job's seam and the lookups are the in-memory store's: unknown
    // names raise job::EJobError, SetText is a plain write.

    // Item names in the table's order.
    std::vector<std::string_view> Names() const;

    // What the operator does, with the handlers that follow. Select chooses a
    // list entry (false when the text is not one) and then runs the item's
    // handler: the paper size for "Resizing Method", "Paper Size" and "Dots
    // Per Inch", the merged file name for the output mode. Type enters text
    // (false for a check item, and for a list-only item given a text not in
    // its list); typing runs no handler. Check clicks a check item; "Save to
    // Original Folder" puts the Save In folder aside and back.
    bool Select(std::string_view name, const std::string& text);
    bool Type(std::string_view name, const std::string& text);
    void Check(std::string_view name, bool checked);

    // A persisted entry's value as stored, nothing when it names no item.
    std::optional<std::string> EntryValue(std::string_view entry) const;
    // Applies one stored value; a choice's text is matched without regard
    // to letter case. Returns false when the entry was skipped. A value that
    // could not be used (an index that is not a number or not in the list, a
    // text none of the choices has) gives the reason in problem; an unknown
    // PDF encryption level still applies, as the strongest level.
    bool ApplyEntry(std::string_view entry, const std::string& value, TRestoreFrom from, std::string& problem);
    // The values a profile gave that cannot be read as their kind: a text
    // none of a list's choices is (an output mode, a colour depth), an index
    // past the list, a number that is no number (however large a number,
    // it is one), a check state that is neither, a colour that is not
    // #RRGGBB. One line each, in the order applied, naming the element and
    // its choices; the item keeps the value it had. No run may start while
    // one stands: setting the item (Select, Type, Check) mends its line,
    // and the next profile applied starts the list again.
    // With labels the element is named by the label the window shows it
    // under ("Color Depth", not colordepth).
    std::vector<std::string> ValueFaults(bool labels = false) const;
    // Whether a line stands for the item.
    bool HoldsFault(std::string_view name) const;
    // The item of the first line, lower case; empty when none stands.
    std::string FirstFaultItem() const;
    void ClearValueFaults() {
        fFaults.clear();
        fUnknown.clear();
        fRepeated.clear();
        fSlips.clear();
    }
    // An element of a profile that names no setting (written as it stood),
    // and the entry it most likely meant. An unattended run refuses the
    // profile; the window tells them as it opens it.
    void NoteUnknownElement(const std::string& written, std::string_view nearest);
    // One line each: "tiffcompresionbw.Value is not a profile element
    // (tiffcompressionbw.Value?)", with labels naming what the window shows.
    std::vector<std::string> UnknownElements(bool labels = false) const;
    // An element a profile gives more than once with values that differ
    // once applied, and the lines it stands on ("lines 4 and 9"): the first
    // is used, and a run nobody starts by hand is refused, for the operator
    // cannot have meant both (a user password empty, then set).
    void NoteRepeatedElement(std::string_view entry, const std::string& lines);
    // One line each, never with a value: "pdfuserpassword.Value is given
    // more than once with different values (lines 4 and 9)", with labels
    // naming what the window shows.
    std::vector<std::string> RepeatedElements(bool labels = false) const;
    // A known element a person or a reader of XML would read otherwise than
    // the run (with attributes, in another letter case, inside a comment or
    // CDATA section, with markup inside its value, outside <folioscale3>):
    // not applied, and a run nobody starts by hand is refused. lines names
    // where ("line 4"), what follows: "has attributes, which are not read".
    void NoteSlip(std::string_view entry, const std::string& lines, const std::string& what);
    // One line each: "pdfuserpassword.Value on line 4 has attributes, which
    // are not read", with labels naming what the window shows.
    std::vector<std::string> Slips(bool labels = false) const;
    // After all entries: empty padding items become "0".
    void FinishRestore();
    // Entries whose value is a password (kept out of the auto-save store).
    static bool IsSecretEntry(std::string_view entry);

    // The handlers, also called by the window.
    void applypapersize();
    void imageformatChange();
    void savetoorginalfolderClick();

private:
    // named: the element as the line names it (the item, or an entry).
    void NoteFault(std::string_view name, const std::string& line, std::string_view named);
    void Mended(std::string_view name);
    struct TFault {
        std::string Item;  // lower case
        std::string Line, Labelled;
    };
    std::vector<TFault> fFaults;
    std::vector<std::pair<std::string, std::string>> fUnknown;   // as written, nearest entry
    std::vector<std::pair<std::string, std::string>> fRepeated;  // entry, its lines
    std::vector<std::pair<std::string, std::string>> fSlips;     // entry, "on line N ..."
};

}  // namespace folio::app
