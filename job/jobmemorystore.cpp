#include "job/jobmemorystore.h"

#include "job/jobsettingstable.h"
#include "job/jobtext.h"

namespace folio::job {
namespace {

std::int32_t IndexOf(const TSettingsItemDef& d, std::string_view text) {
    for (std::size_t i = 0; i < d.Choices.size(); ++i)
        if (d.Choices[i] == text) return static_cast<std::int32_t>(i);
    return -1;
}

}  // namespace

TMemorySettings::TMemorySettings() {
    for (const TSettingsItemDef& d : SettingsItems()) {
        Value v;
        v.Text = std::string(d.Initial);
        v.Index = d.InitialIndex == kIndexOfInitialText ? IndexOf(d, d.Initial) : d.InitialIndex;
        fValues[LowerAscii(d.Name)] = std::move(v);
    }
}

TMemorySettings::Value& TMemorySettings::At(std::string_view name) {
    auto it = fValues.find(LowerAscii(name));
    if (it == fValues.end()) throw EJobError("no settings item named " + std::string(name));
    return it->second;
}

const TMemorySettings::Value& TMemorySettings::At(std::string_view name) const {
    return const_cast<TMemorySettings*>(this)->At(name);
}

std::string TMemorySettings::Text(std::string_view name) const { return At(name).Text; }
std::int32_t TMemorySettings::Index(std::string_view name) const { return At(name).Index; }
bool TMemorySettings::Checked(std::string_view name) const { return At(name).Text == "true"; }

void TMemorySettings::SetText(std::string_view name, const std::string& text) {
    Value& v = At(name);
    const TSettingsItemDef* d = FindSettingsItem(name);
    if (d->Kind == sikCheck && text != "true" && text != "false")
        throw EJobError("check item " + std::string(name) + " takes true or false, not " + text);
    v.Text = text;
    if (d->Kind == sikChoice || d->Kind == sikFont) v.Index = IndexOf(*d, text);
}

void TMemorySettings::SetChecked(std::string_view name, bool checked) { SetText(name, checked ? "true" : "false"); }

std::string TMemoryRows::Cell(std::int32_t row, TColumn column) const {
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
