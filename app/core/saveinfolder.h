// The check of Save In that every start makes, the window's and the
// command line's alike, before any page is read.
#pragma once

#include <string>

namespace folio::app {

// Why a run cannot write into the Save In folder savein, empty when it
// can: the folder is made when it is missing, then a probe file is made
// and removed beneath it, so a folder that cannot be written is refused
// with the system's reason ("Save In folder /out/ cannot be written:
// Permission denied") rather than found page by page. "[source folder]"
// names each document's own folder, which the run tells page by page.
std::string SaveInProblem(const std::string& savein);

}  // namespace folio::app
