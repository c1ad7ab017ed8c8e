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

// Why a range written by hand (a list file's cell) cannot be read, empty
// when it can: pages and spans ("1-3", "9-4") between commas, blanks
// allowed around them and one comma at the end; every page number from 1
// to the largest a count can hold. An empty range means every page.
std::string PageRangeProblem(std::string_view range);

// The spans of a range that run backwards ("3-1", whose pages come 3, 2,
// 1), trimmed, in the order written.
std::vector<std::string> BackwardSpans(std::string_view range);

}  // namespace folio::job
