#include "app/core/doclist.h"

#include "app/core/docinfo.h"
#include "app/core/folderscan.h"
#include "job/jobfiles.h"
#include "job/jobtext.h"

namespace folio::app {

using job::TColumn;

std::string TDocumentList::Cell(std::int32_t row, TColumn column) const {
    return fRows.at(static_cast<std::size_t>(row))[static_cast<std::size_t>(column)];
}

void TDocumentList::SetCell(std::int32_t row, TColumn column, const std::string& text) {
    fRows.at(static_cast<std::size_t>(row))[static_cast<std::size_t>(column)] = text;
}

void TDocumentList::Clear() {
    fRows.clear();
    fListFiles.clear();
    fDirLinks.clear();
}

void TDocumentList::RemoveRow(std::int32_t row) {
    if (row >= 0 && row < RowCount()) fRows.erase(fRows.begin() + row);
}

std::int32_t TDocumentList::AppendRow() {
    fRows.emplace_back();
    return RowCount() - 1;
}

void TDocumentList::NoteDocument(std::int32_t row, const std::string& path) {
    SetCell(row, job::Col_Filename, FileNameOf(path));
    SetCell(row, job::Col_filepath, FolderOf(path));
}

namespace {

std::string FirstRange(std::int32_t pages) { return pages < 2 ? "1" : "1-" + std::to_string(pages); }

}  // namespace

void TDocumentList::addfile(const std::string& given, const std::string& root, TPrompter& prompter,
                            const TPDFLook* pdfLook) {
    // The job reads the rows later, perhaps from another working folder.
    const std::string name = AbsolutePath(given);
    const std::int32_t row = AppendRow();
    NoteDocument(row, name);
    SetCell(row, job::Col_ActualPath, job::WithTrailingSlash(root.empty() ? FolderOf(name) : AbsolutePath(root)));
    // Counted by what it is: a multi-page TIFF named ".jpg" has all its
    // pages, a PNG named ".tif" its one.
    const job::TDocumentKind kind = job::DocumentKindOf(name);
    if (kind == job::TDocumentKind::dkPDF) {
        const TDocInfo info = ReadPDFInfo(name, prompter, pdfLook);
        if (info.Pages) {
            SetCell(row, job::Col_NoOfPages, std::to_string(*info.Pages));
            SetCell(row, job::Col_pagerange, FirstRange(*info.Pages));
            SetCell(row, job::Col_Title, info.Title);
            SetCell(row, job::Col_Subject, info.Subject);
            SetCell(row, job::Col_Keywords, info.Keywords);
            SetCell(row, job::Col_UnlockPassword, info.Password);
        } else if (info.Stopped) {
            // Stopped while it was read: the adding says how far it came.
            fRows.pop_back();
        } else if (fRefuseDamaged && info.Cancelled) {
            // A row the run could only fail on: the log says why it is not there.
            prompter.Log(FileNameOf(name) + ": " + kNoPasswordGiven);
            fRows.pop_back();
        } else if (RefusedUnread(kind, name, info, prompter)) {
            fRows.pop_back();
        }
    } else if (kind == job::TDocumentKind::dkTIFF) {
        const TDocInfo info = ReadTIFFInfo(name, true);
        if (info.Pages) {
            SetCell(row, job::Col_istiled, info.Tiled ? "true" : "false");
            SetCell(row, job::Col_Title, info.Title);
            SetCell(row, job::Col_Subject, info.Subject);
            SetCell(row, job::Col_NoOfPages, std::to_string(*info.Pages));
            SetCell(row, job::Col_pagerange, FirstRange(*info.Pages));
            // The job says it again when it converts the row.
            if (fRefuseDamaged && info.CountUnsure) prompter.Log(info.CountNote);
        } else if (RefusedUnread(kind, name, info, prompter)) {
            fRows.pop_back();
        }
    } else if (kind == job::TDocumentKind::dkImage) {
        // JPEG 2000 is one image, as the other single-image formats are:
        // a row without a count could not be converted.
        const TDocInfo info = ReadImageInfo(name);
        if (RefusedUnread(kind, name, info, prompter)) {
            fRows.pop_back();
            prompter.Pump();
            return;
        }
        SetCell(row, job::Col_Title, info.Title);
        SetCell(row, job::Col_Subject, info.Subject);
        SetCell(row, job::Col_Keywords, info.Keywords);
        SetCell(row, job::Col_NoOfPages, "1");
        SetCell(row, job::Col_pagerange, "1");
    }
    prompter.Pump();
}

bool TDocumentList::RefusedUnread(job::TDocumentKind kind, const std::string& path, const TDocInfo& info,
                                  TPrompter& prompter) const {
    // A TIFF whose chain broke after some pages keeps those.
    const bool unread = kind == job::TDocumentKind::dkTIFF ? !info.Pages : !info.Failure.empty();
    if (!fRefuseDamaged || !unread) return false;
    // A PDF said why as it was opened.
    if (kind != job::TDocumentKind::dkPDF) prompter.Failure("Error Loading " + FileNameOf(path) + ": " + info.Failure);
    return true;
}

std::string keeppagerangechars(std::string_view text) {
    std::string out;
    bool digit = false;
    for (char c : text) {
        if ((c >= '0' && c <= '9') || c == '-' || c == ',') out += c;
        digit = digit || (c >= '0' && c <= '9');
    }
    return digit ? out : "0";
}

namespace {

// A page number as the range rule reads it: decimal digits only.
std::optional<std::int32_t> PageNumber(std::string_view text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    return job::ParseInt(text);
}

std::int32_t Clamp(std::int32_t v, std::int32_t pages, bool capAtCount) {
    if (capAtCount && v > pages) v = pages;
    return v == 0 ? 1 : v;
}

std::vector<std::string> RangeItems(const std::string& s) {
    if (s.find(',') == std::string::npos) return {s};
    std::vector<std::string> items;
    std::string cur;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (i + 1 == s.size()) {
            cur += s[i];
            const std::string t = job::Trim(cur);
            if (!t.empty() && t != ",") items.push_back(cur);
        } else if (s[i] == ',') {
            items.push_back(cur);
            cur.clear();
        } else {
            cur += s[i];
        }
    }
    return items;
}

}  // namespace

std::string NormalizePageRange(std::string_view range, std::int32_t pages, bool capAtCount) {
    std::string s(range);
    if (!s.empty() && s.back() == ',') s.pop_back();
    s = keeppagerangechars(s);
    const std::string all = pages == 1 ? "1" : "1-" + std::to_string(pages);
    if (job::Trim(s) == "0") s = all;
    std::string out;
    bool first = true;
    for (const std::string& item : RangeItems(s)) {
        std::string result;
        if (const std::size_t dash = item.find('-'); dash != std::string::npos) {
            const auto a = PageNumber(std::string_view(item).substr(0, dash));
            const auto b = PageNumber(std::string_view(item).substr(dash + 1, 10));
            result = a && b ? std::to_string(Clamp(*a, pages, capAtCount)) + "-" +
                                  std::to_string(Clamp(*b, pages, capAtCount))
                            : "1-" + std::to_string(pages);
        } else if (auto n = PageNumber(item)) {
            result = std::to_string(Clamp(*n, pages, capAtCount));
        } else {
            result = "1";
        }
        out += (first ? "" : ",") + result;
        first = false;
    }
    return out;
}

std::string TDocumentList::normalizepagerange(std::int32_t row, bool capAtCount) const {
    // A row without a count (a JPEG 2000 document, a PDF left closed) is
    // taken as one page.
    const std::int32_t pages = job::ParseInt(Cell(row, job::Col_NoOfPages)).value_or(1);
    return NormalizePageRange(Cell(row, job::Col_pagerange), pages, capAtCount);
}

void TDocumentList::EditCell(std::int32_t row, TColumn column, const std::string& text) {
    SetCell(row, column, text);
    if (column == job::Col_pagerange) SetCell(row, column, normalizepagerange(row));
}

}  // namespace folio::app
