// The one-line reason ieprobe prints when the engine fails: the engine's
// own reason, with the file and page the command asked for wherever the
// engine did not name them.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "image/io/iedirozizio.h"

namespace folio::probe {

inline std::string FailureText(const ie::TDirozIzIO& io, const std::string& file, std::int32_t page) {
    ie::TIEFailure f = io.LastFailure();
    if (f.Empty()) f.Cause = "failed";
    if (f.FileName.empty()) f.FileName = file;
    if (f.Page < 0) f.Page = page;
    return f.Text();
}

// Runs an engine call; a failure, reported or raised, becomes an error with
// the reason.
template <class F>
void RunOrExplain(ie::TDirozIzIO& io, const std::string& file, std::int32_t page, F&& call) {
    bool ok = false;
    try {
        ok = call();
    } catch (const std::exception&) {
        throw std::runtime_error(FailureText(io, file, page));
    }
    if (!ok || io.Aborting()) throw std::runtime_error(FailureText(io, file, page));
}

}  // namespace folio::probe
