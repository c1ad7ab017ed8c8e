#include "app/windowmain.h"

#include <cstdio>

#include "app/cli/unattended.h"

namespace folio::app {

int RunWindow(int, char**, const TCommandLine&) {
    std::fprintf(stderr,
                 "folioscale3: this build has no window; run a batch with autostart autoexit (see --help)\n");
    return ecNothingRun;
}

}  // namespace folio::app
