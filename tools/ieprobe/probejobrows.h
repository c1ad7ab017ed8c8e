// Document rows for the job subcommands: PATH|RANGE|TITLE|SUBJECT|KEYWORDS|
// PASSWORD|COUNT, cells left off empty except the page count and tiled
// flag, which are read from the file as adding a document reads them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "job/jobmemorystore.h"

namespace folio::probe {

// Appends the row (root: its Col_ActualPath, may be empty); returns its index.
std::int32_t AddJobRow(folio::job::TMemoryRows& rows, const std::string& rowText, const std::string& root);

// The options the job subcommands share: "--set ITEM=TEXT" (into settings),
// "--global NAME=VALUE" (a process-wide engine setting) and "--root DIR". Returns false, consuming nothing, for any other argument;
// otherwise advances i past the option's value.
bool TakeJobOption(const std::vector<std::string>& args, std::size_t& i, folio::job::TMemorySettings& settings,
                   std::string& root);

}  // namespace folio::probe
