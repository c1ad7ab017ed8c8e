// Plain in-memory implementations of the job's seams, starting from the
// settings table's initial values: what tests and ieprobe run the job on.
// The shell's settings are this store with the operator's operations added,
// so the job and the shell look items up the same way.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include "job/jobseams.h"
#include "job/jobsettingstable.h"

namespace folio::job {

class TMemorySettings : public TJobSettings {
public:
    TMemorySettings();
    // Unknown item names raise EJobError: the job reads fixed names, so one
    // it does not know is a fault of the caller. Names are compared without
    // regard to ASCII case.
    std::string Text(std::string_view name) const override;
    std::int32_t Index(std::string_view name) const override;
    bool Checked(std::string_view name) const override;
    // A choice item takes the index of the text in its list (-1 when the text
    // is not there); a check item takes "true" or "false" only.
    void SetText(std::string_view name, const std::string& text) override;
    void SetChecked(std::string_view name, bool checked);

    bool Given(std::string_view name) const override;
    void MarkGiven(std::string_view name);

    bool Has(std::string_view name) const;
    const TSettingsItemDef& Def(std::string_view name) const;

protected:
    struct Value {
        const TSettingsItemDef* Def = nullptr;
        std::string Text;
        std::int32_t Index = -1;
        bool Given = false;
    };
    Value& At(std::string_view name);
    const Value& At(std::string_view name) const;
    // The item of that name, null when there is none.
    Value* Find(std::string_view name);
    const Value* Find(std::string_view name) const;
    // Chooses a list entry by its index; an index outside the list keeps the
    // text.
    static void SetIndex(Value& v, std::int32_t index);

private:
    std::map<std::string, Value> fValues;  // by lower-case name
};

class TMemoryRows : public TJobRows {
public:
    using Row = std::array<std::string, kColumnCount>;
    std::int32_t RowCount() const override { return static_cast<std::int32_t>(fRows.size()); }
    std::string Cell(std::int32_t row, TColumn column) const override;
    void SetCell(std::int32_t row, TColumn column, const std::string& text) override;
    // Appends a row and returns its index.
    std::int32_t AddRow(const Row& row = {});
    const std::vector<std::string>& folderlinks() const override { return fFolderLinks; }
    const std::vector<std::string>& temporglist() const override { return fSourceFolders; }
    void SetFolderLists(std::vector<std::string> links, std::vector<std::string> sources) {
        fFolderLinks = std::move(links);
        fSourceFolders = std::move(sources);
    }

private:
    std::vector<Row> fRows;
    std::vector<std::string> fFolderLinks, fSourceFolders;
};

}  // namespace folio::job
