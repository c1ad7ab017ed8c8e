/*
 * Keeps the job's log in page order and answers what the settings say. A line arriving while page
 * writes are pending is queued and handed in again later; a failure is counted only once it gets
 * through. Mode and number lookups prefer the values fixed for a run over the current settings.
 */
#include "job/batchjob.h"

#include "job/jobtext.h"
#include "job/orderedwrites.h"

namespace folio::job {

TBatchJob::TBatchJob(TJobSettings& settings, TJobRows& rows) : fSettings(settings), fRows(rows) {}

bool TBatchJob::LinesWait() const { return fLinesWait != nullptr && fLinesWait->Writes() > 0; }

void TBatchJob::AddLog(std::string line) {
    // Named as the user's paths while the handles they name are open, and
    // one line whatever a name held.
    line = OneLine(fHandles.Shown(std::move(line)));
    if (LinesWait()) {
        fLinesWait->After([this, line = std::move(line)]() mutable { AddLog(std::move(line)); });
        return;
    }
    if (fHost) fHost->log(line);
    fLog.insert(fLog.begin(), std::move(line));
}

void TBatchJob::AddFailure(std::string line) {
    line = OneLine(fHandles.Shown(std::move(line)));
    if (LinesWait()) {
        fLinesWait->After([this, line = std::move(line)]() mutable { AddFailure(std::move(line)); });
        return;
    }
    ++failures;
    // AddLog passes the line to the host's log, so the host gets a failure twice: first as a log
    // line, then through failure.
    AddLog(line);
    if (fHost) fHost->failure(line);
}

std::string TBatchJob::Mode() const { return fSettings.Text("imageformat"); }

TOutputMode TBatchJob::OutputMode() const { return fRunMode ? *fRunMode : OutputModeOf(Mode()); }

TJobValues TBatchJob::Values() const { return fRunValues ? *fRunValues : ReadJobValues(fSettings); }

std::string TBatchJob::SourcePath(std::int32_t row) const {
    return fRows.Cell(row, Col_filepath) + fRows.Cell(row, Col_Filename);
}

}  // namespace folio::job
