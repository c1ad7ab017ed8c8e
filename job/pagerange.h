// Splitting of page-range texts, shared by the page list and the range text
// of file names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace folio::job {

// Cuts at every ",": a piece between two commas
// is an item even when empty, the piece after the last comma only when it is
// not blank. Items are not trimmed. A text without "," is its one item.
std::vector<std::string> SplitRangeItems(std::string_view range);

}  // namespace folio::job
