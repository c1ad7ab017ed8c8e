// What the batch job reads of the window around it: the settings items by
// name and the document rows by column. The shell implements both, its
// settings on the in-memory store of jobmemorystore.h that tests and ieprobe
// use as it is.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace folio::job {

// The settings items of the inspector and the Save In panel. The job reads
// display texts at the moment of use and writes back only the few texts it
// normalises (empty page words, the prefix).
class TJobSettings {
public:
    virtual ~TJobSettings() = default;
    // The display text of the item (a check item reads "true" or "false").
    virtual std::string Text(std::string_view name) const = 0;
    // The choice index of a choice item, -1 for none.
    virtual std::int32_t Index(std::string_view name) const = 0;
    // The state of a check item.
    virtual bool Checked(std::string_view name) const = 0;
    virtual void SetText(std::string_view name, const std::string& text) = 0;
    // Whether the operator named the item's value for this run (a profile
    // held it), even when it is the initial one: the run tells of such a
    // value when it does nothing.
    virtual bool Given(std::string_view name) const {
        (void)name;
        return false;
    }
};

// The columns of a document row, in the list's order.
enum class TColumn : std::uint8_t {
    Col_Filename,
    Col_NoOfPages,
    Col_pagerange,
    Col_Title,
    Col_Subject,
    Col_Keywords,
    Col_filepath,
    Col_ActualPath,
    Col_istiled,
    Col_UnlockPassword
};
using enum TColumn;
inline constexpr std::size_t kColumnCount = 10;

// The document list: every cell is text; rows are numbered from 0.
class TJobRows {
public:
    virtual ~TJobRows() = default;
    virtual std::int32_t RowCount() const = 0;
    virtual std::string Cell(std::int32_t row, TColumn column) const = 0;
    virtual void SetCell(std::int32_t row, TColumn column, const std::string& text) = 0;
    // The folder lists a folder search leaves beside the rows, one folder a
    // line and in the same order: the output folder of each searched
    // sub-folder, written with "{save||in}" where the Save In folder goes,
    // and the source folder whose times it takes. Empty when no folder was
    // searched.
    virtual const std::vector<std::string>& folderlinks() const { return NoFolders(); }
    virtual const std::vector<std::string>& temporglist() const { return NoFolders(); }

protected:
    static const std::vector<std::string>& NoFolders() {
        static const std::vector<std::string> none;
        return none;
    }
};

}  // namespace folio::job
