// Document rows for the job subcommands: PATH|RANGE|TITLE|SUBJECT|KEYWORDS|
// PASSWORD|COUNT, cells left off empty except the page count and tiled
// flag, which are read from the file as adding a document reads them.
#pragma once

#include <cstdint>
#include <string>

#include "job/jobmemorystore.h"

namespace folio::probe {

// Appends the row (root: its Col_ActualPath, may be empty); returns its index.
std::int32_t AddJobRow(folio::job::TMemoryRows& rows, const std::string& rowText, const std::string& root);

}  // namespace folio::probe
