// What the command line asks of the window, done in its first activation.
#pragma once

#include "app/cli/commandline.h"

namespace folio::app {

class TMainWindow;

// The profile, output folder and merged name (after the profile, so they
// win), the documents, then the run and the exit when asked for. A profile
// the run would refuse is said in a box, before the settings it speaks of.
void ProcessCommandLine(TMainWindow& window, const TCommandLine& cmd);

}  // namespace folio::app
