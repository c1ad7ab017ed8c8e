// The windowed program: everything that is not an unattended run.
#pragma once

#include "app/cli/commandline.h"

namespace folio::app {

// Runs the main window until it closes; returns the exit status.
int RunWindow(int argc, char** argv, const TCommandLine& cmd);

}  // namespace folio::app
