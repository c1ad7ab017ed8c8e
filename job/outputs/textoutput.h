// The text mode: one file of its pages' text per row.
#pragma once

#include <cstdint>
#include <cstddef>
#include <string>
#include <vector>

#include "job/outputs/runoutput.h"

namespace folio::job {

class TTextOutput final : public TRunOutput {
public:
    using TRunOutput::TRunOutput;
    bool Rasterises() const override { return false; }
    void BeginRow(std::int32_t row) override;
    std::string Claim(TOutputPage& page) override;
    TOutputSave Save(TOutputPage& page) override;
    void EndRow(std::int32_t row, const std::vector<std::string>& pages) override;
    std::string EndRun(bool finished) override;

private:
    std::string fFile, fNote;
    std::vector<std::int32_t> fPages;  // pages whose text waits for the row's text file
    std::vector<std::int32_t> fNoText;  // pages read that hold no text: they are in no file
    std::size_t fLinesSeen = 0;         // the row's lines when the page before was read
    std::string fStoppedFile;           // the row's file a stop kept from being written
};

}  // namespace folio::job
