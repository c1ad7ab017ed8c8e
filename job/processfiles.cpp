// The batch run: set-up, the row and page loops (a page is loaded, turned and
// resized, claimed by the mode's output, stamped and saved), logging,
// stopping and the end of the run.
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include "image/buffer/iebitmap.h"
#include "image/buffer/iebufferalloc.h"
#include "image/buffer/iesettings.h"
#include "image/buffer/iesystem.h"
#include "image/formats/bridges/iecodecservices.h"
#include "image/io/iedirozizio.h"
#include "image/io/ioparams.h"
#include "image/layers/iedirozizview.h"
#include "image/proc/ieproc.h"
#include "job/batchjob.h"
#include "job/documentfate.h"
#include "job/jobfiles.h"
#include "job/jobsettingstable.h"
#include "job/jobtext.h"
#include "job/orderedwrites.h"
#include "job/outputmode.h"
#include "job/outputs/mergedtiffoutput.h"
#include "job/outputs/pdfrunoutput.h"
#include "job/outputs/runoutput.h"
#include "job/outputs/singlefilesoutput.h"
#include "job/outputs/textoutput.h"
#include "job/outputs/tiffperdocumentoutput.h"
#include "job/pagerange.h"
#include "job/pagesave.h"
#include "job/stamping.h"
#include "platform/pdf/vendorpdf.h"

namespace folio::job {
namespace {

// The line of a row whose document gave no pages: one that was read and
// refused (its owner's rights, the row's output fault) did not fail to load.
std::string UnreadRowLine(const std::string& fileName, const std::string& reason, const std::string& refusal) {
    if (!reason.empty() && reason == refusal) return fileName + " not converted: " + reason;
    return "Error Loading " + fileName + Because(reason);
}

// A stop heard in the middle of a page's long operation.
class EPageStopped : public std::exception {
public:
    const char* what() const noexcept override { return "stopped"; }
};

// While a page is turned, resized, stamped, reduced and encoded, the
// progress of the processor and of the page's I/O pumps the host about every
// tenth of a second, and a stop ends the operation between its rows: a 2x
// page of 6000 x 8000 takes seconds. The processor gives up by an exception;
// an encode (which runs through coder libraries) by the I/O's abort flag.
class THearStop {
public:
    THearStop(ie::TDirozIzView& workpic, JobHost& host, JobState& state)
        : fProc(workpic.Proc()), fIO(workpic.IO()), fProcBefore(fProc.OnProgress()), fIOBefore(fIO.OnProgress()) {
        auto asked = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
        // True when the run is to stop. Asked only as the host is pumped:
        // a page that takes less than that is finished as before.
        auto heard = [&host, &state, asked] {
            const auto now = std::chrono::steady_clock::now();
            if (now - *asked < std::chrono::milliseconds(100)) return false;
            *asked = now;
            host.pump(state);
            return state.stopnow;
        };
        fProc.SetOnProgress([heard, before = fProcBefore](void* sender, std::int32_t per) {
            if (before) before(sender, per);
            if (heard()) throw EPageStopped();
        });
        fIO.SetOnProgress([heard, io = &fIO, before = fIOBefore](void* sender, std::int32_t per) {
            if (before) before(sender, per);
            if (heard()) io->SetAborting(true);
        });
        // A huge page's memory coming in hears it too; the step that asked
        // for the memory then hears it at its next progress.
        fPopulate.emplace([heard, &state] { return state.stopnow || heard(); });
    }
    ~THearStop() {
        fProc.SetOnProgress(fProcBefore);
        fIO.SetOnProgress(fIOBefore);
    }
    THearStop(const THearStop&) = delete;
    THearStop& operator=(const THearStop&) = delete;

private:
    ie::TDirozIzProc& fProc;
    ie::TDirozIzIO& fIO;
    ie::TIEProgressEvent fProcBefore, fIOBefore;
    std::optional<ie::TIEPopulateStop> fPopulate;
};

// What the status bar says while a step of a page lasts ("Resizing
// huge.png: page 1"): a huge page's steps take seconds each.
class TStepStatus {
public:
    TStepStatus(JobHost& host, std::string_view step, const TOutputPage& page) : fHost(host) { say(step, page); }
    ~TStepStatus() { fHost.status({}); }
    TStepStatus(const TStepStatus&) = delete;
    TStepStatus& operator=(const TStepStatus&) = delete;
    void say(std::string_view step, const TOutputPage& page) {
        fHost.status(std::string(step) + " " + page.FileName + ": page " + std::to_string(page.Number));
    }

private:
    JobHost& fHost;
};

namespace fs = std::filesystem;

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

// Why a page that loaded counts as empty: the view's rule takes any image
// of less than two pixels each way for none.
std::string EmptyReason(ie::TDirozIzView& page) {
    const ie::TIEBitmap* b = page.IEBitmap();
    if (b != nullptr && b->Width() == 1 && b->Height() == 1) return "a 1×1 image counts as empty";
    return "the image has no pixels";
}

// Why a PDF did not open, in the operator's words where the cause is the
// password. A document that opened with the empty password and failed for
// another reason is told that reason.
std::string PDFOpenReason(folio::pdf::TVendorPDF& pdf, const std::string& password) {
    const std::string cause = pdf.LastCause();
    if (cause.rfind("encrypted: ", 0) == 0)
        return password.empty() ? "it is encrypted and no unlock password was given"
                                : "it is encrypted and the unlock password is wrong";
    return cause.empty() ? std::string("it cannot be opened as a PDF document") : cause;
}

// Page images are tens of megabytes, made and dropped for every page. Left
// to its defaults the allocator hands such blocks back to the system at once
// and the next page faults every one of their pages in again, which cost the
// run more than rendering and saving together. For the run, blocks up to
// 32 MiB come from the heap and freed memory stays with the process; the
// end of a run the process outlives gives it back when there is enough of
// it to matter: the trim releases every free page range on its own, each a
// flush of the address space on every processor the process has run on,
// and after a run of small pages that cost more than the memory is worth
// (an unattended run's memory goes with its process, at once).
constexpr std::size_t kTrimAtFreeBytes = std::size_t{16} << 20;

struct TPageMemoryScope {
    explicit TPageMemoryScope(bool trim) : Trim(trim) {
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
    }
    ~TPageMemoryScope() {
        mallopt(M_TRIM_THRESHOLD, 128 * 1024);
        // The page blocks this thread kept for a next page: there is none.
        ie::IEReleaseCachedPixelBlocks();
        if (Trim && mallinfo2().fordblks >= kTrimAtFreeBytes) malloc_trim(0);
    }
    bool Trim;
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

// A page of a raster source as the engine loads it.
bool LoadImagePage(ie::TDirozIzView& workpic, const std::string& source, std::int32_t page, ie::TIETIFFChainMemo& chain,
                   std::string& reason) {
    workpic.IO().Params().SetImageIndex(page - 1);
    workpic.IO().Params().SetTIFF_ImageIndex(page - 1);
    workpic.IO().SetWicFastLoading(true);
    const ie::TIETIFFChainScope scope(workpic.IO(), chain);
    if (!workpic.IO().LoadFromFile(source, true) || workpic.IO().Aborting()) {
        reason = ReasonOf(workpic.IO());
        return false;
    }
    if (!workpic.IsEmpty()) return true;
    reason = EmptyReason(workpic);
    return false;
}

// The row's page after this one, which the PDF library renders while this
// one is saved: none on one processor, where the two would only take turns.
std::int32_t NextPageOf(const TOutputPage& page) {
    const auto at = static_cast<std::size_t>(page.Index) + 1;
    if (at >= page.Pages.size() || JobProcessors() < 2) return 0;
    return ParseInt(page.Pages[at]).value_or(0);
}

// A PDF page rendered straight into the view, as a load would fill it (24-bit
// RGB at dpi): an A4 page at 300 dpi is 26 MB that a copy would add.
bool RenderPDFPage(folio::pdf::TVendorPDF& source, ie::TDirozIzView& workpic, std::int32_t dpi, std::int32_t page,
                   std::int32_t next, std::string& reason) {
    const bool rendered = source.RenderPage(dpi, page, *workpic.IEBitmap(), next);
    workpic.Update();
    if (!rendered) {
        reason = source.LastCause();
        return false;
    }
    DescribeRenderedPage(workpic, dpi);
    if (!workpic.IsEmpty()) return true;
    reason = EmptyReason(workpic);
    return false;
}

// What the renderer said it could not draw of a page (in its own
// sentences), and which of the streams the page draws do not decode whole,
// as the page's warning tells it.
std::string ToldDamage(const std::string& said, const std::string& streams) {
    return said.empty() || streams.empty() ? said + streams : said + "; " + streams;
}

// The text of a PDF page, trimmed, as the row's next lines (none for a page
// without text).
bool ReadPDFText(folio::pdf::TVendorPDF& source, std::int32_t page, std::int32_t next, std::vector<std::string>& lines,
                 std::string& reason) {
    if (!source.SelectPage(page)) {
        reason = source.LastCause();
        return false;
    }
    const std::string text = Trim(source.GetPageText(7, next));
    if (source.Failed()) {
        reason = source.LastCause();
        return false;
    }
    if (!text.empty()) {
        lines.push_back(text);
        lines.emplace_back();
    }
    return true;
}

}  // namespace

struct TBatchJob::RunData : TRunState {
    std::vector<bool> Counted;  // the row's pages are in Maximum; one per row the run converts
    ie::TDirozIzView Workpic;
    std::unique_ptr<TRunOutput> Output;                 // the mode's; none for a text that names no mode
    TPageChoice TextAt = pcNone, WatermarkAt = pcNone;  // the pages captions and watermarks go on
};

std::unique_ptr<TRunOutput> TBatchJob::makeoutput(RunData& run, JobHost& host) {
    if (run.Mode.Format == ofPDF) return std::make_unique<TPDFRunOutput>(*this, run, host);
    switch (run.Mode.Group) {
        case ogMerge: return std::make_unique<TMergedTIFFOutput>(*this, run);
        case ogOneToOne: return std::make_unique<TTIFFPerDocumentOutput>(*this, run);
        case ogSinglePages: {
            auto single = std::make_unique<TSingleFilesOutput>(*this, run);
            // The log's lines wait for the page being written.
            fLinesWait = &single->Writes();
            return single;
        }
        case ogText: return std::make_unique<TTextOutput>(*this, run);
        case ogNone: break;
    }
    return nullptr;
}

bool TBatchJob::pageselected(std::string_view itemName, std::int32_t q, std::int32_t s, std::int32_t outputNo) const {
    return pageselected(PageChoiceOf(fSettings.Text(itemName)), q, s, outputNo);
}

bool TBatchJob::pageselected(TPageChoice at, std::int32_t q, std::int32_t s, std::int32_t outputNo) const {
    if (at == pcNone) return false;
    if (at == pcAll) return true;
    // The merge modes count the pages of the whole run.
    if (OutputMode().Group == ogMerge) return PageChosen(at, outputNo, alltotalpages);
    return PageChosen(at, std::int64_t{q} + 1, std::int64_t{s} + 1);
}

void TBatchJob::processfiles(JobHost& host) {
    struct HostScope {
        TBatchJob& Job;
        ~HostScope() {
            Job.fHost = nullptr;
            Job.fRun = nullptr;
            Job.fRunMode.reset();
            Job.fRunValues.reset();
            Job.fLinesWait = nullptr;
            Job.fGivenStart.reset();
            Job.fHandles.Close();
            Job.fWatermarkRead = false;
            Job.fWatermark.reset();
        }
    } scope{*this};
    // Files in the output folders made from here on are another program's,
    // unless the caller read the documents before and gave an earlier start.
    if (!fGivenStart) fGivenStart = RunClock();
    fHandles.Close();
    fHost = &host;
    const TPageMemoryScope pageMemory(!host.endswithrun());
    RunData run;
    fRun = &run;
    run.Host = &host;
    run.ModeText = Mode();
    run.Mode = OutputModeOf(run.ModeText);
    fRunMode = run.Mode;
    std::vector<std::string> told;
    fRunValues = ReadJobValues(fSettings, &told);
    std::vector<std::string> pdfDocuments;
    std::set<std::string> listed;
    for (std::int32_t r = 0; r < fRows.RowCount(); ++r) {
        const std::string& name = fRows.Cell(r, Col_Filename);
        if (LowerAscii(FileExtOf(name)) != ".pdf") continue;
        std::string shown = ShownName(FileNameOf(name));
        if (listed.insert(shown).second) pdfDocuments.push_back(std::move(shown));
    }
    for (std::string& line :
         SettingsWithoutEffect(fSettings, run.Mode, !pdfDocuments.empty() || fRows.RowCount() == 0, pdfDocuments))
        told.push_back(std::move(line));
    // A merged file's name fills the first and last documents' names only;
    // any other placeholder would be written as it stands, unnoticed.
    if (run.Mode.Group == ogMerge && fRows.RowCount() > 1) {
        const std::string name = fSettings.Text("multitifffilename");
        std::vector<std::string> unfilled;
        for (const std::string& p : Placeholders(name))
            if (LowerAscii(p) != "{orgfirstfilename}" && LowerAscii(p) != "{orglastfilename}") unfilled.push_back(p);
        std::string words;
        for (const std::string& p : unfilled) words += (words.empty() ? "" : ", ") + p;
        if (!unfilled.empty())
            told.push_back("multitifffilename '" + ShownName(name) + "': " + ShownName(words) +
                           (unfilled.size() == 1 ? " is written as it stands" : " are written as they stand") +
                           ": a merged file's name fills {OrgFirstFilename} and "
                           "{OrgLastFilename} only");
    }
    for (const std::string& line : told) tellsetting(host, line);
    run.TextAt = PageChoiceOf(fSettings.Text("textat"));
    run.WatermarkAt = PageChoiceOf(fSettings.Text("watermarkat"));
    // Nothing is ever undone on the job's page: the processor's undo copy of
    // every page (a file written row by row) is not kept.
    run.Workpic.Proc().SetAutoUndo(false);
    run.Output = makeoutput(run, host);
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
    fPaperSizeTold = false;
    fCaptionColourTold = false;
    fDpiToldRow = -1;
    ResetMergedName();
    fToldStems.clear();
    notelistdocuments();
    // Read once, before the first page: what the run writes or deletes
    // later cannot change what it stamps.
    readwatermark();
    for (std::int32_t r = 0; r < fRows.RowCount(); ++r)
        if (const std::int32_t d = documentof(r); d >= 0) {
            TDocumentFate& doc = run.Documents[d];
            if (d == r) doc.Name = fRows.Cell(r, Col_Filename);
            ++doc.RowsLeft;
        }
    run.MergedOutput = run.Mode.Group == ogMerge;
    placerandom.seed(
        randomseed.value_or(static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())));
    isprocessing = true;
    processbegan = true;
    host.running(true);
    try {
        // A program replaced on disk while it ran would start another
        // version's workers: said once, here, rather than by every page.
        if (std::string replaced = folio::pdf::PDFProgramReplaced(); !replaced.empty())
            throw EJobError(std::move(replaced));
        // Nothing is written without a folder to write to, nor under a name
        // that leads out of it.
        const std::string savein = saveinfolder();
        // Save In is held from the start; a page whose folder cannot be
        // had fails with the reason.
        if (fRows.RowCount() > 0 && LowerAscii(savein).find("[source folder]") == std::string::npos) {
            try {
                fHandles.Open(outputroot(0), outputroot(0));
            } catch (const EOutputFolder&) {
                // Each page into it fails then, and says why.
            }
        }
        if (const std::string problem = NameSettingsProblem(fSettings, run.Mode); !problem.empty())
            throw EJobError(problem);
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
            firstname = documentstem(fRows.Cell(0, Col_Filename));
            lastname = documentstem(fRows.Cell(fRows.RowCount() - 1, Col_Filename));
        }
        if (fRows.RowCount() == 0) AddLog("Nothing to convert");
        // The rows the run sized are converted; rows added while it goes
        // wait for the next run, and rows taken away end it early.
        const auto sized = static_cast<std::int32_t>(run.Counted.size());
        for (std::int32_t r = 0; r < std::min(sized, fRows.RowCount()); ++r) {
            donotupdate = true;
            if (stopnow) break;
            // Replaced since the start, it ends the run before the next
            // document that needs a worker.
            if (LowerAscii(FileExtOf(fRows.Cell(r, Col_Filename))) == ".pdf")
                if (std::string replaced = folio::pdf::PDFProgramReplaced(); !replaced.empty())
                    throw EJobError(std::move(replaced));
            runrow(run, r);
            endofdocumentrow(run, r);
        }
        completed = true;
        // Every document is read: a program that ends with the run lets its
        // PDF workers end while the last pages are written.
        if (host.endswithrun()) folio::pdf::PDFLetIdleWorkersGo();
    } catch (const EJobError& e) {
        // A setting that is not a number: the run ends here.
        AddFailure(std::string("Error ") + e.what());
    }
    // A stop or an error waits for the page being written, whose lines come
    // before the run's last ones.
    if (run.Output) run.Output->SettleSaves();
    for (const std::string& line : FaxCodingKeptLines(fSettings, run.FaxCodingKept)) tellsetting(host, line);

    // End of run, also after a stop or an error.
    const std::string mergedFault = run.Output ? run.Output->EndRun(completed && !stopnow) : std::string();
    const std::int64_t counted = run.WrittenBefore + run.RowWritten;
    const std::int64_t written =
        std::max<std::int64_t>(counted - (run.Output ? run.Output->PagesNotWritten(counted) : 0), 0);
    // The last write may have shown its own progress.
    host.progress(run.Position, run.Maximum);
    if (run.MergedOutput && !mergedFault.empty())
        for (auto& [first, doc] : run.Documents) doc.OutputFault = mergedFault;
    // What waited for the end: sources of merged outputs, and, after a stop,
    // documents whose rows were not all done.
    if (dodeleteall)
        for (auto& [first, doc] : run.Documents) settledocument(doc, first, stopnow || !completed);
    // A stop that kept a document's file from its name left it undone too.
    leftundone = !completed || run.Position < run.Maximum ||
                 (stopnow && run.Output && (run.Output->MadeAtTheEnd() || !mergedFault.empty()));
    fLinesWait = nullptr;
    run.Output.reset();
    if (!temppath.empty()) {
        std::error_code ec;
        fs::remove(temppath + "working.pdf", ec);
    }
    processbegan = false;
    isprocessing = false;
    host.running(false);
    host.pump(*this);
    // A stopped run ends with what it wrote and what it did not, never as a
    // whole one.
    if (stopnow && leftundone) {
        AddFailure(std::string(kStoppedPrefix) + std::to_string(written) + " of " + std::to_string(run.Maximum) +
                   " pages written" + (mergedFault.empty() ? std::string() : "; " + mergedFault));
        return;
    }
    AddLog("All Done.");
}

std::string TBatchJob::StopLeaves() const {
    if (fRun == nullptr) return {};
    if (!fRun->Output) return "nothing is written";
    return fRun->Output->StopLeaves();
}

void TBatchJob::runrow(RunData& run, std::int32_t row) {
    run.Workpic.Clear();
    currentprocessrow = row;
    PrepareRowView(run.Workpic);
    run.Tiled = fRows.Cell(row, Col_istiled) == "true";
    run.Source = SourcePath(row);
    run.SourceExt = LowerAscii(FileExtOf(run.Source));
    const bool merge = run.Mode.Group == ogMerge;
    // Taken before anything of the file is read: a file changed after this
    // can only differ from it.
    run.RowIdentity = SourceIdentityOf(run.Source);
    run.Kind = DocumentKindOf(run.Source);
    const bool exists = FileExists(run.Source);
    if ((row == 0 || !merge) && exists) run.Times = ReadFileTimes(run.Source);
    run.Password = fRows.Cell(row, Col_UnlockPassword);
    run.BeginRow();
    const std::string fileName = fRows.Cell(row, Col_Filename);
    auto handled = [&run](std::size_t count) {
        run.Position += static_cast<std::int64_t>(count);
        run.Host->progress(run.Position, run.Maximum);
    };

    if (!run.Output) {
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
            AddFailure(UnreadRowLine(fileName, reason, run.RowOutputFault));
            // A document refused is kept for its own reason.
            run.RowUnreadable = run.RowOutputFault.empty();
            if (run.Counted.at(static_cast<std::size_t>(row))) handled(getpagelist(row).size());
            return;
        }
        const std::optional<std::int32_t> counted = ParseInt(fRows.Cell(row, Col_NoOfPages));
        if (!counted || *counted < 1) fRows.SetCell(row, Col_NoOfPages, std::to_string(*has));
        // A count that comes from the list alone, for a file whose bytes
        // are of no type the program knows, says nothing of what it holds.
        run.RowHas = run.Kind == TDocumentKind::dkOther ? 0 : *has;
    }
    std::vector<std::string> pages;
    try {
        pages = getpagelist(row);
    } catch (const EJobError& e) {
        AddFailure(exists ? "Error Loading " + fileName + ": " + e.what() : SourceMissingLine(run.Source));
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

    if (run.Mode.Group == ogMerge) {
        if (row == 0) totalselectedpages = static_cast<std::int32_t>(std::min<std::int64_t>(run.Maximum, INT32_MAX));
    } else if (run.Mode.Group == ogOneToOne || run.Mode.Group == ogText) {
        totalselectedpages = static_cast<std::int32_t>(pages.size());
    } else {
        totalselectedpages = 1;
    }
    run.Output->BeginRow(row);
    for (std::int32_t q = 0; q < static_cast<std::int32_t>(pages.size()); ++q)
        if (!runpage(run, row, pages, q)) {
            run.RowIncomplete = true;
            break;
        }
    // Closed before the row ends, which may delete the source.
    run.RowSource.reset();
    endofrow(run, row, pages);
}

std::string TBatchJob::textrefused(RunData& run) {
    if (run.Mode.Group != ogText || !run.RowSource) return {};
    folio::pdf::TPDFRights rights;
    if (!run.RowSource->ReadRights(rights))
        return "what its owner allows cannot be read: " + run.RowSource->LastCause();
    if (!rights.CanCopy()) return "its owner does not allow its text to be copied";
    return {};
}

std::int32_t TBatchJob::pdfpagesread(const RunData& run, std::int32_t row) const {
    // The whole count decides whether the source goes, and is the one told
    // by a name's or a caption's total; an output that takes more of the
    // document than its drawn pages reads all of it anyway.
    if (dodeleteall || !run.Output->DrawsPagesOnly()) return 0;
    auto names = [this](const char* setting, std::string_view token) {
        return LowerAscii(fSettings.Text(setting)).find(token) != std::string::npos;
    };
    if (names("singlepagetiffnameformat", "{totalpages}") || names("textcaption", "{orgtotalpages}")) return 0;
    std::string range = fRows.Cell(row, Col_pagerange);
    if (!range.empty() && range.back() == ',') range.pop_back();
    // An empty range is the whole document.
    if (Trim(range).empty()) return 0;
    std::int64_t last = 0, entries = 0;
    for (const std::string& item : SplitRangeItems(range)) {
        // As the list reads its items (getpagelist): an item that is no
        // page number or span of them leaves the count whole.
        const std::size_t dash = item.find('-');
        const std::optional<std::int32_t> a = ParseInt(std::string_view(item).substr(0, dash));
        const std::optional<std::int32_t> b =
            dash == std::string::npos ? a : ParseInt(std::string_view(item).substr(dash + 1, 10));
        if (!a || !b) return 0;
        last = std::max<std::int64_t>({last, *a, *b});
        entries += (*a < *b ? std::int64_t{*b} - *a : std::int64_t{*a} - *b) + 1;
    }
    const std::int64_t read = std::max(last, entries) + 1;
    return read < INT32_MAX ? static_cast<std::int32_t>(read) : 0;
}

std::optional<std::int32_t> TBatchJob::documentpages(RunData& run, std::int32_t row, std::string& reason) {
    try {
        if (run.PDFSource()) {
            // Pages are drawn by a worker process: the first loads its
            // libraries while this one opens the document.
            if (run.Output->Rasterises()) folio::pdf::PDFStartWorkerEarly();
            auto pdf = std::make_unique<folio::pdf::TVendorPDF>();
            // A few pages of a long document cost those pages: the page tree
            // past them is not read (nor is its damage seen).
            const std::int32_t read = pdfpagesread(run, row);
            if ((read > 0 ? pdf->LoadFirstPages(run.Source, run.Password, read)
                          : pdf->LoadFromFile(run.Source, run.Password)) == 0) {
                reason = PDFOpenReason(*pdf, run.Password);
                return std::nullopt;
            }
            const std::int32_t n = pdf->PageCount();
            if (n < 1) {
                reason = "it has no page";
                return std::nullopt;
            }
            // Mended as other readers read it: nothing more comes of it.
            for (const std::string& note : pdf->LoadNotes())
                AddLog("Note: " + ShownName(fRows.Cell(row, Col_Filename)) + " " + note);
            // What the pages do not hold goes with the source unless the
            // output carries it too.
            if (dodeleteall && !pdf->ReadExtras(run.RowExtras))
                run.RowOutputFault = "its attachments and bookmarks cannot be read: " + pdf->LastCause();
            // Rendered pages come from this one open document, and a PDF
            // output takes its pages from it.
            run.RowSource = std::move(pdf);
            // Text its owner forbids copying is not copied into a file.
            if (std::string refused = textrefused(run); !refused.empty()) {
                reason = run.RowOutputFault = std::move(refused);
                return std::nullopt;
            }
            return n;
        }
        if (run.TIFFSource()) {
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
    if (run.Kind == TDocumentKind::dkImage) return 1;
    // Any other type: the count the list holds, when it holds one.
    const std::optional<std::int32_t> counted = ParseInt(fRows.Cell(row, Col_NoOfPages));
    if (counted && *counted >= 1) return counted;
    reason = "its page count is not known (not a type the program reads)";
    return std::nullopt;
}

bool TBatchJob::stillasread(const TDocumentFate& doc, std::int32_t firstRow) const {
    const std::string source = SourcePath(firstRow);
    if (!doc.Identity || SourceIdentityOf(source) != doc.Identity) return false;
    std::optional<std::int32_t> pages;
    try {
        switch (DocumentKindOf(source)) {
            case TDocumentKind::dkPDF: {
                folio::pdf::TVendorPDF pdf;
                if (pdf.LoadFromFile(source, fRows.Cell(firstRow, Col_UnlockPassword)) != 0) pages = pdf.PageCount();
                break;
            }
            case TDocumentKind::dkTIFF: {
                const TTIFFPageCount count = CountTIFFPages(source);
                if (!count.Unsure) pages = count.Pages;
                break;
            }
            case TDocumentKind::dkImage: pages = 1; break;
            case TDocumentKind::dkOther: pages = ParseInt(fRows.Cell(firstRow, Col_NoOfPages)); break;
        }
    } catch (const std::exception&) {
        // A count that cannot be taken now cannot show the file unchanged.
        return false;
    }
    return pages == doc.Has;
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
    AddFailure(ShownName(fRows.Cell(row, Col_Filename)) + " has " + std::to_string(has) +
               (has == 1 ? " page: " : " pages: ") + (skipped.size() == 1 ? "page " : "pages ") + PageRuns(skipped) +
               " skipped");
    run.RowIncomplete = true;
    run.Position += static_cast<std::int64_t>(skipped.size());
    run.Host->progress(run.Position, run.Maximum);
    return kept;
}

bool TBatchJob::runpage(RunData& run, std::int32_t row, const std::vector<std::string>& pages, std::int32_t q) {
    TOutputPage page(run.Workpic, row, pages, q);
    struct TInHand {
        bool& InHand;
        ~TInHand() { InHand = false; }
    } inHand{run.PageInHand};
    if (!beginpage(run, page)) return false;
    if (!FileExists(run.Source)) {
        AddFailure(SourceMissingLine(run.Source));
        run.RowIncomplete = true;
        pagedone(run);
        return true;
    }
    choosestamps(run, page);
    tellunusedsettings(run, page);
    if (const TTakenPage taken = takeunloaded(run, page); taken != TTakenPage::tpNo) {
        if (taken == TTakenPage::tpDone) pagedone(run);
        if (taken == TTakenPage::tpLoadFailed) pagefailed(run);
        if (taken == TTakenPage::tpRowFailed && !stopnow) {
            // Nothing of the row can be written: its entries from this one
            // on are handled now, and the row ends.
            run.RowIncomplete = true;
            run.Position += static_cast<std::int64_t>(page.Pages.size()) - page.Index;
            run.Host->progress(run.Position, run.Maximum);
            return false;
        }
        // A page that did not load because of a stop has said so.
        return taken == TTakenPage::tpDone || !stopnow;
    }
    if (!loadpage(run, page)) {
        pagefailed(run);
        return !stopnow;
    }
    try {
        page.Folder = outputfolder(row);
        const THearStop hear(run.Workpic, *run.Host, *this);
        TStepStatus status(*run.Host, "Resizing", page);
        if (run.Output->Rasterises()) orientandresize(run, page);
        claimpage(run, page);
        status.say("Preparing", page);
        if (run.Output->Rasterises()) stamppage(run, page);
        status.say("Saving", page);
        // A page written on a thread of its own is counted when its write ends.
        if (!savepage(run, page)) return true;
    } catch (const EJobError&) {
        throw;
    } catch (const EPageStopped&) {
        // Half a page is no page: nothing of it is written or counted. Its
        // memory is let go rather than cleared: filling a huge page costs
        // as long as a pass over it, for nothing once the run ends.
        run.Workpic.Blank();
        run.RowIncomplete = true;
        AddFailure(std::string(kStoppingLine));
        return false;
    } catch (const EOutputFolder& e) {
        AddFailure("Error Saving " + page.PageText + Because(e.what()));
        run.RowIncomplete = true;
    } catch (const std::exception& e) {
        // A step between loading and saving (resizing, stamping) gave up.
        AddFailure("Error " + page.PageText + Because(e.what()));
        run.RowIncomplete = true;
    }
    pagedone(run);
    return true;
}

TTakenPage TBatchJob::takeunloaded(RunData& run, TOutputPage& page) {
    try {
        return run.Output->TakeUnloaded(page);
    } catch (const EOutputFolder& e) {
        // The page's folder is gone or swapped: the page fails, the run goes on.
        AddFailure("Error Saving " + page.PageText + Because(e.what()));
        run.RowIncomplete = true;
        return TTakenPage::tpDone;
    }
}

bool TBatchJob::beginpage(RunData& run, TOutputPage& page) {
    const std::string& entry = page.Pages[static_cast<std::size_t>(page.Index)];
    page.FileName = ShownName(fRows.Cell(page.Row, Col_Filename));
    page.PageText = page.FileName + " page " + entry;
    page.Source = run.Source;
    page.Password = run.Password;
    const std::optional<std::int32_t> number = ParseInt(entry);
    page.Numbered = number.has_value();
    page.Number = number.value_or(0);
    if (!doautostart && (page.Index == 0 || !run.Vector))
        AddLog(page.Index == 0 ? "Processing " + page.FileName : "Processing " + page.FileName + " Page " + entry);
    if (stopnow) {
        AddFailure(std::string(kStoppingLine));
        return false;
    }
    // A stop heard from here on lets the page finish, unless a long step of
    // it hears the stop itself.
    run.PageInHand = true;
    run.Host->pump(*this);
    return true;
}

void TBatchJob::choosestamps(RunData& run, TOutputPage& page) {
    const auto last = static_cast<std::int32_t>(page.Pages.size()) - 1;
    page.OutputNumber = ++run.OutputPageNo;
    page.Caption = pageselected(run.TextAt, page.Index, last, page.OutputNumber);
    page.Watermark = pageselected(run.WatermarkAt, page.Index, last, page.OutputNumber);
}

void TBatchJob::tellunusedsettings(RunData& run, const TOutputPage& page) {
    const auto tell = [&](bool& told, const std::string& line) {
        told = true;
        tellsetting(*run.Host, line);
    };
    const bool pdfPage = run.PDFSource() && run.Mode.Format == ofPDF;
    // Only the pages of a PDF written to a PDF mode take a paper size; the
    // operator would otherwise look for raster pages that were never sized.
    if (!fPaperSizeTold && run.Output->Rasterises() && !pdfPage && fSettings.Text("resizingmethod") == "By Paper Size")
        tell(
            fPaperSizeTold,
            "resizingmethod 'By Paper Size' leaves raster pages as they are: it sizes PDF pages in the PDF modes only");
    // A caption on a PDF page kept as PDF is drawn black.
    const std::string colour = Trim(fSettings.Text("textcolor"));
    if (!fCaptionColourTold && pdfPage && page.Caption && !Trim(fSettings.Text("textcaption")).empty() &&
        fSettings.Text("textalignment") != "None" && !colour.empty() && LowerAscii(colour) != "#000000")
        tell(fCaptionColourTold,
             "textcolor '" + colour + "' is not used on the pages of a PDF in a PDF mode: their captions are black");
}

void TBatchJob::tellsetting(JobHost& host, const std::string& line) {
    AddLog(host.settingwords(line));
    host.settingtold(line);
}

void TBatchJob::pagedone(RunData& run) {
    run.PageInHand = false;
    run.Host->pump(*this);
    run.Workpic.Clear();
    ++run.PageCounter;
    run.Host->progress(++run.Position, run.Maximum);
}

void TBatchJob::pagefailed(RunData& run) {
    // A page a stop ended is left undone, not handled.
    if (stopnow) return;
    run.Host->progress(++run.Position, run.Maximum);
}

bool TBatchJob::loadpage(RunData& run, const TOutputPage& page) {
    bool loaded = false;
    std::string reason, damage, notes;
    try {
        run.Workpic.Clear();
        if (!page.Numbered)
            reason = "\"" + page.Pages[static_cast<std::size_t>(page.Index)] + "\" is not a page number";
        else if (!run.PDFSource()) {
            run.Workpic.IO().Params().SetXMP_ReadNote("");
            if ((loaded = readimagepage(run, page, reason))) damage = run.Workpic.IO().LastDamage();
            // What reading the page's XMP mended or left out is told.
            if (loaded && !run.Workpic.IO().Params().XMP_ReadNote().empty())
                AddLog("Note: " + page.PageText + ": " + run.Workpic.IO().Params().XMP_ReadNote());
            if (loaded && !run.Workpic.IO().LastDpiFallback().empty())
                dpifellback(page.Row, run.Workpic.IO().LastDpiFallback());
        } else if ((loaded = loadpdfpage(run, page, NextPageOf(page), reason))) {
            damage = ToldDamage(run.RowSource->PageDamage(), run.RowSource->StreamDamage());
            notes = run.RowSource->PageNotes();
        }
    } catch (const EJobError&) {
        throw;
    } catch (const std::exception& e) {
        reason = e.what();
    }
    run.Host->pump(*this);
    // What else the renderer said leaves the page as drawn and as worth
    // keeping: the log tells it, and nothing more comes of it.
    if (loaded && !notes.empty()) AddLog("Note: " + page.PageText + ": the renderer reports: " + notes);
    if (!loaded) {
        // A render cut short by Stop is the stop, not a page that failed.
        AddFailure(stopnow ? std::string(kStoppingLine) : "Error Loading " + page.PageText + Because(reason));
        run.RowIncomplete = true;
    } else if (!damage.empty()) {
        // Converted as the decoder gives it, as the tools users know do, but
        // not as the file's own page: the run fails and the source stays.
        AddFailure(std::string(kWarningPrefix) + page.PageText + ": " + damage);
        run.RowDamaged = true;
    }
    return loaded;
}

bool TBatchJob::readimagepage(RunData& run, const TOutputPage& page, std::string& reason) {
    // A huge page takes seconds to decode: the window says what is read,
    // and the decode hears Stop between its rows.
    const TStepStatus status(*run.Host, "Reading", page);
    const THearStop hear(run.Workpic, *run.Host, *this);
    run.Workpic.IO().Params().SetTIFF_NativeGrayAndPalette(run.Output->KeepsGrayAndPalette(page));
    return LoadImagePage(run.Workpic, run.Source, page.Number, run.RowChain, reason);
}

bool TBatchJob::loadpdfpage(RunData& run, const TOutputPage& page, std::int32_t next, std::string& reason) {
    if (!run.RowSource) {
        auto opened = std::make_unique<folio::pdf::TVendorPDF>();
        // A failed open says why; the next page tries again.
        if (opened->LoadFromFile(run.Source, page.Password) == 0) {
            reason = PDFOpenReason(*opened, page.Password);
            return false;
        }
        run.RowSource = std::move(opened);
    }
    folio::pdf::TVendorPDF& source = *run.RowSource;
    // A page the PDF library is stuck on fails alone; Stop, pumped while it
    // waits, ends it too. Set here, since the row's check of its page count
    // may have opened the document.
    source.SetRenderTimeLimit(pdfpagetimelimit);
    source.SetRenderStop([this, host = run.Host] {
        host->pump(*this);
        return stopnow;
    });
    // An output of text takes the page's text only: its image is never
    // saved, so it is not rendered.
    if (!run.Output->Rasterises()) return ReadPDFText(source, page.Number, next, run.TextList, reason);
    return RenderPDFPage(source, run.Workpic, Values().DotsPerInch, page.Number, next, reason);
}

void TBatchJob::orientandresize(RunData& run, TOutputPage& page) {
    ie::TDirozIzView& workpic = run.Workpic;
    if (run.TIFFSource()) {
        page.Deep = workpic.IO().Params().BitsPerSample() == 16;
        page.Compression = workpic.IO().Params().TIFF_Compression();
    }
    orientpage(workpic);
    resizepage(workpic);
}

void TBatchJob::claimpage(RunData& run, TOutputPage& page) {
    page.Name = outputfilename(page.Row, page.Pages, page.Number, run.Workpic.IO().Params().EXIF_DateTimeOriginal());
    page.Claimed = run.Output->Claim(page);
}

// A rendered page holds nothing of its document's XMP packet: the
// document's goes with the first page of each output file, where XMP
// describes a file (a TIFF's later directories hold none). A document that
// begins inside a file that holds another's names it left out, and one
// whose packet cannot be read keeps its source, since no output holds it.
void TBatchJob::takedocumentxmp(RunData& run, TOutputPage& page) {
    const bool told = std::exchange(run.RowXMPTold, true);
    const std::string xmp = run.RowSource->GetMetadata();
    if (run.RowSource->Failed()) {
        if (told) return;
        const std::string cause = run.RowSource->LastCause();
        AddLog(page.FileName + ": XMP packet left out (" + cause + ")");
        if (run.RowOutputFault.empty()) run.RowOutputFault = cause;
    } else if (xmp.empty()) {
        return;
    } else if (page.OutputNumber == 1) {
        run.Workpic.IO().Params().SetXMP_Info(xmp);
    } else {
        AddLog(MergeLeftOutLine(page.FileName, "XMP packet", FileNameOf(page.Name)));
    }
}

// A picture holds its document's author, title, subject and keywords
// (Keys 1 to 4, which setpagemetadata reads into its EXIF and TIFF texts),
// and the XMP packet apart: the document's other entries are named, once a
// row.
void TBatchJob::nameinformationleftout(RunData& run, TOutputPage& page) {
    std::vector<std::string> names = folio::pdf::DescribingInformation(*run.RowSource);
    std::erase_if(names, [](const std::string& name) {
        const auto carried = std::begin(folio::pdf::kInformationKeyNames);
        return std::find(carried, carried + 4, name) != carried + 4;
    });
    if (names.empty()) return;
    constexpr std::size_t kNamed = 3;
    std::string list;
    for (std::size_t i = 0; i < std::min(names.size(), kNamed); ++i) list += (i == 0 ? "" : ", ") + names[i];
    if (names.size() > kNamed) list += " and " + std::to_string(names.size() - kNamed) + " more";
    AddLog(page.FileName + ": document information " + list +
           " left out of the pictures (they hold only its author, title, subject and keywords)");
}

void TBatchJob::stamppage(RunData& run, TOutputPage& page) {
    ie::TDirozIzView& workpic = run.Workpic;
    if (page.Caption) stamptextcaption(*this, workpic, page);
    if (page.Watermark) stampwatermark(*this, workpic);
    run.Host->pump(*this);
    if (run.TIFFSource()) page.Compression = workpic.IO().Params().TIFF_Compression();
    run.Host->preview(workpic, page);
    const ie::TIOParams& read = workpic.IO().Params();
    page.SourceEXIF = read.EXIF_HasEXIFData() || !read.EXIF_Make().empty() || !read.EXIF_Model().empty() ||
                      !read.EXIF_Artist().empty();
    if (run.PDFSource() && run.RowSource && read.XMP_Info().empty() && (page.OutputNumber == 1 || !run.RowXMPTold))
        takedocumentxmp(run, page);
    if (run.PDFSource() && run.RowSource && !std::exchange(run.RowInformationTold, true))
        nameinformationleftout(run, page);
    setsaveparams(workpic, page);
    setpagemetadata(workpic, page.Row, run.PDFSource() ? run.RowSource.get() : nullptr);
}

bool TBatchJob::savepage(RunData& run, TOutputPage& page) {
    const TOutputSave saved = run.Output->Save(page);
    if (saved.State == TSaveState::ssWriting) return false;
    if (saved.State == TSaveState::ssNoted) return true;
    if (saved.State == TSaveState::ssFailed) {
        // An encode a stop ended: its part file is gone, and so is the page.
        if (stopnow) throw EPageStopped();
        AddFailure("Error Saving " + (saved.Target.empty() ? page.Name : saved.Target) + " (" + page.PageText + ")" +
                   Because(saved.Reason));
        run.RowIncomplete = true;
        return true;
    }
    // Metadata the output format could not carry was left out of it.
    if (saved.TellsLeftOut)
        for (const std::string& gone : run.Workpic.IO().LastLeftOut())
            if (const std::string line = page.FileName + ": " + gone; run.FirstTold(line)) AddLog(line);
    run.PageWritten(saved.Target, page.Number);
    return true;
}

void TBatchJob::endofrow(RunData& run, std::int32_t row, const std::vector<std::string>& pages) {
    run.Output->EndRow(row, pages);
    // Whether the row's outputs read back with its pages: a source whose
    // pages are not in them must not go. Merged files are read at the end
    // of the run.
    if (!dodeleteall) return;
    if (run.RowOutputs.empty()) {
        if (!run.RowSelected.empty() && run.RowOutputFault.empty()) run.RowOutputFault = "nothing was written from it";
        return;
    }
    for (const std::string& out : run.RowOutputs) {
        if (const TOutputFile file = OpenOutput(out, O_PATH); file.Id().Known() && SameFile(file.Path(), run.Source)) {
            run.RowOutputFault = "it is its own output";
            return;
        }
        if (!run.MergedOutput && !OutputIsFile(out)) {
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
    if (std::string fault = run.Output->RowReadBack(); !fault.empty()) run.RowOutputFault = std::move(fault);
    // A merged PDF is read for them once it is written.
    const bool pdf = run.Mode.Format == ofPDF;
    if (run.RowOutputFault.empty() && run.RowExtras.Any() && !(pdf && run.MergedOutput)) {
        folio::pdf::TPDFExtras carried;
        if (!pdf || ReadOutputExtras(*this, run.RowOutputs, Trim(fSettings.Text("pdfuserpassword")), carried,
                                     run.RowOutputFault))
            run.RowOutputFault = ExtrasFault(run.RowExtras, carried);
    }
}

void TBatchJob::endofdocumentrow(RunData& run, std::int32_t row) {
    const auto it = run.Documents.find(documentof(row));
    if (it == run.Documents.end()) return;
    TDocumentFate& doc = it->second;
    doc.Reached = true;
    --doc.RowsLeft;
    // A later row of the document that finds another file, or the same one
    // written, converted something else than the rows before it.
    if (run.RowIdentity) {
        if (!doc.Identity)
            doc.Identity = run.RowIdentity;
        else if (*doc.Identity != *run.RowIdentity)
            doc.Changed = true;
    }
    if (run.RowHas > 0 && doc.Has > 0 && run.RowHas != doc.Has) doc.Changed = true;
    if (run.RowHas > 0) doc.Has = run.RowHas;
    doc.CountUnsure = doc.CountUnsure || run.RowCountUnsure;
    doc.Unreadable = doc.Unreadable || run.RowUnreadable;
    doc.Damaged = doc.Damaged || run.RowDamaged;
    doc.Incomplete = doc.Incomplete || run.RowIncomplete;
    doc.Selected.insert(run.RowSelected.begin(), run.RowSelected.end());
    doc.Written.insert(run.RowDone.begin(), run.RowDone.end());
    doc.PastEnd.insert(run.RowPastEnd.begin(), run.RowPastEnd.end());
    if (doc.OutputFault.empty()) doc.OutputFault = run.RowOutputFault;
    if (run.RowExtras.Any()) run.DocumentExtras[it->first] = run.RowExtras;
    // A document listed in several rows is judged once, after the last of
    // them; one in a merged output once that output is written.
    if (dodeleteall && doc.RowsLeft == 0 && !run.MergedOutput) settledocument(doc, it->first, stopnow);
}

void TBatchJob::dpifellback(std::int32_t row, const std::string& words) {
    // Every page of a document may state it: the document tells it once.
    if (row == fDpiToldRow) return;
    fDpiToldRow = row;
    AddLog(ShownName(fRows.Cell(row, Col_Filename)) + ": " + words);
}

void TBatchJob::settledocument(TDocumentFate& doc, std::int32_t firstRow, bool stopped) {
    if (doc.Decided || !doc.Reached) return;
    doc.Decided = true;
    const std::string source = SourcePath(firstRow);
    if (!FileExists(source)) return;
    // The path must still name the file that was read, as it was read: one
    // moved over it or written since holds pages no output has.
    if (KeepReason(doc, stopped).empty() && !stillasread(doc, firstRow)) doc.Changed = true;
    std::string reason = KeepReason(doc, stopped);
    // A document that is also a file the run reads (its watermark picture)
    // is the run's input, which it never deletes.
    if (const std::string role = inputrole(source); reason.empty() && !role.empty())
        reason = "it is this run's " + role;
    // Removing a link would leave the document it leads to, whose pages
    // the run converted, where it was: the name must be the file's own,
    // in the folder held from this check to the removal.
    const TSourceEntry entry(source);
    if (reason.empty()) reason = doc.Identity ? entry.NotItself(*doc.Identity) : "it changed during the run";
    if (reason.empty()) {
        forgetlistdocument(source);
        const TSourceEntry::TRemoval removal = entry.Remove(*doc.Identity);
        if (!removal.Failed.empty()) AddFailure("Error Deleting " + source + Because(removal.Failed));
        reason = removal.Kept;
    }
    // A script that asked for the sources to go reads the status, not the
    // log: every source left behind, whatever the reason, fails it.
    if (!reason.empty()) AddFailure(doc.Name + " kept: " + reason);
}

}  // namespace folio::job
