#include "job/outputs/tiffperdocumentoutput.h"

#include "image/layers/iedirozizview.h"
#include "job/jobfiles.h"
#include "job/jobtext.h"
#include "job/outputs/outputport.h"

namespace folio::job {

void TTIFFPerDocumentOutput::BeginRow(std::int32_t row) {
    (void)row;
    fFile.clear();
    fNote.clear();
}

std::string TTIFFPerDocumentOutput::Claim(TOutputPage& page) { return ClaimOnce(fJob, page, fFile, fNote); }

TOutputSave TTIFFPerDocumentOutput::Save(TOutputPage& page) {
    std::string reason;
    const bool first = fRun.RowWritten == 0;
    const bool ok = GrowTIFF(fJob, page.Workpic.IO(), fFile, fNote, fRun.RowWritten, fChain, reason);
    // The file is named once, as its first page makes it.
    if (ok && first) fJob.AddLog("Saving " + ShownName(FileNameOf(fFile)) + (fNote.empty() ? "" : ": " + fNote));
    return SaveResult(ok, fFile, std::move(reason));
}

void TTIFFPerDocumentOutput::EndRow(std::int32_t row, const std::vector<std::string>& pages) {
    (void)row;
    if (fFile.empty()) return;
    // The pages written before a stop stay, as a merged file's do, and each
    // reads whole; but under the document's own name the file would pass
    // for all of it. The run's last line says what it holds.
    const auto listed = static_cast<std::int64_t>(pages.size());
    if (fJob.Stopping() && fRun.RowWritten < listed) {
        fStoppedFile = FileNameOf(fFile) + " holds " + std::to_string(fRun.RowWritten) + " of " +
                       std::to_string(listed) + (listed == 1 ? " page" : " pages");
        fRun.RowIncomplete = true;
    }
    if (fJob.Settings().Checked("retainorgdatetime") && fRun.Times) fJob.SetOutputTimes(fFile, *fRun.Times);
    fRun.OutputPageNo = 0;
}

std::string TTIFFPerDocumentOutput::EndRun(bool finished) { return finished ? std::string() : fStoppedFile; }

std::string TTIFFPerDocumentOutput::RowReadBack() {
    if (TIFFPages(fJob, fFile) != fRun.RowWritten) return FileNameOf(fFile) + " does not read back with its pages";
    return {};
}

}  // namespace folio::job
