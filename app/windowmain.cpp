#include "app/windowmain.h"

#include <cstdio>

#include "app/cli/unattended.h"
#ifdef FOLIO_HAS_WINDOW
#include "app/window/updatecheck.h"
#endif

namespace folio::app {

int RunWindow(int, char**, const TCommandLine&) {
    std::fprintf(stderr,
                 "folioscale3: this build has no window; run a batch with autostart autoexit (see --help)\n");
    return ecNothingRun;
}

int RunCheckForUpdates(int argc, char** argv) {
#ifdef FOLIO_HAS_WINDOW
    return RunCheckForUpdatesCommand(argc, argv);
#else
    (void)argc, (void)argv;
    std::fprintf(stderr, "folioscale3: this build has no update check\n");
    return ecNothingRun;
#endif
}

}  // namespace folio::app
