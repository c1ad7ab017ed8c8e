#include "job/outputs/singlefilesoutput.h"

#include "image/buffer/iesettings.h"
#include "image/formats/bridges/iecodecservices.h"
#include "image/io/iedirozizio.h"
#include "image/io/ioparams.h"
#include "image/layers/iedirozizview.h"
#include "image/proc/ieproc.h"
#include "job/jobfiles.h"
#include "job/jobhost.h"
#include "job/jobtext.h"
#include "job/outputs/outputport.h"
#include "job/pagesave.h"

namespace folio::job {
namespace {

// Whether the single-page PNG mode writes each page while the next is made:
// not when the job may run on one processor only, nor when the imaging
// component may write PNG (its writer was never checked to keep to what it
// is handed; see TOrderedWrites).
bool WritesAhead(const TOutputMode& mode) {
    if (mode.Group != ogSinglePages || mode.Format != ofPNG) return false;
    return JobProcessors() > 1 && ie::IECodecLibAvailable() && ie::IEGlobalSettings().WICFileTypes().empty();
}

}  // namespace

// A page written while the job loads and stamps the next: the write, and
// what the job logs and counts when it ends.
struct TSingleFilesOutput::TPendingSave {
    std::shared_ptr<TPageSave> Save;
    // The folder's handle, by which the write names the file, stays open
    // until the write is named and told.
    std::shared_ptr<const void> Folder;
    std::string Note, PageText, FileName;
    std::string Named;  // the file claimed, as the log names it
    std::optional<TFileTimes> Times;
    std::int32_t PageNo = 0;
    bool Existed = false;
    bool RowEnded = false;  // its row's end came first: the row no longer counts it

    const std::string& Target() const { return Named; }
};

TSingleFilesOutput::TSingleFilesOutput(TOutputPort& job, TRunState& run)
    : TRunOutput(job, run), fWriteAhead(WritesAhead(run.Mode)) {}

TSingleFilesOutput::~TSingleFilesOutput() = default;

std::string TSingleFilesOutput::Claim(TOutputPage& page) {
    const std::string path = fJob.outputpath(page.Folder, page.Name);
    std::string claimed = fJob.claimoutput(path, page.Note);
    // The page being written may not reach its file: the claim waits for it
    // when it is the same file.
    if (fPending && fJob.samefilename(claimed, fPending->Target())) {
        SettleSaves();
        claimed = fJob.claimoutput(path, page.Note);
    }
    return claimed;
}

TOutputSave TSingleFilesOutput::Save(TOutputPage& page) {
    TOutputSave saved;
    saved.Target = page.Claimed;
    fRun.OutputPageNo = 0;
    if (fWriteAhead) {
        // The page counts as done once written; the job goes on.
        SaveLater(page, saved.Target);
        fJob.Pump(*fRun.Host);
        page.Workpic.Clear();
        saved.State = TSaveState::ssWriting;
        return saved;
    }
    ie::TDirozIzIO& io = page.Workpic.IO();
    const bool existed = NameTaken(fJob.Through(saved.Target));
    // The thumbnail reads the whole page: a huge one's stop is heard in it.
    if (fRun.Mode.Format == ofJPEG)
        io.Params().UpdateEXIFThumbnail(160, -1, ie::rfTriangle, page.Workpic.Proc().OnProgress());
    const bool ok = SavedAs(fJob, io, fRun.Mode.Format == ofTIFF, saved.Target, existed, page.Note, saved.Reason);
    FileSaved(saved.Target, ok, page.Note, fRun.Times);
    saved.State = ok ? TSaveState::ssWritten : TSaveState::ssFailed;
    return saved;
}

void TSingleFilesOutput::EndRow(std::int32_t row, const std::vector<std::string>& pages) {
    (void)row;
    (void)pages;
    // The source may go only once its last page is written; otherwise the
    // write goes on while the next row starts.
    if (!fPending) return;
    if (fJob.DeletesSources())
        SettleSaves();
    else
        fPending->RowEnded = true;
}

void TSingleFilesOutput::SettleSaves() { fWrites.Settle(); }

void TSingleFilesOutput::FileSaved(const std::string& target, bool ok, const std::string& note,
                                   const std::optional<TFileTimes>& times) {
    // A save that failed part way left its part file, now gone, and
    // nothing under the target's name.
    if (ok && fJob.Settings().Checked("retainorgdatetime") && times) fJob.SetOutputTimes(target, *times);
    if (ok) {
        fJob.AddLog("Saving " + ShownName(FileNameOf(target)) + (note.empty() ? "" : ": " + note));
    }
}

void TSingleFilesOutput::SaveLater(const TOutputPage& page, const std::string& target) {
    // One page is written at a time, and its lines are logged before this
    // page's: the lines logged meanwhile wait for it (AddLog).
    SettleSaves();
    auto pending = std::make_shared<TPendingSave>();
    pending->Note = page.Note;
    pending->PageText = page.PageText;
    pending->FileName = page.FileName;
    pending->Times = fRun.Times;
    pending->PageNo = page.Number;
    pending->Existed = NameTaken(fJob.Through(target));
    pending->Named = target;
    pending->Folder = fJob.PinFolder(target);
    pending->Save = std::make_shared<TPageSave>(page.Workpic, page.Workpic.IO().Params(), fJob.Through(target), true);
    fPending = pending;
    fWrites.Add([save = pending->Save] { save->Write(); },
                [this, pending](const std::exception_ptr& failure) { PageSaved(*pending, failure); });
}

void TSingleFilesOutput::PageSaved(TPendingSave& page, const std::exception_ptr& failure) {
    fPending.reset();
    bool ok = !failure && page.Save->Written();
    std::string committed, failed;
    if (ok) {
        committed = fJob.commitoutput(page.Save->TakePart(), page.Target(), page.Existed, page.Note, failed);
        ok = !committed.empty();
    }
    const std::string& target = ok ? committed : page.Target();
    FileSaved(target, ok, page.Note, page.Times);
    // Metadata the output format could not carry was left out of it.
    if (ok)
        for (const std::string& gone : page.Save->IO().LastLeftOut())
            if (const std::string line = page.FileName + ": " + gone; fRun.FirstTold(line)) fJob.AddLog(line);
    if (!ok) {
        const std::string raised = FailureText(failure);
        const std::string& reason = !failed.empty() ? failed : raised.empty() ? ReasonOf(page.Save->IO()) : raised;
        fJob.AddFailure("Error Saving " + page.Target() + " (" + page.PageText + ")" + Because(reason));
        if (!page.RowEnded) fRun.RowIncomplete = true;
    } else if (!page.RowEnded) {
        fRun.PageWritten(target, page.PageNo);
    } else {
        // Written after its row ended (a stop ended it): a page in its file
        // all the same, which the run's count of pages written holds.
        ++fRun.WrittenBefore;
    }
    ++fRun.PageCounter;
    fRun.Host->progress(++fRun.Position, fRun.Maximum);
    // The lines of the pages made meanwhile follow, in their order.
}

}  // namespace folio::job
