// The --set FIELD=VALUE, --global NAME=VALUE and --get FIELD options of
// encode, decode and info: image parameters by their field names, process
// settings by theirs, and a field's value as JSON.
#pragma once

#include <string>
#include <vector>

#include "tools/ieprobe/ieprobe.h"

namespace ie {
class TIOParams;
}

namespace folio::probe {

struct ParamOptions {
    std::vector<std::string> sets, globals, gets;
};

// Removes the three options (with their values) from args and returns them.
ParamOptions TakeParamOptions(Args& args);
// Applies the --global options now (before anything is loaded or saved).
void ApplyGlobals(const ParamOptions& options);
// Applies the --set options to params (after the command's own defaults).
void ApplySets(const ParamOptions& options, ie::TIOParams& params);
// ,"FIELD":value for each --get option.
std::string GetFieldsJson(const ParamOptions& options, const ie::TIOParams& params);

}  // namespace folio::probe
