// A long look at a document (a PDF read by the worker while it is added)
// runs on a thread of its own: the window's thread goes on drawing and
// answering clicks, Stop and signals until the look has answered.
#pragma once

#include <functional>

#include "app/core/prompter.h"

namespace folio::app {

// Runs work on a thread of its own and the window's events meanwhile;
// returns once work has ended (what it threw is thrown here). giveUp is
// asked on the window's thread a few times a second, and once it says yes,
// or the program's event loop is told to end, work's test says to give up.
void LookAside(const TPrompter::TLook& work, const std::function<bool()>& giveUp);

}  // namespace folio::app
