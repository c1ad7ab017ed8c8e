// The merge TIFF mode: one multipage TIFF for the whole run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "job/outputs/runoutput.h"

namespace folio::job {

class TMergedTIFFOutput final : public TRunOutput {
public:
    using TRunOutput::TRunOutput;
    bool DrawsPagesOnly() const override { return true; }
    std::string Claim(TOutputPage& page) override;
    TOutputSave Save(TOutputPage& page) override;
    void EndRow(std::int32_t row, const std::vector<std::string>& pages) override;
    std::string EndRun(bool finished) override;
    std::string StopLeaves() const override;

private:
    std::string fFile, fNote;     // the merged file, and why it took another name than its own
    ie::TIETIFFChainMemo fChain;  // what the file's pages so far left of its end
    std::int64_t fWritten = 0;
    std::shared_ptr<const void> fFolder;  // the merged file's folder, held open
};

}  // namespace folio::job
