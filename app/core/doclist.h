// The document list: one row of ten text cells per document, the batch the
// job walks top to bottom. Adding one document (addfile), many (list files,
// folder searches), keeping page ranges valid, sorting and saving the list.
// Questions and messages go through the caller's prompter.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/folderscan.h"
#include "app/core/prompter.h"
#include "job/jobseams.h"

namespace folio::app {

struct TPDFLook;

struct TDocInfo;
using TRow = std::array<std::string, job::kColumnCount>;

// "asc", "desc": by file name; "ascf", "descf" (smart): by folder, then by
// file name with numbers compared by value.
enum class TSortMode : std::uint8_t { asc, desc, ascf, descf };

class TDocumentList final : public job::TJobRows {
public:
    // ---- the job's seam (rows from 0)
    std::int32_t RowCount() const override { return static_cast<std::int32_t>(fRows.size()); }
    std::string Cell(std::int32_t row, job::TColumn column) const override;
    void SetCell(std::int32_t row, job::TColumn column, const std::string& text) override;

    const TRow& Row(std::int32_t row) const { return fRows.at(static_cast<std::size_t>(row)); }
    // Clear List: the rows and the folders searched so far.
    void Clear();
    // Clear List from the button: the rows only (and the list files read).
    void ClearRows() {
        fRows.clear();
        fListFiles.clear();
    }
    // Remove: one row; the rows below move up.
    void RemoveRow(std::int32_t row);

    // ---- adding
    // When set (the window), a document that cannot be read at all (a PDF
    // that is not encrypted and does not open, a TIFF without a readable
    // page, a picture whose header cannot be read: an empty or cut file)
    // leaves no row: its reason is in the log and a password cannot help.
    // Unset (the command line), the row stays with its name and folders,
    // and the job names it among the run's failures.
    void SetRefuseDamaged(bool on) { fRefuseDamaged = on; }
    // Adds the document at full path name as a new last row; root is the
    // root folder of the calling operation. A PDF that needs a password asks for it until it opens or the
    // prompt is cancelled. pdfLook, when given, is the PDF's look without a
    // password, made ahead.
    void addfile(const std::string& name, const std::string& root, TPrompter& prompter,
                 const TPDFLook* pdfLook = nullptr);
    // Load Files once files are chosen: each .csv or .txt file is a list
    // file read on its own (each name it passes over logged with its
    // reason), any other file is added with its own folder as the root.
    // Returns how many of the files were gone through before a stop.
    std::size_t AddChosenFiles(const std::vector<std::string>& files, TPrompter& prompter);
    // Adds the documents named by CSV/TXT list files; the names passed over
    // come back, each with its reason, for the caller to tell. A name with a
    // folder part that is not absolute is read from the list file's folder
    // where that file exists. In the window, an encrypted PDF whose prompt
    // is cancelled is passed over too. A range written bare and followed by
    // cells that read as pages (five.tif,1-3,5: "5" becomes the title) is
    // among them, its row added as written; a span that runs backwards
    // (3-1) goes to notes, or to the log when notes is null.
    std::vector<std::string> addfilesfromlist(const std::vector<std::string>& paths, TPrompter& prompter,
                                              std::vector<std::string>* notes = nullptr);
    // Load Folders once its questions are answered: searches root with the
    // masks of filter ("all", "tiffpdf", "tif", "pdf", "jpg", "bmp"; any other
    // text: the search's own masks), adds what was found and fills
    // folderlinks and temporglist for the job.
    void LoadFolders(const std::string& root, std::string_view filter, bool subfolders, TPrompter& prompter);
    // Adds found files with addfile, in the order the last sort set (the
    // order found until the list has been sorted). Returns how many were
    // gone through before a stop.
    std::size_t AddFound(const std::vector<std::string>& files, const std::string& root, TPrompter& prompter);
    // Notes folders a search entered (for folderlinks).
    void NoteFolders(const std::vector<std::string>& folders);

    // After Load Folders: the folders found with "{save||in}" for the root,
    // and the same folders as they are.
    const std::vector<std::string>& folderlinks() const noexcept override { return fFolderLinks; }
    // The list files the rows were read from since the list was cleared, by
    // their absolute paths: a run never writes over them.
    const std::vector<std::string>& ListFiles() const noexcept { return fListFiles; }
    const std::vector<std::string>& temporglist() const noexcept override { return fTempOrgList; }

    // ---- editing
    // An edit of an editable cell; a page range is normalised at once.
    void EditCell(std::int32_t row, job::TColumn column, const std::string& text);
    // The row's page range made valid against its page count. Without
    // capAtCount, pages past the count stay for the job, which says which
    // ones the document lacks.
    std::string normalizepagerange(std::int32_t row, bool capAtCount = true) const;

    // ---- sorting and saving
    void sortfilelist(TSortMode mode);
    // Writes the list as a list file (UTF-16LE with a byte-order mark).
    // Raises EShellError when it cannot be written.
    void savelisttocsv(const std::string& path, TPrompter* tell = nullptr) const;

private:
    std::int32_t AppendRow();
    void NoteDocument(std::int32_t row, const std::string& path);
    // Whether a document read as it was added gives no row (see
    // SetRefuseDamaged); its reason is then in the log.
    bool RefusedUnread(job::TDocumentKind kind, const std::string& path, const TDocInfo& info,
                       TPrompter& prompter) const;
    std::vector<TRow> fRows;
    std::vector<std::string> fDirLinks;
    std::vector<std::string> fFolderLinks, fTempOrgList;
    std::vector<std::string> fListFiles;
    // The order of found files set by the last sort: 0 as found, 1
    // ascending, -1 descending.
    int fFoundOrder = 0;
    bool fRefuseDamaged = false;
};

// Every run of digits left-padded with "0" to width characters.
std::string padnumberruns(std::string_view text, std::size_t width);
// text preceded by "0" up to width characters.
std::string leftpadzeros(std::string_view text, std::size_t width);
// Only the characters of a page range (digits, "-", ","); "0" when no digit
// remains.
std::string keeppagerangechars(std::string_view text);
// The page-range rule on its own: the cell text against a page count.
std::string NormalizePageRange(std::string_view range, std::int32_t pages, bool capAtCount = true);
// The log line of adding stopped part way: rows added of the files found.
std::string StoppedAddingLine(std::int64_t added, std::size_t of);
// Sort key of a found file: its folder, then its name left-padded to 4.
std::string FoundSortKey(const std::string& path);

}  // namespace folio::app
