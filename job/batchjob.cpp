#include "job/batchjob.h"

namespace folio::job {

TBatchJob::TBatchJob(TJobSettings& settings, TJobRows& rows) : fSettings(settings), fRows(rows) {}

void TBatchJob::AddLog(std::string line) {
    if (fHoldLines) {
        fHeldLines.emplace_back(std::move(line), false);
        return;
    }
    if (fHost) fHost->log(line);
    fLog.insert(fLog.begin(), std::move(line));
}

void TBatchJob::AddFailure(std::string line) {
    if (fHoldLines) {
        fHeldLines.emplace_back(std::move(line), true);
        return;
    }
    ++failures;
    AddLog(line);
    if (fHost) fHost->failure(line);
}

std::string TBatchJob::Mode() const { return fSettings.Text("imageformat"); }

TOutputMode TBatchJob::OutputMode() const { return fRunMode ? *fRunMode : OutputModeOf(Mode()); }

std::string TBatchJob::SourcePath(std::int32_t row) const {
    return fRows.Cell(row, Col_filepath) + fRows.Cell(row, Col_Filename);
}

}  // namespace folio::job
