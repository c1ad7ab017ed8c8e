// The single-page modes: one file per page, in TIFF or in the mode's
// format. A single-page PNG page may be written on a thread of its own while
// the job makes the next; the job's log lines wait for that write.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "job/orderedwrites.h"
#include "job/outputs/runoutput.h"

namespace folio::job {

class TSingleFilesOutput final : public TRunOutput {
public:
    TSingleFilesOutput(TOutputPort& job, TRunState& run);
    ~TSingleFilesOutput() override;
    bool DrawsPagesOnly() const override { return true; }
    std::string Claim(TOutputPage& page) override;
    TOutputSave Save(TOutputPage& page) override;
    void EndRow(std::int32_t row, const std::vector<std::string>& pages) override;
    void SettleSaves() override;
    // The page writes, in their order, and the lines that wait for them.
    TOrderedWrites& Writes() noexcept { return fWrites; }

private:
    struct TPendingSave;
    // The page handed to a thread of its own for its write.
    void SaveLater(const TOutputPage& page, const std::string& target);
    // What the write of a page handed on leaves in the log and the row.
    void PageSaved(TPendingSave& page, const std::exception_ptr& failure);
    // What a page's save leaves, whichever thread wrote it.
    void FileSaved(const std::string& target, bool ok, const std::string& note,
                   const std::optional<TFileTimes>& times);

    bool fWriteAhead = false;  // single-page PNG pages are written on a thread of their own
    TOrderedWrites fWrites{1};
    std::shared_ptr<TPendingSave> fPending;  // the page being written there
};

}  // namespace folio::job
