/*
 * Holds the subcommand registry and runs the subcommand named by the first argument. Register
 * objects fill the registry during static initialization; main then finds the name, starts the
 * engine, collects the arguments and calls the handler. The exit code is the handler's own result,
 * 1 for a reported error and 2 for wrong usage or an unknown command.
 */
#include <cstdio>
#include <exception>
#include <string>

#include "image/buffer/iesettings.h"
#include "image/engine/ieengine.h"
#include "tools/ieprobe/ieprobe.h"

namespace folio::probe {

// The local static is built on the first call, so Register objects can add to it during static
// initialization in whatever order their source files are initialized.
std::vector<Command>& Commands() {
    static std::vector<Command> commands;
    return commands;
}

}  // namespace folio::probe

namespace {

void printUsage() {
    std::fprintf(stderr, "usage: ieprobe COMMAND [ARGS]\ncommands:\n");
    for (const auto& c : folio::probe::Commands()) std::fprintf(stderr, "  %s %s\n", c.name.c_str(), c.usage.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        printUsage();
        return 2;
    }
    const std::string name = argv[1];
    for (const auto& c : folio::probe::Commands()) {
        if (c.name != name) continue;
        ie::IEStartEngine();
        folio::probe::Args args;
        // --no-cmyk-profile, accepted by every subcommand: CMYK pixels go
        // through the formulas instead of the built-in press profile.
        for (int i = 2; i < argc; ++i) {
            // The flag is taken out wherever it stands, so handlers don't see it and their
            // argument positions don't shift.
            if (std::string(argv[i]) == "--no-cmyk-profile")
                ie::IEGlobalSettings().SetUseCMYKProfile(false);
            else
                args.emplace_back(argv[i]);
        }
        try {
            // UsageError does not derive from std::exception, so it needs its own handler.
            return c.run(args);
        } catch (const folio::probe::UsageError& e) {
            std::fprintf(stderr, "ieprobe %s: %s\nusage: ieprobe %s %s\n", name.c_str(), e.message.c_str(),
                         name.c_str(), c.usage.c_str());
            return 2;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "ieprobe %s: %s\n", name.c_str(), e.what());
            return 1;
        }
    }
    std::fprintf(stderr, "ieprobe: unknown command '%s'\n", name.c_str());
    printUsage();
    return 2;
}
