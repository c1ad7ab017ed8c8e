// The batch run: set-up, the row and page loops, saving per output mode,
// logging, stopping and the end of the run.
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <system_error>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iebufferalloc.h"
#include "image/buffer/iepartfile.h"
#include "image/buffer/iesettings.h"
#include "image/buffer/iestream.h"
#include "image/codecs/iecodecservices.h"
#include "image/io/iedirozizio.h"
#include "image/io/ioparams.h"
#include "image/layers/iedirozizview.h"
#include "image/proc/ieproc.h"
#include "image/tiff/ietiffformat.h"
#include "image/tiff/ietiffpages.h"
#include "job/batchjob.h"
#include "job/documentfate.h"
#include "job/jobfiles.h"
#include "job/jobsettingstable.h"
#include "job/jobtext.h"
#include "job/orderedwrites.h"
#include "job/pagesave.h"
#include "job/pdfoutput.h"
#include "job/stamping.h"
#include "platform/pdf/vendorpdf.h"

namespace folio::job {
namespace {

namespace fs = std::filesystem;

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool FileExists(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

// Pages of a TIFF file, 0 when it cannot be read.
std::int32_t TIFFPages(const std::string& path) {
    try {
        ie::TIEWideFileStream file(path, ie::fmOpenRead | ie::fmShareDenyWrite);
        return std::max(ie::IETIFFCountPages(file), 0);
    } catch (const std::exception&) {
        return 0;  // an unreadable output counts as holding no page
    }
}

enum class TModeKind { mkMergeTIFF, mkOneToOneTIFF, mkSingleTIFF, mkText, mkSingleRaster, mkPDF, mkNone };

TModeKind KindOf(std::string_view mode) {
    if (Contains(mode, "PDF")) return TModeKind::mkPDF;
    if (mode == kModeMergeTIFF) return TModeKind::mkMergeTIFF;
    if (mode == kModeOneToOneTIFF || mode == kModeOneFileTIFF) return TModeKind::mkOneToOneTIFF;
    if (mode == kModeSingleTIFF) return TModeKind::mkSingleTIFF;
    if (mode == kModeText) return TModeKind::mkText;
    if (mode == kModeSingleJPEG || mode == kModeSinglePNG || mode == kModeSingleBMP || mode == kModeSingleJPEG2000)
        return TModeKind::mkSingleRaster;
    return TModeKind::mkNone;
}

// The engine's reason of a failed save or load, for the log's error line,
// which names the file and the page itself.
std::string ReasonOf(const ie::TDirozIzIO& io) {
    ie::TIEFailure f = io.LastFailure();
    if (f.Empty()) return {};
    f.Page = -1;
    f.FileName.clear();
    return f.Text();
}

// Why a page that loaded counts as empty: the view's rule takes any image
// of less than two pixels each way for none.
std::string EmptyReason(ie::TDirozIzView& page) {
    const ie::TIEBitmap* b = page.IEBitmap();
    if (b != nullptr && b->Width() == 1 && b->Height() == 1) return "a 1×1 image counts as empty";
    return "the image has no pixels";
}

// Why a PDF did not open, in the operator's words where the cause is the
// password.
std::string PDFOpenReason(folio::pdf::TVendorPDF& pdf, const std::string& path, const std::string& password) {
    const std::string& error = pdf.LastError();
    if (pdf.EncryptionAlgorithm() > 0 || error.find("encrypted") != std::string::npos ||
        error.find("password") != std::string::npos)
        return password.empty() ? "it is encrypted and no unlock password was given"
                                : "it is encrypted and the unlock password is wrong";
    // "LoadFromFile: /in/a.pdf: cause": the log line names the file itself.
    const std::size_t at = error.find(path + ": ");
    const std::string cause = at == std::string::npos ? error : error.substr(at + path.size() + 2);
    return cause.empty() ? std::string("it cannot be opened as a PDF document") : cause;
}

// The formats that hold one image: one page each.
bool IsOneImageExt(std::string_view ext) {
    return ext == ".jpg" || ext == ".jpe" || ext == ".jpeg" || ext == ".png" || ext == ".bmp" || ext == ".jp2" ||
           ext == ".j2k";
}

std::string Because(const std::string& reason) {
    return ": " + (reason.empty() ? std::string("no reason was given") : reason);
}

// Runs a save of the engine; false when it raised or aborted.
template <class F>
bool Saved(ie::TDirozIzIO& io, F&& save, std::string& reason) {
    try {
        const bool ok = save();
        if (ok && !io.Aborting()) return true;
        reason = ReasonOf(io);
    } catch (const std::exception& e) {
        reason = e.what();
    }
    return false;
}

// Runs a save of the engine into a part file beside target and gives it its
// name (see commitoutput); target becomes the name it took.
template <class F>
bool SavedAs(TBatchJob& job, ie::TDirozIzIO& io, F&& save, std::string& target, bool existed, std::string& note,
             std::string& reason) {
    ie::TIEPartHandover handover;
    if (!Saved(io, save, reason)) return false;
    std::string named = job.commitoutput(handover.Take(), target, existed, note, reason);
    if (named.empty()) return false;
    target = std::move(named);
    return true;
}

// An output the run grows page by page is still the file it wrote there.
bool StillOwn(const TBatchJob& job, const std::string& target, std::string& reason) {
    if (job.ownoutput(target)) return true;
    reason = "the file is no longer the one this run wrote";
    return false;
}

// The text of a row's pages as one file, lines ended CR LF, written as a
// part file and named as every output is.
bool WriteTextFile(TBatchJob& job, const std::vector<std::string>& lines, std::string& target, bool existed,
                   std::string& note, std::string& reason) {
    ie::TIEPartFile part;
    int err = part.Create(target);
    std::FILE* f = err == 0 ? ::fdopen(::fcntl(part.Fd(), F_DUPFD_CLOEXEC, 0), "wb") : nullptr;
    if (err == 0 && f == nullptr) err = errno;
    for (const std::string& line : lines) {
        if (err != 0) break;
        if (std::fwrite(line.data(), 1, line.size(), f) != line.size() || std::fwrite("\r\n", 1, 2, f) != 2)
            err = errno != 0 ? errno : EIO;
    }
    if (f != nullptr) {
        if (std::fflush(f) != 0 && err == 0) err = errno;
        if (std::fclose(f) != 0 && err == 0) err = errno;
    }
    if (err == 0) err = part.Close();
    if (err != 0) {
        reason = ie::IEErrorText(err);
        return false;
    }
    std::string named = job.commitoutput(part.Release(), target, existed, note, reason);
    if (named.empty()) return false;
    target = std::move(named);
    return true;
}

// Whether the single-page PNG mode writes each page while the next is made:
// not when the job may run on one processor only, nor when the imaging
// component may write PNG (its writer was never checked to keep to what it
// is handed; see TOrderedWrites).
bool WritesAhead(std::string_view mode) {
    if (mode != kModeSinglePNG) return false;
    return JobProcessors() > 1 && ie::IECodecLibAvailable() && ie::IEGlobalSettings().WICFileTypes().empty();
}

// Page images are tens of megabytes, made and dropped for every page. Left
// to its defaults the allocator hands such blocks back to the system at once
// and the next page faults every one of their pages in again, which cost the
// run more than rendering and saving together. For the run, blocks up to
// 32 MiB come from the heap and freed memory stays with the process; the
// end of the run gives it back when there is enough of it to matter: the
// trim releases every free page range on its own, each a flush of the
// address space on every processor the process has run on, and after a run
// of small pages that cost more than the memory is worth.
constexpr std::size_t kTrimAtFreeBytes = std::size_t{16} << 20;

struct TPageMemoryScope {
    TPageMemoryScope() {
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
    }
    ~TPageMemoryScope() {
        mallopt(M_TRIM_THRESHOLD, 128 * 1024);
        // The page blocks this thread kept for a next page: there is none.
        ie::IEReleaseCachedPixelBlocks();
        if (mallinfo2().fordblks >= kTrimAtFreeBytes) malloc_trim(0);
    }
    TPageMemoryScope(const TPageMemoryScope&) = delete;
    TPageMemoryScope& operator=(const TPageMemoryScope&) = delete;
};

// Pages above this many bytes are held in a temporary file, not in memory.
constexpr ie::IESize kPageMinFileSize = 20000000;

// What every row starts from: the page view's storage rule, no colour
// management, and pages that carry an EXIF block when saved.
void PrepareRowView(ie::TDirozIzView& workpic) {
    workpic.IEBitmap()->SetMinFileSize(kPageMinFileSize);
    // Only a change is written: page images of the row before may still be
    // written on other threads, which read it.
    if (ie::IEGlobalSettings().EnableCMS()) ie::IEGlobalSettings().SetEnableCMS(false);
    workpic.IO().Params().SetEXIF_HasEXIFData(true);
}

// A rendered page is described as a page loaded from a file is: by its own
// pixels alone. The page before may have been a 1-bit fax page, whose
// depth would otherwise be the output's.
void DescribeRenderedPage(ie::TDirozIzView& workpic, std::int32_t dpi) {
    ie::TIOParams& params = workpic.IO().Params();
    params.SetDefaultParams();
    params.SetEXIF_HasEXIFData(true);
    params.UpdateBPSAndSPP(workpic.IEBitmap()->PixelFormat());
    params.SetDpi(dpi);
}

}  // namespace

// A page of the single-page PNG mode written while the job loads and stamps
// the next: the write, and what the job logs and counts when it ends.
struct TBatchJob::TPendingSave {
    std::shared_ptr<TPageSave> Save;
    std::string Note, PageText, FileName;
    std::optional<TFileTimes> Times;
    std::int32_t PageNo = 0;
    bool Existed = false;
    bool RowEnded = false;  // its row's end came first: the row no longer counts it

    const std::string& Target() const { return Save->File(); }
};

struct TBatchJob::RunData {
    JobHost* Host = nullptr;
    TModeKind Kind = TModeKind::mkNone;
    std::string ModeText;
    std::int64_t PageCounter = 0;   // pages handled so far in the run
    std::int64_t Position = 0, Maximum = 0;
    std::int64_t MergedWritten = 0; // pages in the merged TIFF
    std::vector<bool> Counted;      // the row's pages are in Maximum; one per row the run converts
    std::string MergedFile;
    std::optional<TFileTimes> Times;
    ie::TDirozIzView Workpic;
    // The row being run.
    std::string Source, SourceExt;  // extension lower-cased
    bool Tiled = false;
    std::vector<std::string> TextList;
    std::string RowFile;   // one-to-one and text output (full path)
    std::string RowNote, MergedNote;  // why RowFile or MergedFile took another name than its own
    std::int64_t RowWritten = 0;
    bool RowIncomplete = false;  // a page of the row failed, was skipped or stopped
    std::vector<std::string> RowOutputs;  // files the row's pages went to
    // What the row adds to its document's fate (see TDocumentFate).
    std::set<std::int32_t> RowDone, RowSelected, RowPastEnd;
    std::vector<std::int32_t> RowTextPages;  // pages whose text waits for the row's text file
    std::int32_t RowHas = 0;
    // The count of RowHas may stop short of the document's end (its page
    // chain breaks): the source must stay whatever the row wrote.
    bool RowCountUnsure = false;
    bool RowUnreadable = false;
    std::string RowOutputFault;
    // The list's documents by the first row that lists each.
    std::map<std::int32_t, TDocumentFate> Documents;
    bool MergedOutput = false;  // one output for every row: sources wait for the end of the run

    // A page of the row is in its output file.
    void PageWritten(const std::string& target, std::int32_t page) {
        ++RowWritten;
        RowDone.insert(page);
        if (RowOutputs.empty() || RowOutputs.back() != target) RowOutputs.push_back(target);
    }
    bool Vector = false;  // the row's pages went to PDF output unrasterised
    bool PDFRowEnded = false;  // the row's PDF document was handed on
    std::int64_t MergedPDFPages = 0;  // pages all rows put into the merged PDF
    std::unique_ptr<TPDFOutput> PDF;  // the PDF modes' documents
    // The row's PDF source as loaded for its first page: the later pages of
    // the row render from it instead of parsing the file again.
    std::unique_ptr<folio::pdf::TVendorPDF> RowSource;
    bool WriteAhead = false;  // single-page PNG pages are written on a thread of their own
    // Their writes, and the job's lines that wait for them.
    TOrderedWrites Writes{1};
    std::shared_ptr<TPendingSave> Pending;  // the page being written there
};

bool TBatchJob::pageselected(std::string_view itemName, std::int32_t q, std::int32_t s) const {
    const std::string at = fSettings.Text(itemName);
    if (at == "None") return false;
    if (at == "All Pages") return true;
    const std::string mode = Mode();
    std::int64_t p = q + 1, L = s + 1;
    if (Contains(mode, "Merge All Documents to a Single")) {
        p = currentpageno;
        L = alltotalpages;
    }
    if (at == "First Page") return p == 1;
    if (at == "Last Page") return p == L;
    if (at == "Odd Pages") return p % 2 != 0;
    if (at == "Even Pages") return p % 2 == 0;
    if (at == "Odd Pages Except First Page") return p % 2 != 0 && p > 1;
    return false;
}

void TBatchJob::processfiles(JobHost& host) {
    struct HostScope {
        TBatchJob& Job;
        ~HostScope() {
            Job.fHost = nullptr;
            Job.fLinesWait = nullptr;
        }
    } scope{*this};
    fHost = &host;
    const TPageMemoryScope pageMemory;
    RunData run;
    run.Host = &host;
    run.ModeText = Mode();
    run.Kind = KindOf(run.ModeText);
    // Nothing is ever undone on the job's page: the processor's undo copy of
    // every page (a file written row by row) is not kept.
    run.Workpic.Proc().SetAutoUndo(false);
    if (run.Kind == TModeKind::mkPDF) {
        run.PDF = std::make_unique<TPDFOutput>(*this, host, PDFGroupOf(run.ModeText));
        // A page image written on a thread of its own, or in the merge mode
        // a row's document joining the merge, may fail after its row ended:
        // the merged PDF then holds fewer pages and that source stays.
        run.PDF->SetDeferredFailure(
            [this, &run](const std::string& label, const std::string& reason, std::int32_t row, bool page) {
                AddFailure("Error Saving " + label + Because(reason));
                if (row == currentprocessrow && !run.PDFRowEnded) {
                    run.RowIncomplete = true;
                    if (page) --run.RowWritten;
                    return;
                }
                if (page) --run.MergedPDFPages;
                if (const auto doc = run.Documents.find(documentof(row)); doc != run.Documents.end())
                    doc->second.Incomplete = true;
            });
    }
    bool completed = false;

    // Set-up. Only the host's own work folder is swept.
    if (!temppath.empty()) {
        std::error_code ec;
        for (const fs::directory_entry& e : fs::directory_iterator(temppath, ec))
            if (e.is_regular_file(ec)) fs::remove(e.path(), ec);
    }
    if (Trim(fSettings.Text("taggedprefix")).empty()) fSettings.SetText("taggedprefix", "new_");
    keepstructuresetup(fRows.folderlinks(), fRows.temporglist());
    stopnow = false;
    failures = 0;
    fWatermarkTold = false;
    fLinesWait = &run.Writes;
    run.WriteAhead = WritesAhead(run.ModeText);
    ResetMergedName();
    notelistdocuments();
    for (std::int32_t r = 0; r < fRows.RowCount(); ++r)
        if (const std::int32_t d = documentof(r); d >= 0) {
            TDocumentFate& doc = run.Documents[d];
            if (d == r) doc.Name = fRows.Cell(r, Col_Filename);
            ++doc.RowsLeft;
        }
    run.MergedOutput = run.Kind == TModeKind::mkMergeTIFF || (run.PDF && run.PDF->Group() == TPDFGroup::pgMerge);
    placerandom.seed(
        randomseed.value_or(static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())));
    currentpageno = 0;
    isprocessing = true;
    processbegan = true;
    host.running(true);
    try {
        // Nothing is written without a folder to write to.
        saveinfolder();
        // A row whose list cannot be built yet (no page count) counts no
        // pages here; it fails or is counted when the run reaches it.
        for (std::int32_t r = 0; r < fRows.RowCount(); ++r) {
            try {
                run.Maximum += static_cast<std::int64_t>(getpagelist(r).size());
                run.Counted.push_back(true);
            } catch (const EJobError&) {
                run.Counted.push_back(false);
            }
        }
        host.progress(0, run.Maximum);
        if (Trim(fSettings.Text("Pagestextname")).empty()) fSettings.SetText("Pagestextname", "Pages");
        if (Trim(fSettings.Text("Pagetextname")).empty()) fSettings.SetText("Pagetextname", "Page");
        alltotalpages = run.Maximum;
        if (fRows.RowCount() > 0) {
            firstname = filenamenoext(fRows.Cell(0, Col_Filename));
            lastname = filenamenoext(fRows.Cell(fRows.RowCount() - 1, Col_Filename));
        }
        if (fRows.RowCount() == 0) AddLog("Nothing to convert");
        // The rows the run sized are converted; rows added while it goes
        // wait for the next run, and rows taken away end it early.
        const auto sized = static_cast<std::int32_t>(run.Counted.size());
        for (std::int32_t r = 0; r < std::min(sized, fRows.RowCount()); ++r) {
            donotupdate = true;
            if (stopnow) break;
            runrow(run, r);
            endofdocumentrow(run, r);
        }
        completed = true;
    } catch (const EJobError& e) {
        // A setting that is not a number: the run ends here.
        AddFailure(std::string("Error ") + e.what());
    }
    // A stop or an error waits for the page being written, whose lines come
    // before the run's last ones.
    settlesave(run);

    // End of run, also after a stop or an error. A merged file that no page
    // reached is not announced.
    if (run.Kind == TModeKind::mkMergeTIFF && run.MergedWritten > 0) {
        AddLog("Merging and Saving " + Trim(run.MergedFile) + (run.MergedNote.empty() ? "" : ": " + run.MergedNote));
        if (fSettings.Checked("retainorgdatetime") && run.Times && FileExists(run.MergedFile))
            ApplyFileTimes(run.MergedFile, *run.Times);
    }
    // A stopped run or one ended by an error never merges its PDFs.
    std::string mergedFault;
    if (run.PDF) mergedFault = completed && !stopnow ? endpdfrun(run) : "the merged PDF was not written";
    if (run.Kind == TModeKind::mkMergeTIFF && run.MergedWritten > 0 &&
        (!ownoutput(run.MergedFile) || TIFFPages(run.MergedFile) < run.MergedWritten))
        mergedFault = FileNameOf(run.MergedFile) + " does not read back with its pages";
    if (run.MergedOutput && !mergedFault.empty())
        for (auto& [first, doc] : run.Documents) doc.OutputFault = mergedFault;
    // What waited for the end: sources of merged outputs, and, after a stop,
    // documents whose rows were not all done.
    if (dodeleteall)
        for (auto& [first, doc] : run.Documents) settledocument(doc, first, stopnow || !completed);
    leftundone = !completed || run.Position < run.Maximum ||
                 (stopnow && run.PDF && PDFGroupOf(run.ModeText) == TPDFGroup::pgMerge);
    run.PDF.reset();
    if (!temppath.empty()) {
        std::error_code ec;
        fs::remove(temppath + "working.pdf", ec);
    }
    processbegan = false;
    isprocessing = false;
    host.running(false);
    host.pump(*this);
    AddLog("All Done.");
}

void TBatchJob::runrow(RunData& run, std::int32_t row) {
    run.Workpic.Clear();
    currentprocessrow = row;
    is48bit = false;
    PrepareRowView(run.Workpic);
    run.Tiled = fRows.Cell(row, Col_istiled) == "true";
    run.Source = SourcePath(row);
    run.SourceExt = LowerAscii(FileExtOf(run.Source));
    const bool merge = Contains(run.ModeText, "Merge");
    const bool exists = FileExists(run.Source);
    if ((row == 0 || !merge) && exists) run.Times = ReadFileTimes(run.Source);
    filepassword = fRows.Cell(row, Col_UnlockPassword);
    run.TextList.clear();
    run.RowFile.clear();
    run.RowNote.clear();
    run.RowWritten = 0;
    run.RowIncomplete = false;
    run.RowOutputs.clear();
    run.RowDone.clear();
    run.RowSelected.clear();
    run.RowPastEnd.clear();
    run.RowTextPages.clear();
    run.RowHas = 0;
    run.RowCountUnsure = false;
    run.RowUnreadable = false;
    run.RowOutputFault.clear();
    run.Vector = false;
    run.PDFRowEnded = false;
    run.RowSource.reset();
    const std::string fileName = fRows.Cell(row, Col_Filename);
    auto handled = [&run](std::size_t count) {
        run.Position += static_cast<std::int64_t>(count);
        run.Host->progress(run.Position, run.Maximum);
    };

    if (run.Kind == TModeKind::mkNone) {
        // The row is reported once and its pages count as handled.
        AddFailure("Error unknown output mode \"" + run.ModeText + "\"");
        run.RowIncomplete = true;
        if (run.Counted.at(static_cast<std::size_t>(row))) handled(getpagelist(row).size());
        return;
    }

    // A row that cannot be read fails alone; the others are converted. Its
    // pages are those the document has now, whatever the list counted.
    std::optional<std::int32_t> has;
    if (exists) {
        std::string reason;
        has = documentpages(run, row, reason);
        if (!has) {
            AddFailure("Error Loading " + fileName + Because(reason));
            run.RowUnreadable = true;
            if (run.Counted.at(static_cast<std::size_t>(row))) handled(getpagelist(row).size());
            return;
        }
        const std::optional<std::int32_t> counted = ParseInt(fRows.Cell(row, Col_NoOfPages));
        if (!counted || *counted < 1) fRows.SetCell(row, Col_NoOfPages, std::to_string(*has));
        run.RowHas = *has;
    }
    std::vector<std::string> pages;
    try {
        pages = getpagelist(row);
    } catch (const EJobError& e) {
        AddFailure(exists ? "Error Loading " + fileName + ": " + e.what() : run.Source + " Not Found");
        run.RowUnreadable = true;
        return;
    }
    if (!run.Counted.at(static_cast<std::size_t>(row))) {
        run.Maximum += static_cast<std::int64_t>(pages.size());
        alltotalpages = run.Maximum;
        run.Counted.at(static_cast<std::size_t>(row)) = true;
    }
    if (has) pages = droppagespastend(run, row, std::move(pages), *has);
    for (const std::string& entry : pages)
        if (const std::optional<std::int32_t> n = ParseInt(entry)) run.RowSelected.insert(*n);

    const std::optional<TPDFGroup> pdfGroup = run.PDF ? std::optional(run.PDF->Group()) : std::nullopt;
    if (run.Kind == TModeKind::mkMergeTIFF || pdfGroup == TPDFGroup::pgMerge) {
        if (row == 0) totalselectedpages = static_cast<std::int32_t>(std::min<std::int64_t>(run.Maximum, INT32_MAX));
    } else if (run.Kind == TModeKind::mkOneToOneTIFF || run.Kind == TModeKind::mkText ||
               pdfGroup == TPDFGroup::pgOneToOne) {
        totalselectedpages = static_cast<std::int32_t>(pages.size());
    } else {
        totalselectedpages = 1;
    }
    if (run.PDF) run.PDF->BeginRow(row);
    for (std::int32_t q = 0; q < static_cast<std::int32_t>(pages.size()); ++q)
        if (!runpage(run, row, pages, q)) {
            run.RowIncomplete = true;
            break;
        }
    // Closed before the row ends, which may delete the source.
    run.RowSource.reset();
    // The source may go only once its last page is written; otherwise the
    // write goes on while the next row starts.
    if (run.Pending) {
        if (dodeleteall) settlesave(run);
        else run.Pending->RowEnded = true;
    }
    if (run.PDF) endpdfrow(run, row);
    endofrow(run, row, pages);
}

std::optional<std::int32_t> TBatchJob::documentpages(RunData& run, std::int32_t row, std::string& reason) {
    try {
        if (run.SourceExt == ".pdf") {
            auto pdf = std::make_unique<folio::pdf::TVendorPDF>();
            if (pdf->LoadFromFile(run.Source, filepassword) == 0) {
                reason = PDFOpenReason(*pdf, run.Source, filepassword);
                return std::nullopt;
            }
            const std::int32_t n = pdf->PageCount();
            if (n < 1) {
                reason = "it has no page";
                return std::nullopt;
            }
            // Rendered pages come from this one open document.
            if (run.Kind != TModeKind::mkPDF) run.RowSource = std::move(pdf);
            return n;
        }
        if (run.SourceExt == ".tif" || run.SourceExt == ".tiff") {
            const TTIFFPageCount count = CountTIFFPages(run.Source);
            if (count.Pages < 1) {
                reason = count.Cause;
                return std::nullopt;
            }
            if (count.Unsure) {
                AddFailure(count.Note);
                run.RowCountUnsure = true;
                run.RowIncomplete = true;
            }
            return count.Pages;
        }
    } catch (const EJobError&) {
        throw;
    } catch (const std::exception& e) {
        reason = e.what();
        return std::nullopt;
    }
    if (IsOneImageExt(run.SourceExt)) return 1;
    // Any other type: the count the list holds, when it holds one.
    const std::optional<std::int32_t> counted = ParseInt(fRows.Cell(row, Col_NoOfPages));
    if (counted && *counted >= 1) return counted;
    reason = "its page count is not known (not a type the program reads)";
    return std::nullopt;
}

std::vector<std::string> TBatchJob::droppagespastend(RunData& run, std::int32_t row, std::vector<std::string> pages,
                                                     std::int32_t has) {
    std::vector<std::int32_t> skipped;
    std::vector<std::string> kept;
    kept.reserve(pages.size());
    for (std::string& entry : pages) {
        // An entry that is no number fails on its own page, with its reason.
        const std::optional<std::int32_t> n = ParseInt(entry);
        if (n && (*n < 1 || *n > has)) {
            skipped.push_back(*n);
            run.RowPastEnd.insert(*n);
        } else {
            kept.push_back(std::move(entry));
        }
    }
    if (skipped.empty()) return kept;
    AddFailure(fRows.Cell(row, Col_Filename) + " has " + std::to_string(has) + (has == 1 ? " page: " : " pages: ") +
               (skipped.size() == 1 ? "page " : "pages ") + PageRuns(skipped) + " skipped");
    run.RowIncomplete = true;
    run.Position += static_cast<std::int64_t>(skipped.size());
    run.Host->progress(run.Position, run.Maximum);
    return kept;
}

bool TBatchJob::runpage(RunData& run, std::int32_t row, const std::vector<std::string>& pages, std::int32_t q) {
    JobHost& host = *run.Host;
    ie::TDirozIzView& workpic = run.Workpic;
    const std::string fileName = fRows.Cell(row, Col_Filename);
    const std::int32_t s = static_cast<std::int32_t>(pages.size()) - 1;
    is48bit = false;
    currenttiffcompression = ie::ioTIFF_PACKBITS;
    const std::optional<std::int32_t> entry = ParseInt(pages[static_cast<std::size_t>(q)]);
    nowpage = entry.value_or(0);
    if (!doautostart && (q == 0 || !run.Vector))
        AddLog(q == 0 ? "Processing " + fileName : "Processing " + fileName + " Page " + pages[static_cast<std::size_t>(q)]);
    if (stopnow) {
        AddFailure("Stopping Process Now");
        return false;
    }
    host.pump(*this);
    auto pageDone = [&] {
        host.pump(*this);
        workpic.Clear();
        ++run.PageCounter;
        host.progress(++run.Position, run.Maximum);
    };
    if (!FileExists(run.Source)) {
        AddFailure(run.Source + " Not Found");
        run.RowIncomplete = true;
        pageDone();
        return true;
    }
    doproceed = doproceedwatermark = false;
    ++currentpageno;
    doproceed = pageselected("textat", q, s);
    doproceedwatermark = pageselected("watermarkat", q, s);
    if (run.Kind == TModeKind::mkPDF && run.SourceExt == ".pdf" && entry) {
        // PDF pages go to PDF output without being rasterised.
        if (runpdfpage(run, row, pages, q)) pageDone();
        return true;
    }

    // Load the page: a raster source from its file, a PDF page rendered in
    // memory as the loaders would give it (24-bit RGB at dotsperinch).
    const bool pdfSource = run.SourceExt == ".pdf";
    const bool tiffSource = run.SourceExt == ".tif" || run.SourceExt == ".tiff";
    if (run.PDF && tiffSource && entry && !run.Tiled && run.PDF->TakesCodedPages() &&
        codedpdfpage(run, row, pages)) {
        pageDone();
        return true;
    }
    const std::string pageText = fileName + " page " + pages[static_cast<std::size_t>(q)];
    bool loaded = false;
    std::string loadReason;
    try {
        workpic.Clear();
        if (!entry) {
            loadReason = "\"" + pages[static_cast<std::size_t>(q)] + "\" is not a page number";
        } else if (pdfSource) {
            if (!run.RowSource) {
                auto opened = std::make_unique<folio::pdf::TVendorPDF>();
                if (opened->LoadFromFile(run.Source, filepassword) == 0)
                    loadReason = PDFOpenReason(*opened, run.Source, filepassword);
                else
                    run.RowSource = std::move(opened);
            }
            folio::pdf::TVendorPDF* source = run.RowSource.get();
            if (source != nullptr) {
                // A page the PDF library is stuck on fails alone; Stop,
                // pumped while it waits, ends it too. Set here, since the
                // row's check of its page count may have opened the document.
                source->SetRenderTimeLimit(pdfpagetimelimit);
                source->SetRenderStop([this, &host] {
                    host.pump(*this);
                    return stopnow;
                });
                // A worker process is forked with no page write of ours under way.
                source->SetBeforeWorker([this, &run] { settlewrites(run); });
            }
            if (source == nullptr) {
                // The load failed and said why; the next page tries again.
            } else if (run.Kind == TModeKind::mkText) {
                // The text mode writes the pages' text only; the page image
                // is never saved, so it is not rendered.
                if (source->SelectPage(nowpage)) {
                    const std::string text = Trim(source->GetPageText(7));
                    if (source->Failed()) {
                        loadReason = source->LastError();
                    } else {
                        if (!text.empty()) {
                            run.TextList.push_back(text);
                            run.TextList.emplace_back();
                        }
                        loaded = true;
                    }
                } else {
                    loadReason = source->LastError();
                }
            } else {
                const std::int32_t dpi = ParseIntOrRaise(fSettings.Text("dotsperinch"));
                // Rendered straight into the view, as a load would fill it:
                // an A4 page at 300 dpi is 26 MB that a copy would add.
                const bool rendered = source->RenderPage(dpi, nowpage, *workpic.IEBitmap());
                workpic.Update();
                if (rendered) {
                    DescribeRenderedPage(workpic, dpi);
                    loaded = !workpic.IsEmpty();
                    if (!loaded) loadReason = EmptyReason(workpic);
                } else {
                    loadReason = source->LastError();
                }
            }
        } else {
            workpic.IO().Params().SetImageIndex(nowpage - 1);
            workpic.IO().Params().SetTIFF_ImageIndex(nowpage - 1);
            workpic.IO().SetWicFastLoading(true);
            loaded = workpic.IO().LoadFromFile(run.Source, true) && !workpic.IO().Aborting();
            if (!loaded) {
                loadReason = ReasonOf(workpic.IO());
            } else if (workpic.IsEmpty()) {
                loaded = false;
                loadReason = EmptyReason(workpic);
            }
        }
    } catch (const EJobError&) {
        throw;
    } catch (const std::exception& e) {
        loadReason = e.what();
    }
    host.pump(*this);
    if (!loaded) {
        AddFailure("Error Loading " + pageText + Because(loadReason));
        run.RowIncomplete = true;
        return true;
    }
    const std::string folder = outputfolder(row);

    try {
        if (run.Kind == TModeKind::mkText) {
            if (run.RowFile.empty()) run.RowFile = claimoutput(folder + outputfilename(row, pages), run.RowNote);
            run.RowTextPages.push_back(nowpage);
            pageDone();
            return true;
        }
        if (tiffSource) {
            is48bit = workpic.IO().Params().BitsPerSample() == 16;
            currenttiffcompression = workpic.IO().Params().TIFF_Compression();
        }
        orientpage(workpic);
        resizepage(workpic);

        const std::string name = outputfilename(row, pages, workpic.IO().Params().EXIF_DateTimeOriginal());
        // The file the page goes to, with the name it takes when the run
        // wrote that one already or it is a document of the list: a file of
        // its own in the single-page modes, the row's or the run's file,
        // named at its first page, in the others.
        std::string note, claimed;
        switch (run.Kind) {
            case TModeKind::mkOneToOneTIFF:
                if (run.RowFile.empty()) run.RowFile = claimoutput(folder + name, run.RowNote);
                claimed = run.RowFile;
                break;
            case TModeKind::mkMergeTIFF:
                if (run.MergedFile.empty()) run.MergedFile = claimoutput(folder + name, run.MergedNote);
                claimed = run.MergedFile;
                break;
            case TModeKind::mkPDF:
                claimed = run.PDF->Target(folder + name);
                break;
            default:
                claimed = claimoutput(folder + name, note);
                // The page being written may not reach its file: the claim
                // waits for it when it is the same file.
                if (run.Pending && samefilename(claimed, run.Pending->Target())) {
                    settlesave(run);
                    claimed = claimoutput(folder + name, note);
                }
                break;
        }
        // The caption's {Filename} reads this page's output name.
        thesinglefile = claimed;
        if (doproceed) stamptextcaption(*this, workpic, row);
        if (doproceedwatermark) stampwatermark(*this, workpic);
        host.pump(*this);
        if (tiffSource) currenttiffcompression = workpic.IO().Params().TIFF_Compression();
        host.preview(workpic);
        setsaveparams(workpic);
        CreateFolders(folder);
        setpagemetadata(workpic, row);

        ie::TDirozIzIO& io = workpic.IO();
        std::string reason;
        bool ok = false;
        std::string target;
        switch (run.Kind) {
            case TModeKind::mkOneToOneTIFF: {
                thesinglefile = target = run.RowFile;
                if (run.RowWritten == 0) {
                    const bool existed = NameTaken(target);
                    ok = SavedAs(*this, io, [&] { ie::SaveToFileTIFF(io, target); return true; }, target, existed,
                                 run.RowNote, reason);
                    if (ok) {
                        thesinglefile = run.RowFile = target;
                        // The TIFF modes log no Saving line; a renamed file gets one.
                        if (!run.RowNote.empty()) AddLog("Saving " + FileNameOf(target) + ": " + run.RowNote);
                    }
                } else {
                    io.Params().SetTIFF_ImageIndex(static_cast<std::int32_t>(run.RowWritten));
                    ok = StillOwn(*this, target, reason) &&
                         Saved(io, [&] { return ie::InsertToFileTIFF(io, target) > 0; }, reason);
                }
                break;
            }
            case TModeKind::mkMergeTIFF: {
                thesinglefile = target = run.MergedFile;
                if (run.MergedWritten == 0) {
                    const bool existed = NameTaken(target);
                    ok = SavedAs(*this, io, [&] { ie::SaveToFileTIFF(io, target); return true; }, target, existed,
                                 run.MergedNote, reason);
                    if (ok) thesinglefile = run.MergedFile = target;
                    if (ok && fSettings.Checked("retainorgdatetime") && run.Times) ApplyFileTimes(target, *run.Times);
                } else {
                    io.Params().SetTIFF_ImageIndex(static_cast<std::int32_t>(std::min<std::int64_t>(run.MergedWritten, INT32_MAX)));
                    ok = StillOwn(*this, target, reason) &&
                         Saved(io, [&] { return ie::InsertToFileTIFF(io, target) > 0; }, reason);
                }
                if (ok) ++run.MergedWritten;
                break;
            }
            case TModeKind::mkSingleTIFF:
            case TModeKind::mkSingleRaster: {
                target = claimed;
                thesinglefile = FileNameOf(target);
                currentpageno = 0;
                if (run.WriteAhead) {
                    // The page counts as done once written; the job goes on.
                    savelater(run, workpic, target, note, pageText);
                    host.pump(*this);
                    workpic.Clear();
                    return true;
                }
                const bool existed = NameTaken(target);
                if (run.Kind == TModeKind::mkSingleTIFF) {
                    ok = SavedAs(*this, io, [&] { ie::SaveToFileTIFF(io, target); return true; }, target, existed,
                                 note, reason);
                } else {
                    if (run.ModeText == kModeSingleJPEG) io.Params().UpdateEXIFThumbnail(160, -1, ie::rfTriangle);
                    ok = SavedAs(*this, io, [&] { io.SaveToFile(target, 0); return true; }, target, existed, note,
                                 reason);
                }
                thesinglefile = FileNameOf(target);
                singlefilesaved(target, ok, note, run.Times);
                break;
            }
            case TModeKind::mkPDF:
                target = claimed;
                ok = run.PDF->RasterPage(workpic, row, run.Times, reason,
                                         (target.empty() ? name : target) + " (" + pageText + ")");
                if (run.PDF->Group() == TPDFGroup::pgSingle) currentpageno = 0;
                break;
            default:
                break;
        }
        // Metadata the output format could not carry was left out of it.
        if (ok && run.Kind != TModeKind::mkPDF)
            for (const std::string& gone : io.LastLeftOut()) AddLog(fileName + ": " + gone);
        if (!ok) {
            AddFailure("Error Saving " + (target.empty() ? name : target) + " (" + pageText + ")" + Because(reason));
            run.RowIncomplete = true;
        } else {
            run.PageWritten(target, nowpage);
        }
    } catch (const EJobError&) {
        throw;
    } catch (const std::exception& e) {
        // A step between loading and saving (resizing, stamping) gave up.
        AddFailure("Error " + pageText + Because(e.what()));
        run.RowIncomplete = true;
    }
    pageDone();
    return true;
}

void TBatchJob::singlefilesaved(const std::string& target, bool ok, const std::string& note,
                                const std::optional<TFileTimes>& times) {
    // A save that failed part way left its part file, now gone, and
    // nothing under the target's name.
    if (ok && fSettings.Checked("retainorgdatetime") && times) ApplyFileTimes(target, *times);
    if (ok) {
        AddLog("Saving " + FileNameOf(target) + (note.empty() ? "" : ": " + note));
    }
}

void TBatchJob::savelater(RunData& run, ie::TDirozIzView& workpic, const std::string& target,
                          const std::string& note, const std::string& pageText) {
    // One page is written at a time, and its lines are logged before this
    // page's: the lines logged meanwhile wait for it (AddLog).
    settlesave(run);
    auto page = std::make_shared<TPendingSave>();
    page->Note = note;
    page->PageText = pageText;
    page->FileName = fRows.Cell(currentprocessrow, Col_Filename);
    page->Times = run.Times;
    page->PageNo = nowpage;
    page->Existed = NameTaken(target);
    page->Save = std::make_shared<TPageSave>(workpic, workpic.IO().Params(), target, true);
    run.Pending = page;
    run.Writes.Add([save = page->Save] { save->Write(); },
                   [this, &run, page](const std::exception_ptr& failure) { pagesaved(run, *page, failure); });
}

void TBatchJob::settlesave(RunData& run) { run.Writes.Settle(); }

void TBatchJob::settlewrites(RunData& run) {
    settlesave(run);
    if (run.PDF) run.PDF->SettleWrites();
}

void TBatchJob::pagesaved(RunData& run, TPendingSave& page, const std::exception_ptr& failure) {
    run.Pending.reset();
    bool ok = !failure && page.Save->Written();
    std::string committed, failed;
    if (ok) {
        committed = commitoutput(page.Save->TakePart(), page.Target(), page.Existed, page.Note, failed);
        ok = !committed.empty();
    }
    const std::string& target = ok ? committed : page.Target();
    singlefilesaved(target, ok, page.Note, page.Times);
    // Metadata the output format could not carry was left out of it.
    if (ok)
        for (const std::string& gone : page.Save->IO().LastLeftOut()) AddLog(page.FileName + ": " + gone);
    if (!ok) {
        const std::string raised = FailureText(failure);
        const std::string& reason = !failed.empty()  ? failed
                                    : raised.empty() ? ReasonOf(page.Save->IO())
                                                     : raised;
        AddFailure("Error Saving " + page.Target() + " (" + page.PageText + ")" + Because(reason));
        if (!page.RowEnded) run.RowIncomplete = true;
    } else if (!page.RowEnded) {
        run.PageWritten(target, page.PageNo);
    }
    ++run.PageCounter;
    run.Host->progress(++run.Position, run.Maximum);
    // The lines of the pages made meanwhile follow, in their order.
}

void TBatchJob::endofrow(RunData& run, std::int32_t row, const std::vector<std::string>& pages) {
    const bool retain = fSettings.Checked("retainorgdatetime");
    const std::string fileName = fRows.Cell(row, Col_Filename);
    if (run.Kind == TModeKind::mkOneToOneTIFF && !run.RowFile.empty()) {
        if (retain && run.Times && FileExists(run.RowFile)) ApplyFileTimes(run.RowFile, *run.Times);
        currentpageno = 0;
    }
    if (run.Kind == TModeKind::mkMergeTIFF && row == fRows.RowCount() - 1) currentpageno = 0;
    if (run.Kind == TModeKind::mkText && !run.RowFile.empty()) {
        std::string all;
        for (const std::string& line : run.TextList) all += line;
        if (Trim(all).empty()) {
            std::vector<std::int32_t> numbers;
            for (const std::string& p : pages)
                if (const auto n = ParseInt(p)) numbers.push_back(*n);
            AddLog("No Text Found in " + fileName + (numbers.size() == 1 ? " page " : " pages ") + PageRuns(numbers));
        } else {
            thesinglefile = FileNameOf(run.RowFile);
            const bool existed = NameTaken(run.RowFile);
            std::string reason;
            const bool ok = WriteTextFile(*this, run.TextList, run.RowFile, existed, run.RowNote, reason);
            if (ok) {
                thesinglefile = FileNameOf(run.RowFile);
                if (retain && run.Times) ApplyFileTimes(run.RowFile, *run.Times);
                AddLog("Saving " + run.RowFile + (run.RowNote.empty() ? "" : ": " + run.RowNote));
                run.RowOutputs.push_back(run.RowFile);
                run.RowWritten = static_cast<std::int64_t>(pages.size());
                run.RowDone.insert(run.RowTextPages.begin(), run.RowTextPages.end());
            } else {
                AddFailure("Error Saving " + run.RowFile + " (" + fileName + ")" + Because(reason));
                run.RowIncomplete = true;
            }
        }
        currentpageno = 0;
    }

    // Whether the row's outputs read back with its pages: a source whose
    // pages are not in them must not go. Merged files are read at the end
    // of the run.
    if (!dodeleteall) return;
    if (run.RowOutputs.empty()) {
        if (!run.RowSelected.empty()) run.RowOutputFault = "nothing was written from it";
        return;
    }
    for (const std::string& out : run.RowOutputs) {
        if (SameFile(out, run.Source)) {
            run.RowOutputFault = "it is its own output";
            return;
        }
        if (!run.MergedOutput && !FileExists(out)) {
            run.RowOutputFault = FileNameOf(out) + " is missing";
            return;
        }
        // Read back from the files this run wrote, not whatever another run
        // may have put under their names since.
        if (!run.MergedOutput && !ownoutput(out)) {
            run.RowOutputFault = FileNameOf(out) + " was replaced by another program";
            return;
        }
    }
    if (run.Kind == TModeKind::mkOneToOneTIFF && TIFFPages(run.RowFile) != run.RowWritten)
        run.RowOutputFault = FileNameOf(run.RowFile) + " does not read back with its pages";
}

void TBatchJob::endofdocumentrow(RunData& run, std::int32_t row) {
    const auto it = run.Documents.find(documentof(row));
    if (it == run.Documents.end()) return;
    TDocumentFate& doc = it->second;
    doc.Reached = true;
    --doc.RowsLeft;
    if (run.RowHas > 0) doc.Has = run.RowHas;
    doc.CountUnsure = doc.CountUnsure || run.RowCountUnsure;
    doc.Unreadable = doc.Unreadable || run.RowUnreadable;
    doc.Incomplete = doc.Incomplete || run.RowIncomplete;
    doc.Selected.insert(run.RowSelected.begin(), run.RowSelected.end());
    doc.Written.insert(run.RowDone.begin(), run.RowDone.end());
    doc.PastEnd.insert(run.RowPastEnd.begin(), run.RowPastEnd.end());
    if (doc.OutputFault.empty()) doc.OutputFault = run.RowOutputFault;
    // A document listed in several rows is judged once, after the last of
    // them; one in a merged output once that output is written.
    if (dodeleteall && doc.RowsLeft == 0 && !run.MergedOutput) settledocument(doc, it->first, stopnow);
}

void TBatchJob::settledocument(TDocumentFate& doc, std::int32_t firstRow, bool stopped) {
    if (doc.Decided || !doc.Reached) return;
    doc.Decided = true;
    const std::string source = SourcePath(firstRow);
    if (!FileExists(source)) return;
    const std::string reason = KeepReason(doc, stopped);
    if (!reason.empty()) {
        AddLog(doc.Name + " kept: " + reason);
        return;
    }
    forgetlistdocument(source);
    std::error_code ec;
    if (!fs::remove(source, ec) && ec) AddFailure("Error Deleting " + source + Because(ec.message()));
}

}  // namespace folio::job

namespace folio::job {

bool TBatchJob::runpdfpage(RunData& run, std::int32_t row, const std::vector<std::string>& pages, std::int32_t q) {
    const std::string folder = outputfolder(row);
    run.PDF->Target(folder + outputfilename(row, pages));
    std::string reason;
    const TPDFPageResult result = run.PDF->PDFPage(row, pages, q, run.Times, reason);
    run.Host->pump(*this);
    const std::string pageText = fRows.Cell(row, Col_Filename) + " page " + pages[static_cast<std::size_t>(q)];
    if (result == TPDFPageResult::prLoadFailed) {
        AddFailure("Error Loading " + pageText + Because(reason));
        run.RowIncomplete = true;
        return false;
    }
    run.Vector = true;
    if (result == TPDFPageResult::prSaveFailed) {
        AddFailure("Error Saving " + thesinglefile + " (" + pageText + ")" + Because(reason));
        run.RowIncomplete = true;
    } else {
        run.PageWritten(thesinglefile, nowpage);
    }
    if (run.PDF->Group() == TPDFGroup::pgSingle) currentpageno = 0;
    return true;
}

bool TBatchJob::codedpdfpage(RunData& run, std::int32_t row, const std::vector<std::string>& pages) {
    const std::string folder = outputfolder(row);
    const std::string target = run.PDF->Target(folder + outputfilename(row, pages));
    std::string reason;
    const TPDFCodedPage coded = run.PDF->CodedPage(row, run.Source, nowpage - 1, run.Times, reason);
    if (coded == TPDFCodedPage::cpNotTaken) return false;
    if (coded == TPDFCodedPage::cpFailed) {
        AddLog("Error Saving " + target);
        if (!reason.empty()) std::fprintf(stderr, "%s: %s\n", target.c_str(), reason.c_str());
        run.RowIncomplete = true;
    } else {
        run.PageWritten(target, nowpage);
    }
    return true;
}

void TBatchJob::endpdfrow(RunData& run, std::int32_t row) {
    std::string reason;
    if (!run.PDF->EndRow(row, run.Times, reason)) {
        AddFailure("Error Saving " + thesinglefile + " (" + fRows.Cell(row, Col_Filename) + ")" + Because(reason));
        run.RowIncomplete = true;
    }
    if (run.PDF->Group() == TPDFGroup::pgOneToOne) currentpageno = 0;
    // The merged file is written after the last row: until then no source
    // of it may go.
    if (run.PDF->Group() == TPDFGroup::pgMerge) run.MergedPDFPages += run.RowWritten;
    run.PDFRowEnded = true;
}

std::string TBatchJob::endpdfrun(RunData& run) {
    std::string reason;
    const std::string merged = run.PDF->MergedFile();
    if (!run.PDF->EndRun(run.Times, reason)) {
        AddFailure("Error Saving " + merged + Because(reason));
        return FileNameOf(merged) + " was not saved";
    }
    // Sources go only when the merged PDF reads back with every page the
    // rows put into it.
    if (run.PDF->Group() != TPDFGroup::pgMerge || !dodeleteall) return {};
    if (merged.empty() || !FileExists(merged) || !ownoutput(merged) || run.PDF->MergedPages() != run.MergedPDFPages)
        return FileNameOf(merged) + " does not read back with its pages";
    return {};
}

}  // namespace folio::job
