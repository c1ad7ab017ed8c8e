// Adding many documents: list files and folder searches.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>

#include "app/core/docinfo.h"
#include "app/core/doclist.h"
#include "app/core/folderscan.h"
#include "app/core/listfile.h"
#include "app/core/shelltext.h"
#include "job/jobfiles.h"
#include "job/jobtext.h"
#include "job/pagerange.h"

namespace folio::app {
namespace {

// A name without an extension passes too.
bool IsDocumentName(const std::string& path) {
    const std::string ext = LowerExtension(path);
    return ext.empty() || job::IsDocumentExtension(ext);
}

// Why a listed name that is a document name gives no row.
std::string NoDocumentReason(const std::string& doc) {
    std::error_code ec;
    const auto status = std::filesystem::status(doc, ec);
    if (status.type() == std::filesystem::file_type::not_found) return "file does not exist";
    if (ec == std::errc::filename_too_long) return "the path is longer than the system allows";
    if (ec) return ec.message();
    return "not a regular file";
}

std::string Replace(std::string_view text, char what, char with) {
    std::string out(text);
    std::replace(out.begin(), out.end(), what, with);
    return out;
}

// A listed name: a bare name is in the list file's folder; a relative path
// is read from there too when the file is there (a list travels with its
// documents), else from the working folder, as before.
std::string ListedDocument(const std::string& c0, const std::string& listFolder) {
    if (FolderOf(c0).empty()) return listFolder + c0;
    if (!c0.empty() && c0.front() != '/' && IsRegularFile(listFolder + c0)) return AbsolutePath(listFolder + c0);
    return AbsolutePath(c0);
}

// A cell that a page range could hold: a page or a span ("5", "7-9").
bool ReadsAsPages(const std::string& cell) { return !job::Trim(cell).empty() && job::PageRangeProblem(cell).empty(); }

// The cells after a bare range that read as pages, joined by ","; empty
// when the cell after the range is a title (or quoted: written as one).
std::string PagesAfterRange(const std::vector<std::string>& cells, const std::vector<bool>& quoted) {
    if (cells.size() < 3 || quoted[1] || job::Trim(cells[1]).empty()) return {};
    std::string pages;
    for (std::size_t i = 2; i < cells.size() && !quoted[i] && ReadsAsPages(cells[i]); ++i)
        pages += (pages.empty() ? "" : ",") + job::Trim(cells[i]);
    return pages;
}

// What a line's range cells may not mean as they are written, told after
// where (the list, the line, the name): pages after a bare range, which
// became the title (among told, as a name passed over is), and spans that
// run backwards (a note: their pages come last first, as written).
void TellRangeCells(const std::string& where, const std::vector<std::string>& cells, const std::vector<bool>& quoted,
                    std::vector<std::string>& told, std::vector<std::string>* notes, TPrompter& prompter) {
    // A list's cells split at every comma: pages meant for the range would
    // silently become the title.
    if (const std::string pages = PagesAfterRange(cells, quoted); !pages.empty())
        told.push_back(where + "'" + cells[2] + "' was taken as the title; write the range in quotes, \"" +
                       job::Trim(cells[1]) + "," + pages + "\", to take page" +
                       (pages.find_first_of(",-") == std::string::npos ? " " : "s ") + pages);
    if (cells.size() < 2) return;
    for (const std::string& span : job::BackwardSpans(cells[1])) {
        const std::string line = where + "page range '" + job::Trim(cells[1]) + "': the span " + span +
                                 " runs backwards, its pages are taken last first";
        if (notes)
            notes->push_back(line);
        else
            prompter.Log(line);
    }
}

// A name that is a document's and a page range with white space between
// ("a.pdf 2-3"): the line as it was most likely meant, "a.pdf,2-3"; empty
// when the name is no such pair.
std::string RangeAfterSpace(const std::string& c0, const std::string& listFolder) {
    const std::string name = job::Trim(c0);
    const std::size_t gap = name.find_last_of(" \t");
    if (gap == std::string::npos) return {};
    const std::string doc = job::Trim(std::string_view(name).substr(0, gap));
    const std::string range = job::Trim(std::string_view(name).substr(gap + 1));
    if (!ReadsAsPages(range) || !IsDocumentName(ListedDocument(doc, listFolder))) return {};
    return doc + "," + range;
}

std::string CellOr(const std::vector<std::string>& cells, std::size_t i, const std::string& own) {
    return i < cells.size() && !job::Trim(cells[i]).empty() ? cells[i] : own;
}

}  // namespace

std::vector<std::string> TDocumentList::addfilesfromlist(const std::vector<std::string>& paths, TPrompter& prompter,
                                                         std::vector<std::string>* notes) {
    std::vector<std::string> passedOver;
    for (const std::string& listPath : paths) {
        if (prompter.Stopped()) break;
        std::string error;
        const auto text = ReadTextFile(listPath, error);
        if (!text) {
            // A missing list adds nothing; one that cannot be read says why.
            if (IsRegularFile(listPath)) prompter.Message(error);
            continue;
        }
        const std::string listFolder = FolderOf(AbsolutePath(listPath));
        if (std::find(fListFiles.begin(), fListFiles.end(), AbsolutePath(listPath)) == fListFiles.end())
            fListFiles.push_back(AbsolutePath(listPath));
        const std::vector<std::string> lines = SplitLines(*text);
        const std::int32_t before = RowCount();
        for (std::size_t n = 0; n < lines.size(); ++n) {
            if (prompter.Stopped()) {
                const auto named = std::count_if(lines.begin(), lines.end(),
                                                 [](const std::string& l) { return !job::Trim(l).empty(); });
                prompter.Log(StoppedAddingLine(RowCount() - before, static_cast<std::size_t>(named)));
                break;
            }
            // A name cut or bent at a control character would be another
            // file's: the line is refused, the rest of the list read.
            if (const std::string fault = ListLineFault(lines[n]); !fault.empty()) {
                passedOver.push_back(job::ShownName(listPath) + ": line " + std::to_string(n + 1) + fault +
                                     ", refused");
                continue;
            }
            std::vector<bool> quoted;
            const std::vector<std::string> cells = ParseListLine(lines[n], &quoted);
            const std::string& c0 = cells[0];
            if (job::Trim(c0).empty()) continue;  // a blank line names nothing
            const std::string doc = ListedDocument(c0, listFolder);
            // The list and the name as every message of the line shows them.
            const std::string shown = job::ShownName(listPath) + ": " + job::ShownName(c0);
            if (job::IsOwnFileName(FileNameOf(doc))) {
                passedOver.push_back(shown + ": a work file of the program's own, passed over");
                continue;
            }
            if (!IsDocumentName(doc)) {
                const std::string meant = RangeAfterSpace(c0, listFolder);
                passedOver.push_back(shown + ": not a document name, passed over" +
                                     (meant.empty() ? "" : " (" + job::ShownName(meant) + "?)"));
                continue;
            }
            if (!IsRegularFile(doc)) {
                passedOver.push_back(shown + ": " + NoDocumentReason(doc) + ", passed over");
                continue;
            }
            // A range that cannot be read never stands for every page.
            if (const std::string why = cells.size() > 1 ? job::PageRangeProblem(cells[1]) : std::string();
                !why.empty()) {
                passedOver.push_back(job::ShownName(listPath) + ": line " + std::to_string(n + 1) + ": " +
                                     job::ShownName(c0) + ": page range '" + job::ShownName(cells[1]) +
                                     "' cannot be read: " + why + ", passed over");
                continue;
            }
            TellRangeCells(
                job::ShownName(listPath) + ": line " + std::to_string(n + 1) + ": " + job::ShownName(c0) + ": ", cells,
                quoted, passedOver, notes, prompter);
            // Counted by what it is, whatever its name says.
            const job::TDocumentKind kind = job::DocumentKindOf(doc);
            TDocInfo info;
            if (kind == job::TDocumentKind::dkPDF) {
                info = ReadPDFInfo(doc, prompter);
                if (info.Stopped) continue;
                if (fRefuseDamaged && info.Cancelled) {
                    passedOver.push_back(shown + ": " + kNoPasswordGiven);
                    continue;
                }
            } else if (kind == job::TDocumentKind::dkTIFF) {
                info = ReadTIFFInfo(doc, false);
            } else if (kind == job::TDocumentKind::dkImage) {
                info = ReadImageInfo(doc);
            } else {
                info.Pages = 1;  // added without being read; the job counts it again
            }
            if (RefusedUnread(kind, doc, info, prompter)) continue;
            // Counted as one page; the job tells why none can be read.
            if (kind == job::TDocumentKind::dkTIFF && !info.Pages) info.Pages = 1;
            const std::int32_t row = AppendRow();
            NoteDocument(row, doc);
            if (info.Pages) SetCell(row, job::Col_NoOfPages, std::to_string(*info.Pages));
            SetCell(row, job::Col_pagerange, cells.size() > 1 ? cells[1] : std::string());
            SetCell(row, job::Col_Title, CellOr(cells, 2, info.Title));
            SetCell(row, job::Col_Subject, CellOr(cells, 3, info.Subject));
            SetCell(row, job::Col_Keywords, Replace(CellOr(cells, 4, info.Keywords), ';', ','));
            SetCell(row, job::Col_UnlockPassword, info.Password);
            // A range the document cannot fill is the job's to report (the
            // pages it lacks), as on the command line, not cut here unseen.
            SetCell(row, job::Col_pagerange, normalizepagerange(row, false));
            prompter.Pump();
        }
    }
    return passedOver;
}

namespace {

bool IsListFile(const std::string& file) {
    const std::string ext = LowerExtension(file);
    return ext == ".csv" || ext == ".txt";
}

// Goes through n documents in their order with add(i, look). Where the
// prompter looks at several at once, the PDFs among each next few (their
// paths by pathOf, empty for what is not one) are looked at together
// first, so that the rows still come in the documents' order. With pump,
// pending events run after each. Returns how many were gone through
// before a stop.
std::size_t AddInTurn(std::size_t n, const std::function<std::string(std::size_t)>& pathOf,
                      const std::function<void(std::size_t, const TPDFLook*)>& add, bool pump, TPrompter& prompter) {
    const std::size_t step = std::max<std::size_t>(prompter.LooksAtOnce(), 1);
    std::size_t done = 0;
    for (std::size_t at = 0; at < n; at += step) {
        if (prompter.Stopped()) break;
        const std::size_t end = std::min(n, at + step);
        std::vector<std::optional<TPDFLook>> looks(end - at);
        if (step > 1) {
            std::vector<std::string> paths;
            for (std::size_t i = at; i < end; ++i) paths.push_back(pathOf(i));
            looks = LookAtPDFs(paths, prompter);
        }
        for (std::size_t i = at; i < end; ++i) {
            const TPDFLook* look = looks[i - at] ? &*looks[i - at] : nullptr;
            // A stop gives up the looks under way only: the documents whose
            // looks had ended are the operator's, and come in their order.
            if (prompter.Stopped() && (look == nullptr || !ReadBeforeStop(*look))) continue;
            const bool before = prompter.Stopped();
            add(i, look);
            // Stopped while it was read, it is not gone through.
            if (prompter.Stopped() && !before) continue;
            ++done;
            if (pump) prompter.Pump();
        }
        if (prompter.Stopped()) return done;
    }
    return done;
}

}  // namespace

std::size_t TDocumentList::AddChosenFiles(const std::vector<std::string>& files, TPrompter& prompter) {
    return AddInTurn(
        files.size(), [&](std::size_t i) { return IsListFile(files[i]) ? std::string() : AbsolutePath(files[i]); },
        [&](std::size_t i, const TPDFLook* look) {
            const std::string& file = files[i];
            if (IsListFile(file)) {
                for (const std::string& line : addfilesfromlist({file}, prompter)) prompter.Log(line);
            } else {
                addfile(file, FolderOf(AbsolutePath(file)), prompter, look);
            }
        },
        true, prompter);
}

std::string StoppedAddingLine(std::int64_t added, std::size_t of) {
    return "Stopped .. " + std::to_string(added) + " of " + std::to_string(of) + " Files Added";
}

std::string FoundSortKey(const std::string& path) { return FolderOf(path) + leftpadzeros(FileNameOf(path), 4); }

std::size_t TDocumentList::AddFound(const std::vector<std::string>& files, const std::string& root,
                                    TPrompter& prompter) {
    std::vector<std::pair<std::string, const std::string*>> records;
    records.reserve(files.size());
    for (const std::string& f : files) records.emplace_back(FoundSortKey(f), &f);
    if (fFoundOrder != 0) {
        const bool up = fFoundOrder > 0;
        std::stable_sort(records.begin(), records.end(), [up](const auto& a, const auto& b) {
            return up ? LessNoCase(a.first, b.first) : LessNoCase(b.first, a.first);
        });
    }
    return AddInTurn(
        records.size(), [&](std::size_t i) { return AbsolutePath(*records[i].second); },
        [&](std::size_t i, const TPDFLook* look) { addfile(*records[i].second, root, prompter, look); }, false,
        prompter);
}

void TDocumentList::NoteFolders(const std::vector<std::string>& folders) {
    fDirLinks.insert(fDirLinks.end(), folders.begin(), folders.end());
}

void TDocumentList::LoadFolders(const std::string& given, std::string_view filter, bool subfolders,
                                TPrompter& prompter) {
    const std::string root = AbsolutePath(given);
    prompter.Log("Searching for Files...");
    const TFolderScan scan = ScanFolder(root, FilterMasks(filter), subfolders);
    NoteFolders(scan.Folders);
    const std::int32_t before = RowCount();
    const std::size_t done = AddFound(scan.Files, root, prompter);
    prompter.Log("End Search .. Found " + std::to_string(scan.Files.size()) + " Files");
    if (done < scan.Files.size()) prompter.Log(StoppedAddingLine(RowCount() - before, scan.Files.size()));
    std::vector<std::string> dirs = fDirLinks;
    std::stable_sort(dirs.begin(), dirs.end(),
                     [](const std::string& a, const std::string& b) { return LessNoCase(a, b); });
    // The root is replaced where it begins a folder, not wherever its text
    // happens to occur further on.
    const std::string rootKey = LowerAscii(job::WithTrailingSlash(root));
    fFolderLinks.clear();
    fTempOrgList = dirs;
    for (const std::string& d : dirs) {
        std::string link = d;
        if (LowerAscii(std::string_view(d).substr(0, rootKey.size())) == rootKey)
            link = "{save||in}" + d.substr(rootKey.size());
        fFolderLinks.push_back(job::CollapseSlashes(link));
    }
}

}  // namespace folio::app
