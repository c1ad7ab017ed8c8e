// folioscale3: the window, or with "autostart autoexit" one batch run
// without a window (QtCore only, no display needed). The choice is made
// before any application object exists.
#include <cstdio>
#include <string>
#include <vector>

#include "app/cli/commandline.h"
#include "app/cli/coreshell.h"
#include "app/cli/unattended.h"
#include "app/core/folderscan.h"
#include "app/windowmain.h"
#include "image/engine/ieengine.h"
#include "platform/pdf/vendorpdf.h"

int main(int argc, char** argv) {
    using namespace folio::app;
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && args[0] == "--check-for-updates") return RunCheckForUpdates(argc, argv);
    const auto parsed = ParseCommandLine(args);
    if (const auto* error = std::get_if<TCommandLineError>(&parsed)) {
        std::fprintf(stderr, "folioscale3: %s\n", error->message.c_str());
        return ecNothingRun;
    }
    const TCommandLine& cmd = std::get<TCommandLine>(parsed);
    if (const auto problem = FlagsProblem(cmd)) {
        std::fprintf(stderr, "folioscale3: %s\n", problem->message.c_str());
        return ecNothingRun;
    }
    if (cmd.help) {
        std::fputs(UsageText().c_str(), stdout);
        return ecAllWritten;
    }
    if (cmd.version) {
        std::printf("%s\n", std::string(kProductVersion).c_str());
        return ecAllWritten;
    }
    // A run asked for where no window can open still runs, and ends: a
    // script that left out autoexit would otherwise wait for ever.
    const bool windowless = cmd.doautostart && !cmd.doautoexit && !HaveDisplay();
    if (!cmd.Unattended() && !windowless) return RunWindow(argc, argv, cmd);
    if (windowless)
        std::fprintf(stderr,
                     "folioscale3: note: autostart without autoexit and no display: the run goes without a "
                     "window and the program ends after it\n");
    // Heard from here on: a signal before the documents are read ends the
    // run as one during it does, said and with its status.
    InstallStopSignals();
    try {
        // A listed PDF's pages are drawn by a worker process whose libraries
        // take longer to load than the run takes to reach its first page:
        // it starts now, and loads them while this one reads the profile.
        for (const std::string& spec : cmd.specs)
            if (LowerExtension(spec) == ".pdf") {
                folio::pdf::PDFStartWorkerEarly();
                break;
            }
        ie::IEStartEngine();
        TCoreShell shell;
        return RunUnattended(cmd, shell);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "folioscale3: %s\n", e.what());
        return ecNothingRun;
    }
}
