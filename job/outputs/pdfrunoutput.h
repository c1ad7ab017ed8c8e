// The PDF modes as one of the run's outputs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "job/outputs/runoutput.h"

namespace folio::job {

// The PDF modes, over the run's TPDFOutput.
class TPDFRunOutput final : public TRunOutput {
public:
    TPDFRunOutput(TOutputPort& job, TRunState& run, JobHost& host);
    ~TPDFRunOutput() override;
    TTakenPage TakeUnloaded(TOutputPage& page) override;
    bool KeepsGrayAndPalette(const TOutputPage& page) override;
    void BeginRow(std::int32_t row) override;
    std::string Claim(TOutputPage& page) override;
    TOutputSave Save(TOutputPage& page) override;
    void EndRow(std::int32_t row, const std::vector<std::string>& pages) override;
    std::string EndRun(bool finished) override;
    bool MadeAtTheEnd() const override;
    std::int64_t PagesNotWritten(std::int64_t counted) const override;
    std::string StopLeaves() const override;

private:
    void DeferredFailure(const std::string& label, const std::string& reason, std::int32_t row, bool page);
    TTakenPage PDFPage(TOutputPage& page);
    bool CodedPage(TOutputPage& page);

    std::unique_ptr<TPDFOutput> fPDF;
    bool fRowEnded = false;           // the row's PDF document was handed on
    std::int64_t fMergedPages = 0;    // pages all rows put into the merged PDF
    std::string fStoppedFile;         // the row's document a stop kept from its name
    std::int64_t fStoppedPages = 0;   // and its pages
    bool fMergedUnwritten = false;    // the merged PDF did not take its name
};

}  // namespace folio::job
