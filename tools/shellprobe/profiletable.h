// The reference table of profile elements that docs/PROFILES.md holds: one
// row per element a profile may hold, in the order profiles are written,
// made from the settings table so that the document cannot drift from it.
#pragma once

#include <string>

namespace folio::probe {

// The Markdown tables, one per group of elements: element, what it does,
// window label, kind, choices or range, and the value a profile saved with
// the initial settings holds; then the placeholders and what each gives.
std::string ProfileElementTable();

}  // namespace folio::probe
