// The options decode, encode and info share: --set FIELD=VALUE (an I/O
// parameter by its C++ name), --get FIELD (added to info's JSON),
// --global NAME=VALUE (a process-wide setting, applied at once) and
// --wic-fast (loads JPEG and PNG through the imaging component, as the
// batch and the preview do).
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "tools/ieprobe/ieprobe.h"

namespace ie {
class TDirozIzIO;
class TIOParams;
}  // namespace ie

namespace folio::probe {

struct ParamOptions {
    std::vector<std::pair<std::string, std::string>> sets;
    std::vector<std::string> gets;
    bool wicFast = false;
};

// Consumes args[i] (and its value) when it is one of the shared options;
// false otherwise. Unknown fields and bad values raise UsageError.
bool ParseParamOption(const Args& args, std::size_t& i, ParamOptions& options);
// The --set values and --wic-fast on an I/O object.
void ApplyParamOptions(ie::TDirozIzIO& io, const ParamOptions& options);
// ,"FIELD":value for each --get.
std::string GetFieldsJson(const ie::TIOParams& params, const ParamOptions& options);
// Sets the process-wide setting NAME (--global NAME=VALUE).
void ApplyGlobalOption(const std::string& text);
// The usage text of the shared options.
inline constexpr const char* ParamOptionsUsage = "[--set FIELD=VALUE] [--get FIELD] [--global NAME=VALUE] [--wic-fast]";

}  // namespace folio::probe
