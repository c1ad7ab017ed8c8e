#include "job/outputs/mergedtiffoutput.h"

#include "image/layers/iedirozizview.h"
#include "job/jobfiles.h"
#include "job/jobtext.h"
#include "job/outputs/outputport.h"

namespace folio::job {

std::string TMergedTIFFOutput::Claim(TOutputPage& page) {
    ClaimOnce(fJob, page, fFile, fNote);
    // Its folder stays open for the run, however many others the rows open.
    if (!fFolder) fFolder = fJob.PinFolder(fFile);
    return fFile;
}

TOutputSave TMergedTIFFOutput::Save(TOutputPage& page) {
    std::string reason;
    const bool first = fWritten == 0;
    const bool ok = GrowTIFF(fJob, page.Workpic.IO(), fFile, fNote, fWritten, fChain, reason);
    if (ok && first && fJob.Settings().Checked("retainorgdatetime") && fRun.Times)
        fJob.SetOutputTimes(fFile, *fRun.Times);
    if (ok) ++fWritten;
    return SaveResult(ok, fFile, std::move(reason));
}

void TMergedTIFFOutput::EndRow(std::int32_t row, const std::vector<std::string>& pages) {
    (void)pages;
    if (row == fJob.Rows().RowCount() - 1) fRun.OutputPageNo = 0;
}

std::string TMergedTIFFOutput::EndRun(bool finished) {
    (void)finished;
    // A merged file that no page reached is not announced.
    if (fWritten == 0) return {};
    fJob.AddLog("Merging and Saving " + OneLine(Trim(fFile)) + (fNote.empty() ? "" : ": " + fNote));
    if (fJob.Settings().Checked("retainorgdatetime") && fRun.Times) fJob.SetOutputTimes(fFile, *fRun.Times);
    if (!fJob.ownoutput(fFile) || TIFFPages(fJob, fFile) < fWritten)
        return FileNameOf(fFile) + " does not read back with its pages";
    return {};
}

// The file grows page by page and reads whole after each one: a stop
// leaves it under its own name with the pages written so far.
std::string TMergedTIFFOutput::StopLeaves() const {
    if (fWritten == 0) return "no page is written yet" + InHandText(fRun, 0);
    return FileNameOf(fFile) + " will hold the " + std::to_string(fWritten) + (fWritten == 1 ? " page" : " pages") +
           " done of " + std::to_string(fRun.Maximum) + InHandText(fRun, fWritten);
}

}  // namespace folio::job
