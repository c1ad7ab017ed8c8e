/*
 * Keeps the job's settings and document rows in memory. TMemorySettings copies each item's initial
 * text and index from the settings table into a map keyed by lower-case name, and its readers and
 * writers reach the values through At, which throws for an unknown name. Text and choice index are
 * stored side by side, and the setters keep them in step where the list allows it.
 */
#include "job/jobmemorystore.h"

#include "job/jobsettingstable.h"
#include "job/jobtext.h"

namespace folio::job {

TMemorySettings::TMemorySettings() {
    for (const TSettingsItemDef& d : SettingsItems()) {
        Value v;
        // Points into the settings table, which lives as long as the program.
        v.Def = &d;
        v.Text = std::string(d.Initial);
        // An index given in the table wins; otherwise the initial text is looked up in the
        // choices, giving -1 if absent.
        v.Index = d.InitialIndex == kIndexOfInitialText ? ChoiceIndex(d, d.Initial) : d.InitialIndex;
        fValues[LowerAscii(d.Name)] = std::move(v);
    }
}

TMemorySettings::Value* TMemorySettings::Find(std::string_view name) {
    auto it = fValues.find(LowerAscii(name));
    return it == fValues.end() ? nullptr : &it->second;
}

const TMemorySettings::Value* TMemorySettings::Find(std::string_view name) const {
    // The other overload only looks up, so casting const away changes nothing.
    return const_cast<TMemorySettings*>(this)->Find(name);
}

TMemorySettings::Value& TMemorySettings::At(std::string_view name) {
    Value* v = Find(name);
    if (v == nullptr) throw EJobError("no settings item named " + std::string(name));
    return *v;
}

const TMemorySettings::Value& TMemorySettings::At(std::string_view name) const {
    return const_cast<TMemorySettings*>(this)->At(name);
}

std::string TMemorySettings::Text(std::string_view name) const { return At(name).Text; }
std::int32_t TMemorySettings::Index(std::string_view name) const { return At(name).Index; }
bool TMemorySettings::Checked(std::string_view name) const { return At(name).Text == "true"; }
bool TMemorySettings::Given(std::string_view name) const { return At(name).Given; }
void TMemorySettings::MarkGiven(std::string_view name) { At(name).Given = true; }
bool TMemorySettings::Has(std::string_view name) const { return Find(name) != nullptr; }
const TSettingsItemDef& TMemorySettings::Def(std::string_view name) const { return *At(name).Def; }

void TMemorySettings::SetText(std::string_view name, const std::string& text) {
    Value& v = At(name);
    // Checked before anything is stored, so a refused text leaves the item as it was.
    if (v.Def->Kind == sikCheck && text != "true" && text != "false")
        throw EJobError("check item " + std::string(name) + " takes true or false, not " + text);
    v.Text = text;
    // A text outside the list is kept with index -1.
    if (IsChoiceItem(*v.Def)) v.Index = ChoiceIndex(*v.Def, text);
}

void TMemorySettings::SetChecked(std::string_view name, bool checked) { SetText(name, checked ? "true" : "false"); }

void TMemorySettings::SetIndex(Value& v, std::int32_t index) {
    // With index -1 the text stays and only the index changes.
    if (index >= 0 && static_cast<std::size_t>(index) < v.Def->Choices.size())
        v.Text = std::string(v.Def->Choices[static_cast<std::size_t>(index)]);
    v.Index = index;
}

std::string TMemoryRows::Cell(std::int32_t row, TColumn column) const {
    // A row outside the list throws std::out_of_range; a negative one does too, as the cast makes
    // it huge.
    return fRows.at(static_cast<std::size_t>(row))[static_cast<std::size_t>(column)];
}

void TMemoryRows::SetCell(std::int32_t row, TColumn column, const std::string& text) {
    fRows.at(static_cast<std::size_t>(row))[static_cast<std::size_t>(column)] = text;
}

std::int32_t TMemoryRows::AddRow(const Row& row) {
    fRows.push_back(row);
    return RowCount() - 1;
}

}  // namespace folio::job
