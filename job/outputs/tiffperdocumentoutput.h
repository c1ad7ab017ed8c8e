// The one-to-one TIFF mode: one multipage TIFF per row.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "job/outputs/runoutput.h"

namespace folio::job {

class TTIFFPerDocumentOutput final : public TRunOutput {
public:
    using TRunOutput::TRunOutput;
    bool DrawsPagesOnly() const override { return true; }
    void BeginRow(std::int32_t row) override;
    std::string Claim(TOutputPage& page) override;
    TOutputSave Save(TOutputPage& page) override;
    void EndRow(std::int32_t row, const std::vector<std::string>& pages) override;
    std::string RowReadBack() override;
    std::string EndRun(bool finished) override;

private:
    std::string fFile, fNote;  // the row's file, and why it took another name than its own
    std::string fStoppedFile;  // the row a stop cut short: its file, with what it holds
    ie::TIETIFFChainMemo fChain;  // what the file's pages so far left of its end
};

}  // namespace folio::job
