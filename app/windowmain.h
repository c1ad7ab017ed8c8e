// The windowed program: everything that is not an unattended run.
#pragma once

#include "app/cli/commandline.h"

namespace folio::app {

// Runs the main window until it closes; returns the exit status.
int RunWindow(int argc, char** argv, const TCommandLine& cmd);

// "--check-for-updates": asks the web server for the current version and
// prints the answer; needs no display. 0 when the version was determined.
int RunCheckForUpdates(int argc, char** argv);

}  // namespace folio::app
